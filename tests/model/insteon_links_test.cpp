// INSTEON link records: their "Link" dictionary, the defaults of new links,
// the display dictionary of the link editor with the devices it finds, the
// ramp-rate texts and the group name keys.

#include "model/elements/DeviceListSource.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/InsteonLinks.h"
#include "tests/model/support/DeviceClassTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace devtest;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Text;

namespace {

// Wraps the inner keys in the outer element. The inner text must list the keys in the order the
// writer gives them, because the tests compare plain text.
std::string Link(const std::string& inner)
{
    return "<Link type=\"dict\">" + inner + "</Link>";
}

// Sets the link database format and leaves the rest of the type information at its defaults, which
// is enough for choosing a new link's defaults.
CInsteonTypeInfo Format(std::uint32_t format)
{
    CInsteonTypeInfo info;
    info.linksDbFormat = format;
    return info;
}

// Devices held in a vector, visited in order.
class CDevices : public IDeviceListSource
{
public:
    // Takes ownership of the device. The order of the Add calls is the order of the visit, which
    // the early-stop check relies on.
    void Add(std::unique_ptr<CDeviceBase> device) { mDevices.push_back(std::move(device)); }
    // Stops as soon as the visitor returns false. The method is const, so the counters it raises
    // have to be mutable.
    void VisitDevices(const TVisitor& visit) const override
    {
        ++visits;
        for (const auto& device : mDevices) {
            // Counted before the visitor is called, so the device that ends the walk is included.
            ++visited;
            if (!visit(*device))
                return;
        }
    }
    mutable int visits = 0;
    // Adds up over successive walks and is not reset, so a test has to read it before it starts
    // another walk on the same list.
    mutable int visited = 0;

private:
    std::vector<std::unique_ptr<CDeviceBase>> mDevices;
};

// Makes an INSTEON device whose values can be told apart in the display dictionary. The type ID is
// 0x0100 plus the class, so a relay of class 1 shows 257 and a dimmer of class 2 shows 258.
std::unique_ptr<CDeviceBase> Insteon(const char* name, std::uint64_t address, std::int32_t classCode,
    std::uint64_t typeFlags2, std::uint32_t format, std::uint16_t groups)
{
    auto device = std::make_unique<CDeviceBase>(classCode, kDeviceProtocol_Insteon, name);
    device->SetInsteonAddress(address);
    device->SetTypeFlags2(typeFlags2, false);
    device->SetTypeIdInsteon(0x0100 + classCode);
    CInsteonTypeInfo info;
    info.flags = 0x8000;
    info.linksDbFormat = format;
    info.numControlGroups = groups;
    // One more than the control groups, so that a mix-up of the two counts would show. The cast is
    // needed because the sum of a 16-bit value and 1 is an int.
    info.numRespondGroups = static_cast<std::uint16_t>(groups + 1);
    device->SetInsteonTypeInfo(info);
    return device;
}

// The display keys of one side of a link, as one text.
std::string Side(const CXmlDict& dict, const char* side)
{
    std::string text;
    // Keys the dictionary lacks are left out of the text. This is how the tests see that the
    // controller side has NumControlGroups and no NumRespondGroups, and the responder side the
    // reverse.
    for (const char* key : { "DevClass", "DevFlagsUI", "InstnTypeIdUI", "InstnFlagsUI", "InstnLinksDbFormat",
             "NumControlGroups", "NumRespondGroups" }) {
        // The prefixed key is kept in a named string, so the pointers from c_str() stay valid for
        // both lookups.
        const std::string full = std::string(side) + key;
        if (dict.HasKey(full.c_str()))
            text += std::string(key) + "=" + dict.GetValue(full.c_str()).GetStdString() + " ";
    }
    return text;
}

} // namespace

