// The keys of the steps that act on one device or on all devices: device,
// universal, speed-control, sprinkler, thermostat, I/O, IR and video steps.

#include "ui/editors/ActionStepPanelModel.h"

#include "client/AppCore.h"
#include "client/PrefMgr.h"
#include "database/client/DatabaseClient.h"
#include "foundation/Log.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "platform/StringBridge.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/kit/DelayedPerform.h"

#include <algorithm>
#include <cmath>

using namespace action_step_keys;

// ---- the editor's device filter and keypad pop-up ----------------------------------------------------

bool DeviceSuitsStep(const DeviceElem& device, const CActionWrapper& step)
{
    // Suitability depends on the step's class and, for device and general steps, on the sub-action
    // too, so changing a sub-action can rule out a device that passed before. A class or
    // sub-action with no case here accepts every device.
    const SDeviceAttrs& a = device.attrs();
    switch (step.GetClass()) {
    case CActionBase::kClass_Device:
        switch (step.AsControlDevice()->GetDeviceAction()) {
        case 4:
        case 5:
        case 6:
            // Locks and open/close devices are refused for these three sub-actions even when
            // allowOnStateChange is set.
            return a.allowOnStateChange && !a.isLockSubType && !a.isOpenCloseSubType;
        case 7:
        case 8:
        case 9:
            return a.allowBrightnessChange;
        case 24:
        case 25:
            // One LED is not enough: a device with numKeypadLeds of 1 is refused, one with 2
            // passes.
            return a.numKeypadLeds > 1;
        default:
            return true;
        }
    case CActionBase::kClass_Sprinkler:
        return a.supportsSprinkler;
    case CActionBase::kClass_Thermostat:
        return a.supportsSettingTemp;
    case CActionBase::kClass_IO:
        return a.supportsIOInputCommands || a.supportsIOOutputCommands;
    case CActionBase::kClass_IR:
        return a.supportsSendingIR;
    case CActionBase::kClass_Video:
        return a.supportsVideo;
    case CActionBase::kClass_SpeedControl:
        return a.supportsSpeedControl;
    case CActionBase::kClass_General:
        switch (step.AsControlGeneral()->GetGeneralAction()) {
        case 100:
        case 101:
            return a.supportsEnergyMeter;
        case 11:
            return a.supportsStatusRequest;
        default:
            return true;
        }
    default:
        return true;
    }
}

// Builds one item per LED, numbered from 1; zero or fewer LEDs give an empty list. The second
// field is false exactly for the buttons whose label sends the user to another action. With 8 LEDs
// and modeKeysCount 6, buttons 1 and 2 point to Turn On, 3 to 6 are true, and 7 and 8 point to
// Turn Off. With 8 LEDs and any other count, button 1 alone is false.
std::vector<SKeypadButtonItem> KeypadButtonItems(int numKeypadLeds, int modeKeysCount)
{
    std::vector<SKeypadButtonItem> items;
    for (int button = 1; button <= numKeypadLeds; ++button) {
        const std::string number = std::to_string(button);
        if (modeKeysCount == 6) {
            if (button <= 2)
                items.push_back({ CCString(("Button " + number + " (use Turn On action)").c_str()), false });
            else if (button <= 6)
                items.push_back({ CCString(("Button " + number).c_str()), true });
            else
                items.push_back({ CCString(("Button " + number + " (use Turn Off action)").c_str()), false });
        } else if (button == 1) {
            items.push_back(
                { CCString(("Button " + number + " (use Turn On or Turn Off action)").c_str()), false });
        } else {
            items.push_back({ CCString(("Button " + number).c_str()), true });
        }
    }
    return items;
}

// ---- sub-actions ------------------------------------------------------------------------------------

int ActionStepPanelModel::dimmerRelayActionTag() const
{
    // A step of another class reports Turn On rather than an error, so callers that must tell the
    // two apart have to test the class themselves.
    return _IsClass(CActionBase::kClass_Device)
        ? static_cast<int>(mStep->AsControlDevice()->GetDeviceAction())
        : static_cast<int>(CActionControlDevice::kDevAction_TurnOn);
}

void ActionStepPanelModel::setDimmerRelayActionTag(int action)
{
    if (!_IsClass(CActionBase::kClass_Device))
        return;
    CActionControlDevice* device = mStep->AsControlDevice();
    // The action is stored before the host is called, because the filters and the keypad pop-up
    // have to be worked out from the new sub-action, not the old one.
    device->SetDeviceAction(static_cast<std::uint32_t>(action));
    // While mApplyingTag is set the host's refreshes are skipped, but the action is still stored,
    // the flag below still cleared and the change still announced.
    if (mHost && !mApplyingTag) {
        mHost->_updateDeviceFilterPredicate();
        mHost->_updateVariableFilterPredicate();
        mHost->_updateKeypadButtonsPopup();
    }
    // The remote-scene control is never offered, so its flag never stays set.
    device->SetTriggerRemoteScene(false);
    NotifyChanged(kDimmerRelayActionTag);
}

int ActionStepPanelModel::deviceGeneralActionTag() const
{
    return _IsClass(CActionBase::kClass_General) ? mStep->AsControlGeneral()->GetGeneralAction()
                                                 : CActionControlGeneral::kGeneral_StatusRequest;
}

void ActionStepPanelModel::setDeviceGeneralActionTag(int action)
{
    if (!_IsClass(CActionBase::kClass_General))
        return;
    // This has to come before the filter refresh: DeviceSuitsStep reads the general action from
    // the step, and actions such as 100 or 11 narrow the devices it accepts.
    mStep->AsControlGeneral()->SetGeneralAction(action);
    if (mHost && !mApplyingTag)
        mHost->_updateDeviceFilterPredicate();
    NotifyChanged(kDeviceGeneralActionTag);
}

