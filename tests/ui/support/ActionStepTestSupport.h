#pragma once

// The step model against the demo house: the whole client synchronised with
// the test server serving the demo house, and an editor stand-in that offers
// the mirror's elements as the editor's lists would (a device can be hidden
// as a filter would hide it) and records every refresher the model calls.

#include "database/client/DatabaseClient.h"
#include "model/actions/ActionWrapper.h"
#include "plugins/PluginModel.h"
#include "tests/support/demohouse/DemoHouse.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace step_test {

using namespace std::chrono_literals;

class CRecordingStepHost : public IActionStepHost
{
public:
    // Offers every element of the mirror.
    void FillFromMirror()
    {
        CDatabaseClient* db = CDatabaseClient::GetCurrent();
        devices.clear();
        variables.clear();
        groups.clear();
        schedules.clear();
        triggers.clear();
        for (auto walk = db->GetDeviceEnumerator(); const CDeviceWrapper* device = walk.Next();)
            devices[device->GID()] = std::make_shared<DeviceElem>(*device);
        for (auto walk = db->GetVariableEnumerator(); const CVariableElem* variable = walk.Next();)
            variables[variable->GID()] = std::make_shared<VarElem>(*variable);
        for (auto walk = db->GetActionGroupEnumerator(); const CActionGroup* group = walk.Next();)
            groups[group->GID()] = std::make_shared<ActionGroup>(*group);
        for (auto walk = db->GetScheduleEnumerator(); const CEventSchedule* schedule = walk.Next();)
            schedules[schedule->GID()] = std::make_shared<TimeDateAction>(*schedule);
        for (auto walk = db->GetTriggerEnumerator(); const CEventWrapper* trigger = walk.Next();)
            triggers[trigger->GID()] = std::make_shared<TriggerAction>(*trigger);
    }

    const DeviceElem* FindDevice(std::uint64_t id) const override
    {
        if (hiddenDevices.count(id))
            return nullptr;
        const auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second.get();
    }
    const VarElem* FindVariable(std::uint64_t id) const override
    {
        const auto it = variables.find(id);
        return it == variables.end() ? nullptr : it->second.get();
    }
    const VarElem* FindVariableWithName(const CCString& name) const override
    {
        for (const auto& [id, variable] : variables)
            if (variable->name() == name)
                return variable.get();
        return nullptr;
    }
    const ItemNode* FindActionGroup(std::uint64_t id) const override { return Find(groups, id); }
    const ItemNode* FindSchedule(std::uint64_t id) const override { return Find(schedules, id); }
    const ItemNode* FindTrigger(std::uint64_t id) const override { return Find(triggers, id); }
    std::vector<std::shared_ptr<OrvanePlugin>> pluginList() const override { return plugins; }
    std::vector<SimpleMenuItemRep> pluginActionDevices() const override { return actionDevices; }

    void _updateDeviceFilterPredicate() override { calls.push_back("_updateDeviceFilterPredicate"); }
    void _updateVariableFilterPredicate() override { calls.push_back("_updateVariableFilterPredicate"); }
    void _updateKeypadButtonsPopup() override { calls.push_back("_updateKeypadButtonsPopup"); }
    void _updateSprinklerZoneNamesPopup() override { calls.push_back("_updateSprinklerZoneNamesPopup"); }
    void _updateOutputIndicesPopup() override { calls.push_back("_updateOutputIndicesPopup"); }
    void _updateInsteonRespondersArray() override { calls.push_back("_updateInsteonRespondersArray"); }
    void _updateInsteonRespondersPredicate() override
    {
        calls.push_back("_updateInsteonRespondersPredicate");
    }
    void _updateFirstResponderForAction(int classId) override
    {
        calls.push_back("_updateFirstResponderForAction " + std::to_string(classId));
    }
    void _rebuildVarArrayAndMap() override
    {
        calls.push_back("_rebuildVarArrayAndMap");
        FillFromMirror();
    }
    void _updateInsteonGroupNumPopupItem(const CCString& groupName, std::uint16_t groupNum) override
    {
        calls.push_back(
            "_updateInsteonGroupNumPopupItem " + std::to_string(groupNum) + " " + groupName.GetStdString());
    }
    bool commitEditing() override
    {
        calls.push_back("commitEditing");
        return true;
    }
    void scriptSetLinkHit(ActionStepPanelModel&) override { calls.push_back("scriptSetLinkHit"); }
    void _clearScriptSelectionAndFormatting() override
    {
        calls.push_back("_clearScriptSelectionAndFormatting");
    }
    void editPluginActionSettings() override { calls.push_back("editPluginActionSettings"); }

    std::vector<std::string> calls;
    std::map<std::uint64_t, std::shared_ptr<DeviceElem>> devices;
    std::set<std::uint64_t> hiddenDevices;
    std::map<std::uint64_t, std::shared_ptr<VarElem>> variables;
    std::map<std::uint64_t, std::shared_ptr<ItemNode>> groups;
    std::map<std::uint64_t, std::shared_ptr<ItemNode>> schedules;
    std::map<std::uint64_t, std::shared_ptr<ItemNode>> triggers;
    std::vector<std::shared_ptr<OrvanePlugin>> plugins;
    std::vector<SimpleMenuItemRep> actionDevices;

private:
    template <typename M> static const ItemNode* Find(const M& list, std::uint64_t id)
    {
        const auto it = list.find(id);
        return it == list.end() ? nullptr : it->second.get();
    }
};

// The client synchronised with the demo house.
class DemoHouseTest : public ui_test::DatabaseUiFixture
{
protected:
    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        const std::string path = mFolder.filePath("demo-house.orvaDb").toStdString();
        demohouse::WriteDemoHouse(path, 820000000);
        fakeserver::CFakeServerConfig config;
        config.databaseFile = path;
        const std::uint16_t port = StartServer(config);
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
        host.FillFromMirror();
    }

    static std::uint64_t IdOf(int elemType, const char* name)
    {
        return CDatabaseClient::GetCurrent()->LookupIDByName(elemType, CCString(name), true);
    }
    static std::uint64_t DeviceId(const char* name) { return IdOf(1, name); }
    static std::uint64_t VariableId(const char* name) { return IdOf(4, name); }

    CRecordingStepHost host;

private:
    QTemporaryDir mFolder;
};

} // namespace step_test
