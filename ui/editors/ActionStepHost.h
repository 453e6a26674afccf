#pragma once

// What the step model (ActionStepPanelModel) asks of the editor that owns it:
// the element lists its target keys look up in, and the refreshers it calls
// when a change makes the editor's pop-ups and filtered lists stale. The
// action group editor implements it; tests implement a small fake. A model
// without a host answers every key that needs one with its default.
//
// Lookups answer the object the editor's pop-up offers for the ID, or null
// when the editor offers none (missing from the mirror or hidden by the
// list's filter). A null answer never makes the model change the step: the
// stored ID stays, and the editor shows it as a "missing" item.
//
// Main thread only. Methods added later come with a default body, so an
// implementation written against an earlier version keeps building.

#include "foundation/CCString.h"
#include "ui/plugins/ConfigDialogController.h"

#include <cstdint>
#include <memory>
#include <vector>

class ActionStepPanelModel;
class DeviceElem;
class ItemNode;
class OrvanePlugin;
class VarElem;

class IActionStepHost
{
public:
    virtual ~IActionStepHost() = default;

    // ---- the editor's lists ------------------------------------------------------------------
    // The device pop-up's list (devArrayController).
    virtual const DeviceElem* FindDevice(std::uint64_t id) const = 0;
    // The variable pop-up's list (varArrayController), by ID and by name.
    virtual const VarElem* FindVariable(std::uint64_t id) const = 0;
    virtual const VarElem* FindVariableWithName(const CCString& name) const = 0;
    // groupsArrayController, timeDateArrayController, triggerArrayController.
    virtual const ItemNode* FindActionGroup(std::uint64_t id) const = 0;
    virtual const ItemNode* FindSchedule(std::uint64_t id) const = 0;
    virtual const ItemNode* FindTrigger(std::uint64_t id) const = 0;
    // The plugins that offer actions (pluginList), in the editor's order.
    virtual std::vector<std::shared_ptr<OrvanePlugin>> pluginList() const = 0;
    // The devices offered to the current plugin step (pluginActionDevicesController).
    virtual std::vector<SimpleMenuItemRep> pluginActionDevices() const = 0;

    // ---- refreshers ---------------------------------------------------------------------------
    virtual void _updateDeviceFilterPredicate() = 0;
    virtual void _updateVariableFilterPredicate() = 0;
    virtual void _updateKeypadButtonsPopup() = 0;
    virtual void _updateSprinklerZoneNamesPopup() = 0;
    virtual void _updateOutputIndicesPopup() = 0;
    virtual void _updateInsteonRespondersArray() = 0;
    virtual void _updateInsteonRespondersPredicate() = 0;
    // classId: the step's new action class (0 when a tag changed nothing).
    virtual void _updateFirstResponderForAction(int classId) = 0;
    // The variable list again (a variable the model asked the server to add arrived).
    virtual void _rebuildVarArrayAndMap() = 0;
    // The scene group pop-up's item of the group shows the name.
    virtual void _updateInsteonGroupNumPopupItem(const CCString& groupName, std::uint16_t groupNum) = 0;

    // ---- step commands the model starts -------------------------------------------------------
    // Writes what the fields hold into the model; false when a field does not parse.
    virtual bool commitEditing() = 0;
    // The user switched a step without a file to a linked script: let them choose one.
    virtual void scriptSetLinkHit(ActionStepPanelModel& model) = 0;
    // The script type changed: the source is shown as plain text again.
    virtual void _clearScriptSelectionAndFormatting() = 0;
    // The plugin action's settings dialog for the current step.
    virtual void editPluginActionSettings() = 0;
};