int ActionStepPanelModel::sprinklerActionTag() const
{
    return _IsClass(CActionBase::kClass_Sprinkler)
        ? static_cast<int>(mStep->AsControlSprinkler()->GetSprinklerAction())
        : 0;
}

void ActionStepPanelModel::setSprinklerActionTag(int action)
{
    if (!_IsClass(CActionBase::kClass_Sprinkler))
        return;
    mStep->AsControlSprinkler()->SetSprinklerAction(static_cast<std::uint32_t>(action));
    if (mHost && !mApplyingTag) {
        mHost->_updateDeviceFilterPredicate();
        mHost->_updateVariableFilterPredicate();
    }
    NotifyChanged(kSprinklerActionTag);
}

int ActionStepPanelModel::hvacActionTag() const
{
    return _IsClass(CActionBase::kClass_Thermostat)
        ? static_cast<int>(mStep->AsControlThermostat()->GetHVACAction())
        : 0;
}

void ActionStepPanelModel::setHvacActionTag(int action)
{
    if (!_IsClass(CActionBase::kClass_Thermostat))
        return;
    CActionControlThermostat* thermostat = mStep->AsControlThermostat();
    // The old action is read before it is overwritten, since the defaults below are loaded only on
    // a real change of kind. Setting the same action again keeps the value the user has entered.
    const int old = static_cast<int>(thermostat->GetHVACAction());
    // The new action must be in place before the setpoint is. setHvacSetpointVal looks at the
    // current action to decide which preference to write, so on a switch from 1 to 0 the heat
    // default would otherwise be saved as the cool default.
    thermostat->SetHVACAction(static_cast<std::uint32_t>(action));
    // Actions 2 to 5 share one delta. Going from 2 to 4 keeps the number, while going from 0 to 3
    // loads DefaultSetpointDelta, because the stored value was a setpoint until then. Actions
    // outside 0 to 5 leave the value alone.
    auto isDelta = [](int hvacAction) { return hvacAction >= 2 && hvacAction <= 5; };
    if (action == 0 && old != 0)
        setHvacSetpointVal(CAppCore::GetPrefMgr()->GetPrefReal(CCString("DefaultSetpointHeat")));
    else if (action == 1 && old != 1)
        setHvacSetpointVal(CAppCore::GetPrefMgr()->GetPrefReal(CCString("DefaultSetpointCool")));
    else if (isDelta(action) && !isDelta(old))
        setHvacSetpointDelta(CAppCore::GetPrefMgr()->GetPrefReal(CCString("DefaultSetpointDelta")));
    NotifyChanged(kHvacActionTag);
}

int ActionStepPanelModel::speedControlActionTag() const
{
    return _IsClass(CActionBase::kClass_SpeedControl)
        ? mStep->AsControlSpeedControl()->GetSpeedControlAction()
        : CActionControlSpeedControl::kSpeed_SetIndex;
}

void ActionStepPanelModel::setSpeedControlActionTag(int action)
{
    if (!_IsClass(CActionBase::kClass_SpeedControl))
        return;
    CActionControlSpeedControl* speed = mStep->AsControlSpeedControl();
    // The old action decides whether the value is replaced. Entering 100 loads 1000, entering 101
    // loads 3, and entering 102 or 103 from elsewhere loads 1; a switch between 102 and 103 keeps
    // the number, as both use it in the same way. The value's own key is announced before the
    // action's.
    const int old = speed->GetSpeedControlAction();
    speed->SetSpeedControlAction(action);
    auto isStep = [](int speedAction) { return speedAction == 102 || speedAction == 103; };
    if (action == 100 && old != 100)
        setSpeedControlActionValue(1000);
    else if (action == 101 && old != 101)
        setSpeedControlActionValue(3);
    else if (isStep(action) && !isStep(old))
        setSpeedControlActionValue(1);
    NotifyChanged(kSpeedControlActionTag);
}

int ActionStepPanelModel::ioActionTag() const
{
    return _IsClass(CActionBase::kClass_IO) ? static_cast<int>(mStep->AsControlIO()->GetIOAction()) : 0;
}

void ActionStepPanelModel::setIoActionTag(int action)
{
    if (!_IsClass(CActionBase::kClass_IO))
        return;
    mStep->AsControlIO()->SetIOAction(static_cast<std::uint32_t>(action));
    if (mHost && !mApplyingTag)
        mHost->_updateDeviceFilterPredicate();
    NotifyChanged(kIoActionTag);
}

// ---- speed-control values and setpoints ---------------------------------------------------------------

std::int64_t ActionStepPanelModel::speedControlActionValue() const
{
    return _IsClass(CActionBase::kClass_SpeedControl)
        ? mStep->AsControlSpeedControl()->GetSpeedControlActionValue()
        : 1;
}

void ActionStepPanelModel::setSpeedControlActionValue(std::int64_t value)
{
    if (!_IsClass(CActionBase::kClass_SpeedControl))
        return;
    mStep->AsControlSpeedControl()->SetSpeedControlActionValue(value);
    NotifyChanged(kSpeedControlActionValue);
}

std::optional<double> ActionStepPanelModel::hvacSetpointVal() const
{
    // No value, rather than 0, tells the key table that the step has no setpoint; numberKey turns
    // it into a null QVariant.
    if (!_IsClass(CActionBase::kClass_Thermostat))
        return std::nullopt;
    // The trip through float cuts the number to single precision, the same rounding the setters
    // apply before they store it.
    return static_cast<double>(static_cast<float>(mStep->AsControlThermostat()->GetHVACActionValue()));
}

