/*
 * Implements three device actions that share one shape: a target device, a sub-action number and a
 * signed value. Saving and loading go through one pair of helpers, so the classes differ only in
 * their key names and in how they word a description. Each save or load runs the base part first
 * and then adds or reads the three fields. Descriptions are built when asked for, from the current
 * fields and a name lookup. The speed-control class also visits the device database to word a
 * discrete speed, and the general class passes a copy of its dictionary through the wrapper before
 * reading it.
 */
#include "model/actions/GeneralDeviceActions.h"

#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "client/ElemTypes.h"
#include "foundation/CCError.h"
#include "model/actions/ActionWrapper.h"
#include "model/elements/DeviceListSource.h"
#include "model/elements/SpeedControlDevice.h"

#include <initializer_list>

namespace {

// One spelling shared by WriteStep and ReadStep. The local static is built on first use, so it
// does not depend on the initialisation order of other source files, and the returned reference
// stays valid afterwards.
const CCString& KeyDeviceID()
{
    static const CCString key("DeviceID");
    return key;
}

// Puts one blank between neighbouring parts and none at the ends. An empty part still gets its
// blank, so "turn on" and an empty text give "turn on " with a trailing blank; an empty list gives
// an empty text.
CCString Joined(std::initializer_list<CCString> parts)
{
    CCString text;
    bool first = true;
    for (const CCString& part : parts) {
        if (!first)
            text += " ";
        text += part;
        first = false;
    }
    return text;
}

// Turns tenths of a percent into whole percent: 755 gives "75%", and -9 gives "0%".
CCString Percent(std::int64_t tenths)
{
    // Integer division truncates towards zero, as the editors show it.
    return CCString(static_cast<long long>(tenths / 10)) + CCString("%");
}

// The three keys of one class, written after the common ones. The device
// only when there is one; the sub-action and the value always.
void WriteStep(CXmlDict& dict, const CCString& actionKey, const CCString& valueKey, std::uint64_t deviceID,
    std::int32_t action, std::int64_t value)
{
    // Leaving out device 0 loses nothing, because ReadStep turns the missing key back into 0.
    if (deviceID != 0)
        dict[KeyDeviceID()].SetULong(deviceID);
    dict[actionKey].SetLong(action);
    dict[valueKey].SetLong(value);
}

// Missing keys read as 0.
void ReadStep(const CXmlDict& dict, const CCString& actionKey, const CCString& valueKey,
    std::uint64_t& deviceID, std::int32_t& action, std::int64_t& value)
{
    // All three outputs are overwritten, so loading into an action already in use keeps none of
    // its earlier device, sub-action or value.
    deviceID = dict.Get(KeyDeviceID()).GetULong();
    action = dict.Get(actionKey).GetUShort();
    value = dict.Get(valueKey).GetLong();
}

// The number of discrete speeds of the target device. No device chosen yet
// or no database client means none are known; a device that is missing or is
// no speed control fails the description.
std::uint16_t NumDiscreteSpeeds(std::uint64_t deviceID)
{
    // The application check must come before the visit below, which dereferences the database
    // client.
    if (deviceID == 0 || !CAppCore::IsAppEnabled())
        return 0;
    // These locals carry the outcome out of the callback, which captures them by reference; errors
    // are raised only after the visit has ended.
    bool found = false;
    bool isSpeedControl = false;
    std::uint16_t count = 0;
    CCString mismatch;
    VisitDatabaseDevices(*CAppCore::GetDatabaseClient(), [&](const CDeviceBase& device) {
        if (device.GID() != deviceID)
            return true;
        found = true;
        // The class number and the C++ type must both fit. The cast gives null for another type,
        // and the count is read only once that has been ruled out.
        const auto* speed = dynamic_cast<const CDeviceSpeedControl*>(&device);
        if (device.GetClass() == kDeviceClass_SpeedControl && speed != nullptr) {
            isSpeedControl = true;
            count = speed->GetNumDiscreteVals();
        } else {
            // The text is made here because the device is at hand only inside the callback.
            mismatch = device._ClassMismatchText(kDeviceClass_SpeedControl);
        }
        // The device has been dealt with, whether it fitted or not, so the visit need not go on.
        return false;
    });
    // Must be tested first: for a missing device isSpeedControl is false too, and the wrong-type
    // error would then be raised with an empty text.
    if (!found)
        ThrowError(
            kElementNotFoundError, CCString("device ") + CCString(static_cast<unsigned long long>(deviceID)));
    if (!isSpeedControl)
        ThrowError(kElementWrongTypeError, mismatch);
    return count;
}

} // namespace

// ---- speed control ---------------------------------------------------------------------------

const CCString& CActionControlSpeedControl::kSpeedControlAction()
{
    static const CCString key("SpeedControlAction");
    return key;
}

const CCString& CActionControlSpeedControl::kSpeedControlActionValue()
{
    static const CCString key("SpeedControlActionValue");
    return key;
}

