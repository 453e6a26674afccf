/*
 * Presents one action step to an editor's panels as named keys that can be read, written and
 * observed, and turns the kind chosen in the pop-up into the step's class and action number and
 * back. setNewAction binds a step the model does not own and resets the state kept beside it; from
 * then on Value and SetValue go through one static key table to the typed getters and setters,
 * which write into the step and announce the key. Exceptions from those calls are stored per key
 * and shown through a companion error key. Changing the kind clears the old kind's state first,
 * then applies the tag, then has the host refresh its lists, and last announces every key.
 */
#include "ui/editors/ActionStepPanelModel.h"

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModel.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModelKeys.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

using namespace action_step_keys;

namespace {

// Times of day cannot express 24 hours, so this is the first value that does not fit; the largest
// delay shown or stored through the time fields is one second less, 86399.
constexpr std::uint64_t kSecondsPerDay = 86400;

// The text of the exception in flight, for a field's error.
CCString CurrentExceptionText()
{
    // Rethrows the current exception to sort it by type, so this may be called only from inside a
    // catch block; with no exception in flight, the bare throw would end the process. A CCError
    // without a message answers its kind, so that the field's error is not empty merely because
    // the message is.
    try {
        throw;
    } catch (const CCError& error) {
        const CCString message = error.GetMessage();
        return message.IsEmpty() ? error.GetKind() : message;
    } catch (const std::exception& error) {
        return CCString(error.what());
    } catch (...) {
        return CCString("unknown error");
    }
}

// Splits seconds into hours, minutes and seconds: 3725 gives 1 hour, 62 - 60 = 2 minutes and 5
// seconds, so 01:02:05. A day or more is shown as 23:59:59 and logged; only the shown value is
// cut, since the step is not written here.
QTime SecondsAsTimeOfDay(std::uint64_t seconds)
{
    if (seconds >= kSecondsPerDay) {
        LogErrorF("Action delays must be less than 1 day (23:59:59 or less) - delay has been truncated");
        return QTime(23, 59, 59);
    }
    const int hours = static_cast<int>(seconds / 3600);
    const int minutes = static_cast<int>(seconds / 60) - hours * 60;
    return QTime(hours, minutes, static_cast<int>(seconds % 60));
}

// The way back from SecondsAsTimeOfDay: milliseconds are dropped, so 00:01:30.900 gives 90. An
// invalid time, such as one from a cleared field, counts as 0 seconds.
std::uint64_t TimeOfDayAsSeconds(const QTime& time)
{
    return time.isValid() ? static_cast<std::uint64_t>(time.msecsSinceStartOfDay() / 1000) : 0;
}

} // namespace

// ---- the tag table ------------------------------------------------------------------------------

