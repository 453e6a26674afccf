// The class choice and the class names of CDeviceWrapper.

#include "model/elements/DeviceWrapper.h"

#include "foundation/Log.h"

namespace {

const CCString kKeyObjVers("ObjVers");
const CCString kKeyClass("Class");
const CCString kKeyProperties("Properties");
const CCString kKeyNumEnergyInputs("NumEnergyInputs");
const CCString kKeyTypeFlags2("TypeFlags2");
const CCString kKeyTypeFlags("TypeFlags");
const CCString kKeyCategory("Category");
const CCString kKeyTypeIdInsteon("TypeIdInsteon");
const CCString kKeyTypeName("TypeName");
const CCString kMotionDetector("Motion Detector");

// The old "TypeFlags" used these two bits for something else.
constexpr std::uint64_t kOldTypeFlagsForeignBits = 0x40 | 0x800;
// The INSTEON motion sensor's category and subcategory.
constexpr std::uint64_t kInsteonMotionSensorTypeId = 0x1001;

constexpr int kClassCount = 10;

} // namespace

// A stored "Class" code wins and the type flags are not consulted; an element without one is
// classified from its flags, with extra tests for versions up to 9.
std::int32_t CDeviceWrapper::ClassFromXml(const CXmlDict& dict)
{
    const std::int64_t version = dict.Get(kKeyObjVers).GetLong();

    if (dict.HasKey(kKeyClass)) {
        const std::int32_t classCode = dict.Get(kKeyClass).GetShort();
        if (version <= 27 && classCode == kDeviceClass_Sensor) {
            // Energy meters used to be stored as sensors; they are plain devices now.
            const CXmlContainer& props = dict.Get(kKeyProperties);
            // The count must be present and not 0; otherwise the element stays a sensor.
            if (props.IsDict() && props.GetDict().HasKey(kKeyNumEnergyInputs)
                && props.GetDict().Get(kKeyNumEnergyInputs).GetLong() != 0)
                return kDeviceClass_Device;
        }
        return classCode;
    }

    std::uint64_t flags = 0;
    // The newer key is used as it stands, and the older one loses its two foreign bits first: an
    // old value of 0x841 becomes 0x1.
    if (const CXmlContainer* value = dict.Find(kKeyTypeFlags2))
        flags = value->GetULong();
    else
        flags = dict.Get(kKeyTypeFlags).GetULong() & ~kOldTypeFlagsForeignBits;

    // These tests come before the flags, so a motion sensor this old is classed as a sensor
    // whatever its flags say.
    if (version <= 9) {
        const std::uint16_t category = dict.Get(kKeyCategory).GetUShort();
        if (category == kDeviceProtocol_Insteon
            && dict.Get(kKeyTypeIdInsteon).GetULong() == kInsteonMotionSensorTypeId)
            return kDeviceClass_Sensor;
        if (category == kDeviceProtocol_X10 && dict.GetValue(kKeyTypeName).Contains(kMotionDetector, false))
            return kDeviceClass_Sensor;
    }

    // The first match wins, so the order ranks the classes: a device with both the thermostat and
    // the switchable bit becomes a thermostat.
    if (flags & kTypeFlags2_Thermostat)
        return kDeviceClass_Thermostat;
    if (flags & (kTypeFlags2_Sprinkler | kTypeFlags2_Sprinkler2))
        return kDeviceClass_Sprinkler;
    if (flags & kTypeFlags2_MultiIO)
        return kDeviceClass_MultiIO;
    if (flags & kTypeFlags2_IR)
        return kDeviceClass_IR;
    if (flags & kTypeFlags2_Video)
        return kDeviceClass_Video;
    // The sensor and dimmable bits below count only beside the switchable bit; without it the
    // device is a plain one.
    if (!(flags & kTypeFlags2_Switchable))
        return kDeviceClass_Device;
    // Tested before dimmable, so a device with both bits is a sensor.
    if (flags & kTypeFlags2_Sensor)
        return kDeviceClass_Sensor;
    if (flags & kTypeFlags2_Dimmable)
        return kDeviceClass_Dimmer;
    return kDeviceClass_Relay;
}

// The index is the class code, so the order must follow the kDeviceClass_ values; a new class
// needs its name here and a larger kClassCount.
const CCString* CDeviceWrapper::_ClassNameMap()
{
    static const CCString names[kClassCount]
        = { "Device", "RelayDevice", "DimmerDevice", "SensorDevice", "MultiIODevice", "SprinklerDevice",
              "ThermostatDevice", "IRDevice", "VideoDevice", "SpeedControlDevice" };
    return names;
}

// A code outside 0 to 9 is logged and named "Unknown", which keeps the table from being read past
// its ends.
CCString CDeviceWrapper::ClassName(std::int32_t classCode)
{
    if (classCode >= 0 && classCode < kClassCount)
        return _ClassNameMap()[classCode];
    LogErrorF("unable to find class name for native action class %d", classCode);
    return CCString("Unknown");
}
