#pragma once

// CDeviceWrapper: the item of the device list and of the device editor, a
// CListElemWrapper whose element is always a CDeviceBase or one of its
// classes. It also decides which class a device dictionary stands for,
// dictionaries written by older versions included, and names the classes.

#include "model/elements/DeviceBase.h"
#include "model/elements/ListElemWrapper.h"

#include <cstdint>

class CDeviceWrapper : public CListElemWrapper
{
public:
    // The class code a device dictionary stands for: "Class" when present
    // (older energy meters stored as sensors become plain devices), otherwise
    // derived from the type flags and, for very old dictionaries, the category.
    static std::int32_t ClassFromXml(const CXmlDict& dict);
    // "Device", "RelayDevice", ... "SpeedControlDevice"; any other code logs an
    // error line and answers "Unknown".
    static CCString ClassName(std::int32_t classCode);

private:
    static const CCString* _ClassNameMap();
};
