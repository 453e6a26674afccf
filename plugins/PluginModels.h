#pragma once

// The application's plugin and interface models: one plugin list and one
// interface list for the process, fed by the application core's status
// handlers through IPluginStatusSink. The application makes one at start-up
// and registers it (tests make their own). Main thread only.

#include "client/PluginStatusSink.h"
#include "plugins/PluginLists.h"

class CPluginModels final : public IPluginStatusSink
{
public:
    CPluginModels();
    ~CPluginModels() override;
    CPluginModels(const CPluginModels&) = delete;
    CPluginModels& operator=(const CPluginModels&) = delete;

    PluginList& GetPluginList() { return mPluginList; }
    const PluginList& GetPluginList() const { return mPluginList; }
    InterfaceList& GetInterfaceList() { return mInterfaceList; }

    // ---- IPluginStatusSink --------------------------------------------------------------
    void ResetPluginList() override;
    bool FindPluginName(const CCString& pluginId, CCString& name) const override;
    SApplied ApplyPluginRecord(const CPlugin& record, CPluginStatusPrefs& prefs) override;
    CMenuModel BuildPluginMenu(const CCString& pluginId, CPluginStatusPrefs& prefs) override;
    void SetPluginListed(const CCString& pluginId, bool listed) override;
    void GetPluginStatesForUi(
        const CCString& pluginId, bool& running, bool& enabled, bool& isInterface) const override;
    void ApplyInterfaceStatus(const CInterfaceStatus& status) override;
    std::vector<SInterfaceShown> GetEnabledInterfaces() const override;

private:
    PluginList::TPlugin _Model(const CCString& pluginId) const;

    PluginList mPluginList;
    // Models made for a record and not yet added to the list.
    std::map<CCString, PluginList::TPlugin> mPending;
    InterfaceList mInterfaceList;
};