void ActionStepPanelModel::setHvacSetpointVal(std::optional<double> value)
{
    // An empty value is ignored, so clearing the field leaves the stored setpoint as it was
    // instead of setting it to 0.
    if (!value || !_IsClass(CActionBase::kClass_Thermostat))
        return;
    CActionControlThermostat* thermostat = mStep->AsControlThermostat();
    // Setpoints are held within 4 to 99: an entry of 2 is stored as 4, and 120 as 99.
    const double clamped = std::clamp(static_cast<double>(static_cast<float>(*value)), 4.0, 99.0);
    thermostat->SetHVACActionValue(clamped);
    // A heat or cool setpoint also becomes the default that setHvacActionTag loads when that
    // action is next chosen. The clamped number is saved, so the preference stays within the same
    // range as the step.
    const std::uint32_t action = thermostat->GetHVACAction();
    if (action == CActionControlThermostat::kHVAC_SetHeatSetpoint)
        CAppCore::GetPrefMgr()->SetPrefReal(CCString("DefaultSetpointHeat"), clamped, true);
    else if (action == CActionControlThermostat::kHVAC_SetCoolSetpoint)
        CAppCore::GetPrefMgr()->SetPrefReal(CCString("DefaultSetpointCool"), clamped, true);
    NotifyChanged(kHvacSetpointVal);
}

std::optional<double> ActionStepPanelModel::hvacSetpointDelta() const
{
    // Setpoint and delta share one stored number in the step, and the action decides which of the
    // two it is. That is why the setters differ only in range and in the preference they update.
    return hvacSetpointVal();
}

void ActionStepPanelModel::setHvacSetpointDelta(std::optional<double> value)
{
    if (!value || !_IsClass(CActionBase::kClass_Thermostat))
        return;
    CActionControlThermostat* thermostat = mStep->AsControlThermostat();
    // Deltas run from 0.5 to 25, so an entry of 0 becomes 0.5 and a delta step cannot be left
    // without effect.
    const double clamped = std::clamp(static_cast<double>(static_cast<float>(*value)), 0.5, 25.0);
    thermostat->SetHVACActionValue(clamped);
    const std::uint32_t action = thermostat->GetHVACAction();
    // Under any other action the number is not a delta, and saving it would spoil the default for
    // later delta steps.
    if (action >= 2 && action <= 5)
        CAppCore::GetPrefMgr()->SetPrefReal(CCString("DefaultSetpointDelta"), clamped, true);
    NotifyChanged(kHvacSetpointDelta);
}

// ---- keys ----------------------------------------------------------------------------------------------