int ActionTypeTagForStep(const CActionWrapper* step)
{
    // Without a step the answer is the tag for no action, so the pop-up has something to select
    // before a step is bound.
    if (!step)
        return kTag_NoAction;
    const int classId = step->GetClass();
    // The class picks the family, and the action number inside it picks the exact tag. Each As
    // call matches the class of its case, so a new case must keep the two together. _ApplyTag does
    // the reverse with the same action numbers; a number added to one of them has to be added to
    // the other, or a chosen kind would not read back as itself.
    switch (classId) {
    case CActionBase::kClass_None:
    case 9999:
        return kTag_NoAction;
    case CActionBase::kClass_Device:
        switch (step->AsControlDevice()->GetDeviceAction()) {
        case 0:
            return kTag_DeviceAllOff;
        case 1:
            return kTag_DeviceAllLightsOn;
        case 2:
            return kTag_DeviceAllLightsOff;
        case 24:
            return kTag_DeviceKeypadButtonOn;
        case 25:
            return kTag_DeviceKeypadButtonOff;
        case 4:
            return kTag_DeviceTurnOn;
        case 5:
            return kTag_DeviceTurnOff;
        case 6:
            return kTag_DeviceToggle;
        case 7:
            return kTag_DeviceSetBrightness;
        case 8:
            return kTag_DeviceBrightenBy;
        case 9:
            return kTag_DeviceDimBy;
        // A device action without an entry of its own is shown as a plugin action, and the other
        // families with action numbers do the same. The step itself is left as it is.
        default:
            return kTag_Plugin;
        }
    case CActionBase::kClass_Sprinkler: {
        const std::uint32_t action = step->AsControlSprinkler()->GetSprinklerAction();
        // Sprinkler tags are consecutive and follow the order of the action numbers, so the tag is
        // computed: action 2 gives kTag_SprinklerRunSchedule + 2. The number is unsigned, so the
        // one comparison with 6 covers the whole range.
        return action <= 6 ? kTag_SprinklerRunSchedule + static_cast<int>(action) : kTag_Plugin;
    }
    case CActionBase::kClass_Thermostat:
        switch (step->AsControlThermostat()->GetHVACAction()) {
        case 0:
            return kTag_HvacSetHeatSetpoint;
        case 2:
            return kTag_HvacIncreaseHeatSetpoint;
        case 4:
            return kTag_HvacDecreaseHeatSetpoint;
        case 1:
            return kTag_HvacSetCoolSetpoint;
        case 3:
            return kTag_HvacIncreaseCoolSetpoint;
        case 5:
            return kTag_HvacDecreaseCoolSetpoint;
        case 100:
            return kTag_HvacSetMode;
        case 101:
            return kTag_HvacSetFanMode;
        case 7:
            return kTag_HvacStatusAll;
        case 8:
            return kTag_HvacStatusMode;
        case 10:
            return kTag_HvacStatusTemperature;
        case 11:
            return kTag_HvacStatusHumidity;
        case 13:
            return kTag_HvacStatusSetpoints;
        default:
            return kTag_Plugin;
        }
    case CActionBase::kClass_IO:
        switch (step->AsControlIO()->GetIOAction()) {
        case 0:
            return kTag_IOOutputOn;
        case 1:
            return kTag_IOOutputOff;
        case 2:
            return kTag_IOAllOutputsOff;
        case 3:
            return kTag_IOStatusAll;
        case 5:
            return kTag_IOStatusBinaryOutputs;
        case 6:
            return kTag_IOStatusBinaryInputs;
        case 7:
            return kTag_IOStatusAnalogInputs;
        case 8:
            return kTag_IOStatusSensorInputs;
        default:
            return kTag_Plugin;
        }
    case CActionBase::kClass_IR:
        return kTag_IR;
    case CActionBase::kClass_Video:
        return kTag_Video;
    case CActionBase::kClass_SpeedControl:
        switch (step->AsControlSpeedControl()->GetSpeedControlAction()) {
        case 101:
            return kTag_SpeedSetIndex;
        case 102:
            return kTag_SpeedIncrease;
        case 103:
            return kTag_SpeedDecrease;
        case 4:
            return kTag_SpeedTurnOn;
        case 5:
            return kTag_SpeedTurnOff;
        case 6:
            return kTag_SpeedToggle;
        default:
            return kTag_Plugin;
        }
    case CActionBase::kClass_General:
        switch (step->AsControlGeneral()->GetGeneralAction()) {
        case 11:
            return kTag_UniversalStatusRequest;
        case 100:
            return kTag_UniversalEnergyStatus;
        case 101:
            return kTag_UniversalEnergyReset;
        case 30:
            return kTag_UniversalBeep;
        default:
            return kTag_Plugin;
        }
    case CActionBase::kClass_ExecuteGroup:
        return kTag_ExecuteGroup;
    case CActionBase::kClass_ExecuteScript:
        return kTag_ExecuteScript;
    case CActionBase::kClass_ExecuteScene:
        return kTag_InsteonScene;
    case CActionBase::kClass_EnableDisable: {
        const CActionEnableDisable* action = step->AsEnableDisable();
        // Each enable tag must be exactly one below its disable tag, because the flag is
        // subtracted as a number: a step that enables a device gives kTag_DisableDevice - 1, one
        // that disables it gives kTag_DisableDevice itself.
        const int enable = action->GetDoEnable() ? 1 : 0;
        // Target types are 1 for a device, 2 for a schedule and 3 for a trigger, the numbers
        // _ApplyTag passes on. Another type shows as no action.
        switch (action->GetTargetType()) {
        case 1:
            return kTag_DisableDevice - enable;
        case 2:
            return kTag_DisableSchedule - enable;
        case 3:
            return kTag_DisableTrigger - enable;
        default:
            return kTag_NoAction;
        }
    }
    case CActionBase::kClass_ModifyVariable:
        return kTag_ModifyVariable;
    case CActionBase::kClass_RemoveDelayed:
        return kTag_RemoveDelayed;
    case CActionBase::kClass_SendEmail:
        return kTag_SendEmail;
    case CActionBase::kClass_ResetInterface:
        return kTag_ResetInterface;
    default:
        return kTag_Plugin;
    }
}

// Tags of one family share an identifier, so switching from tag 405 to 406 keeps "1", while a tag
// outside the six ranges answers its own number, such as "250" for 250.
CCString ActionTypeIdentifierForTag(int tag)
{
    // Only the low 16 bits count: 65941 is 65536 + 405 and is treated as 405, and -1 becomes
    // 65535.
    const unsigned tag16 = static_cast<std::uint16_t>(tag);
    if (tag16 >= 300 && tag16 <= 399)
        return CCString("21");
    if (tag16 >= 400 && tag16 <= 499)
        return CCString("1");
    if (tag16 >= 500 && tag16 <= 599)
        return CCString("10");
    if (tag16 >= 600 && tag16 <= 699)
        return CCString("12");
    if (tag16 >= 700 && tag16 <= 799)
        return CCString("20");
    if (tag16 >= 800 && tag16 <= 899)
        return CCString("11");
    return CCString(std::to_string(tag16));
}

// ---- life cycle -----------------------------------------------------------------------------------

ActionStepPanelModel::ActionStepPanelModel(CActionWrapper* step, IActionStepHost* host)
    : mHost(host)
    , mSceneNameEdits(std::make_shared<CSceneNameEdits>())
    , mGuard(std::make_unique<QObject>())
{
    // A scene's name that the server tells later shows in its field.
    mSceneNamesWatch = CActionExecuteScene::SceneNameChanges().Observe(
        std::string(CObservable::kAnyKey), [this](const std::string&) {
            // The watch hears of every scene, not just the one this step uses, and stays in place
            // while the model moves between steps. The check therefore looks at the step bound
            // when the news comes and drops it for other classes or for no step.
            if (_IsClass(CActionBase::kClass_ExecuteScene))
                NotifyChanged(std::vector<std::string> { kSendGroupNumDescStr, kDescriptionStr });
        });
    // Binding comes last, when the members are ready. With a step given, it asks the host for its
    // plugin list, so the host must already be able to answer while the model is being
    // constructed.
    setNewAction(step);
}

ActionStepPanelModel::~ActionStepPanelModel() = default;