// Takes any action as its source, and only the base constructor sees it. The sub-action and value
// start from the initialisers in the class, even when the source is a speed-control action passed
// as a base reference.
CActionControlSpeedControl::CActionControlSpeedControl(const CActionBase& source)
    : CActionOnDevice(source, kClass_SpeedControl)
{
}

CActionControlSpeedControl::~CActionControlSpeedControl() = default;

std::shared_ptr<CActionBase> CActionControlSpeedControl::Clone() const
{
    // Uses the defaulted copy constructor, so a field added to the class is cloned without further
    // work, while copyFrom needs a line of its own for it.
    return std::make_shared<CActionControlSpeedControl>(*this);
}

// The source must be non-null and really of this class, since the static_cast below checks
// nothing.
void CActionControlSpeedControl::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionControlSpeedControl&>(*source);
    // The call above is to CActionBase and not to CActionOnDevice, so the device is copied here by
    // hand.
    mDeviceID = other.mDeviceID;
    mSpeedControlAction = other.mSpeedControlAction;
    mSpeedControlActionValue = other.mSpeedControlActionValue;
}

CXmlDict CActionControlSpeedControl::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    WriteStep(dict, kSpeedControlAction(), kSpeedControlActionValue(), mDeviceID, mSpeedControlAction,
        mSpeedControlActionValue);
    return dict;
}

void CActionControlSpeedControl::LoadXml(const CXmlDict& dict)
{
    // The base fields are read from the same dictionary; ReadStep then fills the fields that
    // SaveXml wrote through WriteStep.
    CActionBase::LoadXml(dict);
    ReadStep(dict, kSpeedControlAction(), kSpeedControlActionValue(), mDeviceID, mSpeedControlAction,
        mSpeedControlActionValue);
}

CCString CActionControlSpeedControl::Describe(bool detailed) const
{
    // The lookups run inside the function handed to _SafeDescribe, so an error thrown by
    // NumDiscreteSpeeds passes through it and does not go straight to the caller.
    return _SafeDescribe([&]() -> CCString {
        // Resolved before the switch and therefore for the short texts as well, although only the
        // detailed ones show it.
        const CCString target = mDeviceID == 0 ? CCString("-no device selected-")
                                               : _Quoted(_LookupName(kElemType_Device, mDeviceID));
        const CCString value(static_cast<long long>(mSpeedControlActionValue));
        switch (mSpeedControlAction) {
        case kSpeed_TurnOn:
            return detailed ? Joined({ CCString("turn on"), target }) : CCString("device on");
        case kSpeed_TurnOff:
            return detailed ? Joined({ CCString("turn off"), target }) : CCString("device off");
        case kSpeed_Toggle:
            return detailed ? Joined({ CCString("toggle"), target }) : CCString("device toggle");
        case kSpeed_StatusRequest:
            return detailed ? Joined({ CCString("status request"), target }) : CCString("status request");
        // The value is in tenths here: 755 with no device gives "set -no device selected- speed to
        // 75%".
        case kSpeed_SetLevel:
            return detailed
                ? Joined({ CCString("set"), target, CCString("speed to"), Percent(mSpeedControlActionValue) })
                : CCString("set");
        case kSpeed_SetIndex: {
            // Returning early spares the short text the database visit and the errors it can
            // raise.
            if (!detailed)
                return CCString("set");
            // The wording of an index depends on how many speeds the device has; with no device
            // chosen the count passed is 0.
            const CCString speed = CDeviceSpeedControl::SpeedIndexToStr(
                static_cast<std::uint16_t>(mSpeedControlActionValue), NumDiscreteSpeeds(mDeviceID), false);
            return Joined({ CCString("set"), target, CCString("speed to"), speed });
        }
        // The value is shown as stored, with no scaling or percent sign: 5 gives "speed by 5".
        case kSpeed_Increase:
            return detailed ? Joined({ CCString("increase"), target, CCString("speed by"), value })
                            : CCString("increase");
        case kSpeed_Decrease:
            return detailed ? Joined({ CCString("decrease"), target, CCString("speed by"), value })
                            : CCString("decrease");
        // Reachable, because neither the setter nor LoadXml checks the number against the table.
        default:
            return detailed ? Joined({ CCString("unknown action type"), target })
                            : CCString("unknown action type");
        }
    });
}

// ---- sensor -------------------------------------------------------------------------------------

const CCString& CActionControlSensor::kSensorControlAction()
{
    static const CCString key("SensorControlAction");
    return key;
}

const CCString& CActionControlSensor::kSensorControlActionValue()
{
    static const CCString key("SensorControlActionValue");
    return key;
}

CActionControlSensor::CActionControlSensor(const CActionBase& source)
    : CActionOnDevice(source, kClass_Sensor)
{
}

CActionControlSensor::~CActionControlSensor() = default;