void ActionStepPanelModel::_AddDeviceKeys(TKeyTable& keys)
{
    using M = ActionStepPanelModel;
    // Each table entry holds a getter, a setter and a third function that, where present, reports
    // a target that can no longer be found. The member pointers are captured by value because the
    // entries outlive this helper's parameters; only the table itself is captured by reference,
    // and it is used just during this call.
    auto intKey = [&keys](const char* name, int (M::*get)() const, void (M::*set)(int)) {
        keys[name] = { [get](const M& m) { return QVariant((m.*get)()); },
            [set](M& m, const QVariant& v) { (m.*set)(v.toInt()); }, {} };
    };
    intKey(kDimmerRelayActionTag, &M::dimmerRelayActionTag, &M::setDimmerRelayActionTag);
    intKey(kDeviceGeneralActionTag, &M::deviceGeneralActionTag, &M::setDeviceGeneralActionTag);
    intKey(kSprinklerActionTag, &M::sprinklerActionTag, &M::setSprinklerActionTag);
    intKey(kHvacActionTag, &M::hvacActionTag, &M::setHvacActionTag);
    intKey(kSpeedControlActionTag, &M::speedControlActionTag, &M::setSpeedControlActionTag);
    intKey(kIoActionTag, &M::ioActionTag, &M::setIoActionTag);
    keys[kSpeedControlActionValue]
        = { [](const M& m) { return QVariant(qlonglong(m.speedControlActionValue())); },
              [](M& m, const QVariant& v) { m.setSpeedControlActionValue(v.toLongLong()); }, {} };
    // Like intKey, but an absent number travels as a null QVariant in both directions, so "no
    // value" is never confused with 0.
    auto numberKey = [&keys](const char* name, std::optional<double> (M::*get)() const,
                         void (M::*set)(std::optional<double>)) {
        keys[name] = { [get](const M& m) {
                          const std::optional<double> value = (m.*get)();
                          return value ? QVariant(*value) : QVariant();
                      },
            [set](M& m, const QVariant& v) {
                (m.*set)(v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()));
            },
            {} };
    };
    numberKey(kHvacSetpointVal, &M::hvacSetpointVal, &M::setHvacSetpointVal);
    numberKey(kHvacSetpointDelta, &M::hvacSetpointDelta, &M::setHvacSetpointDelta);

    // The device a step acts on, as its ID; writes prune what the step kept
    // for the old device, then refresh what depends on the device.
    auto targetKey = [&keys](const char* name, int classId, std::function<void(M&)> after) {
        keys[name] = { [classId](const M& m) {
                          return QVariant(qulonglong(m._IsClass(classId) ? m.mStep->GetDeviceID() : 0));
                      },
            [classId, after, name](M& m, const QVariant& v) {
                // The host is tested here because the follow-up functions passed as "after" use
                // mHost without a test of their own.
                if (!m.mHost || !m._IsClass(classId))
                    return;
                m.mStep->SetDeviceID(v.isNull() ? 0 : v.toULongLong(), true);
                // Some steps have no follow-up and pass an empty function, which would throw if
                // called. The follow-up runs after the new ID is stored and before the change is
                // announced, so listeners see its results.
                if (after)
                    after(m);
                m.NotifyChanged(name);
            },
            [classId](const M& m) {
                // True only for a step that names a device the host cannot find. An ID of 0 means
                // that none is chosen and is not reported as missing.
                return m._IsClass(classId) && m.mHost && m.mStep->GetDeviceID() != 0 && !m._TargetDevice();
            } };
    };
    auto readOnly = [&keys](const char* name, std::function<QVariant(const M&)> get) {
        keys[name] = { std::move(get), {}, {} };
    };
    // Gives -1 for steps of other classes, which fails every range test below.
    // dimmerRelayActionTag would not do here, because it reports Turn On for such steps.
    auto deviceAction = [](const M& m) {
        return m._IsClass(CActionBase::kClass_Device)
            ? static_cast<int>(m.mStep->AsControlDevice()->GetDeviceAction())
            : -1;
    };

    // Device steps.
    keys[kTargetDimmerRelayAllTag] = { [](const M& m) {
                                          return QVariant(m._IsClass(CActionBase::kClass_Device)
                                                  ? m.mStep->AsControlDevice()->GetHouseCode()
                                                  : CActionControlDevice::kHouseCode_AllInsteonAndX10);
                                      },
        [](M& m, const QVariant& v) {
            if (!m._IsClass(CActionBase::kClass_Device))
                return;
            m.mStep->AsControlDevice()->SetHouseCode(v.toInt());
            m.NotifyChanged(kTargetDimmerRelayAllTag);
        },
        {} };
    targetKey(kTargetDimmerRelayElem, CActionBase::kClass_Device, [](M& m) {
        // The button list depends on the device's LEDs, so it is rebuilt once the new ID is in the
        // step.
        m.mHost->_updateKeypadButtonsPopup();
        m.mStep->AsControlDevice()->SetTriggerRemoteScene(false);
    });
    keys[kDimmerRelayActionValue] = { [](const M& m) {
                                         if (!m._IsClass(CActionBase::kClass_Device))
                                             return QVariant();
                                         // The step keeps brightness in tenths of a percent. A
                                         // stored 470 shows as 47, and 505 gives 50.5, which
                                         // rounds to 51.
                                         const double tenths = static_cast<double>(
                                             m.mStep->AsControlDevice()->GetActionValue());
                                         return QVariant(qlonglong(std::round(tenths / 10.0)));
                                     },
        [](M& m, const QVariant& v) {
            if (!m._IsClass(CActionBase::kClass_Device))
                return;
            double percent = v.isNull() ? 0.0 : v.toDouble();
            // This test must come before the clamp: NaN passes through std::clamp unchanged, and
            // converting it to an integer is undefined. Infinity also becomes 0 here, not 100.
            if (!std::isfinite(percent))
                percent = 0;
            // Clamped as a real number first, so no value wraps on the way to an integer.
            const std::int64_t whole = static_cast<std::int64_t>(std::clamp(std::trunc(percent), 0.0, 100.0));
            // Fractions are dropped, not rounded, on the way in: 47.9 becomes 47 and is stored as
            // 470, while 250 is clamped to 100 and stored as 1000. An empty value is stored as 0.
            m.mStep->AsControlDevice()->SetActionValue(whole * 10);
            m.NotifyChanged(kDimmerRelayActionValue);
        },
        {} };
    keys[kDeviceActionDoForceValue] = { [](const M& m) {
                                           return QVariant(m._IsClass(CActionBase::kClass_Device)
                                               && m.mStep->AsControlDevice()->GetDoesForceValue());
                                       },
        [](M& m, const QVariant& v) {
            if (!m._IsClass(CActionBase::kClass_Device))
                return;
            m.mStep->AsControlDevice()->SetDoesForceValue(v.toBool());
            m.NotifyChanged(kDeviceActionDoForceValue);
        },
        {} };
    readOnly(kShowTriggerRemoteSceneControl, [](const M&) { return QVariant(false); });
    // The flag can still be read and written through this key, but a value set here lasts only
    // until the next change of sub-action or device, as both of those clear it.
    keys[kDoTriggerRemoteScene] = { [](const M& m) {
                                       return QVariant(m.mHost && m._IsClass(CActionBase::kClass_Device)
                                           && m.mStep->AsControlDevice()->GetTriggerRemoteScene());
                                   },
        [](M& m, const QVariant& v) {
            if (!m.mHost || !m._IsClass(CActionBase::kClass_Device))
                return;
            m.mStep->AsControlDevice()->SetTriggerRemoteScene(v.toBool());
            m.NotifyChanged(kDoTriggerRemoteScene);
        },
        {} };
    readOnly(kShowGlobalActionControls, [deviceAction](const M& m) {
        const int action = deviceAction(m);
        return QVariant(action >= 0 && action <= 2);
    });
    readOnly(kShowBrightnessControls, [deviceAction](const M& m) {
        const int action = deviceAction(m);
        return QVariant(action >= 7 && action <= 9);
    });
    readOnly(kShowKeypadButtonPopup, [deviceAction](const M& m) {
        const int action = deviceAction(m);
        return QVariant(action == 24 || action == 25);
    });
    readOnly(kShowForceBrightnessControl, [deviceAction](const M& m) {
        // The cheap tests come first, and the database is not touched unless the application is
        // enabled.
        if (deviceAction(m) != CActionControlDevice::kDevAction_SetBrightness || !CAppCore::IsAppEnabled())
            return QVariant(false);
        CDatabaseClient* database = CDatabaseClient::GetCurrent();
        const std::uint64_t id = m.mStep->GetDeviceID();
        // The ID is checked before the lookup because GetDeviceByID hands back a reference and so
        // has no way to say "none". A step without a known device hides the control.
        if (!database->DeviceIDExists(id))
            return QVariant(false);
        const CDeviceWrapper& device = database->GetDeviceByID(id);
        // The mask is 0xB, so any one of its three bits hides the control. Flags of 0x4 pass,
        // since 0x4 & 0xB is 0; flags of 0x6 do not, since 0x2 remains.
        return QVariant(device.GetProtocol() == 0 && (device.GetTypeFlagsX10() & (0x1 | 0x2 | 0x8)) == 0);
    });
    readOnly(kActionInstructionsLabelStr, [deviceAction](const M& m) {
        if (m._IsClass(CActionBase::kClass_General)
            && m.mStep->AsControlGeneral()->GetGeneralAction() == CActionControlGeneral::kGeneral_Beep) {
            // A beep step is settled entirely in this branch. Without a known Insteon device there
            // is nothing to say and the label stays empty; otherwise bit 0x8000 picks the text.
            const DeviceElem* device = m._TargetDevice();
            if (!device || !device->attrs().isInsteon)
                return QVariant();
            return QVariant(QString((device->attrs().instnTypeFlags & 0x8000)
                    ? "Only supported by some newer modules."
                    : "Beep command is not supported by this module."));
        }
        const int action = deviceAction(m);
        if (action == 24 || action == 25) {
            const DeviceElem* device = m._TargetDevice();
            // Here the same bit works the other way round: the warning appears only when it is
            // clear. With no device found there is no warning.
            if (device && !(device->attrs().instnTypeFlags & 0x8000))
                return QVariant(QString("Directly setting button states not supported by this module. Use "
                                        "PowerLinc scenes instead."));
        }
        return QVariant();
    });

    // Universal and speed-control steps.
    targetKey(kTargetDeviceGeneralElem, CActionBase::kClass_General, {});
    readOnly(kSpeedControlViewLabelStr, [](const M& m) {
        // The class is tested first because speedControlActionTag gives kSpeed_SetIndex for other
        // steps; -1 matches no case and leads to "none".
        const int action = m._IsClass(CActionBase::kClass_SpeedControl) ? m.speedControlActionTag() : -1;
        return QVariant(QString(action == 101    ? "specifySpeedIndex"
                : action == 102 || action == 103 ? "specifySpeedDeltaIndex"
                                                 : "none"));
    });
    targetKey(kTargetSpeedControlElem, CActionBase::kClass_SpeedControl, {});

    // Thermostat steps.
    readOnly(kHvacViewLabelStr, [](const M& m) {
        // hvacActionTag returns 0 for other classes, and 0 is a real action here. Without the -1,
        // a step that is no thermostat step would show the setpoint view.
        const int action = m._IsClass(CActionBase::kClass_Thermostat) ? m.hvacActionTag() : -1;
        const char* label = "none";
        if (action == 0 || action == 1)
            label = "specifySetpointVal";
        else if (action >= 2 && action <= 5)
            label = "specifySetpointDelta";
        else if (action == 100)
            label = "specifyMainMode";
        else if (action == 101)
            label = "specifyFanMode";
        return QVariant(QString(label));
    });
    targetKey(kTargetHvacElem, CActionBase::kClass_Thermostat, {});
    // Main mode and fan mode are two views of one stored number. The fallback is shown only for
    // steps of other classes.
    auto modeKey = [&keys](const char* name, int fallback) {
        keys[name] = { [fallback](const M& m) {
                          return QVariant(m._IsClass(CActionBase::kClass_Thermostat)
                                  ? static_cast<int>(m.mStep->AsControlThermostat()->GetHVACActionMode())
                                  : fallback);
                      },
            [](M& m, const QVariant& v) {
                if (!m._IsClass(CActionBase::kClass_Thermostat))
                    return;
                m.mStep->AsControlThermostat()->SetHVACActionMode(static_cast<std::uint32_t>(v.toInt()));
                // Both keys are announced whichever was written, because they read the same field
                // and the other control would otherwise show a stale mode.
                m.NotifyChanged(std::vector<std::string> { kHvacActionMainModeTag, kHvacActionFanModeTag });
            },
            {} };
    };
    modeKey(kHvacActionMainModeTag, 0);
    modeKey(kHvacActionFanModeTag, 7);

    // I/O steps.
    readOnly(kIoViewLabelStr, [](const M& m) {
        // As with the thermostat view, the getter's fallback of 0 would pass for an output action,
        // so other classes are mapped to -1.
        const int action = m._IsClass(CActionBase::kClass_IO) ? m.ioActionTag() : -1;
        return QVariant(QString(action == 0 || action == 1 ? "specifyOutput" : "none"));
    });
    // The outputs on offer belong to the device, so their pop-up is rebuilt after each change of
    // device.
    targetKey(kTargetIoElem, CActionBase::kClass_IO, [](M& m) { m.mHost->_updateOutputIndicesPopup(); });

    // IR and video steps: no sub-action and no target of their own.
    for (const char* name : { kIrViewLabelStr, kVideoViewLabelStr })
        readOnly(name, [](const M&) { return QVariant(QString("none")); });
    // Writing either key stores nothing, as these steps have no sub-action to keep. It only has
    // the host filter its devices again, and does so for both classes whichever key was used.
    for (const char* name : { kIrActionTag, kVideoActionTag })
        keys[name] = { [](const M&) { return QVariant(0); },
            [](M& m, const QVariant&) {
                if (m.mHost && (m._IsClass(CActionBase::kClass_IR) || m._IsClass(CActionBase::kClass_Video)))
                    m.mHost->_updateDeviceFilterPredicate();
            },
            {} };
    // These targets read as 0 and ignore writes. Unlike a read-only key they do have a setter, so
    // a write is accepted and has no effect.
    for (const char* name : { kTargetIrElem, kTargetVideoElem })
        keys[name] = { [](const M&) { return QVariant(qulonglong(0)); }, [](M&, const QVariant&) {}, {} };

    _AddSprinklerKeys(keys);
}

