// CDeviceWrapper: class switching, typed access and loading. The class choice
// and the class names are in DeviceWrapperClass.cpp.

#include "model/elements/DeviceWrapper.h"

#include "foundation/CCError.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/MultiIODevice.h"
#include "model/elements/SensorDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/ThermostatDevice.h"

#include <initializer_list>

namespace {

// Called in the constructor's initializer list, so a null device is refused before the base class
// is built around it.
std::shared_ptr<CDeviceBase> CheckDevice(const std::shared_ptr<CDeviceBase>& device)
{
    if (!device)
        ThrowError(kUnexpectedNullError, "device wrapper needs a device");
    return device;
}

// Builds the new object from the common part of the old one. It does not set the class code
// itself; SetClass does that afterwards.
std::shared_ptr<CDeviceBase> ConvertDevice(const CDeviceBase& device, std::int32_t classCode)
{
    switch (classCode) {
    case kDeviceClass_Relay:
        return std::make_shared<CDeviceRelay>(device);
    case kDeviceClass_Dimmer:
        return std::make_shared<CDeviceDimmer>(device);
    case kDeviceClass_Sensor:
        return std::make_shared<CDeviceSensor>(device);
    case kDeviceClass_MultiIO:
        return std::make_shared<CDeviceMultiIO>(device);
    case kDeviceClass_Sprinkler:
        return std::make_shared<CDeviceSprinkler>(device);
    case kDeviceClass_Thermostat:
        return std::make_shared<CDeviceThermostat>(device);
    case kDeviceClass_SpeedControl:
        return std::make_shared<CDeviceSpeedControl>(device);
    default:
        // Codes without a class of their own share the plain device, so the object's type alone
        // cannot tell them apart.
        return std::make_shared<CDeviceBase>(device);
    }
}

// The device as T when its class code is one of the accepted ones and the
// object really is a T; otherwise the class mismatch error for namedClass.
template <typename T, typename D>
T& Typed(D& device, std::initializer_list<std::int32_t> accepted, std::int32_t namedClass)
{
    // Both the class code and the object's real type must agree. The code alone would not make the
    // cast valid, and the type alone could let through a class the caller did not list.
    for (std::int32_t code : accepted) {
        if (device.GetClass() != code)
            continue;
        if (auto* typed = dynamic_cast<T*>(&device))
            return *typed;
        // The codes in a list differ, so once one has matched no later one can: go straight to the
        // error.
        break;
    }
    ThrowError(kElementWrongTypeError, device._ClassMismatchText(namedClass));
}

} // namespace

CDeviceWrapper::CDeviceWrapper(
    std::int32_t classCode, std::int32_t protocol, const CCString& name, const CCString& description)
    : CListElemWrapper(std::make_shared<CDeviceBase>(kDeviceClass_Device, protocol, name, description))
{
    // The wrapper starts with a plain device because SetClass needs an existing one to convert
    // from.
    if (classCode != kDeviceClass_Device)
        SetClass(classCode);
}

CDeviceWrapper::CDeviceWrapper(const std::shared_ptr<CDeviceBase>& device, bool cloneOnCopy)
    : CListElemWrapper(CheckDevice(device), cloneOnCopy)
{
}

CDeviceWrapper::~CDeviceWrapper() = default;

bool CDeviceWrapper::SetClass(std::int32_t classCode)
{
    // With an equal class the object stays the same, so references taken earlier remain valid.
    if (GetDevice().GetClass() == classCode)
        return false;
    // Built before anything changes: a failure leaves the old device in place.
    std::shared_ptr<CDeviceBase> device = ConvertDevice(GetDevice(), classCode);
    SetElem(device);
    // Set explicitly for each switch, since one C++ class can stand for several codes.
    device->_SetClass(classCode);
    // An image type resolved for the old class must not outlive it; an automatic one is worked out
    // again at the next request.
    device->ResetStateImageType();
    return true;
}

// ---- typed access --------------------------------------------------------------------------------

CDeviceRelay& CDeviceWrapper::AsRelay()
{
    // Three codes are accepted, but the error text names the relay class, which is what the caller
    // asked for.
    return Typed<CDeviceRelay>(GetDevice(),
        { kDeviceClass_Relay, kDeviceClass_Dimmer, kDeviceClass_SpeedControl }, kDeviceClass_Relay);
}