// Binds another step, or none when null, and rebuilds the model's own state from it. The members
// are assigned directly instead of through their setters, because a setter would write the cleared
// value into the step just bound.
void ActionStepPanelModel::setNewAction(CActionWrapper* step)
{
    mStep = step;
    mVarActionValueStr.reset();
    mSprinklerDefaultVarMultiplierNameStr = CCString();
    mPendingMultiplierName.reset();
    mFieldErrors.clear();
    try {
        // The value text is taken over only for a "set" action whose value is not the word true or
        // false; otherwise it stays unset, which is different from an empty text. If reading the
        // step throws, the failure is logged and binding goes on without the text.
        if (_IsClass(CActionBase::kClass_ModifyVariable)) {
            const CActionModifyVariable* action = mStep->AsModifyVariable();
            if (action->GetVarAction() == CActionModifyVariable::kVarAction_Set
                && action->VarValue() != CCString("true") && action->VarValue() != CCString("false"))
                mVarActionValueStr = action->VarValue();
        }
    } catch (...) {
        LogCurrentException(CCString("setNewAction"));
    }
    mNeedToCompileEmbedded = true;
    mScriptCompileRunErrorStr.reset();
    mScriptEmbeddedStr.reset();
    // The model is never moved from one step to another, so clearing the
    // plugin here never touches the newly bound step's plugin fields.
    CActionWrapper* bound = mStep;
    mStep = nullptr;
    mCurrentPlugin.reset();
    mCurrentPluginAction.reset();
    mCurrentActionDeviceRep.reset();
    // The step has to be back before the plugin is derived, since _DeriveCurrentPlugin returns at
    // once when there is none.
    mStep = bound;
    _DeriveCurrentPlugin();
    _NotifyAll();
}

// Finds the step's plugin and action among those the host offers and stores them directly. Going
// through setCurrentPlugin would write to the step and clear its action type on the way. When the
// host does not offer the plugin, both stay null and the step keeps its stored IDs.
void ActionStepPanelModel::_DeriveCurrentPlugin()
{
    if (!mStep || !mHost)
        return;
    try {
        const CCString pluginId = mStep->GetPluginID();
        for (const std::shared_ptr<OrvanePlugin>& plugin : mHost->pluginList())
            if (plugin && plugin->pluginId() == pluginId) {
                // The list is a temporary copy, so sharing ownership here is what keeps the plugin
                // alive for the model after the loop ends.
                mCurrentPlugin = plugin;
                mCurrentPluginAction = plugin->pluginActionForTypeId(mStep->GetTypeID());
                break;
            }
    } catch (...) {
        LogCurrentException(CCString("setNewAction"));
    }
}

void ActionStepPanelModel::_NotifyAll() const
{
    NotifyChanged(KeyNames());
}

// The guard in front of the As calls: it is false without a step too, so a caller that passes it
// may use mStep without a null check of its own.
bool ActionStepPanelModel::_IsClass(int classId) const
{
    return mStep && mStep->GetClass() == classId;
}

// ---- every step --------------------------------------------------------------------------------------

int ActionStepPanelModel::actionClass() const
{
    return mStep ? mStep->GetClass() : 0;
}

int ActionStepPanelModel::actionTypeTag() const
{
    return ActionTypeTagForStep(mStep);
}

CCString ActionStepPanelModel::actionTypeIdentifier() const
{
    return ActionTypeIdentifierForTag(actionTypeTag());
}

void ActionStepPanelModel::setActionTypeTag(int tag)
{
    // Choosing the kind the step already has must do nothing, because applying a tag sets the
    // class again and the clearing below would drop the user's values.
    if (!mStep || tag == actionTypeTag())
        return;
    // These setters run while the step still has its old class, so whatever they write goes to the
    // old action and not to the one _ApplyTag sets up. After the class change, a new variable
    // step, for example, could have its value overwritten by the clearing.
    setScriptCompileRunErrorStr(std::nullopt);
    setScriptEmbeddedStr(std::nullopt);
    setVarActionValueStr(std::nullopt);
    setCurrentPlugin(nullptr);
    // A multiplier variable still on its way belongs to the old kind.
    mPendingMultiplierName.reset();
    mPendingMultiplierChecks = 0;
    int classId = 0;
    {
        // A scope guard: the assignment yields the flag itself, its address goes into the pointer,
        // and the deleter lowers the flag when the block ends, also when _ApplyTag throws. The
        // flag is up only while the tag is applied and is down again before the host is called.
        const std::unique_ptr<bool, void (*)(bool*)> applying(&(mApplyingTag = true), [](bool* flag) { *flag = false; });
        classId = _ApplyTag(tag);
    }
    if (mHost) {
        // The host refreshes only after the new class and action are in place, since its lists
        // depend on the step's kind. An exception from _ApplyTag skips these calls and the
        // announcement below.
        mHost->_updateDeviceFilterPredicate();
        mHost->_updateVariableFilterPredicate();
        mHost->_updateKeypadButtonsPopup();
        mHost->_updateSprinklerZoneNamesPopup();
        mHost->_updateOutputIndicesPopup();
        mHost->_updateInsteonRespondersArray();
        mHost->_updateInsteonRespondersPredicate();
        mHost->_updateFirstResponderForAction(classId);
    }
    // A new class changes what nearly every key answers.
    _NotifyAll();
}