// ---- targets ---------------------------------------------------------------------------------------------

const DeviceElem* ActionStepPanelModel::_TargetDevice() const
{
    // Null can mean no step or host, no device chosen, or an ID the host does not know. Callers
    // that need to tell a missing device from an unset one compare the ID with 0 themselves.
    if (!mStep || !mHost)
        return nullptr;
    const std::uint64_t id = mStep->GetDeviceID();
    return id == 0 ? nullptr : mHost->FindDevice(id);
}

// ---- sprinklers
// ---------------------------------------------------------------------------------------------

namespace {

// Caps the default taken from the device's zone limits. Durations the user enters are not held to
// it.
constexpr int kMaxZoneMinutes = 30;
const CCString kDefaultMultiplierName("sprinklerDurationMultiplier");
// How often and how long a multiplier variable the server is adding is looked for.
constexpr int kMultiplierCheckMs = 150;
// 200 checks at 150 ms apart make about 30 seconds before the wait is given up.
constexpr int kMultiplierChecks = 200;

} // namespace

bool ActionStepPanelModel::_IsSprinklerZoneEnabled(int zone) const
{
    // The range test protects the shift below: zone 0 would shift by -1, which is undefined.
    if (zone < 1 || zone > kSprinklerZoneCount || !_IsClass(CActionBase::kClass_Sprinkler))
        return false;
    const DeviceElem* device = _TargetDevice();
    // Zone 1 is the lowest bit. Flags of 5, binary 101, enable zones 1 and 3 and leave zone 2 off.
    // The cast makes the shift work on an unsigned number.
    return device && device->attrs().supportsSprinkler
        && (static_cast<std::uint32_t>(device->attrs().sprinklerZoneEnabledFlags) >> (zone - 1)) & 1u;
}