TEST(InsteonLinkRecord, LinkDictionaries)
{
    struct Case
    {
        CInstnLinkRecord record;
        std::string expected;
    };
    // The constructor takes status, persistent, memory location, threaded, type, name, address,
    // group, raw flags and the three data bytes. IsThreaded is written when it is true and left
    // out when false. Address 0 and 0xFFFFFFFF both count as no address, so those records fall
    // back to the name, while 0x1A2B3C is written as 1715004 and the name "Lamp" is dropped.
    const Case cases[] = {
        // No link: the bytes and names are not written.
        { CInstnLinkRecord(),
            Link(Int("MemoryLoc", "0") + Int("ObjVers", "6") + Int("Status", "0") + Int("Type2", "0")) },
        { CInstnLinkRecord(1, true, 4095, true, 0, "Lamp", 0x123456, 1, 0xA2, 1, 2, 3),
            Link(Bool("IsThreaded", true) + Int("MemoryLoc", "4095") + Int("ObjVers", "6")
                + Int("Status", "1") + Int("Type2", "0")) },
        // A name and no address: the name.
        { CInstnLinkRecord(0, true, 8, false, 1, "Lamp", 0, 1, 0xA2, 255, 28, 1),
            Link(Int("Data1", "255") + Int("Data2", "28") + Int("Data3", "1") + Str("DeviceName", "Lamp")
                + Int("GroupNum", "1") + Int("MemoryLoc", "8") + Int("ObjVers", "6")
                + Bool("Persistent", true) + Int("RawFlags", "162") + Int("Status", "0")
                + Int("Type2", "1")) },
        { CInstnLinkRecord(0, false, 8, false, 2, "Lamp", 0xFFFFFFFF, 3, 0xE2, 3, 31, 0),
            Link(Int("Data1", "3") + Int("Data2", "31") + Int("Data3", "0") + Str("DeviceName", "Lamp")
                + Int("GroupNum", "3") + Int("MemoryLoc", "8") + Int("ObjVers", "6")
                + Bool("Persistent", false) + Int("RawFlags", "226") + Int("Status", "0")
                + Int("Type2", "2")) },
        // A valid address: the address and no name.
        { CInstnLinkRecord(2, false, 16, false, 2, "Lamp", 0x1A2B3C, 0, 0xE2, 0, 0, 0),
            Link(Int("Address", "1715004") + Int("Data1", "0") + Int("Data2", "0") + Int("Data3", "0")
                + Int("GroupNum", "0") + Int("MemoryLoc", "16") + Int("ObjVers", "6")
                + Bool("Persistent", false) + Int("RawFlags", "226") + Int("Status", "2")
                + Int("Type2", "2")) },
        // Neither: no name, no address.
        { CInstnLinkRecord(0, false, 0, false, 1, "", 0, 0, 0, 0, 0, 0),
            Link(Int("Data1", "0") + Int("Data2", "0") + Int("Data3", "0") + Int("GroupNum", "0")
                + Int("MemoryLoc", "0") + Int("ObjVers", "6") + Bool("Persistent", false)
                + Int("RawFlags", "0") + Int("Status", "0") + Int("Type2", "1")) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.record.GetLinkDict()), c.expected);
    EXPECT_EQ(CInstnLinkRecord().GetRuntimeKind(), 1);
    // Type 2 is the controller and type 1 the responder; type 0, as in a default record, stands
    // for no link.
    EXPECT_TRUE(CInstnLinkRecord::IsControllerLinkType(2));
    EXPECT_FALSE(CInstnLinkRecord::IsControllerLinkType(1));
    EXPECT_TRUE(CInstnLinkRecord::IsResponderLinkType(1));
}