// Puts the tag's class, and where it has one its action number, into the step and answers the
// class. Plain kinds and whole categories are handled in the switch, the enable and disable pairs
// keep their target where they can, and the remaining tags are looked up in the tables below.
int ActionStepPanelModel::_ApplyTag(int tag)
{
    auto setClass = [this](int classId) {
        mStep->SetClass(classId, CCString(), CCString());
        return classId;
    };
    switch (tag) {
    case kTag_NoAction:
        return setClass(CActionBase::kClass_None);
    case kTag_ExecuteGroup:
        return setClass(CActionBase::kClass_ExecuteGroup);
    case kTag_ExecuteScript:
        return setClass(CActionBase::kClass_ExecuteScript);
    case kTag_ModifyVariable:
        return setClass(CActionBase::kClass_ModifyVariable);
    case kTag_EnableTrigger:
    case kTag_DisableTrigger:
        _ApplyEnableDisableTag(3, tag == kTag_EnableTrigger);
        return CActionBase::kClass_EnableDisable;
    case kTag_EnableSchedule:
    case kTag_DisableSchedule:
        _ApplyEnableDisableTag(2, tag == kTag_EnableSchedule);
        return CActionBase::kClass_EnableDisable;
    case kTag_EnableDevice:
    case kTag_DisableDevice:
        _ApplyEnableDisableTag(1, tag == kTag_EnableDevice);
        return CActionBase::kClass_EnableDisable;
    case kTag_SendEmail:
        return setClass(CActionBase::kClass_SendEmail);
    case kTag_SprinklerCategory:
        return setClass(CActionBase::kClass_Sprinkler);
    case kTag_IOCategory:
        return setClass(CActionBase::kClass_IO);
    case kTag_ThermostatCategory:
        return setClass(CActionBase::kClass_Thermostat);
    case kTag_ResetInterface:
        return setClass(CActionBase::kClass_ResetInterface);
    case kTag_IR:
        return setClass(CActionBase::kClass_IR);
    case kTag_Video:
        return setClass(CActionBase::kClass_Video);
    case kTag_Plugin:
        return setClass(CActionBase::kClass_Plugin);
    case kTag_RemoveDelayed:
        return setClass(CActionBase::kClass_RemoveDelayed);
    case kTag_SpeedControlCategory:
        return setClass(CActionBase::kClass_SpeedControl);
    case kTag_InsteonScene:
        return setClass(CActionBase::kClass_ExecuteScene);
    default:
        break;
    }
    // Each table maps a tag to the action number that ActionTypeTagForStep reads back. Tag 405,
    // for instance, gives device action 4, which reads back as kTag_DeviceTurnOn. The tables are
    // built once, on first use.
    static const std::map<int, int> kUniversal { { 300, 11 }, { 301, 100 }, { 302, 101 }, { 303, 30 } };
    static const std::map<int, int> kDevice { { 400, 0 }, { 401, 1 }, { 402, 2 }, { 403, 24 }, { 404, 25 },
        { 405, 4 }, { 406, 5 }, { 407, 6 }, { 408, 7 }, { 409, 8 }, { 410, 9 } };
    static const std::map<int, int> kHvac { { 600, 0 }, { 601, 2 }, { 602, 4 }, { 603, 1 }, { 604, 3 },
        { 605, 5 }, { 606, 100 }, { 607, 101 }, { 608, 7 }, { 609, 8 }, { 610, 10 }, { 611, 11 },
        { 612, 13 } };
    static const std::map<int, int> kSpeed { { 700, 101 }, { 701, 102 }, { 702, 103 }, { 703, 4 }, { 704, 5 },
        { 705, 6 } };
    static const std::map<int, int> kIO { { 800, 0 }, { 801, 1 }, { 802, 2 }, { 803, 3 }, { 804, 5 },
        { 805, 6 }, { 806, 7 }, { 807, 8 } };
    if (auto it = kUniversal.find(tag); it != kUniversal.end()) {
        // The class is set before the action number here and in the branches below, because the
        // number belongs to the action of that class.
        setClass(CActionBase::kClass_General);
        setDeviceGeneralActionTag(it->second);
        return CActionBase::kClass_General;
    }
    if (auto it = kDevice.find(tag); it != kDevice.end()) {
        setClass(CActionBase::kClass_Device);
        setDimmerRelayActionTag(it->second);
        return CActionBase::kClass_Device;
    }
    // The reverse of the sum in ActionTypeTagForStep: the distance from the first sprinkler tag is
    // the action number, so the first tag gives 0. This holds only as long as the tags stay
    // consecutive.
    if (tag >= kTag_SprinklerRunSchedule && tag <= kTag_SprinklerZoneOn) {
        setClass(CActionBase::kClass_Sprinkler);
        setSprinklerActionTag(tag - kTag_SprinklerRunSchedule);
        return CActionBase::kClass_Sprinkler;
    }
    if (auto it = kHvac.find(tag); it != kHvac.end()) {
        setClass(CActionBase::kClass_Thermostat);
        setHvacActionTag(it->second);
        return CActionBase::kClass_Thermostat;
    }
    if (auto it = kSpeed.find(tag); it != kSpeed.end()) {
        setClass(CActionBase::kClass_SpeedControl);
        setSpeedControlActionTag(it->second);
        return CActionBase::kClass_SpeedControl;
    }
    if (auto it = kIO.find(tag); it != kIO.end()) {
        setClass(CActionBase::kClass_IO);
        setIoActionTag(it->second);
        return CActionBase::kClass_IO;
    }
    // No table knows the tag, so no class was set. The 0 tells the host's first responder refresh
    // that the tag changed nothing.
    return 0;
}

// Switches between enabling and disabling without losing the chosen target. The class is set again
// only when the step was of another class, because a step that is already an enable or disable
// step can be changed in place.
void ActionStepPanelModel::_ApplyEnableDisableTag(int targetType, bool enable)
{
    if (mStep->GetClass() == CActionBase::kClass_EnableDisable) {
        CActionEnableDisable* action = mStep->AsEnableDisable();
        // An ID has meaning only within its target type. Going from "enable device" to "disable
        // device" keeps the device, while going to "enable trigger" resets the target to 0, so
        // that a device's ID is not taken for a trigger's.
        if (action->GetTargetType() != targetType) {
            action->SetTargetType(targetType);
            action->SetTargetID(0);
        }
        action->SetDoEnable(enable);
        return;
    }
    mStep->SetClass(CActionBase::kClass_EnableDisable, CCString(), CCString());
    CActionEnableDisable* action = mStep->AsEnableDisable();
    action->SetTargetType(targetType);
    action->SetDoEnable(enable);
}