std::optional<double> ActionStepPanelModel::sprinklerDurationForZone(int zone) const
{
    if (!_IsSprinklerZoneEnabled(zone))
        return std::nullopt;
    const CXmlVector& durations = mStep->AsControlSprinkler()->ZoneDurations();
    const std::size_t index = static_cast<std::size_t>(zone - 1);
    // A stored number wins. Slots that are missing, or that hold the empty strings used as padding
    // by the setter, count as unset and fall through to the device's default.
    if (index < durations.GetSize() && durations[static_cast<std::int64_t>(index)].IsDouble())
        return static_cast<double>(
            static_cast<float>(durations[static_cast<std::int64_t>(index)].GetDouble()));
    // The default is the device's own limit for the zone, held within 0 to 30 minutes: 45 shows as
    // 30. A device without a limit for the zone gives 0.
    double fallback = 0;
    const DeviceElem* device = _TargetDevice();
    if (device && device->attrs().sprinklerMaxZoneDurations
        && device->attrs().sprinklerMaxZoneDurations->size() > index)
        fallback = std::clamp((*device->attrs().sprinklerMaxZoneDurations)[index].ToDouble(), 0.0,
            static_cast<double>(kMaxZoneMinutes));
    return static_cast<double>(static_cast<float>(fallback));
}

void ActionStepPanelModel::setSprinklerDurationForZone(int zone, std::optional<double> minutes)
{
    if (zone < 1 || zone > kSprinklerZoneCount || !_IsClass(CActionBase::kClass_Sprinkler))
        return;
    CActionControlSprinkler* sprinkler = mStep->AsControlSprinkler();
    // Works on a copy, so sprinklerDurationForZone goes on reading the step's old values through
    // the loop. Besides the zone asked for, it writes down the default of each other enabled zone
    // that has no number yet. With defaults 10, 20 and 15, nothing stored and zone 2 set to 5, the
    // step ends up with 10, 5, 15.
    CXmlVector durations(sprinkler->ZoneDurations());
    std::vector<std::string> changed;
    for (int other = 1; other <= kSprinklerZoneCount; ++other) {
        const std::optional<double> shown
            = other == zone ? std::optional<double>() : sprinklerDurationForZone(other);
        // Other zones that are disabled have no value to write down, so their slots stay as they
        // are.
        if (other != zone && !shown)
            continue;
        // Grows the list far enough for both zones before it is indexed. The filler is an empty
        // string, not 0, so that a padded slot still counts as unset.
        while (durations.GetSize() < static_cast<std::size_t>(std::max(other, zone)))
            durations.Append(CCString());
        const std::int64_t index = other - 1;
        if (other == zone) {
            // An empty or non-finite entry is stored as 0 minutes. It does not bring back the
            // device's default.
            double value = minutes.value_or(0.0);
            if (!std::isfinite(value))
                value = 0;
            durations[index].SetDouble(static_cast<double>(static_cast<float>(value)), 2);
        } else if (!durations[index].IsDouble()) {
            durations[index].SetDouble(*shown, 2);
        } else {
            // A number already stored for another zone is kept, and its key is not announced
            // because nothing about it changed.
            continue;
        }
        changed.push_back(SprinklerDurationZoneKey(other));
    }
    while (durations.GetSize() < static_cast<std::size_t>(zone))
        durations.Append(CCString());
    sprinkler->SetZoneDurations(durations);
    // Announced only after the step has the new list, since listeners that read the keys again get
    // their values from the step.
    NotifyChanged(changed);
}