std::shared_ptr<CActionBase> CActionControlSensor::Clone() const
{
    return std::make_shared<CActionControlSensor>(*this);
}

// Same precondition as in the speed-control class: a non-null source of exactly this kind, because
// the cast is unchecked.
void CActionControlSensor::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionControlSensor&>(*source);
    mDeviceID = other.mDeviceID;
    mSensorControlAction = other.mSensorControlAction;
    mSensorControlActionValue = other.mSensorControlActionValue;
}

CXmlDict CActionControlSensor::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    WriteStep(dict, kSensorControlAction(), kSensorControlActionValue(), mDeviceID, mSensorControlAction,
        mSensorControlActionValue);
    return dict;
}

void CActionControlSensor::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    ReadStep(dict, kSensorControlAction(), kSensorControlActionValue(), mDeviceID, mSensorControlAction,
        mSensorControlActionValue);
}

// The stored value appears in none of these texts; it is only copied, saved and loaded.
CCString CActionControlSensor::Describe(bool detailed) const
{
    return _SafeDescribe([&]() -> CCString {
        const CCString target = mDeviceID == 0 ? CCString("-no device selected-")
                                               : _Quoted(_LookupName(kElemType_Device, mDeviceID));
        switch (mSensorControlAction) {
        case kSensor_TurnOn:
            return detailed ? Joined({ CCString("turn on"), target }) : CCString("sensor on");
        case kSensor_TurnOff:
            return detailed ? Joined({ CCString("turn off"), target }) : CCString("sensor off");
        case kSensor_Toggle:
            return detailed ? Joined({ CCString("toggle"), target }) : CCString("sensor toggle");
        case kSensor_StatusRequest:
            return detailed ? Joined({ CCString("status request"), target }) : CCString("status request");
        default:
            return detailed ? Joined({ CCString("unknown action type"), target })
                            : CCString("unknown action type");
        }
    });
}

// ---- general ------------------------------------------------------------------------------------

const CCString& CActionControlGeneral::kDeviceAction()
{
    static const CCString key("DeviceAction");
    return key;
}

const CCString& CActionControlGeneral::kDeviceActionValue()
{
    static const CCString key("DeviceActionValue");
    return key;
}

// Starts as a status request with value 0, whatever sub-action the source had.
CActionControlGeneral::CActionControlGeneral(const CActionBase& source)
    : CActionOnDevice(source, kClass_General)
{
}

CActionControlGeneral::~CActionControlGeneral() = default;

std::shared_ptr<CActionBase> CActionControlGeneral::Clone() const
{
    return std::make_shared<CActionControlGeneral>(*this);
}

void CActionControlGeneral::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionControlGeneral&>(*source);
    mDeviceID = other.mDeviceID;
    mDeviceAction = other.mDeviceAction;
    mDeviceActionValue = other.mDeviceActionValue;
}

// Writes the sub-action under this class's own key, so an old step that was converted on loading
// is saved in the current form.
CXmlDict CActionControlGeneral::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    WriteStep(dict, kDeviceAction(), kDeviceActionValue(), mDeviceID, mDeviceAction, mDeviceActionValue);
    return dict;
}

void CActionControlGeneral::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    // The class choice adds "DeviceAction" 11 to an old speed-control status
    // request. The wrapper hands us the dictionary it already changed; a
    // direct load gets the same answer from its own copy.
    CXmlDict migrated(dict);
    // Called for its change to the copy; the result is not used. It must run before ReadStep,
    // which would otherwise read a missing "DeviceAction" as 0 instead of 11, and 0 describes as
    // an unknown action type.
    CActionWrapper::ClassFromXml(migrated);
    ReadStep(migrated, kDeviceAction(), kDeviceActionValue(), mDeviceID, mDeviceAction, mDeviceActionValue);
}

// Works from the sub-action and device alone, without the value. For a beep with no device chosen,
// the detailed text is "request -no device selected- to beep".
CCString CActionControlGeneral::Describe(bool detailed) const
{
    return _SafeDescribe([&]() -> CCString {
        const CCString target = mDeviceID == 0 ? CCString("-no device selected-")
                                               : _Quoted(_LookupName(kElemType_Device, mDeviceID));
        switch (mDeviceAction) {
        case kGeneral_StatusRequest:
            return detailed ? Joined({ CCString("status request"), target }) : CCString("status request");
        case kGeneral_Beep:
            return detailed ? Joined({ CCString("request"), target, CCString("to beep") })
                            : CCString("request device to beep");
        case kGeneral_EnergyStatusUpdate:
            return detailed ? Joined({ CCString("request"), target, CCString("energy status update") })
                            : CCString("request energy status update");
        case kGeneral_ResetEnergyUsage:
            return detailed ? Joined({ CCString("reset"), target, CCString("energy usage") })
                            : CCString("reset energy usage");
        default:
            return detailed ? Joined({ CCString("unknown action type"), target })
                            : CCString("unknown action type");
        }
    });
}