CCString ActionStepPanelModel::descriptionStr() const
{
    return mStep ? mStep->Describe(true) : CCString();
}

CCString ActionStepPanelModel::speakText() const
{
    return mStep ? mStep->GetAction()->SpeakText() : CCString();
}

void ActionStepPanelModel::setSpeakText(const CCString& text)
{
    if (!mStep)
        return;
    mStep->GetAction()->SetSpeakText(text);
    NotifyChanged(kSpeakText);
}

bool ActionStepPanelModel::doDelayAction() const
{
    return mStep && mStep->GetDelayAction();
}

void ActionStepPanelModel::setDoDelayAction(bool value)
{
    if (!mStep)
        return;
    mStep->SetDelayAction(value);
    NotifyChanged(kDoDelayAction);
}

bool ActionStepPanelModel::replaceExsitingDelay() const
{
    return mStep && mStep->GetReplaceExistingDelayedAction();
}

void ActionStepPanelModel::setReplaceExsitingDelay(bool value)
{
    if (!mStep)
        return;
    mStep->SetReplaceExistingDelayedAction(value);
    NotifyChanged(kReplaceExsitingDelay);
}

QTime ActionStepPanelModel::delayAmount() const
{
    // No step gives an invalid time, which the key turns into an empty value; a delay of 0 seconds
    // is a valid 00:00:00.
    return mStep ? SecondsAsTimeOfDay(mStep->GetDelayAmount()) : QTime();
}

void ActionStepPanelModel::setDelayAmount(const QTime& time)
{
    if (!mStep)
        return;
    mStep->SetDelayAmount(TimeOfDayAsSeconds(time));
    NotifyChanged(kDelayAmount);
}

bool ActionStepPanelModel::showAutoToggleControls() const
{
    if (!mStep)
        return false;
    // Automatic reversal is offered only where the action has an opposite: turning on or off, and
    // enabling or disabling. A toggle or a brightness change has none, so the controls stay
    // hidden.
    switch (mStep->GetClass()) {
    case CActionBase::kClass_Device: {
        const std::uint32_t action = mStep->AsControlDevice()->GetDeviceAction();
        return action == CActionControlDevice::kDevAction_TurnOn
            || action == CActionControlDevice::kDevAction_TurnOff;
    }
    case CActionBase::kClass_SpeedControl: {
        const std::int32_t action = mStep->AsControlSpeedControl()->GetSpeedControlAction();
        return action == CActionControlSpeedControl::kSpeed_TurnOn
            || action == CActionControlSpeedControl::kSpeed_TurnOff;
    }
    case CActionBase::kClass_EnableDisable:
        return true;
    default:
        return false;
    }
}

CCString ActionStepPanelModel::autoToggleLabelStr() const
{
    if (!mStep)
        return CCString();
    // Stays -1 unless the class has action numbers to look at, so it matches neither comparison
    // below by accident.
    int action = -1;
    switch (mStep->GetClass()) {
    case CActionBase::kClass_Device:
        action = static_cast<int>(mStep->AsControlDevice()->GetDeviceAction());
        break;
    case CActionBase::kClass_SpeedControl:
        action = mStep->AsControlSpeedControl()->GetSpeedControlAction();
        break;
    case CActionBase::kClass_EnableDisable:
        // The label names the opposite of what the step does: a step that enables gets the
        // automatic disable text, and one that disables gets the enable text.
        return CAppCore::GetString(
            mStep->AsEnableDisable()->GetDoEnable() ? "AutoDisableCheckboxText" : "AutoEnableCheckboxText");
    default:
        return CCString();
    }
    // Devices and speed controls both use 4 for turning on and 5 for turning off, so one pair of
    // comparisons serves both. Here too the text is that of the opposite action.
    if (action == 4)
        return CAppCore::GetString("AutoOffCheckboxText");
    if (action == 5)
        return CAppCore::GetString("AutoOnCheckboxText");
    return CCString();
}

bool ActionStepPanelModel::doAutoToggleAction() const
{
    return mStep && mStep->GetAutoComplement();
}

void ActionStepPanelModel::setDoAutoToggleAction(bool value)
{
    if (!mStep)
        return;
    mStep->SetAutoComplement(value);
    NotifyChanged(kDoAutoToggleAction);
}

std::optional<double> ActionStepPanelModel::autoToggleValue() const
{
    if (!mStep)
        return std::nullopt;
    // The step stores seconds while this key shows minutes with a fraction, so 90 seconds give
    // 1.5. autoToggleDate shows the same countdown as a time of day, 00:01:30.
    return static_cast<double>(static_cast<float>(mStep->GetComplementCountdown()) / 60.0f);
}

void ActionStepPanelModel::setAutoToggleValue(std::optional<double> minutes)
{
    if (!mStep)
        return;
    std::uint64_t seconds = 0;
    // An empty field, a NaN and an infinity all store 0; the finite check is needed because a NaN
    // would pass through the clamp and has no defined integer value.
    if (minutes && std::isfinite(*minutes)) {
        // Clamped before the conversion: a huge or negative number never wraps.
        const double wanted = std::trunc(static_cast<double>(static_cast<float>(*minutes)) * 60.0);
        // Fractions of a second were cut off before: 1.5 minutes store 90 and 0.51 minutes store
        // 30. The limits then turn -3 minutes into 0 and 2000 minutes, which are 120000 seconds,
        // into 86399, the most the time field can show.
        seconds = static_cast<std::uint64_t>(std::clamp(wanted, 0.0, double(kSecondsPerDay - 1)));
    }
    mStep->SetComplementCountdown(seconds);
    NotifyChanged(kAutoToggleValue);
}