bool ActionStepPanelModel::sprinklerDoMultiplier() const
{
    if (!mHost || !_IsClass(CActionBase::kClass_Sprinkler))
        return false;
    // A variable still on its way counts as chosen; otherwise the check box would jump back to off
    // while the server is adding it.
    return mStep->AsControlSprinkler()->GetVarMultiID() != 0 || mPendingMultiplierName.has_value();
}

void ActionStepPanelModel::setSprinklerDoMultiplier(bool value)
{
    if (!mHost || !_IsClass(CActionBase::kClass_Sprinkler))
        return;
    CActionControlSprinkler* sprinkler = mStep->AsControlSprinkler();
    // Any new choice ends an earlier wait. A check that is already scheduled finds no name and
    // stops without scheduling another.
    mPendingMultiplierName.reset();
    if (!value) {
        // Switching off remembers the current variable's name, so switching on again returns to
        // it. The name has to be looked up before the ID is set to 0. If there was no variable, or
        // its name cannot be found, the next switch-on starts from kDefaultMultiplierName.
        mSprinklerDefaultVarMultiplierNameStr = CCString();
        const std::uint64_t id = sprinkler->GetVarMultiID();
        if (id != 0) {
            const CCString name = CAppCore::LookupElemById(4, static_cast<unsigned long>(id), false);
            if (!name.IsEmpty())
                mSprinklerDefaultVarMultiplierNameStr = name;
        }
        sprinkler->SetVarMultiID(0);
        NotifyChanged(std::vector<std::string> { kSprinklerVarElemMultiplier, kSprinklerDoMultiplier });
        return;
    }
    if (mSprinklerDefaultVarMultiplierNameStr.IsEmpty())
        mSprinklerDefaultVarMultiplierNameStr = kDefaultMultiplierName;
    const CCString name = mSprinklerDefaultVarMultiplierNameStr;
    // A variable already in the editor's list is chosen at once. Otherwise it is added only if the
    // server has none of that name, which avoids a duplicate, and in both cases the step waits for
    // the list to catch up.
    if (const VarElem* variable = mHost->FindVariableWithName(name)) {
        sprinkler->SetVarMultiID(variable->elemId());
    } else {
        CDatabaseClient* database = CDatabaseClient::GetCurrent();
        if (!database->VariableNameExists(name)) {
            // A new variable starts at 1.0, the neutral value for a multiplier.
            CVariableElem variable(name, CCString(1.0), false);
            database->AddVariable(variable, CElemID(), false, false);
        }
        // Chosen when the server's broadcast has brought it into the
        // editor's list; the main loop goes on meanwhile.
        mPendingMultiplierName = name;
        mPendingMultiplierChecks = 0;
        // The callback holds a bare this, which must not outlive the model, so the guard is passed
        // along with it.
        PerformAfterDelay(mGuard.get(), kMultiplierCheckMs, [this] { _CheckPendingMultiplier(); });
    }
    NotifyChanged(std::vector<std::string> { kSprinklerVarElemMultiplier, kSprinklerDoMultiplier });
}

void ActionStepPanelModel::_CheckPendingMultiplier()
{
    // Time has passed since this was scheduled: the wait may have been cancelled, the host may be
    // gone or the step may be of another class. Returning here also ends the chain of checks.
    if (!mPendingMultiplierName || !mHost || !_IsClass(CActionBase::kClass_Sprinkler))
        return;
    try {
        const CCString name = *mPendingMultiplierName;
        if (CAppCore::IsAppEnabled() && CDatabaseClient::GetCurrent()->VariableNameExists(name)) {
            // The database can know the variable before the editor's list does, so the list is
            // rebuilt before the search. If the search still finds nothing, the step keeps the ID
            // it had and the wait ends all the same.
            mHost->_rebuildVarArrayAndMap();
            mPendingMultiplierName.reset();
            // No other variable stands in for one that did not come.
            if (const VarElem* variable = mHost->FindVariableWithName(name))
                mStep->AsControlSprinkler()->SetVarMultiID(variable->elemId());
            NotifyChanged(std::vector<std::string> { kSprinklerVarElemMultiplier, kSprinklerDoMultiplier });
            return;
        }
        // Counts only checks that found nothing, and gives up on the 200th. Clearing the name
        // makes sprinklerDoMultiplier depend on the stored ID alone again, hence the notification.
        if (++mPendingMultiplierChecks >= kMultiplierChecks) {
            LogErrorF(
                "The sprinkler multiplier variable \"%s\" did not arrive from the server", name.GetCString());
            mPendingMultiplierName.reset();
            NotifyChanged(kSprinklerDoMultiplier);
            return;
        }
    } catch (...) {
        // A failure ends the wait as a timeout does, so the error is logged once and not again at
        // every check.
        LogCurrentException(CCString("setSprinklerDoMultiplier"));
        mPendingMultiplierName.reset();
        NotifyChanged(kSprinklerDoMultiplier);
        return;
    }
    // Reached only while the variable is still awaited and checks remain. Each check schedules
    // just the next one.
    PerformAfterDelay(mGuard.get(), kMultiplierCheckMs, [this] { _CheckPendingMultiplier(); });
}

