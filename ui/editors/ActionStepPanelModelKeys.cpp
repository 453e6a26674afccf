/*
 * Builds the indexed sprinkler zone key names and the dependency table for the action step model's
 * keys. DependencyRows states each rule in its readable direction, as derived keys against their
 * sources, and StepKeyDependencies turns the rows round into a lookup by source. TargetKeys is the
 * one list of element keys, handed out by TargetKeyNames and also used to add a "Missing" entry
 * for each target. The table is built on first use and shared afterwards, so a new derived key
 * needs a row here before a change to its source can reach it through the table.
 */
#include "ui/editors/ActionStepPanelModelKeys.h"

#include <utility>
#include <vector>

namespace action_step_keys {

namespace {

// Joins prefix, decimal zone number and suffix with no padding or range check, so zone 3 with
// "sprinklerZone" and "NameStr" gives "sprinklerZone3NameStr".
std::string ZoneKey(const char* prefix, int zone, const char* suffix)
{
    return std::string(prefix) + std::to_string(zone) + suffix;
}

using TKeys = std::vector<std::string>;

// Each row: the keys on the left change whenever a key on the right does.
std::vector<std::pair<TKeys, TKeys>> DependencyRows()
{
    // The pump key shares the zone row because it has the same two sources. With 16 zones and four
    // keys for each, the list holds 1 + 16 * 4 = 65 keys.
    TKeys zoneKeys { kSprinklerPumpControlOn };
    for (int zone = 1; zone <= kSprinklerZoneCount; ++zone) {
        zoneKeys.push_back(EnableSprinklerZoneKey(zone));
        zoneKeys.push_back(SprinklerZoneLabelColorKey(zone));
        zoneKeys.push_back(SprinklerZoneNameStrKey(zone));
        zoneKeys.push_back(SprinklerDurationZoneKey(zone));
    }
    // A key may stand on the left of one row and on the right of another: kSpeedControlActionTag
    // follows kActionTypeTag and is itself a source for the speed control label and value. The
    // label's row names both sources, so a type change lists it directly as well.
    return {
        { { kActionTypeIdentifier }, { kActionTypeTag } },
        { { kDescriptionStr },
            { kActionTypeTag, kCurrentPlugin, kCurrentPluginAction, kCurrentActionDeviceRep } },
        { { kShowAutoToggleControls, kAutoToggleLabelStr, kDoAutoToggleAction, kAutoToggleValue,
              kAutoToggleDate },
            { kActionTypeTag, kDimmerRelayActionTag, kSpeedControlActionTag } },
        { { kShowGlobalActionControls, kShowBrightnessControls, kDimmerRelayActionValue },
            { kActionTypeTag, kDimmerRelayActionTag } },
        { { kShowForceBrightnessControl, kShowKeypadButtonPopup, kShowTriggerRemoteSceneControl,
              kDoTriggerRemoteScene },
            { kActionTypeTag, kDimmerRelayActionTag, kTargetDimmerRelayElem } },
        { { kActionInstructionsLabelStr },
            { kActionTypeTag, kDeviceGeneralActionTag, kDimmerRelayActionTag, kSpeedControlActionTag,
                kTargetDimmerRelayElem, kTargetDeviceGeneralElem } },
        { { kDeviceGeneralActionTag, kDimmerRelayActionTag, kTargetDimmerRelayAllTag,
              kDeviceActionDoForceValue },
            { kActionTypeTag } },
        { { kSpeedControlActionTag }, { kActionTypeTag } },
        { { kSpeedControlViewLabelStr, kSpeedControlActionValue },
            { kSpeedControlActionTag, kActionTypeTag } },
        { { kSprinklerActionTag, kSprinklerDoMultiplier, kSprinklerVarElemMultiplier }, { kActionTypeTag } },
        { { kSprinklerViewLabelStr }, { kSprinklerActionTag, kActionTypeTag } },
        { zoneKeys, { kTargetSprinklerElem, kActionTypeTag } },
        { { kIoActionTag }, { kActionTypeTag } },
        { { kIoViewLabelStr }, { kIoActionTag } },
        { { kHvacActionTag }, { kActionTypeTag } },
        { { kHvacActionMainModeTag, kHvacActionFanModeTag, kHvacViewLabelStr, kHvacSetpointDelta,
              kHvacSetpointVal },
            { kHvacActionTag, kActionTypeTag } },
        { { kIrViewLabelStr }, { kIrActionTag, kActionTypeTag } },
        { { kVideoViewLabelStr }, { kVideoActionTag, kActionTypeTag } },
        { { kSendGroupActionTag, kSendGroupNumTag }, { kActionTypeTag } },
        { { kSendGroupNumDescStr }, { kSendGroupNumTag, kActionTypeTag } },
        { { kShowEnableDisableDeviceActionControls, kShowTimeDateActionControls, kShowTriggerActionControls,
              kEnableDisableActionLabelStr, kTargetActionGroup },
            { kActionTypeTag } },
        { { kScriptIsLinked, kScriptIsEmbedded, kEmbeddedScriptTypeTag, kNeedToCompileEmbedded,
              kScriptLinkFilePathStr },
            { kActionTypeTag } },
        { { kVarActionSetTrue, kVarActionSetFalse, kVarActionSetToValue, kVarActionIncrementBy1,
              kVarActionDecrementBy1 },
            { kActionTypeTag } },
        { { kEmailToStr, kEmailSubjectStr, kEmailBodyStr }, { kActionTypeTag } },
        { { kRemoveAllDelayedActions, kRemoveDeviceDelayedActions, kRemoveTriggerDelayedActions,
              kRemoveScheduleDelayedActions },
            { kActionTypeTag } },
    };
}

// A key added here gets its "Missing" entry in the dependency table without a row of its own.
const TKeys& TargetKeys()
{
    static const TKeys keys { kTargetDimmerRelayElem, kTargetDeviceGeneralElem, kTargetSpeedControlElem,
        kTargetSprinklerElem, kSprinklerVarElemMultiplier, kTargetHvacElem, kTargetIoElem, kTargetActionGroup,
        kTargetEnableDisableDeviceElem, kTargetTimeDateAction, kTargetTriggerAction, kTargetVarElem,
        kTargetRemoveDelayedDeviceAction, kTargetRemoveDelayedTimeDateAction,
        kTargetRemoveDelayedTriggerAction, kCurrentActionDeviceRep };
    return keys;
}

} // namespace

std::string EnableSprinklerZoneKey(int zone)
{
    return ZoneKey("enableSprinklerZone", zone, "");
}

std::string SprinklerZoneLabelColorKey(int zone)
{
    return ZoneKey("sprinklerZone", zone, "LabelColor");
}

std::string SprinklerZoneNameStrKey(int zone)
{
    return ZoneKey("sprinklerZone", zone, "NameStr");
}

std::string SprinklerDurationZoneKey(int zone)
{
    return ZoneKey("sprinklerDurationZone", zone, "");
}

const std::vector<std::string>& TargetKeyNames()
{
    return TargetKeys();
}

// Returns the same table on each call. Looking up kTargetSprinklerElem gives the 65 pump and zone
// keys, followed by "targetSprinklerElemMissing".
const KeyDependencies& StepKeyDependencies()
{
    // The table is allocated once and never deleted, so the returned reference stays valid even
    // while other static objects are being destroyed at exit.
    static const KeyDependencies* sTable = [] {
        auto* table = new KeyDependencies;
        // Inverts the rows: a row with two sources and three dependents adds six entries, three
        // under each source. A source found in several rows gathers the dependents of them all, in
        // row order.
        for (const auto& [dependents, sources] : DependencyRows())
            for (const std::string& source : sources)
                for (const std::string& dependent : dependents)
                    (*table)[source].push_back(dependent);
        // Runs over the same list that TargetKeyNames returns, so the suffix written here must
        // match the "<key>Missing" form that readers of that list use.
        for (const std::string& target : TargetKeys())
            (*table)[target].push_back(target + "Missing");
        return table;
    }();
    return *sTable;
}

} // namespace action_step_keys