TEST(InsteonLinkRecord, NewLinkDefaults)
{
    struct Case
    {
        std::uint32_t format;
        std::int32_t type;
        std::uint8_t group;
        std::uint8_t rawFlags;
        bool threaded;
        std::uint8_t data[3];
    };
    // The defaults depend on both format and type. Format 1 gives threaded records with raw flags
    // 2 or 3, the others 0xE2 for a controller and 0xA2 for a responder. The responder cases share
    // the bytes 255, 31, 1. For a controller, format 3 puts the group in the first byte and format
    // 4 in the third, while the formats 0 and 9 get the responder's bytes.
    const Case cases[] = {
        { 2, kInstnLinkType_Controller, 5, 0xE2, false, { 3, 31, 0 } },
        { 2, kInstnLinkType_Responder, 5, 0xA2, false, { 255, 31, 1 } },
        { 1, kInstnLinkType_Controller, 5, 2, true, { 3, 31, 0 } },
        { 1, kInstnLinkType_Responder, 5, 3, true, { 255, 31, 1 } },
        { 3, kInstnLinkType_Controller, 5, 0xE2, false, { 5, 0, 0 } },
        { 4, kInstnLinkType_Controller, 7, 0xE2, false, { 3, 31, 7 } },
        { 5, kInstnLinkType_Controller, 5, 0xE2, false, { 0, 82, 62 } },
        { 6, kInstnLinkType_Controller, 5, 0xE2, false, { 3, 31, 0 } },
        { 0, kInstnLinkType_Controller, 5, 0xE2, false, { 255, 31, 1 } },
        { 9, kInstnLinkType_Controller, 5, 0xE2, false, { 255, 31, 1 } },
        { 4, kInstnLinkType_Responder, 7, 0xA2, false, { 255, 31, 1 } },
    };
    for (const Case& c : cases) {
        // The record starts with values that differ from the expected ones, so a field that
        // InitAsNewLink forgot to set would show. Threaded starts as true, for example, and must
        // be cleared for every format here but 1.
        CInstnLinkRecord record(2, false, 0, true, 0, "old", 1, 1, 1, 1, 1, 1);
        record.InitAsNewLink(Format(c.format), true, "Lamp", 0x0A0B0C, c.group, c.type, 4088);
        // The label names the format and type, since a failure inside the loop would otherwise not
        // tell which case it was.
        const std::string label = "format " + std::to_string(c.format) + " type " + std::to_string(c.type);
        EXPECT_EQ(record.GetStatus(), kInstnLinkStatus_New) << label;
        EXPECT_TRUE(record.GetPersistent());
        EXPECT_EQ(record.GetDeviceName(), "Lamp");
        EXPECT_EQ(record.GetAddress(), 0x0A0B0Cu);
        EXPECT_EQ(record.GetGroupNum(), c.group);
        EXPECT_EQ(record.GetType2(), c.type);
        EXPECT_EQ(record.GetMemoryLoc(), 4088u);
        EXPECT_EQ(record.GetIsThreaded(), c.threaded) << label;
        EXPECT_EQ(record.GetRawFlags(), c.rawFlags) << label;
        EXPECT_EQ(record.GetData1(), c.data[0]) << label;
        EXPECT_EQ(record.GetData2(), c.data[1]) << label;
        EXPECT_EQ(record.GetData3(), c.data[2]) << label;
    }
}