void ActionStepPanelModel::_AddSprinklerKeys(TKeyTable& keys)
{
    using M = ActionStepPanelModel;
    keys[kSprinklerViewLabelStr] = { [](const M& m) {
                                        const int action = m.sprinklerActionTag();
                                        // sprinklerActionTag gives 0 for other classes, the same
                                        // number as the schedule list's action, so the class has
                                        // to be tested as well.
                                        const bool own = m._IsClass(CActionBase::kClass_Sprinkler);
                                        return QVariant(QString(own && action == 0 ? "scheduleList"
                                                : own && action == 6               ? "specifyZone"
                                                                                   : "none"));
                                    },
        {}, {} };
    keys[kTargetSprinklerElem]
        = { [](const M& m) {
               return QVariant(
                   qulonglong(m._IsClass(CActionBase::kClass_Sprinkler) ? m.mStep->GetDeviceID() : 0));
           },
              [](M& m, const QVariant& v) {
                  if (!m.mHost || !m._IsClass(CActionBase::kClass_Sprinkler))
                      return;
                  m.mStep->SetDeviceID(v.isNull() ? 0 : v.toULongLong(), true);
                  // Stored durations belong to the old device's zones. Once they are cleared, each
                  // enabled zone shows the new device's default again. This happens on every
                  // write, even of the same ID.
                  m.mStep->AsControlSprinkler()->ClearZoneDurations();
                  m.mHost->_updateSprinklerZoneNamesPopup();
                  m.NotifyChanged(kTargetSprinklerElem);
              },
              [](const M& m) {
                  return m._IsClass(CActionBase::kClass_Sprinkler) && m.mHost && m.mStep->GetDeviceID() != 0
                      && !m._TargetDevice();
              } };
    keys[kSprinklerDoMultiplier] = { [](const M& m) { return QVariant(m.sprinklerDoMultiplier()); },
        [](M& m, const QVariant& v) { m.setSprinklerDoMultiplier(!v.isNull() && v.toBool()); }, {} };
    keys[kSprinklerVarElemMultiplier] = { [](const M& m) {
                                             return QVariant(qulonglong(
                                                 m.mHost && m._IsClass(CActionBase::kClass_Sprinkler)
                                                     ? m.mStep->AsControlSprinkler()->GetVarMultiID()
                                                     : 0));
                                         },
        [](M& m, const QVariant& v) {
            if (!m._IsClass(CActionBase::kClass_Sprinkler))
                return;
            // Choosing a variable directly ends a pending wait; otherwise a later check would
            // replace the user's choice with the awaited variable.
            m.mPendingMultiplierName.reset();
            m.mStep->AsControlSprinkler()->SetVarMultiID(v.isNull() ? 0 : v.toULongLong());
            // Whether the multiplier is on follows from the ID, so a change of variable has to
            // refresh the check box too.
            m.NotifyChanged(std::vector<std::string> { kSprinklerVarElemMultiplier, kSprinklerDoMultiplier });
        },
        [](const M& m) {
            if (!m.mHost || !m._IsClass(CActionBase::kClass_Sprinkler))
                return false;
            const std::uint64_t id = m.mStep->AsControlSprinkler()->GetVarMultiID();
            // Reports a multiplier that was chosen but is no longer in the editor's list; 0 means
            // none was chosen.
            return id != 0 && !m.mHost->FindVariable(id);
        } };
    keys[kSprinklerPumpControlOn] = { [](const M& m) {
                                         const DeviceElem* device = m._IsClass(CActionBase::kClass_Sprinkler)
                                             ? m._TargetDevice()
                                             : nullptr;
                                         return QVariant(device && device->attrs().sprinklerPumpControlOn);
                                     },
        {}, {} };
    // Each zone gets its own set of keys. The lambdas capture the zone by value because they run
    // long after the loop variable is gone.
    for (int zone = 1; zone <= kSprinklerZoneCount; ++zone) {
        keys[EnableSprinklerZoneKey(zone)]
            = { [zone](const M& m) { return QVariant(m._IsSprinklerZoneEnabled(zone)); }, {}, {} };
        keys[SprinklerZoneLabelColorKey(zone)]
            = { [zone](const M& m) {
                   return QVariant(
                       m._IsSprinklerZoneEnabled(zone) ? QColor(Qt::black) : QColor(Qt::lightGray));
               },
                  {}, {} };
        keys[SprinklerZoneNameStrKey(zone)]
            = { [zone](const M& m) {
                   const DeviceElem* device
                       = m._IsClass(CActionBase::kClass_Sprinkler) ? m._TargetDevice() : nullptr;
                   // The device may name fewer zones than there are keys. With four names, zone 4
                   // reads index 3 and zone 5 gives null. The name is given for disabled zones as
                   // well.
                   if (!device || !device->attrs().supportsSprinkler
                       || device->attrs().sprinklerZoneNames.size() < static_cast<std::size_t>(zone))
                       return QVariant();
                   return QVariant(
                       ToQString(device->attrs().sprinklerZoneNames[static_cast<std::size_t>(zone - 1)]));
               },
                  {}, {} };
        keys[SprinklerDurationZoneKey(zone)] = { [zone](const M& m) {
                                                    const std::optional<double> value
                                                        = m.sprinklerDurationForZone(zone);
                                                    return value ? QVariant(*value) : QVariant();
                                                },
            [zone](M& m, const QVariant& v) {
                // A null value is passed on as "no number", which the setter stores as 0 minutes;
                // a write can also announce the keys of other zones whose defaults it fixes.
                m.setSprinklerDurationForZone(
                    zone, v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()));
            },
            {} };
    }
}