QTime ActionStepPanelModel::autoToggleDate() const
{
    return mStep ? SecondsAsTimeOfDay(mStep->GetComplementCountdown()) : QTime();
}

void ActionStepPanelModel::setAutoToggleDate(const QTime& time)
{
    if (!mStep)
        return;
    mStep->SetComplementCountdown(TimeOfDayAsSeconds(time));
    NotifyChanged(kAutoToggleDate);
}

// ---- the model's own state ----------------------------------------------------------------------------

void ActionStepPanelModel::setVarActionValueStr(const std::optional<CCString>& text)
{
    // An unset value and an empty text count as different here, so going from one to the other is
    // still announced, although both write an empty value into a variable step.
    if (text == mVarActionValueStr)
        return;
    mVarActionValueStr = text;
    if (_IsClass(CActionBase::kClass_ModifyVariable))
        mStep->AsModifyVariable()->SetVarValue(text.value_or(CCString()));
    NotifyChanged(kVarActionValueStr);
}

void ActionStepPanelModel::setScriptCompileRunErrorStr(const std::optional<CCString>& text)
{
    if (text == mScriptCompileRunErrorStr)
        return;
    mScriptCompileRunErrorStr = text;
    NotifyChanged(kScriptCompileRunErrorStr);
}

CCString ActionStepPanelModel::scriptEmbeddedStr() const
{
    if (mScriptEmbeddedStr)
        return *mScriptEmbeddedStr;
    // Nothing compiles when the step is shown, so the step's own source is
    // what the panel shows until the server formats it.
    return _IsClass(CActionBase::kClass_ExecuteScript) ? mStep->AsExecuteScript()->ScriptSource()
                                                       : CCString();
}

void ActionStepPanelModel::setScriptEmbeddedStr(const std::optional<CCString>& text)
{
    if (text == mScriptEmbeddedStr)
        return;
    mScriptEmbeddedStr = text;
    // Null only drops the model's text and leaves the step's source alone; scriptEmbeddedStr then
    // answers that source again. This is why setActionTypeTag can clear the text without erasing a
    // script.
    if (text && _IsClass(CActionBase::kClass_ExecuteScript)) {
        CActionExecuteScript* action = mStep->AsExecuteScript();
        if (action->ScriptSource() != *text)
            action->SetScriptSource(*text);
    }
    NotifyChanged(kScriptEmbeddedStr);
}

void ActionStepPanelModel::setNeedToCompileEmbedded(bool value)
{
    if (value == mNeedToCompileEmbedded)
        return;
    mNeedToCompileEmbedded = value;
    NotifyChanged(kNeedToCompileEmbedded);
}

// ---- the plugin of the step -----------------------------------------------------------------------------

void ActionStepPanelModel::setCurrentPlugin(const std::shared_ptr<OrvanePlugin>& plugin)
{
    if (plugin == mCurrentPlugin)
        return;
    mCurrentPlugin = plugin;
    // The action belongs to the plugin being left, so it is cleared before the new plugin's ID is
    // written. On a plugin step this also empties the action's type and label and resets the
    // device.
    setCurrentPluginAction(nullptr);
    // Only a plugin step takes the ID. For other classes just the model's pointer changes, which
    // lets setActionTypeTag call this whatever the old kind was.
    if (_IsClass(CActionBase::kClass_Plugin))
        mStep->AsPlugin()->SetPluginID(plugin ? plugin->pluginId() : CCString());
    NotifyChanged(kCurrentPlugin);
}

void ActionStepPanelModel::setCurrentPluginAction(const std::shared_ptr<OrvanePluginAction>& action)
{
    if (action != mCurrentPluginAction) {
        mCurrentPluginAction = action;
        if (_IsClass(CActionBase::kClass_Plugin)) {
            CActionPlugin* plugin = mStep->AsPlugin();
            plugin->SetTypeIdAndLabel(
                action ? action->actionId : CCString(), action ? action->actionLabel : CCString());
            // A device chosen for an earlier action must not stay behind when the new action takes
            // none, so the ID goes back to 0. With a device filter the ID is kept here, even if
            // the new filter would not offer that device.
            if (!action || !action->hasDeviceFilter())
                plugin->SetDeviceID(0, true);
        }
        NotifyChanged(kCurrentPluginAction);
    }
    // The device list follows the action even when it did not change.
    NotifyChanged(kCurrentActionDeviceList);
}

// ---- devices for a plugin action's filter ----------------------------------------------------------------

