#pragma once

// How the application core tells the plugin and interface models of the
// server's status reports. The core reads each report into a CPlugin or
// CInterfaceStatus record and hands it over; the models (plugins/) implement
// the sink and the application registers it at start-up; tests register
// their own. With no sink registered nothing is told and every plugin counts
// as unknown. Main thread only.

#include "client/AppShell.h"
#include "foundation/CCString.h"

#include <vector>

class CInterfaceStatus;
class CPlugin;
class CPluginStatusPrefs;

class IPluginStatusSink
{
public:
    virtual ~IPluginStatusSink();

    // What the models did with one plugin record.
    struct SApplied
    {
        bool available = false;
        bool isInterface = false;
        // The plugin's device, event and action descriptors were replaced.
        bool listsUpdated = false;
    };

    // A whole list arrives: the list of available plugins starts empty (the
    // models themselves stay).
    virtual void ResetPluginList() = 0;
    // The name of the plugin's model as last known; false when there is none.
    virtual bool FindPluginName(const CCString& pluginId, CCString& name) const = 0;
    // Updates (or creates) the plugin's model from the record. The pass's
    // preference reads are shared by all its records.
    virtual SApplied ApplyPluginRecord(const CPlugin& record, CPluginStatusPrefs& prefs) = 0;
    // The plugin's menu, built anew; fails for a malformed menu item list.
    virtual CMenuModel BuildPluginMenu(const CCString& pluginId, CPluginStatusPrefs& prefs) = 0;
    // The plugin joins the list of available plugins, or leaves it.
    virtual void SetPluginListed(const CCString& pluginId, bool listed) = 0;
    // Running, enabled and interface flags; all false for an unknown plugin.
    virtual void GetPluginStatesForUi(
        const CCString& pluginId, bool& running, bool& enabled, bool& isInterface) const = 0;

    // Updates the built-in interface's model (nothing for types -1 and -2).
    virtual void ApplyInterfaceStatus(const CInterfaceStatus& status) = 0;

    // The enabled interfaces for the one-line summary: interface plugins
    // (other than the INSTEON commands and virtual devices plugins) first,
    // then the built-in interfaces.
    struct SInterfaceShown
    {
        CCString name;
        bool connected = false;
    };
    virtual std::vector<SInterfaceShown> GetEnabledInterfaces() const = 0;
};

// Replaces the sink and returns the previous one; null unregisters.
IPluginStatusSink* SetPluginStatusSink(IPluginStatusSink* sink);
IPluginStatusSink* GetPluginStatusSink();

// Scoped registration, for tests.
class StPluginStatusSinkOverride
{
public:
    explicit StPluginStatusSinkOverride(IPluginStatusSink* sink)
        : mPrevious(SetPluginStatusSink(sink))
    {
    }
    ~StPluginStatusSinkOverride() { SetPluginStatusSink(mPrevious); }
    StPluginStatusSinkOverride(const StPluginStatusSinkOverride&) = delete;
    StPluginStatusSinkOverride& operator=(const StPluginStatusSinkOverride&) = delete;

private:
    IPluginStatusSink* mPrevious;
};
