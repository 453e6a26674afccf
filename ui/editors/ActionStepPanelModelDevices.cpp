// The keys of the steps that act on one device or on all devices: device,
// universal, speed-control, sprinkler, thermostat, I/O, IR and video steps.

#include "ui/editors/ActionStepPanelModel.h"

#include "client/AppCore.h"
#include "client/PrefMgr.h"
#include "foundation/Log.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModelKeys.h"

#include <algorithm>

using namespace action_step_keys;

// ---- sub-actions ------------------------------------------------------------------------------------

int ActionStepPanelModel::dimmerRelayActionTag() const
{
    return _IsClass(CActionBase::kClass_Device)
        ? static_cast<int>(mStep->AsControlDevice()->GetDeviceAction())
        : static_cast<int>(CActionControlDevice::kDevAction_TurnOn);
}

void ActionStepPanelModel::setDimmerRelayActionTag(int action)
{
    if (!_IsClass(CActionBase::kClass_Device))
        return;
    CActionControlDevice* device = mStep->AsControlDevice();
    device->SetDeviceAction(static_cast<std::uint32_t>(action));
    if (mHost) {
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
    mStep->AsControlGeneral()->SetGeneralAction(action);
    if (mHost)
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
    if (mHost) {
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
    const int old = static_cast<int>(thermostat->GetHVACAction());
    thermostat->SetHVACAction(static_cast<std::uint32_t>(action));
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
    if (mHost)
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
    if (!_IsClass(CActionBase::kClass_Thermostat))
        return std::nullopt;
    return static_cast<double>(static_cast<float>(mStep->AsControlThermostat()->GetHVACActionValue()));
}

void ActionStepPanelModel::setHvacSetpointVal(std::optional<double> value)
{
    if (!value || !_IsClass(CActionBase::kClass_Thermostat))
        return;
    CActionControlThermostat* thermostat = mStep->AsControlThermostat();
    const double clamped = std::clamp(static_cast<double>(static_cast<float>(*value)), 4.0, 99.0);
    thermostat->SetHVACActionValue(clamped);
    const std::uint32_t action = thermostat->GetHVACAction();
    if (action == CActionControlThermostat::kHVAC_SetHeatSetpoint)
        CAppCore::GetPrefMgr()->SetPrefReal(CCString("DefaultSetpointHeat"), clamped, true);
    else if (action == CActionControlThermostat::kHVAC_SetCoolSetpoint)
        CAppCore::GetPrefMgr()->SetPrefReal(CCString("DefaultSetpointCool"), clamped, true);
    NotifyChanged(kHvacSetpointVal);
}

std::optional<double> ActionStepPanelModel::hvacSetpointDelta() const
{
    return hvacSetpointVal();
}

void ActionStepPanelModel::setHvacSetpointDelta(std::optional<double> value)
{
    if (!value || !_IsClass(CActionBase::kClass_Thermostat))
        return;
    CActionControlThermostat* thermostat = mStep->AsControlThermostat();
    const double clamped = std::clamp(static_cast<double>(static_cast<float>(*value)), 0.5, 25.0);
    thermostat->SetHVACActionValue(clamped);
    const std::uint32_t action = thermostat->GetHVACAction();
    if (action >= 2 && action <= 5)
        CAppCore::GetPrefMgr()->SetPrefReal(CCString("DefaultSetpointDelta"), clamped, true);
    NotifyChanged(kHvacSetpointDelta);
}

// ---- keys ----------------------------------------------------------------------------------------------

void ActionStepPanelModel::_AddDeviceKeys(TKeyTable& keys)
{
    using M = ActionStepPanelModel;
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
}