std::vector<SimpleMenuItemRep> ActionStepPanelModel::getDeviceListForFilter(
    const CCString& filter, const CCString& pluginId)
{
    // Carries the numeric ID beside the menu item, so the sort can settle equal names by number.
    struct SDevice
    {
        SimpleMenuItemRep rep;
        std::uint64_t id;
    };
    std::vector<SDevice> devices;
    // With the application not enabled the list is empty, and the current database is not touched.
    if (!CAppCore::IsAppEnabled())
        return {};
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    TCListEnumConst<CDeviceWrapper> walk = database->GetDeviceEnumerator();
    while (const CDeviceWrapper* device = walk.Next())
        if (DeviceMatchesActionFilter(filter, pluginId, device->GetPluginID(), device->GetTypeIdPlugin()))
            devices.push_back({ { device->GetName(), device->GID() }, device->GID() });
    // Sorts by name and then by ID, which makes the order independent of the database walk: two
    // devices of the same name with IDs 12 and 7 appear as 7, then 12.
    std::stable_sort(devices.begin(), devices.end(), [](const SDevice& a, const SDevice& b) {
        const int order = a.rep.name.Compare(b.rep.name, false);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    std::vector<SimpleMenuItemRep> reps;
    reps.reserve(devices.size());
    for (const SDevice& device : devices)
        reps.push_back(device.rep);
    return reps;
}

// ---- keys ------------------------------------------------------------------------------------------------

namespace {

// An empty text becomes a null value, so a field can show its placeholder instead of an empty
// entry. Keys that must tell unset from empty do not use this.
QVariant TextValue(const CCString& text)
{
    return text.IsEmpty() ? QVariant() : QVariant(ToQString(text));
}

// A null value means "not set" and is kept apart from a text that is merely empty; the setters for
// optional texts rely on that difference.
std::optional<CCString> OptionalText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return FromQString(value.toString());
}

} // namespace

// An entry holds a getter, a setter and a check for a missing target, in this order. An empty
// setter makes the key read-only, and an empty check means its target never counts as missing. The
// functions capture nothing and receive the model as an argument, so one table serves all models.
void ActionStepPanelModel::_AddCommonKeys(TKeyTable& keys)
{
    using M = ActionStepPanelModel;
    keys[kActionClass] = { [](const M& m) { return QVariant(m.actionClass()); }, {}, {} };
    keys[kActionTypeTag] = { [](const M& m) { return QVariant(m.actionTypeTag()); },
        [](M& m, const QVariant& v) { m.setActionTypeTag(v.toInt()); }, {} };
    keys[kActionTypeIdentifier]
        = { [](const M& m) { return QVariant(ToQString(m.actionTypeIdentifier())); }, {}, {} };
    keys[kDescriptionStr] = { [](const M& m) { return TextValue(m.descriptionStr()); }, {}, {} };
    keys[kSpeakText] = { [](const M& m) { return TextValue(m.speakText()); },
        [](M& m, const QVariant& v) { m.setSpeakText(OptionalText(v).value_or(CCString())); }, {} };
    keys[kDoDelayAction] = { [](const M& m) { return QVariant(m.doDelayAction()); },
        [](M& m, const QVariant& v) { m.setDoDelayAction(v.toBool()); }, {} };
    keys[kReplaceExsitingDelay] = { [](const M& m) { return QVariant(m.replaceExsitingDelay()); },
        [](M& m, const QVariant& v) { m.setReplaceExsitingDelay(v.toBool()); }, {} };
    keys[kDelayAmount] = { [](const M& m) {
                              const QTime time = m.delayAmount();
                              return time.isValid() ? QVariant(time) : QVariant();
                          },
        [](M& m, const QVariant& v) { m.setDelayAmount(v.toTime()); }, {} };
    keys[kShowAutoToggleControls]
        = { [](const M& m) { return QVariant(m.showAutoToggleControls()); }, {}, {} };
    keys[kAutoToggleLabelStr] = { [](const M& m) { return TextValue(m.autoToggleLabelStr()); }, {}, {} };
    keys[kDoAutoToggleAction] = { [](const M& m) { return QVariant(m.doAutoToggleAction()); },
        [](M& m, const QVariant& v) { m.setDoAutoToggleAction(v.toBool()); }, {} };
    keys[kAutoToggleValue] = { [](const M& m) {
                                  const std::optional<double> value = m.autoToggleValue();
                                  return value ? QVariant(*value) : QVariant();
                              },
        [](M& m, const QVariant& v) {
            // A cleared field arrives as null and is passed on as no value, which
            // setAutoToggleValue stores as 0 seconds.
            m.setAutoToggleValue(v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()));
        },
        {} };
    keys[kAutoToggleDate] = { [](const M& m) {
                                 const QTime time = m.autoToggleDate();
                                 return time.isValid() ? QVariant(time) : QVariant();
                             },
        [](M& m, const QVariant& v) { m.setAutoToggleDate(v.toTime()); }, {} };
    keys[kVarActionValueStr] = { [](const M& m) {
                                    const auto text = m.varActionValueStr();
                                    return text ? QVariant(ToQString(*text)) : QVariant();
                                },
        [](M& m, const QVariant& v) { m.setVarActionValueStr(OptionalText(v)); }, {} };
    keys[kScriptCompileRunErrorStr] = { [](const M& m) {
                                           const auto text = m.scriptCompileRunErrorStr();
                                           return text ? QVariant(ToQString(*text)) : QVariant();
                                       },
        [](M& m, const QVariant& v) { m.setScriptCompileRunErrorStr(OptionalText(v)); }, {} };
    // Unlike the optional texts above, reading gives a text even when it is empty, because the
    // getter falls back to the step's source. Writing null still means dropping the model's own
    // text.
    keys[kScriptEmbeddedStr] = { [](const M& m) { return QVariant(ToQString(m.scriptEmbeddedStr())); },
        [](M& m, const QVariant& v) { m.setScriptEmbeddedStr(OptionalText(v)); }, {} };
    keys[kNeedToCompileEmbedded] = { [](const M& m) { return QVariant(m.needToCompileEmbedded()); },
        [](M& m, const QVariant& v) { m.setNeedToCompileEmbedded(v.toBool()); }, {} };
    // Answers the plugin's ID, or null without a plugin, and cannot be written by key; the plugin
    // changes through setCurrentPlugin, which needs the object and not its ID.
    keys[kCurrentPlugin]
        = { [](const M& m) {
               return m.currentPlugin() ? QVariant(ToQString(m.currentPlugin()->pluginId())) : QVariant();
           },
              {}, {} };
    keys[kCurrentPluginAction] = { [](const M& m) {
                                      return m.currentPluginAction()
                                          ? QVariant(ToQString(m.currentPluginAction()->actionId))
                                          : QVariant();
                                  },
        {}, {} };
}