const CDeviceRelay& CDeviceWrapper::AsRelay() const
{
    // T is const here because dynamic_cast may not remove the const of the device; the other const
    // accessors do the same.
    return Typed<const CDeviceRelay>(GetDevice(),
        { kDeviceClass_Relay, kDeviceClass_Dimmer, kDeviceClass_SpeedControl }, kDeviceClass_Relay);
}

CDeviceDimmer& CDeviceWrapper::AsDimmer()
{
    return Typed<CDeviceDimmer>(GetDevice(), { kDeviceClass_Dimmer }, kDeviceClass_Dimmer);
}

const CDeviceDimmer& CDeviceWrapper::AsDimmer() const
{
    return Typed<const CDeviceDimmer>(GetDevice(), { kDeviceClass_Dimmer }, kDeviceClass_Dimmer);
}

CDeviceSensor& CDeviceWrapper::AsSensor()
{
    return Typed<CDeviceSensor>(GetDevice(), { kDeviceClass_Sensor }, kDeviceClass_Sensor);
}

const CDeviceSensor& CDeviceWrapper::AsSensor() const
{
    return Typed<const CDeviceSensor>(GetDevice(), { kDeviceClass_Sensor }, kDeviceClass_Sensor);
}

CDeviceMultiIO& CDeviceWrapper::AsMultiIO()
{
    return Typed<CDeviceMultiIO>(GetDevice(), { kDeviceClass_MultiIO }, kDeviceClass_MultiIO);
}

const CDeviceMultiIO& CDeviceWrapper::AsMultiIO() const
{
    return Typed<const CDeviceMultiIO>(GetDevice(), { kDeviceClass_MultiIO }, kDeviceClass_MultiIO);
}

CDeviceSprinkler& CDeviceWrapper::AsSprinkler()
{
    return Typed<CDeviceSprinkler>(GetDevice(), { kDeviceClass_Sprinkler }, kDeviceClass_Sprinkler);
}

const CDeviceSprinkler& CDeviceWrapper::AsSprinkler() const
{
    return Typed<const CDeviceSprinkler>(GetDevice(), { kDeviceClass_Sprinkler }, kDeviceClass_Sprinkler);
}

CDeviceThermostat& CDeviceWrapper::AsThermostat()
{
    return Typed<CDeviceThermostat>(GetDevice(), { kDeviceClass_Thermostat }, kDeviceClass_Thermostat);
}

const CDeviceThermostat& CDeviceWrapper::AsThermostat() const
{
    return Typed<const CDeviceThermostat>(GetDevice(), { kDeviceClass_Thermostat }, kDeviceClass_Thermostat);
}

CDeviceSpeedControl& CDeviceWrapper::AsSpeedControl()
{
    return Typed<CDeviceSpeedControl>(GetDevice(), { kDeviceClass_SpeedControl }, kDeviceClass_SpeedControl);
}

const CDeviceSpeedControl& CDeviceWrapper::AsSpeedControl() const
{
    return Typed<const CDeviceSpeedControl>(
        GetDevice(), { kDeviceClass_SpeedControl }, kDeviceClass_SpeedControl);
}

// ---- element operations --------------------------------------------------------------------------

CXmlDict CDeviceWrapper::WriteElemDict(int form) const
{
    // The cast selects the TDeviceDictForm overload; without it the call would choose this int
    // version again and never end. The number is not checked for range.
    return WriteElemDict(static_cast<TDeviceDictForm>(form));
}

void CDeviceWrapper::SED(const CXmlDict& dict)
{
    // Goes through the virtual _SED, so a wrapper class that overrides _SED is reached by callers
    // of SED too.
    _SED(dict);
}

bool CDeviceWrapper::IsNativeStateKey(const CCString& key) const
{
    return GetDevice().IsNativeStateKey(key);
}

CXmlDict CDeviceWrapper::WriteElemDict(TDeviceDictForm form) const
{
    return GetDevice().WriteElemDict(form);
}

void CDeviceWrapper::_SED(const CXmlDict& dict)
{
    // The switch must come first, so that the dictionary is loaded into an object of its own
    // class. GetDevice is called afresh afterwards because the object may have been replaced. If
    // loading then fails, the wrapper keeps the new class.
    SetClass(ClassFromXml(dict));
    GetDevice()._SED(dict);
}
