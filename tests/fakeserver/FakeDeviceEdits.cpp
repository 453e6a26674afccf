/*
 * Answers the device dialog's questions from a fixed table of X10 modules and from the names in
 * the database's device list. Handle deals first with the two requests that need no module, then
 * finds the table row for the module name sent as the data and replies with the part of it that
 * was asked for. Since the answers about one module come from one row, its description, class,
 * flags and default properties stay in step. Nothing here changes the database.
 */
#include "tests/fakeserver/FakeDeviceEdits.h"

#include "foundation/CCError.h"

#include <iterator>

namespace fakeserver {

namespace {

struct SX10Type
{
    // The lookup key, compared whole, and also the text the type list sends, so a name picked from
    // that list finds its row again.
    const char* name;
    const char* description;
    long classCode;
    unsigned long typeFlags2;
    unsigned long typeFlagsX10;
    unsigned long sprinklerFlags;
    // Zero for everything else, which also keeps the zone properties out of the defaults.
    int zones; // sprinklers: 4 or 8
    bool dims;
};

// What a server knows of X10 modules; the demo house uses the first, the
// lamp module and the motion detector.
const SX10Type kX10Types[] = {
    { "Appliance Module", "An on/off module for appliances; it does not dim.", 1, 0x9, 0, 0, 0, false },
    { "Lamp Module", "A plug-in lamp dimmer that answers to all-lights-on.", 2, 0xF, 0, 0, 0, true },
    { "Wall Switch (preset dim)", "An in-wall dimmer that jumps to a preset level and reports its status.", 2,
        0x21B, 0x1, 0, 0, true },
    { "Universal Module", "A low-voltage relay for sprinkler valves, chimes and garage doors.", 1, 0x9, 0, 0,
        0, false },
    { "Motion Detector", "A wireless motion sensor; it sends on and off when motion starts and stops.", 3, 0,
        0, 0, 0, false },
    { "House Code Remote", "A remote that controls every unit of its house code at once.", 0, 0x1, 0x4, 0, 0,
        false },
    { "Sprinkler Controller (4 zones)", "A four-zone sprinkler timer driven over the power line.", 5, 0x1011,
        0, 0x1, 4, false },
    { "Sprinkler Controller (8 zones)", "An eight-zone sprinkler timer driven over the power line.", 5,
        0x2011, 0, 0x1, 8, false },
};

// Null for a name not in the table; callers turn that into an empty or zero answer.
const SX10Type* FindType(const CCString& name)
{
    for (const SX10Type& type : kX10Types)
        if (name == CCString(type.name))
            return &type;
    return nullptr;
}

CXmlContainer Text(const CCString& text)
{
    return CXmlContainer(kXmlString, "Data", text);
}

// Numbers travel as decimal text, so flags of 0x21B are sent as "539".
CXmlContainer Number(unsigned long value)
{
    return Text(CCString(std::to_string(value).c_str()));
}

// An unknown module gets an empty dictionary, without even the property that all known ones share.
CXmlDict DefaultProps(const SX10Type* type)
{
    CXmlDict props("Data");
    if (type == nullptr)
        return props;
    props["SLEnableXmitUI"].SetBool(false);
    if (type->dims) {
        props["SLShowUI"].SetBool(true);
        props["DefaultOnBrightValue"].SetULong(1000);
    }
    if (type->zones != 0) {
        CCString names;
        CCString durations;
        // Zones count from 1 and the separator goes before all but the first, so four zones give
        // "Zone 1, Zone 2, Zone 3, Zone 4" and "30, 30, 30, 30".
        for (int zone = 1; zone <= type->zones; ++zone) {
            if (zone > 1) {
                names += ", ";
                durations += ", ";
            }
            names += CCString((std::string("Zone ") + std::to_string(zone)).c_str());
            durations += "30";
        }
        props["ZoneNames"].SetString(names);
        props["MaxZoneDurations"].SetString(durations);
        // One bit per zone, all enabled: 0xF covers four and 0xFF eight. A row with another zone
        // count would need its own mask.
        props["ZoneEnabledFlags"].SetULong(type->zones == 4 ? 0xF : 0xFF);
        props["PumpControlOn"].SetBool(false);
    }
    return props;
}

} // namespace

std::vector<std::string> CFakeDeviceEdits::GetMessageNames()
{
    return { "FindDeviceUniqueName", "GetX10DeviceTypeList", "GetDevTypeDescFromX10TypeName",
        "GetDevTypePropsFromX10TypeName", "CalcDevClassFromX10TypeName", "CalcDevTypeFlagsFromX10TypeName",
        "CalcX10FlagsFromX10TypeName", "CalcX10SprinklerFlagsFromX10TypeName" };
}

CXmlContainer CFakeDeviceEdits::Handle(const std::string& name, const CXmlContainer& data)
{
    if (name == "FindDeviceUniqueName") {
        const CXmlVector& devices = mDatabase.GetList("Device");
        const auto taken = [&devices](const CCString& candidate) {
            for (const CXmlContainer& each : devices)
                if (each.IsDict() && each.GetDict().GetValue(CCString("Name")) == candidate)
                    return true;
            return false;
        };
        // Takes the first free name: with "New Device" and "New Device 3" in the list the answer
        // is "New Device 2". The name is not reserved, so asking again gives the same one until a
        // device bearing it is in the list.
        CCString candidate("New Device");
        for (long n = 2; taken(candidate); ++n)
            candidate = CCString("New Device ") + CCString(n);
        return Text(candidate);
    }
    if (name == "GetX10DeviceTypeList") {
        CXmlVector list("Data");
        for (const SX10Type& type : kX10Types) {
            CXmlDict item("Item");
            item["Name"].SetString(type.name);
            item["Description"].SetString(type.description);
            list.Append(CXmlContainer(item));
        }
        return CXmlContainer(list);
    }

    // From here on the data is a module name. One that is not in the table is no error: the
    // requests below answer it with empty text, an empty dictionary or "0".
    const SX10Type* type = FindType(data.GetValue());
    if (name == "GetDevTypeDescFromX10TypeName")
        return Text(CCString(type ? type->description : ""));
    if (name == "GetDevTypePropsFromX10TypeName")
        return CXmlContainer(DefaultProps(type));
    if (name == "CalcDevClassFromX10TypeName")
        return Number(type ? static_cast<unsigned long>(type->classCode) : 0);
    if (name == "CalcDevTypeFlagsFromX10TypeName")
        return Number(type ? type->typeFlags2 : 0);
    if (name == "CalcX10FlagsFromX10TypeName")
        return Number(type ? type->typeFlagsX10 : 0);
    if (name == "CalcX10SprinklerFlagsFromX10TypeName")
        return Number(type ? type->sprinklerFlags : 0);
    // Only a request name that matched no test above leads here, whatever the module name was.
    ThrowError(kHandlerError, CCString("not a device dialog request: ") + CCString(name));
}

} // namespace fakeserver