TEST(InsteonLinkRecord, DisplayDictionaryFindsBothDevices)
{
    CDevices devices;
    // This device has the same name as the INSTEON keypad and comes first, so a search by name
    // alone would stop at the wrong one.
    devices.Add(
        std::make_unique<CDeviceBase>(kDeviceClass_Relay, kDeviceProtocol_X10, "Keypad")); // not INSTEON
    devices.Add(Insteon("Keypad", 0x112233, kDeviceClass_Relay, 0x1, 2, 8));
    devices.Add(Insteon("Lamp", 0x0A0B0C, kDeviceClass_Dimmer, 0x3, 2, 1));
    devices.Add(Insteon("Other", 0x010203, kDeviceClass_Relay, 0x1, 2, 1));

    // A responder record of the lamp's table: the keypad controls the lamp.
    CInstnLinkRecord responder(
        0, true, 4095, false, kInstnLinkType_Responder, "", 0x112233, 3, 0xA2, 255, 28, 1);
    // The first argument names the device whose table holds the record. Here the lamp is therefore
    // the responder side, and the device found by the record's address is the controller side.
    const CXmlDict dict = responder.GetLinkUIDict("Lamp", nullptr, devices);
    EXPECT_EQ(dict.GetValue("DeviceNameUI"), "Keypad");
    // The address is shown twice: 0x112233 as the number 1122867 and as three hexadecimal bytes
    // with dots.
    EXPECT_EQ(dict.GetValue("AddressValUI"), "1122867");
    EXPECT_EQ(dict.GetValue("AddressStrUI"), "11.22.33");
    EXPECT_EQ(dict.GetValue("GroupNumUI"), "3");
    EXPECT_EQ(dict.GetValue("DataValid"), "1");
    EXPECT_EQ(dict.GetValue("Data2UI"), "28");
    EXPECT_EQ(dict.GetValue("RuntimeID"), "0");
    EXPECT_EQ(dict.GetValue("RuntimeID_bl"), "0");
    EXPECT_EQ(Side(dict, "Controller"),
        "DevClass=1 DevFlagsUI=1 InstnTypeIdUI=257 InstnFlagsUI=32768 InstnLinksDbFormat=2 "
        "NumControlGroups=8 ");
    // The lamp was made with 1 control group, so it has 1 + 1 = 2 respond groups.
    EXPECT_EQ(Side(dict, "Responder"),
        "DevClass=2 DevFlagsUI=3 InstnTypeIdUI=258 InstnFlagsUI=32768 InstnLinksDbFormat=2 "
        "NumRespondGroups=2 ");
    // The X10 keypad, the INSTEON keypad and the lamp are visited; "Other" is not. A value of 4
    // would mean that the walk went on after both sides were known.
    EXPECT_EQ(devices.visited, 3); // the walk ends once both are found
    // The record's own dictionary is all there too.
    EXPECT_EQ(dict.GetValue("Type2"), "1");
    EXPECT_EQ(dict.GetValue("ObjVers"), "6");

    // A controller record of the keypad's table: the data bytes come from the
    // lamp's responder record, its edited values when it was edited.
    CInstnLinkRecord controller(
        0, true, 4087, false, kInstnLinkType_Controller, "Lamp", 0, 3, 0xE2, 3, 31, 0);
    CInstnLinkRecord edited(
        kInstnLinkStatus_Edited, true, 4095, false, kInstnLinkType_Responder, "", 0, 3, 0xA2, 255, 28, 1);
    // The edited bytes 200, 20, 2 differ in each place from the stored 255, 28, 1, so the check
    // below can tell which set was used.
    edited.SetEditedValues("", 0x112233, 3, 200, 20, 2);
    const CXmlDict controlled = controller.GetLinkUIDict("Keypad", &edited, devices);
    EXPECT_EQ(controlled.GetValue("DeviceNameUI"), "Lamp");
    EXPECT_EQ(controlled.GetValue("AddressStrUI"), "0A.0B.0C"); // found by name, address from the device
    EXPECT_EQ(controlled.GetValue("DataValid"), "1");
    EXPECT_EQ(controlled.GetValue("Data1UI") + " " + controlled.GetValue("Data2UI") + " "
            + controlled.GetValue("Data3UI"),
        "200 20 2");
    // Ten characters are exactly "DevClass=" and one digit, so the check covers the class and
    // ignores the rest.
    EXPECT_EQ(Side(controlled, "Controller").substr(0, 10), "DevClass=1");
    EXPECT_EQ(Side(controlled, "Responder").substr(0, 10), "DevClass=2");
    // Without the other record the bytes are not known.
    const CXmlDict unknown = controller.GetLinkUIDict("Keypad", nullptr, devices);
    // The bytes shown are then the fallback 255, 31, 1, not the controller record's 3, 31, 0.
    // DataValid 0 is what marks them as a guess.
    EXPECT_EQ(unknown.GetValue("DataValid"), "0");
    EXPECT_EQ(
        unknown.GetValue("Data1UI") + " " + unknown.GetValue("Data2UI") + " " + unknown.GetValue("Data3UI"),
        "255 31 1");
}

TEST(InsteonLinkRecord, TheTargetIsFoundEvenWhenTheLinkedDeviceIsNot)
{
    CDevices devices;
    devices.Add(Insteon("Lamp", 0x0A0B0C, kDeviceClass_Dimmer, 0x3, 2, 1));
    devices.Add(Insteon("Other", 0x010203, kDeviceClass_Relay, 0x1, 2, 1));

    // No device has the address 0x999999. The lamp, which owns the table, must still fill the
    // responder side.
    CInstnLinkRecord responder(
        0, true, 4095, false, kInstnLinkType_Responder, "", 0x999999, 1, 0xA2, 255, 31, 1);
    const CXmlDict dict = responder.GetLinkUIDict("Lamp", nullptr, devices);
    EXPECT_EQ(dict.GetValue("DeviceNameUI"), "unknown device");
    EXPECT_EQ(dict.GetValue("AddressStrUI"), "99.99.99");
    // The side that was not found keeps its keys with zero values, so a reader of the dictionary
    // need not handle missing keys.
    EXPECT_EQ(Side(dict, "Controller"),
        "DevClass=0 DevFlagsUI=0 InstnTypeIdUI=0 InstnFlagsUI=0 InstnLinksDbFormat=0 NumControlGroups=0 ");
    EXPECT_EQ(Side(dict, "Responder"),
        "DevClass=2 DevFlagsUI=3 InstnTypeIdUI=258 InstnFlagsUI=32768 InstnLinksDbFormat=2 "
        "NumRespondGroups=2 ");

    // A device linked to itself is both ends of the link.
    CInstnLinkRecord self(0, true, 4095, false, kInstnLinkType_Controller, "", 0x0A0B0C, 1, 0xE2, 3, 31, 0);
    const CXmlDict selfDict = self.GetLinkUIDict("Lamp", nullptr, devices);
    EXPECT_EQ(Side(selfDict, "Controller").substr(0, 10), "DevClass=2");
    EXPECT_EQ(Side(selfDict, "Responder").substr(0, 10), "DevClass=2");
}

