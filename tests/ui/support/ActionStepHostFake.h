/*
 * Answers the step model's look-ups from plain maps and builds plugins in memory, so the model can
 * run without an editor window. A test fills the maps by hand or from the client's mirror, lets
 * the model work, then reads the log of calls to see what it asked for and in which order.
 * Look-ups leave no entry in that log. The elements handed out are raw pointers owned by the maps,
 * so refilling or erasing entries can end their life.
 */
#pragma once

// An editor stand-in for the step model: it offers the elements it is given
// (or the mirror's) as the editor's lists would, can hide a device as a filter
// would, and records every refresher and command the model calls.

#include "database/client/DatabaseClient.h"
#include "model/actions/ActionWrapper.h"
#include "plugins/PluginModel.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModel.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace step_test {

// A plugin offering actions (uiPath, absolute, configuration dialog and
// device filter set as given); enabled.
struct SAction
{
    // Only the pointers are kept, so the text must outlive the struct, as string literals do.
    const char* id;
    const char* label;
    const char* uiPath;
    bool absolute = false;
    bool configUi = false;
    const char* filter = "";
};

// Works in two passes: the dictionary gives the plugin its actions with label and order, then each
// action is looked up again to set the fields the dictionary does not carry here.
inline std::shared_ptr<OrvanePlugin> MakePlugin(
    const std::string& id, const char* shortName, bool isInterface, const std::vector<SAction>& actions)
{
    auto plugin = std::make_shared<OrvanePlugin>(CCString(id.c_str()));
    plugin->setPluginName(CCString(shortName));
    plugin->setIsInterface(isInterface);
    plugin->setEnabled(true);
    CXmlDict dict(CCString("Actions"));
    std::int64_t order = 0;
    for (const SAction& a : actions) {
        CXmlDict description(CCString(a.id));
        description["Name"].SetString(CCString(a.label));
        // The position in the vector becomes the sort order: three actions get 0, 1 and 2.
        description["SortOrder"].SetLong(order++);
        dict[CCString(a.id)] = CXmlContainer(description, CCString(a.id));
    }
    plugin->setActionsXmlDict(dict);
    for (const SAction& a : actions) {
        // The result is used without a null check, so this pass has to follow setActionsXmlDict,
        // which supplies the ids asked for.
        const auto action = plugin->pluginActionForTypeId(CCString(a.id));
        action->uiPath = CCString(a.uiPath);
        action->pathIsAbsolute = a.absolute;
        action->configUiExists = a.configUi;
        action->deviceFilter = CCString(a.filter);
    }
    return plugin;
}

class CRecordingStepHost : public IActionStepHost
{
public:
    // Offers every element of the mirror.
    void FillFromMirror()
    {
        // Used unchecked below: a current client must exist before this is called.
        CDatabaseClient* db = CDatabaseClient::GetCurrent();
        // Cleared first so that elements gone from the mirror do not linger. Hidden ids, plugins,
        // action devices and the call log are left as they are.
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
        // Tested before the map, so a hidden device stays in the list and can be found again once
        // its id leaves the set.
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
        // The map is ordered by id, so when two variables share a name the one with the lowest id
        // is returned.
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
        // The class id is part of the entry: 5 is recorded as "_updateFirstResponderForAction 5".
        calls.push_back("_updateFirstResponderForAction " + std::to_string(classId));
    }
    void _rebuildVarArrayAndMap() override
    {
        calls.push_back("_rebuildVarArrayAndMap");
        // The one refresher that also changes the lists: a variable created since the last fill
        // can be found afterwards. It replaces all five element lists, so entries a test put in by
        // hand are lost.
        FillFromMirror();
    }
    void _updateInsteonGroupNumPopupItem(const CCString& groupName, std::uint16_t groupNum) override
    {
        // Group 3 named "Hall" is recorded as "_updateInsteonGroupNumPopupItem 3 Hall". The number
        // comes first, so a name with spaces simply runs to the end.
        calls.push_back(
            "_updateInsteonGroupNumPopupItem " + std::to_string(groupNum) + " " + groupName.GetStdString());
    }
    bool commitEditing() override
    {
        calls.push_back("commitEditing");
        // Succeeds every time, so a model using this host never meets a refused commit.
        return true;
    }
    void scriptSetLinkHit(ActionStepPanelModel&) override { calls.push_back("scriptSetLinkHit"); }
    void _clearScriptSelectionAndFormatting() override
    {
        calls.push_back("_clearScriptSelectionAndFormatting");
    }
    void editPluginActionSettings() override { calls.push_back("editPluginActionSettings"); }

    // In call order, and never emptied here: a test interested in one step has to clear it or
    // remember its size beforehand.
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
    // Uses find rather than the index operator, so an unknown id gives null and adds no empty
    // entry to the map.
    template <typename M> static const ItemNode* Find(const M& list, std::uint64_t id)
    {
        const auto it = list.find(id);
        return it == list.end() ? nullptr : it->second.get();
    }
};

} // namespace step_test