const ActionStepPanelModel::TKeyTable& ActionStepPanelModel::_Keys()
{
    // Built on first use and deliberately never deleted, so the table and the references to it
    // stay valid until the process ends, even for objects destroyed during shutdown.
    static const TKeyTable* sKeys = [] {
        auto* keys = new TKeyTable;
        _AddCommonKeys(*keys);
        _AddDeviceKeys(*keys);
        _AddOtherKeys(*keys);
        return keys;
    }();
    return *sKeys;
}

// Lists the table's own keys, without the derived "Error" and "Missing" ones, which Value works
// out from the suffix. An announcement of all keys therefore does not name the derived ones.
const std::vector<std::string>& ActionStepPanelModel::KeyNames()
{
    static const std::vector<std::string>* sNames = [] {
        auto* names = new std::vector<std::string>;
        for (const auto& [name, key] : _Keys())
            names->push_back(name);
        return names;
    }();
    return *sNames;
}

bool ActionStepPanelModel::HasKey(const std::string& key)
{
    return _Keys().count(key) != 0;
}

namespace {

const std::string kErrorSuffix("Error");
const std::string kMissingSuffix("Missing");

// Recognises a derived key: for a table key "x", "xError" gives the base "x". A bare suffix is
// refused, and so is a key whose remainder is not in the table. The base may be written even when
// the answer is false, so it counts only after true.
bool SplitSuffix(const std::string& key, const std::string& suffix, std::string& base)
{
    if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    base = key.substr(0, key.size() - suffix.size());
    return ActionStepPanelModel::HasKey(base);
}

} // namespace

// Answers three kinds of key: the error text of a field, whether its target is missing, and the
// field's own value. Exceptions do not leave the reading of a field; they are logged and the
// answer is null, or false for a missing check.
QVariant ActionStepPanelModel::Value(const std::string& key) const
{
    std::string base;
    if (SplitSuffix(key, kErrorSuffix, base)) {
        const CCString error = FieldError(base);
        return error.IsEmpty() ? QVariant() : QVariant(ToQString(error));
    }
    if (SplitSuffix(key, kMissingSuffix, base)) {
        // The lookup cannot fail, because SplitSuffix has already confirmed that the base is in
        // the table.
        const SKey& target = _Keys().at(base);
        try {
            return QVariant(target.missing && target.missing(*this));
        } catch (...) {
            LogCurrentException(CCString(key.c_str()));
            return QVariant(false);
        }
    }
    const auto it = _Keys().find(key);
    if (it == _Keys().end()) {
        LogErrorF("The action step has no key \"%s\"", key.c_str());
        return QVariant();
    }
    try {
        QVariant value = it->second.get(*this);
        // Reading can thus announce the error key, but only when the error text changed. Without
        // that limit, an observer that reads the field again on each announcement could keep
        // itself going.
        _SetFieldError(key, CCString());
        return value;
    } catch (...) {
        _SetFieldError(key, CurrentExceptionText());
        LogCurrentException(CCString(key.c_str()));
        return QVariant();
    }
}

void ActionStepPanelModel::SetValue(const std::string& key, const QVariant& value)
{
    const auto it = _Keys().find(key);
    // Derived keys and read-only keys end here as well: they are logged, and nothing is written.
    if (it == _Keys().end() || !it->second.set) {
        LogErrorF("The action step has no key \"%s\" to write", key.c_str());
        return;
    }
    // A setter may run a dialog (the linked script file), during which the
    // editor can go and this model with it.
    const QPointer<QObject> alive(mGuard.get());
    // The guard object is destroyed with the model, which empties the local pointer. After the
    // setter returns or throws, no member may be touched until that pointer has been checked; the
    // logging in the handler may come first because it uses only the key.
    try {
        it->second.set(*this, value);
        if (!alive)
            return;
        _SetFieldError(key, CCString());
    } catch (...) {
        LogCurrentException(CCString(key.c_str()));
        if (!alive)
            return;
        _SetFieldError(key, CurrentExceptionText());
        // The field shows the model's value again.
        NotifyChanged(key);
    }
}

SBoundKey ActionStepPanelModel::Key(const std::string& key)
{
    std::function<void(const QVariant&)> set;
    const auto it = _Keys().find(key);
    // The writer stays empty for an unknown, derived or read-only key, so the binding can tell
    // that the field is not editable.
    if (it != _Keys().end() && it->second.set)
        set = [this, key](const QVariant& value) { SetValue(key, value); };
    // Both functions hold a plain pointer to this model and their own copy of the key name, so the
    // bound key must not be used after the model is gone.
    return MakeKey(
        *this, key, [this, key] { return Value(key); }, std::move(set));
}

CCString ActionStepPanelModel::FieldError(const std::string& key) const
{
    const auto it = mFieldErrors.find(key);
    return it == mFieldErrors.end() ? CCString() : it->second;
}

// Keeps an entry only for fields that have an error, so a missing entry and an empty text mean the
// same. It is const because reading a value records errors too, and it announces the field's
// "Error" key, not the field itself.
void ActionStepPanelModel::_SetFieldError(const std::string& key, const CCString& error) const
{
    const auto it = mFieldErrors.find(key);
    const CCString old = it == mFieldErrors.end() ? CCString() : it->second;
    if (old == error)
        return;
    if (error.IsEmpty())
        mFieldErrors.erase(key);
    else
        mFieldErrors[key] = error;
    NotifyChanged(key + kErrorSuffix);
}

const KeyDependencies& ActionStepPanelModel::DependentKeys() const
{
    return StepKeyDependencies();
}