TEST(InsteonLinkRecord, InterfaceEntriesAndUnknownDevices)
{
    CDevices devices;
    devices.Add(Insteon("Lamp", 0x0A0B0C, kDeviceClass_Dimmer, 0x3, 2, 1));
    struct Case
    {
        std::int32_t status;
        std::int32_t type;
        std::uint64_t address;
        const char* name;
        const char* shown;
        bool hasAddress;
    };
    // The address 0x445566 is in no device of the list, so the status decides the name: the two
    // interface statuses give an interface text, and status 0 gives "unknown device". The address
    // keys appear for an unknown device too, and are missing for 0 and 0xFFFFFFFF, which are not
    // valid addresses.
    const Case cases[] = {
        { kInstnLinkStatus_InterfaceActive, 1, 0x445566, "", "PowerLinc Interface (Orvane)", true },
        { kInstnLinkStatus_InterfaceInactive, 1, 0x445566, "", "PowerLinc Interface (inactive)", true },
        { 0, 1, 0x445566, "", "unknown device", true },
        { 0, 1, 0, "Gone", "Gone", false }, // a name that is not in the list is shown as it is
        { 0, 0, 0xFFFFFFFF, "", "unknown device", false },
    };
    for (const Case& c : cases) {
        // The target name passed below is empty, so these cases test the linked device's name and
        // address and not the table's owner.
        CInstnLinkRecord record(c.status, false, 0, false, c.type, c.name, c.address, 1, 0, 0, 0, 0);
        const CXmlDict dict = record.GetLinkUIDict("", nullptr, devices);
        EXPECT_EQ(dict.GetValue("DeviceNameUI"), c.shown) << c.status;
        EXPECT_EQ(dict.HasKey("AddressValUI"), c.hasAddress) << c.status;
        EXPECT_EQ(dict.HasKey("AddressStrUI"), c.hasAddress) << c.status;
    }
    // Type 0: neither side is known and the bytes are not valid.
    const CXmlDict none = CInstnLinkRecord().GetLinkUIDict("Lamp", nullptr, devices);
    EXPECT_EQ(none.GetValue("DataValid"), "0");
    EXPECT_EQ(none.GetValue("ControllerDevClass"), "0");
    EXPECT_EQ(none.GetValue("ResponderDevClass"), "0");

    // Edited records show their edited name, address and group.
    CInstnLinkRecord edited(kInstnLinkStatus_Edited, false, 0, false, 1, "Old", 0x010101, 1, 0, 0, 0, 0);
    // The edited name is empty and the edited address is the lamp's. The name shown must then come
    // from the device found there, not from the old name "Old".
    edited.SetEditedValues("", 0x0A0B0C, 9, 1, 2, 3);
    const CXmlDict dict = edited.GetLinkUIDict("", nullptr, devices);
    EXPECT_EQ(dict.GetValue("DeviceNameUI"), "Lamp");
    EXPECT_EQ(dict.GetValue("GroupNumUI"), "9");
    // A responder record shows its own data bytes, here the edited ones, and needs no record from
    // the other device.
    EXPECT_EQ(dict.GetValue("Data1UI"), "1");
}

