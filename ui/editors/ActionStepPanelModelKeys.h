/*
 * Names the keys of the action step model as string constants, so that code using a key is checked
 * by the compiler instead of repeating a literal. Most keys are fixed strings, while the sprinkler
 * zone keys are built from a zone number by four functions. TargetKeyNames and StepKeyDependencies
 * then describe relations between keys: which ones point at a list element, and which ones must be
 * refreshed when another changes. Keys are compared as text, so changing a value here also changes
 * it for anything that spells the string out.
 */
#pragma once

// The key names of ActionStepPanelModel, for the panels that bind them, and
// its table of dependent keys.

#include "foundation/Observable.h"

#include <string>
#include <vector>

namespace action_step_keys {

inline constexpr char kActionClass[] = "actionClass";
// The source with the widest reach in the dependency table: a change of step type refreshes nearly
// all the derived controls, from the description to the e-mail fields.
inline constexpr char kActionTypeTag[] = "actionTypeTag";
inline constexpr char kActionTypeIdentifier[] = "actionTypeIdentifier";
inline constexpr char kDescriptionStr[] = "descriptionStr";
inline constexpr char kSpeakText[] = "speakText";
inline constexpr char kDoDelayAction[] = "doDelayAction";
inline constexpr char kReplaceExsitingDelay[] = "replaceExsitingDelay";
inline constexpr char kDelayAmount[] = "delayAmount";
inline constexpr char kShowAutoToggleControls[] = "showAutoToggleControls";
inline constexpr char kAutoToggleLabelStr[] = "autoToggleLabelStr";
inline constexpr char kDoAutoToggleAction[] = "doAutoToggleAction";
inline constexpr char kAutoToggleValue[] = "autoToggleValue";
inline constexpr char kAutoToggleDate[] = "autoToggleDate";
inline constexpr char kDimmerRelayActionTag[] = "dimmerRelayActionTag";
inline constexpr char kTargetDimmerRelayAllTag[] = "targetDimmerRelayAllTag";
inline constexpr char kTargetDimmerRelayElem[] = "targetDimmerRelayElem";
inline constexpr char kDimmerRelayActionValue[] = "dimmerRelayActionValue";
inline constexpr char kDeviceActionDoForceValue[] = "deviceActionDoForceValue";
inline constexpr char kShowTriggerRemoteSceneControl[] = "showTriggerRemoteSceneControl";
inline constexpr char kDoTriggerRemoteScene[] = "doTriggerRemoteScene";
inline constexpr char kShowGlobalActionControls[] = "showGlobalActionControls";
inline constexpr char kShowBrightnessControls[] = "showBrightnessControls";
inline constexpr char kShowForceBrightnessControl[] = "showForceBrightnessControl";
inline constexpr char kShowKeypadButtonPopup[] = "showKeypadButtonPopup";
inline constexpr char kActionInstructionsLabelStr[] = "actionInstructionsLabelStr";
inline constexpr char kDeviceGeneralActionTag[] = "deviceGeneralActionTag";
inline constexpr char kTargetDeviceGeneralElem[] = "targetDeviceGeneralElem";
inline constexpr char kSpeedControlActionTag[] = "speedControlActionTag";
inline constexpr char kSpeedControlViewLabelStr[] = "speedControlViewLabelStr";
inline constexpr char kTargetSpeedControlElem[] = "targetSpeedControlElem";
inline constexpr char kSpeedControlActionValue[] = "speedControlActionValue";
inline constexpr char kSprinklerActionTag[] = "sprinklerActionTag";
inline constexpr char kSprinklerViewLabelStr[] = "sprinklerViewLabelStr";
inline constexpr char kTargetSprinklerElem[] = "targetSprinklerElem";
inline constexpr char kSprinklerDoMultiplier[] = "sprinklerDoMultiplier";
// Both a dependent and a target: it follows kActionTypeTag and has its own "Missing" key.
inline constexpr char kSprinklerVarElemMultiplier[] = "sprinklerVarElemMultiplier";
// Refreshed together with the zone keys when the sprinkler target or the step type changes.
inline constexpr char kSprinklerPumpControlOn[] = "sprinklerPumpControlOn";
inline constexpr char kHvacActionTag[] = "hvacActionTag";
inline constexpr char kHvacViewLabelStr[] = "hvacViewLabelStr";
inline constexpr char kTargetHvacElem[] = "targetHvacElem";
inline constexpr char kHvacActionMainModeTag[] = "hvacActionMainModeTag";
inline constexpr char kHvacActionFanModeTag[] = "hvacActionFanModeTag";
inline constexpr char kHvacSetpointVal[] = "hvacSetpointVal";
inline constexpr char kHvacSetpointDelta[] = "hvacSetpointDelta";
inline constexpr char kIoActionTag[] = "ioActionTag";
inline constexpr char kIoViewLabelStr[] = "ioViewLabelStr";
inline constexpr char kTargetIoElem[] = "targetIoElem";
inline constexpr char kIrViewLabelStr[] = "irViewLabelStr";
inline constexpr char kVideoViewLabelStr[] = "videoViewLabelStr";
inline constexpr char kIrActionTag[] = "irActionTag";
inline constexpr char kVideoActionTag[] = "videoActionTag";
inline constexpr char kTargetIrElem[] = "targetIrElem";
inline constexpr char kTargetVideoElem[] = "targetVideoElem";
inline constexpr char kTargetActionGroup[] = "targetActionGroup";
// This key and kScriptIsEmbedded form a radio pair over one flag in the step. For a script step
// exactly one reads true, for other steps neither does, and writing false to either has no effect.
inline constexpr char kScriptIsLinked[] = "scriptIsLinked";
inline constexpr char kScriptIsEmbedded[] = "scriptIsEmbedded";
inline constexpr char kEmbeddedScriptTypeTag[] = "embeddedScriptTypeTag";
inline constexpr char kScriptLinkFilePathStr[] = "scriptLinkFilePathStr";
inline constexpr char kScriptEmbeddedStr[] = "scriptEmbeddedStr";
inline constexpr char kScriptCompileRunErrorStr[] = "scriptCompileRunErrorStr";
inline constexpr char kNeedToCompileEmbedded[] = "needToCompileEmbedded";
inline constexpr char kSendGroupActionTag[] = "sendGroupActionTag";
// Reads as 1 when there is no scene step, and writes are limited to 0 through 65535.
inline constexpr char kSendGroupNumTag[] = "sendGroupNumTag";
// Holds the name for the current kSendGroupNumTag, so it has to be read again when that number
// changes. Its value comes from the pending name edits before the known scene names.
inline constexpr char kSendGroupNumDescStr[] = "sendGroupNumDescStr";
// This key and the next two are read-only flags over one target type in the step, so at most one
// of them is true at a time.
inline constexpr char kShowEnableDisableDeviceActionControls[] = "showEnableDisableDeviceActionControls";
inline constexpr char kShowTimeDateActionControls[] = "showTimeDateActionControls";
inline constexpr char kShowTriggerActionControls[] = "showTriggerActionControls";
inline constexpr char kEnableDisableActionLabelStr[] = "enableDisableActionLabelStr";
// This key, kTargetTimeDateAction and kTargetTriggerAction read and write one target ID in the
// step, so a write to one changes what all three return.
inline constexpr char kTargetEnableDisableDeviceElem[] = "targetEnableDisableDeviceElem";
inline constexpr char kTargetTimeDateAction[] = "targetTimeDateAction";
inline constexpr char kTargetTriggerAction[] = "targetTriggerAction";
inline constexpr char kTargetVarElem[] = "targetVarElem";
// The five kVarAction keys from here to kVarActionDecrementBy1 act as radio buttons. The first
// three share one stored action and differ only by the value text.
inline constexpr char kVarActionSetTrue[] = "varActionSetTrue";
inline constexpr char kVarActionSetFalse[] = "varActionSetFalse";
inline constexpr char kVarActionSetToValue[] = "varActionSetToValue";
inline constexpr char kVarActionIncrementBy1[] = "varActionIncrementBy1";
inline constexpr char kVarActionDecrementBy1[] = "varActionDecrementBy1";
inline constexpr char kVarActionValueStr[] = "varActionValueStr";
// The four radio keys from here on choose between all delayed actions and those of one kind.
inline constexpr char kRemoveAllDelayedActions[] = "removeAllDelayedActions";
inline constexpr char kRemoveDeviceDelayedActions[] = "removeDeviceDelayedActions";
inline constexpr char kRemoveTriggerDelayedActions[] = "removeTriggerDelayedActions";
inline constexpr char kRemoveScheduleDelayedActions[] = "removeScheduleDelayedActions";
// This key and the next two share one stored ID. Writing one also selects the radio key for its
// kind.
inline constexpr char kTargetRemoveDelayedDeviceAction[] = "targetRemoveDelayedDeviceAction";
inline constexpr char kTargetRemoveDelayedTimeDateAction[] = "targetRemoveDelayedTimeDateAction";
inline constexpr char kTargetRemoveDelayedTriggerAction[] = "targetRemoveDelayedTriggerAction";
inline constexpr char kEmailToStr[] = "emailToStr";
inline constexpr char kEmailSubjectStr[] = "emailSubjectStr";
// An empty body reads as empty text, while an empty recipient or subject reads as null.
inline constexpr char kEmailBodyStr[] = "emailBodyStr";
inline constexpr char kCurrentPlugin[] = "currentPlugin";
inline constexpr char kCurrentPluginAction[] = "currentPluginAction";
inline constexpr char kCurrentPluginActionName[] = "currentPluginActionName";
inline constexpr char kCurrentActionDeviceList[] = "currentActionDeviceList";
// Carries a device identifier as its value, with 0 for no device, not the device's name.
inline constexpr char kCurrentActionDeviceRep[] = "currentActionDeviceRep";
// Not in the dependency table, so the code that changes the chosen device has to announce this key
// itself.
inline constexpr char kShouldEnablePluginEditButton[] = "shouldEnablePluginEditButton";

// The four families of sprinkler zone keys, zone 1 to 16:
// "enableSprinklerZone<n>", "sprinklerZone<n>LabelColor",
// "sprinklerZone<n>NameStr", "sprinklerDurationZone<n>".
inline constexpr int kSprinklerZoneCount = 16;
// The zone number goes into the name unchecked. Numbers outside 1 to kSprinklerZoneCount still
// give a string, but the dependency table has no entry for it.
std::string EnableSprinklerZoneKey(int zone);
std::string SprinklerZoneLabelColorKey(int zone);
std::string SprinklerZoneNameStrKey(int zone);
std::string SprinklerDurationZoneKey(int zone);

// The keys that name an element of the editor's lists (each has "<key>Missing").
const std::vector<std::string>& TargetKeyNames();

// Key -> the keys that follow from it (each "<target>Missing" follows its target).
const KeyDependencies& StepKeyDependencies();

} // namespace action_step_keys