TEST(InsteonLinkRecord, RawDeviceListsAndTheMissingDatabaseClient)
{
    // The least database client's raw dictionaries are loaded as devices of their class.
    CXmlVector dicts(CCString("Data"));
    // The address is given as a decimal number: 658188 is 0x0A0B0C.
    dicts.Append(elemtest::Parse("<Device type=\"dict\">" + Int("Class", "2") + Str("Name", "Lamp")
        + Int("Protocol", "1") + Int("Address", "658188") + Int("TypeFlags2", "3") + "</Device>"));
    // An entry that is not a dictionary must be skipped without ending the walk, so the keypad
    // after it is still seen.
    dicts.Append(CCString("not a device"));
    // This dictionary has no Class key, and the device comes out with class 1, as "Keypad/1" below
    // shows.
    dicts.Append(elemtest::Parse("<Device type=\"dict\">" + Str("Name", "Keypad") + Int("Protocol", "1")
        + Int("Address", "1122867") + Int("TypeFlags2", "1") + "</Device>"));
    const CRawDeviceListSource raw(dicts);
    std::vector<std::string> seen;
    raw.VisitDevices([&](const CDeviceBase& device) {
        seen.push_back(device.GetName().GetStdString() + "/" + std::to_string(device.GetClass()));
        // Returning true asks for the next device; false would end the walk after the first one.
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "Lamp/2", "Keypad/1" }));

    CInstnLinkRecord responder(
        0, true, 4095, false, kInstnLinkType_Responder, "", 0x112233, 1, 0xA2, 255, 31, 1);
    // The link lookup works the same on raw dictionaries: the keypad is found by its address, and
    // its TypeFlags2 comes back as the controller's device flags.
    const CXmlDict dict = responder.GetLinkUIDict("Lamp", nullptr, raw);
    EXPECT_EQ(dict.GetValue("DeviceNameUI"), "Keypad");
    EXPECT_EQ(dict.GetValue("ControllerDevFlagsUI"), "1");
    EXPECT_EQ(dict.GetValue("ResponderDevClass"), "2");

    // Without a core there is no database client to ask.
    auto error = ErrorOf([&] { responder.GetLinkUIDict("Lamp", nullptr); });
    // The assertion must come before the error is read, because an empty result must not be
    // dereferenced.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
}

TEST(InsteonRampRates, Texts)
{
    struct Case
    {
        int index;
        std::uint64_t flags;
        bool abbreviated;
        const char* text;
    };
    // Flag bit 0x20000 picks the second table; the low 16 bits and bit 0x10000 have no effect.
    // Shorter times are given in seconds and those from one minute in minutes, so index 18 gives
    // 47.0 secs and index 19 gives 1.0 mins. The valid indexes are 0 to 31. Since the index is 31
    // minus the byte, a byte of 32 gives -1 and 255 gives -224, and both must be refused before
    // the table is read.
    const Case cases[] = {
        { 0, 0, true, "0.1 secs" },
        { 0, 0, false, "0.1 seconds" },
        { 3, 0, true, "0.5 secs" },
        { 4, 0, true, "2.0 secs" },
        { 16, 0, false, "38.5 seconds" },
        { 18, 0, true, "47.0 secs" },
        { 19, 0, true, "1.0 mins" },
        { 20, 0, false, "1.5 minutes" },
        { 31, 0, false, "9.0 minutes" },
        { 0, 0x20000, true, "0.4 secs" },
        { 7, 0x20000, false, "34.0 seconds" },
        { 8, 0x20000, true, "1.3 mins" },
        { 19, 0x20000, false, "4.0 minutes" },
        { 31, 0x20000 | 0xFFFF, true, "36.0 mins" },
        { 19, 0x10000, false, "1.0 minutes" }, // only bit 0x20000 picks the other table
        { 32, 0, true, "out-of-bounds" },
        { 40, 0, true, "out-of-bounds" },
        // A ramp-rate byte above 31 gives a negative index.
        { 31 - 32, 0, true, "out-of-bounds" },
        { 31 - 255, 0x20000, false, "out-of-bounds" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(InsteonRampRateStr(c.index, c.flags, c.abbreviated), c.text) << c.index;
}

TEST(InsteonGroupNames, Keys)
{
    EXPECT_EQ(InsteonGroupNameKey(1), "Name1");
    EXPECT_EQ(InsteonGroupNameKey(255), "Name255");
    // The values just outside 1 to 255 on both sides, and a negative one. They raise an error
    // instead of giving a key such as "Name0".
    for (int group : { 0, 256, -1 }) {
        auto error = ErrorOf([&] { InsteonGroupNameKey(group); });
        ASSERT_TRUE(error) << group;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(), "group number out-of-range");
    }
    // These texts are compared letter by letter, so a change to either constant is noticed here.
    EXPECT_STREQ(kInsteonControllerGroupNamesKey, "ControllerGroupNames");
    EXPECT_STREQ(kPowerLincInterfaceName, "PowerLinc Interface");
}
