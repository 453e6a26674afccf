// The trigger kinds: their keys in both forms, the older stored forms, the
// descriptions with names from the cached lists (and without a database),
// the sample-trigger marker and the small accessors.

#include "client/ElemTypes.h"
#include "model/elements/DeviceListSource.h"
#include "model/elements/MultiIODevice.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SensorDevice.h"
#include "model/elements/X10Codes.h"
#include "model/events/EventTrigger.h"
#include "model/events/EventWrapper.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// Builds one element as the writer prints it. The wide argument type lets callers pass any of the
// IDs, codes and addresses used here.
std::string Int(const char* key, long long value)
{
    return std::string("<") + key + " type=\"integer\">" + std::to_string(value) + "</" + key + ">";
}
// The value goes in as it is, so a caller has to pass text that is already escaped, as the "50
// &amp; &lt;up&gt;" case does.
std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}
std::string Bool(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}

// The full "Trigger" text of a fresh trigger named "T" of the class with the
// kind's own entries, all in the writer's key order.
std::string TriggerText(int classId, const std::map<std::string, std::string>& own)
{
    // The map keeps the entries sorted by key, which is the writer's order, so a kind's own keys
    // fall into place among the shared ones without further work.
    std::map<std::string, std::string> entries = {
        { "ActionGroup",
            "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\"></ActionSteps>"
            "<ObjVers type=\"integer\">2</ObjVers></ActionGroup>" },
        { "Class", Int("Class", classId) },
        { "Condition",
            "<Condition type=\"dict\"><ObjVers type=\"integer\">5</ObjVers><Type type=\"integer\">0</Type>"
            "</Condition>" },
        { "Enabled", Bool("Enabled", true) },
        { "Name", Str("Name", "T") },
        { "ObjVers", Int("ObjVers", 7) },
        { "UploadToInterface", Bool("UploadToInterface", true) },
    };
    // Assigning, not inserting, lets a kind's entry replace a shared one of the same key.
    for (const auto& entry : own)
        entries[entry.first] = entry.second;
    std::string text = "<Trigger type=\"dict\">";
    for (const auto& entry : entries)
        text += entry.second;
    return text + "</Trigger>";
}

// A wrapper holding a new trigger named "T" of the class.
CEventWrapper Made(int classId)
{
    // The wrapper creates the kind of trigger that belongs to the class number, with that kind's
    // defaults.
    return CEventWrapper(classId, "T");
}

// A trigger of the class loaded from the given keys (older forms included).
CEventWrapper Loaded(int classId, const std::string& inner)
{
    // The wrapper starts without a class; the "Class" key in the dictionary decides which kind it
    // will hold. "Enabled" is not supplied here, so a case that needs it has to pass it in.
    CEventWrapper wrapper;
    wrapper.LoadXml(
        Parse("<Trigger type=\"dict\">" + Int("Class", classId) + Str("Name", "T") + inner + "</Trigger>"));
    return wrapper;
}

// Both indexes count from 0: house index 2 is C and unit index 4 is unit 5, hence the "C5" in the
// descriptions.
const std::uint16_t kAddressC5 = X10PackAddress(X10HouseCodeFromIndex(2), X10UnitCodeFromIndex(4));

} // namespace

// ---- XML ------------------------------------------------------------------------------------------

TEST(EventTriggerXml, KeysOfEveryKindInBothForms)
{
    // A row holds a function and not a finished trigger, so that each form starts from a newly
    // made one. The own entries are those that the kind adds to the shared keys.
    struct Case
    {
        const char* what;
        std::function<CEventWrapper()> make;
        int classId;
        std::map<std::string, std::string> own;
    };
    // Which keys a kind writes depends on its settings, not on which fields hold a value. Several
    // cases fill a field that the chosen code or source does not use and expect its key to stay
    // away.
    const Case cases[] = {
        { "plain trigger", [] { return Made(500); }, 500, {} },
        { "new device-state trigger: no value", [] { return Made(501); }, 501,
            { { "DeviceID", Int("DeviceID", 0) }, { "DeviceStateChange", Int("DeviceStateChange", 110) },
                { "DeviceStateSelector", Str("DeviceStateSelector", "onOffState") } } },
        { "device-state changes: selector, no value",
            [] {
                auto w = Made(501);
                w.GetDevStateChange().SetStateChange(116);
                // Code 116 reports a change of any sort and compares nothing, so the value is not
                // written even though it is set.
                w.GetDevStateChange().SetStateValue("ignored");
                return w;
            },
            501,
            { { "DeviceID", Int("DeviceID", 0) }, { "DeviceStateChange", Int("DeviceStateChange", 116) },
                { "DeviceStateSelector", Str("DeviceStateSelector", "onOffState") } } },
        { "device-state comparison: selector and value",
            [] {
                auto w = Made(501);
                w.GetDevStateChange().SetDeviceID(12);
                w.GetDevStateChange().SetStateChange(113);
                w.GetDevStateChange().SetStateSelector("brightnessLevel");
                // The characters & and < would break the markup; the expected text has them
                // escaped, and reading has to turn them back.
                w.GetDevStateChange().SetStateValue("50 & <up>");
                return w;
            },
            501,
            { { "DeviceID", Int("DeviceID", 12) }, { "DeviceStateChange", Int("DeviceStateChange", 113) },
                { "DeviceStateSelector", Str("DeviceStateSelector", "brightnessLevel") },
                { "DeviceStateValue", Str("DeviceStateValue", "50 &amp; &lt;up&gt;") } } },
        { "device-state unknown code: neither",
            [] {
                auto w = Made(501);
                // 120 is outside the known change codes. The code itself is kept, while the
                // selector, although it has a default, is left out.
                w.GetDevStateChange().SetStateChange(120);
                return w;
            },
            501,
            { { "DeviceID", Int("DeviceID", 0) }, { "DeviceStateChange", Int("DeviceStateChange", 120) } } },
        { "variable trigger: every key, also empty", [] { return Made(502); }, 502,
            { { "VarChange", Int("VarChange", 0) }, { "VarID", Int("VarID", 0) },
                { "VarValue", Str("VarValue", "") } } },
        { "new INSTEON trigger", [] { return Made(503); }, 503,
            { { "DeviceID", Int("DeviceID", 0) }, { "DeviceSource", Int("DeviceSource", 1) },
                { "InstnCommand", Int("InstnCommand", 0) }, { "InstnGroupNum", Int("InstnGroupNum", 1) } } },
        { "INSTEON from any device: no DeviceID",
            [] {
                auto w = Made(503);
                w.GetInstnCmdRcvd().SetDeviceSource(2);
                // With source 2, any device, the ID plays no part and is not written.
                w.GetInstnCmdRcvd().SetDeviceID(9);
                w.GetInstnCmdRcvd().SetInstnCommand(10);
                // The largest number the 8-bit group field can hold.
                w.GetInstnCmdRcvd().SetGroupNum(255);
                return w;
            },
            503,
            { { "DeviceSource", Int("DeviceSource", 2) }, { "InstnCommand", Int("InstnCommand", 10) },
                { "InstnGroupNum", Int("InstnGroupNum", 255) } } },
        { "new X10 trigger", [] { return Made(504); }, 504,
            { { "DeviceID", Int("DeviceID", 0) }, { "DeviceSource", Int("DeviceSource", 1) },
                { "X10Command", Int("X10Command", 4) } } },
        { "X10 remote button: the function, no address",
            [] {
                auto w = Made(504);
                // Command 15 is a remote button. Its function is written with the default of a new
                // trigger, and the address set below is dropped.
                w.GetX10CmdRcvd().SetX10Command(15);
                w.GetX10CmdRcvd().SetDeviceSource(0);
                w.GetX10CmdRcvd().SetX10Address(kAddressC5);
                return w;
            },
            504,
            { { "DeviceSource", Int("DeviceSource", 0) },
                { "X10AvFunction", Int("X10AvFunction", 2017538352) },
                { "X10Command", Int("X10Command", 15) } } },
        { "X10 by address",
            [] {
                auto w = Made(504);
                w.GetX10CmdRcvd().SetDeviceSource(3);
                // Source 3 goes by the address, so the device ID is set here only to show that it
                // is not written.
                w.GetX10CmdRcvd().SetDeviceID(8);
                w.GetX10CmdRcvd().SetX10Address(kAddressC5);
                return w;
            },
            504,
            { { "DeviceSource", Int("DeviceSource", 3) }, { "X10Command", Int("X10Command", 4) },
                { "X10DeviceAddress", Int("X10DeviceAddress", kAddressC5) } } },
        { "any e-mail: neither subject nor sender, even with text",
            [] {
                auto w = Made(505);
                // E-mail type 0 accepts any message, so subject and sender are not part of the
                // trigger and are not written.
                w.GetEmailRcvd().SetSubject("s");
                w.GetEmailRcvd().SetFrom("f");
                return w;
            },
            505, { { "EmailType", Int("EmailType", 0) } } },
        { "matching e-mail: both, also empty",
            [] {
                auto w = Made(505);
                // Type 1 writes subject and sender together. The subject was never set, so its key
                // appears with an empty value.
                w.GetEmailRcvd().SetEmailType(1);
                w.GetEmailRcvd().SetFrom("bob@example.com");
                return w;
            },
            505,
            { { "EmailFrom", Str("EmailFrom", "bob@example.com") },
                { "EmailSubject", Str("EmailSubject", "") }, { "EmailType", Int("EmailType", 1) } } },
        { "interface initialised", [] { return Made(506); }, 506, {} },
        { "interface failure", [] { return Made(507); }, 507, {} },
        { "power failure", [] { return Made(508); }, 508, {} },
        { "server startup", [] { return Made(509); }, 509, {} },
        { "server shutdown", [] { return Made(510); }, 510, {} },
        { "plugin trigger without labels",
            [] {
                CEventWrapper w(0, "T");
                // A plugin trigger is set up with its plugin and type IDs. The two label texts
                // stay empty, and an empty label has no key.
                w.SetClass(598, "com.example.p", "motion");
                return w;
            },
            598,
            { { "PluginID", Str("PluginID", "com.example.p") },
                { "TypeIdPlugin", Str("TypeIdPlugin", "motion") } } },
        { "plugin trigger with labels",
            [] {
                // The labels come in through loading here. "Enabled" has to be given too, because
                // an absent key reads as not enabled while the expected text says true.
                return Loaded(598,
                    Str("PluginID", "com.example.p") + Str("TypeIdPlugin", "motion")
                        + Str("PluginUiName", "Example") + Str("TypeLabelPlugin", "Motion Seen")
                        + Bool("Enabled", true));
            },
            598,
            { { "PluginID", Str("PluginID", "com.example.p") },
                { "PluginUiName", Str("PluginUiName", "Example") },
                { "TypeIdPlugin", Str("TypeIdPlugin", "motion") },
                { "TypeLabelPlugin", Str("TypeLabelPlugin", "Motion Seen") } } },
    };
    for (const Case& c : cases) {
        const std::string expected = TriggerText(c.classId, c.own);
        // Unlike schedules, these triggers write the same text in both forms, so one expected
        // string serves the two rounds.
        for (int form : { kElemDictForm_Stream, kElemDictForm_Server }) {
            SCOPED_TRACE(std::string(c.what) + ", form " + std::to_string(form));
            const CEventWrapper wrapper = c.make();
            EXPECT_EQ(Text(wrapper.WriteElemDict(form)), expected);

            // Read back through the reader into a fresh wrapper.
            CEventWrapper read;
            // Reads the expected text and not the written one, so the reader is tested on its own
            // even if the writer is wrong.
            ReadInto(read, expected);
            EXPECT_EQ(read.GetClassID(), c.classId);
            // Writing again shows that nothing was lost or added in reading, including keys that
            // must stay absent.
            EXPECT_EQ(Text(read.WriteElemDict(form)), expected);
        }
    }
}

// Two kinds of key behave differently here. Some are read whether present or not, so an absent one
// turns a default into 0 or empty; others are read only when present and leave the default in
// place.
TEST(EventTriggerXml, KeysReadAlwaysReplaceTheDefaults)
{
    // An INSTEON trigger stored without a group number has group 0, not 1;
    // the other always-read keys read as 0 or empty.
    EXPECT_EQ(Loaded(503, "").GetInstnCmdRcvd().GetGroupNum(), 0);
    // A new device-state trigger starts with code 110 and a new X10 trigger with command 4. Both
    // become 0 when the stored dictionary lacks the key.
    EXPECT_EQ(Loaded(501, "").GetDevStateChange().GetStateChange(), 0);
    EXPECT_EQ(Loaded(504, "").GetX10CmdRcvd().GetX10Command(), 0);

    // Keys read only when present keep the defaults.
    const CEventWrapper state = Loaded(501, Int("DeviceStateChange", 112));
    // Code 112 uses the selector, but none is stored, so the selector of a new trigger stays.
    EXPECT_EQ(state.GetDevStateChange().GetStateSelector(), "onOffState");
    const CEventWrapper x10 = Loaded(504, Int("X10Command", 15));
    // The same goes for the remote button's function, and for the address, which stays at the
    // marker for "not set".
    EXPECT_EQ(x10.GetX10CmdRcvd().GetAvFunction(), CEventX10CmdRcvd::kDefaultAvFunction);
    EXPECT_EQ(x10.GetX10CmdRcvd().GetX10Address(), kX10AddressNotSet);
}

TEST(EventTriggerXml, OlderFormsWithoutDeviceSource)
{
    // One row: the class, the keys of the older form, and the device source that loading should
    // work out from them.
    struct Case
    {
        const char* what;
        int classId;
        std::string inner;
        int source;
    };
    // A stored "DeviceSource" settles the matter. Without it INSTEON takes 2 if "AnyDevice" is
    // true and 1 otherwise. X10 looks at the command first: 15 gives 0, and 0 or 1 give 3 even
    // with "AnyDevice" true. For command 4 "AnyDevice" gives 2, then a device ID gives 1, an
    // address alone gives 3, and neither gives 1.
    const Case cases[] = {
        { "INSTEON, AnyDevice true", 503, Bool("AnyDevice", true), 2 },
        { "INSTEON, AnyDevice false", 503, Bool("AnyDevice", false) + Int("DeviceID", 3), 1 },
        { "INSTEON, neither key", 503, "", 1 },
        { "INSTEON, DeviceSource wins", 503, Int("DeviceSource", 2) + Bool("AnyDevice", false), 2 },
        { "X10 remote button", 504, Int("X10Command", 15) + Int("DeviceID", 3), 0 },
        { "X10 all lights on", 504, Int("X10Command", 1) + Bool("AnyDevice", true), 3 },
        { "X10 all off", 504, Int("X10Command", 0), 3 },
        { "X10 on with a device", 504,
            Int("X10Command", 4) + Int("DeviceID", 3) + Int("X10DeviceAddress", kAddressC5), 1 },
        { "X10 on with neither device nor address", 504, Int("X10Command", 4), 1 },
        { "X10 on with an address only", 504, Int("X10Command", 4) + Int("X10DeviceAddress", kAddressC5), 3 },
        { "X10 on from any device", 504, Int("X10Command", 4) + Bool("AnyDevice", true) + Int("DeviceID", 3),
            2 },
        { "X10 DeviceSource wins", 504, Int("X10Command", 15) + Int("DeviceSource", 2), 2 },
    };
    for (const Case& c : cases) {
        const CEventWrapper wrapper = Loaded(c.classId, c.inner);
        // The two classes keep the source in different types, so the accessor has to match the
        // class of the row.
        const int source = c.classId == 503 ? wrapper.GetInstnCmdRcvd().GetDeviceSource()
                                            : wrapper.GetX10CmdRcvd().GetDeviceSource();
        EXPECT_EQ(source, c.source) << c.what;
    }
}

// E-mail type 0 skips the stored subject and sender even when they are present. Type 1 reads both,
// and an absent one becomes empty.
TEST(EventTriggerXml, AnyEmailLeavesSubjectAndSenderAlone)
{
    // Uses the trigger directly instead of through a wrapper, because it needs values in place
    // before the load.
    CEventEmailRcvd email;
    email.SetSubject("kept subject");
    email.SetFrom("kept@example.com");
    email.LoadXml(Parse("<Trigger type=\"dict\">" + Int("Class", 505) + Int("EmailType", 0)
        + Str("EmailSubject", "stored") + Str("EmailFrom", "stored") + "</Trigger>"));
    EXPECT_EQ(email.GetSubject(), "kept subject");
    EXPECT_EQ(email.GetFrom(), "kept@example.com");

    CEventEmailRcvd matching;
    matching.SetSubject("old");
    matching.LoadXml(Parse("<Trigger type=\"dict\">" + Int("Class", 505) + Int("EmailType", 1)
        + Str("EmailFrom", "a") + "</Trigger>"));
    // "EmailSubject" was absent, and the old subject is gone all the same.
    EXPECT_EQ(matching.GetSubject(), "");
    EXPECT_EQ(matching.GetFrom(), "a");
}

// ---- descriptions -------------------------------------------------------------------------------------

namespace {

// One row: how to make the trigger, the short text from Describe(false) and the full text from
// Describe(true).
struct DescribeCase
{
    const char* what;
    std::function<CEventWrapper()> make;
    const char* brief;
    const char* detailed;
};

// The change codes run: 110 on, 111 off, 112 equal, 113 not equal, 114 greater, 115 less, 116
// changes. Selector and value may be left out where the code does not depend on them.
CEventWrapper DevState(
    std::uint64_t device, int change, const char* selector = "onOffState", const char* value = "")
{
    auto w = Made(501);
    w.GetDevStateChange().SetDeviceID(device);
    w.GetDevStateChange().SetStateChange(change);
    w.GetDevStateChange().SetStateSelector(selector);
    w.GetDevStateChange().SetStateValue(value);
    return w;
}

// Variable triggers count from 0: true, false, equal, not equal, greater, less, changes.
CEventWrapper Variable(std::uint64_t id, int change, const char* value = "")
{
    auto w = Made(502);
    w.GetVarValChange().SetVarID(id);
    w.GetVarValChange().SetVarChange(change);
    w.GetVarValChange().SetVarValue(value);
    return w;
}

// Source 1 is one chosen device and source 2 any device. With source 1, a device ID of 0 means
// that none is chosen.
CEventWrapper Insteon(int source, std::uint64_t device, int command, std::uint8_t group = 1)
{
    auto w = Made(503);
    w.GetInstnCmdRcvd().SetDeviceSource(source);
    w.GetInstnCmdRcvd().SetDeviceID(device);
    w.GetInstnCmdRcvd().SetInstnCommand(command);
    w.GetInstnCmdRcvd().SetGroupNum(group);
    return w;
}

// Sources: 0 remote, 1 one device, 2 any device, 3 an address. By default neither a device nor an
// address is set, which the cases use for the "not selected" texts.
CEventWrapper X10(
    int command, int source, std::uint64_t device = 0, std::uint16_t address = kX10AddressNotSet)
{
    auto w = Made(504);
    w.GetX10CmdRcvd().SetX10Command(command);
    w.GetX10CmdRcvd().SetDeviceSource(source);
    w.GetX10CmdRcvd().SetDeviceID(device);
    w.GetX10CmdRcvd().SetX10Address(address);
    return w;
}

// Sets sender and subject whatever the type is, so a case can show that type 0 ignores them.
CEventWrapper Email(int type, const char* from, const char* subject)
{
    auto w = Made(505);
    w.GetEmailRcvd().SetEmailType(type);
    w.GetEmailRcvd().SetFrom(from);
    w.GetEmailRcvd().SetSubject(subject);
    return w;
}

// The meta props are filed under "com.example.p" whatever plugin ID the trigger has. Passing
// another ID therefore builds a trigger whose own plugin has no meta props.
CEventWrapper Plugin(const char* pluginId, const std::string& label, const char* metaDescription = nullptr)
{
    std::string inner = Str("PluginID", pluginId) + Str("TypeIdPlugin", "motion");
    // An empty label leaves the key out altogether, like a trigger stored without labels.
    if (!label.empty())
        inner += Str("TypeLabelPlugin", label);
    auto w = Loaded(598, inner);
    // Null means no meta props at all, which is not the same as an empty description.
    if (metaDescription)
        w.SetMetaProps("com.example.p",
            Parse(std::string("<M type=\"dict\">") + Str("description", metaDescription) + "</M>"));
    return w;
}

// Runs each row through both ways of asking for a description: the one that returns the text and
// the one that fills an argument.
void ExpectDescriptions(const std::vector<DescribeCase>& cases)
{
    for (const DescribeCase& c : cases) {
        // The wrapper owns the trigger, so it has to stay alive as long as the reference taken
        // next.
        const CEventWrapper wrapper = c.make();
        const CEventTrigger& trigger = wrapper.GetTrigger();
        EXPECT_EQ(trigger.Describe(false), c.brief) << c.what;
        EXPECT_EQ(trigger.Describe(true), c.detailed) << c.what;
        // Starts with old text to show that the call replaces its argument and does not append to
        // it.
        CCString out("stale");
        trigger.Describe(out, true);
        EXPECT_EQ(out, c.detailed) << c.what;
    }
}

class TriggerDescribeTest : public elemtest::FakeDatabaseTest
{
protected:
    void SetUp() override
    {
        // Has to run before the lines below, which use the database client.
        FakeDatabaseTest::SetUp();
        // Device 10 and variable 20 are the names the cases can look up. Device 77 is left out on
        // purpose.
        db->Add(kElemType_Device, 10, "Porch Light");
        db->Add(kElemType_Variable, 20, "Counter");
    }
};

} // namespace

// Covers the wording of each kind while the database is there. None of the rows needs the list of
// devices, just names, which is why the on and off texts here use a trigger without a device.
TEST_F(TriggerDescribeTest, EveryKind)
{
    // Kept over the whole table, so the check at the end shows that even unknown codes and an
    // unlisted device are described without logging.
    CLogRecorder log;
    // ID 0 gives a "not selected" text without a look-up, while an ID that the cache lacks gives
    // an empty name in quotes. An unknown code replaces the whole device sentence but just leaves
    // the variable sentence without an ending. INSTEON commands 10, 16 and 18 leave out the group.
    // X10 commands 0 to 2 name the house code instead of a device, and source 3 without an address
    // reads as no device selected.
    ExpectDescriptions({
        { "plain", [] { return Made(500); }, "base trigger", "base trigger" },
        { "state becomes on, no device", [] { return DevState(0, 110); }, "device changed",
            "-no device selected- onOffState becomes on" },
        { "state becomes off, no device", [] { return DevState(0, 111); }, "device changed",
            "-no device selected- onOffState becomes off" },
        { "state equal", [] { return DevState(10, 112, "brightnessLevel", "50"); }, "device changed",
            "\"Porch Light\" brightnessLevel becomes equal to 50" },
        { "state not equal", [] { return DevState(10, 113, "brightnessLevel", "0"); }, "device changed",
            "\"Porch Light\" brightnessLevel becomes NOT equal to 0" },
        { "state greater", [] { return DevState(10, 114, "temp", "20"); }, "device changed",
            "\"Porch Light\" temp becomes greater than 20" },
        { "state less", [] { return DevState(10, 115, "temp", "5"); }, "device changed",
            "\"Porch Light\" temp becomes less than 5" },
        { "state changes", [] { return DevState(10, 116); }, "device changed",
            "\"Porch Light\" onOffState changes" },
        { "state of a device the cache lacks", [] { return DevState(77, 114, "temp", "3"); },
            "device changed", "\"\" temp becomes greater than 3" },
        { "state unknown code", [] { return DevState(10, 117); }, "device changed",
            "-unknown device state change type-" },
        { "variable true, none chosen", [] { return Variable(0, 0); }, "variable changed",
            "variable -no variabled selected- becomes true" },
        { "variable false", [] { return Variable(20, 1); }, "variable changed",
            "variable Counter becomes false" },
        { "variable equal", [] { return Variable(20, 2, "5"); }, "variable changed",
            "variable Counter becomes equal to 5" },
        { "variable not equal", [] { return Variable(20, 3, "5"); }, "variable changed",
            "variable Counter becomes NOT equal to 5" },
        { "variable greater", [] { return Variable(20, 4, "5"); }, "variable changed",
            "variable Counter becomes greater than 5" },
        { "variable less", [] { return Variable(20, 5, "5"); }, "variable changed",
            "variable Counter becomes less than 5" },
        { "variable changes", [] { return Variable(20, 6); }, "variable changed",
            "variable Counter changes" },
        { "variable unknown code", [] { return Variable(20, 9); }, "variable changed", "variable Counter " },
        { "insteon all off from any device", [] { return Insteon(2, 0, 10); }, "insteon command",
            "insteon any device all off received" },
        { "insteon on, no device", [] { return Insteon(1, 0, 0); }, "insteon command",
            "insteon -no device selected- button/group 1 on received" },
        { "insteon status broadcast", [] { return Insteon(1, 0, 16, 4); }, "insteon command",
            "insteon -no device selected- status changed global broadcast received" },
        { "insteon instant on from any device", [] { return Insteon(2, 0, 1, 3); }, "insteon command",
            "insteon any device button/group 3 on to 100% (instant / double tap) received" },
        { "insteon all on instant", [] { return Insteon(2, 0, 18, 3); }, "insteon command",
            "insteon any device all on to 100% (instant / double tap) received" },
        { "insteon code without words", [] { return Insteon(2, 0, 2, 5); }, "insteon command",
            "insteon any device button/group 5  received" },
        { "x10 remote", [] { return X10(15, 0); }, "x10 command", "remote 'power' pressed" },
        { "x10 all lights on, no house code", [] { return X10(1, 3); }, "x10 command",
            "x10 all lights on (-no house code selected-) received" },
        { "x10 all off of house C", [] { return X10(0, 3, 0, kAddressC5); }, "x10 command",
            "x10 all off (house code C) received" },
        { "x10 all lights off", [] { return X10(2, 3, 0, kAddressC5); }, "x10 command",
            "x10 all lights off (house code C) received" },
        { "x10 on from a device", [] { return X10(4, 1, 10); }, "x10 command",
            "x10 \"Porch Light\" on received" },
        { "x10 on, no device", [] { return X10(4, 1, 0, kAddressC5); }, "x10 command",
            "x10 -no device selected- on received" },
        { "x10 off at an address", [] { return X10(5, 3, 10, kAddressC5); }, "x10 command",
            "x10 C5 off received" },
        { "x10 address not set", [] { return X10(5, 3); }, "x10 command",
            "x10 -no device selected- off received" },
        { "x10 dim from any device", [] { return X10(7, 2); }, "x10 command", "x10 any device dim received" },
        { "x10 preset dim", [] { return X10(9, 2); }, "x10 command", "x10 any device preset dim received" },
        { "x10 any command", [] { return X10(17, 2); }, "x10 command",
            "x10 any device any command received" },
        { "x10 code without words", [] { return X10(3, 2); }, "x10 command", "x10 any device  received" },
        { "any email", [] { return Email(0, "x", "y"); }, "email received", "any email received" },
        { "email from and subject", [] { return Email(1, "bob@example.com", "Alarm"); }, "email received",
            "email from bob@example.com with subject \"Alarm\"" },
        { "email from", [] { return Email(1, "bob@example.com", ""); }, "email received",
            "email from bob@example.com" },
        { "email subject", [] { return Email(1, "", "Alarm"); }, "email received",
            "email with subject \"Alarm\"" },
        { "email neither", [] { return Email(1, "", ""); }, "email received",
            "email -valid trigger not chosen-" },
        { "email other type", [] { return Email(2, "a", "b"); }, "email received", "" },
        { "interface initialised", [] { return Made(506); }, "interface initialized",
            "interface connection initialized" },
        { "interface failure", [] { return Made(507); }, "interface failure",
            "interface connection failure detected" },
        { "power failure", [] { return Made(508); }, "power failure", "power failure detected" },
        { "startup", [] { return Made(509); }, "startup", "server startup" },
        { "shutdown", [] { return Made(510); }, "shutdown", "server shutdown" },
        { "plugin without labels", [] { return Plugin("com.example.p", ""); }, "plugin trigger",
            "plugin trigger" },
        { "plugin label, lower-cased", [] { return Plugin("com.example.p", "Motion SEEN"); }, "motion seen",
            "motion seen" },
        { "plugin description from its meta props",
            [] { return Plugin("com.example.p", "Motion", "Door OPENED in Hall"); }, "motion",
            "door opened in hall" },
        { "plugin meta props of another plugin", [] { return Plugin("com.other.p", "Motion", "Door"); },
            "motion", "motion" },
        { "plugin without an ID ignores meta props", [] { return Plugin("", "", "Door"); }, "plugin trigger",
            "plugin trigger" },
    });
    EXPECT_TRUE(log.lines.empty());
}

// When a name, label or word cannot be worked out, Describe(true) catches the error, logs one line
// and returns a fixed text. The brief description needs no look-up and still works.
TEST_F(TriggerDescribeTest, FailuresAnswerErrorCalculating)
{
    struct Case
    {
        const char* what;
        std::function<CEventWrapper()> make;
        bool dropDatabase;
    };
    // The rows that drop the database come last, since it stays dropped from then on and the
    // earlier rows need it.
    const Case cases[] = {
        { "undefined remote function",
            [] {
                auto w = X10(15, 0);
                // 5 is not one of the remote's functions, so there is no word to put in the text.
                // This row fails without any look-up.
                w.GetX10CmdRcvd().SetAvFunction(5);
                return w;
            },
            false },
        // This database client answers names but lists no devices.
        { "on label needs the device list", [] { return DevState(10, 110); }, false },
        { "group word needs the device list", [] { return Insteon(1, 10, 0); }, false },
        { "state without a database", [] { return DevState(10, 112); }, true },
        { "variable without a database", [] { return Variable(20, 1); }, true },
        { "insteon without a database", [] { return Insteon(1, 10, 0); }, true },
        { "x10 without a database", [] { return X10(4, 1, 10); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check on db makes the drop happen once; later rows find it already gone.
        if (c.dropDatabase && db)
            DropDatabase();
        // A new recorder for each row, so the count below belongs to that row alone.
        CLogRecorder log;
        const CEventWrapper wrapper = c.make();
        // Called before the detailed text, and the single log line expected below shows that it
        // logs nothing.
        EXPECT_NE(wrapper.GetTrigger().Describe(false), "error calculating");
        EXPECT_EQ(wrapper.GetTrigger().Describe(true), "error calculating");
        // Ends the test if the count is wrong, because the next line reads the first entry.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].second.find("error calculating trigger description"), std::string::npos);
    }

    // Without a database, texts that name nothing still describe.
    ASSERT_EQ(db, nullptr);
    EXPECT_EQ(Made(509).GetTrigger().Describe(true), "server startup");
    // Any device needs no name, and command 10 has no group word that would depend on the kind of
    // device.
    EXPECT_EQ(Insteon(2, 0, 10).GetTrigger().Describe(true), "insteon any device all off received");
    // Device 0 is not looked up, so the label falls back to the plain "on".
    EXPECT_EQ(DevState(0, 110).GetTrigger().Describe(true), "-no device selected- onOffState becomes on");
}

namespace {

// The devices are listed, for labels and group words.
class TriggerDeviceDescribeTest : public elemtest::FakeDeviceListTest
{
protected:
    // Lists four devices of different kinds: the words for groups and for on and off depend on the
    // kind, and a name alone does not give them.
    void SetUp() override
    {
        using devtest::Props;
        // Comes first because the device list filled below is used straight after it.
        FakeDeviceListTest::SetUp();
        devices->AddDevice(std::make_unique<CDeviceRelay>(
            devtest::Loaded<CDeviceRelay>(kDeviceClass_Relay, devtest::Int("ID", "10"), "Porch Light")));
        devices->AddDevice(std::make_unique<CDeviceSensor>(
            devtest::Loaded<CDeviceSensor>(kDeviceClass_Sensor, devtest::Int("ID", "11"), "Motion")));
        // The I/O device brings its own words for the states of its outputs, so "open" and
        // "closed" in the texts can only have come from it.
        devices->AddDevice(
            std::make_unique<CDeviceMultiIO>(devtest::Loaded<CDeviceMultiIO>(kDeviceClass_MultiIO,
                devtest::Int("ID", "12")
                    + Props(devtest::Str("LabelOutputBinaryOn", "open")
                        + devtest::Str("LabelOutputBinaryOff", "closed")),
                "Garage")));
        auto keypad = std::make_unique<CDeviceBase>(kDeviceClass_Device, kDeviceProtocol_Insteon, "Keypad");
        // The others take their ID from the loaded dictionary; this one is built directly, so it
        // has to be given one before it is handed over.
        keypad->SetID(13);
        // Ownership passes to the list, and the local pointer is empty afterwards.
        devices->AddDevice(std::move(keypad));
    }
};

} // namespace

// On and off texts take their label from the listed device, and INSTEON texts take their group
// word from it. Comparisons and any-device triggers do without the list, so they still work for a
// device that is not there.
TEST_F(TriggerDeviceDescribeTest, LabelsAndGroupWordsComeFromTheCachedDevice)
{
    CLogRecorder log;
    // The group word is "button" for the relay and the keypad, "group" for the sensor and "input"
    // for the I/O device. With any device there is nothing to ask, so the text says
    // "button/group". Label look-up belongs to codes 110 and 111: code 112 prints the stored value
    // 1 and not "open".
    ExpectDescriptions({
        { "relay on", [] { return DevState(10, 110); }, "device changed",
            "\"Porch Light\" onOffState becomes on" },
        { "relay off", [] { return DevState(10, 111); }, "device changed",
            "\"Porch Light\" onOffState becomes off" },
        { "I/O output on", [] { return DevState(12, 110, "binaryOutput1"); }, "device changed",
            "\"Garage\" binaryOutput1 becomes open" },
        { "I/O output off", [] { return DevState(12, 111, "binaryOutput1"); }, "device changed",
            "\"Garage\" binaryOutput1 becomes closed" },
        { "I/O compared: no label lookup", [] { return DevState(12, 112, "binaryOutput1", "1"); },
            "device changed", "\"Garage\" binaryOutput1 becomes equal to 1" },
        { "a device the cache lacks, compared", [] { return DevState(77, 113, "onOffState", "1"); },
            "device changed", "\"\" onOffState becomes NOT equal to 1" },
        { "keypad button", [] { return Insteon(1, 13, 0, 3); }, "insteon command",
            "insteon \"Keypad\" button 3 on received" },
        { "relay button", [] { return Insteon(1, 10, 3, 1); }, "insteon command",
            "insteon \"Porch Light\" button 1 off received" },
        { "sensor group", [] { return Insteon(1, 11, 6, 2); }, "insteon command",
            "insteon \"Motion\" group 2 brighten received" },
        { "I/O input", [] { return Insteon(1, 12, 7, 4); }, "insteon command",
            "insteon \"Garage\" input 4 dim received" },
        { "any device: no look-up", [] { return Insteon(2, 11, 4, 2); }, "insteon command",
            "insteon any device button/group 2 off (instant / double tap) received" },
    });
    // Checked before the failing cases below, which write to the same recorder.
    EXPECT_TRUE(log.lines.empty());

    // The labels of a device the cache lacks cannot be found.
    EXPECT_EQ(DevState(77, 110).GetTrigger().Describe(true), "error calculating");
    // Compare the row above with code 113 for the same device 77: that one needs just the name and
    // gets an empty one, while a label needs the device itself.
    EXPECT_EQ(DevState(77, 111).GetTrigger().Describe(true), "error calculating");
    EXPECT_EQ(Insteon(1, 77, 0).GetTrigger().Describe(true), "error calculating");
    // One line for each of the three failed descriptions, and still none from the table above.
    EXPECT_EQ(log.lines.size(), 3u);
}

// ---- identity and accessors ------------------------------------------------------------------------------

TEST(EventTriggerIdentity, ClearIdForgetsTheSampleMarker)
{
    // Each pair is a description before and after ClearID. The marker is found anywhere in the
    // text and in any letter case, but its dashes and blanks have to match. Where it is found the
    // whole description goes, including words around it such as "porch light".
    const std::pair<const char*, const char*> cases[] = {
        { "- sample trigger -", "" },
        { "- SAMPLE Trigger -", "" },
        { "porch light - sample trigger - copy", "" },
        { "sample trigger", "sample trigger" },
        { "-sample trigger-", "-sample trigger-" },
        { "", "" },
    };
    for (const auto& c : cases) {
        CEventWrapper wrapper(kEventClass_VarValChange, "T", c.first);
        // Given an ID first, so that the 0 below is the work of ClearID.
        wrapper.GetEvent().SetID(55);
        wrapper.ClearID();
        EXPECT_EQ(wrapper.GetEvent().GID(), 0u) << c.first;
        // A description without the marker stays as it was, although the ID is cleared in the same
        // way.
        EXPECT_EQ(wrapper.GetDescription(), c.second) << c.first;
    }
}

TEST(EventTriggerAccessors, CommandGroupsAndAddresses)
{
    CEventInstnCmdRcvd insteon;
    // Runs past both ends of the known codes, so numbers such as -1 and 20 are shown to belong to
    // neither group.
    for (int command = -1; command <= 20; ++command) {
        insteon.SetInstnCommand(command);
        // These commands have no group number in their description. Code 16, the status broadcast,
        // is a group of its own and is not counted among them.
        const bool allOrAny = command == 9 || command == 10 || command == 11 || command == 12 || command == 14
            || command == 18 || command == 19;
        EXPECT_EQ(insteon.IsAllOrAnyCommand(), allOrAny) << command;
        EXPECT_EQ(insteon.IsStatusBroadcastCommand(), command == 16) << command;
    }

    CEventX10CmdRcvd x10;
    for (int command = -1; command <= 17; ++command) {
        x10.SetX10Command(command);
        // Commands 0, 1 and 2 go to a whole house code: all off, all lights on, all lights off.
        // The lower bound matters because the loop starts at -1.
        EXPECT_EQ(x10.IsHouseCodeCommand(), command >= 0 && command <= 2) << command;
    }
    x10.SetX10Address(kAddressC5);
    // Taking the packed address apart gives back the two codes that kAddressC5 was made from.
    EXPECT_EQ(x10.GetHouseCode(), X10HouseCodeFromIndex(2));
    EXPECT_EQ(x10.GetUnitCode(), X10UnitCodeFromIndex(4));
    x10.SetX10Address(kX10AddressNotSet);
    // An address that is not set has no house or unit code, so both getters throw instead of
    // returning a made-up one. Callers have to check for kX10AddressNotSet first.
    EXPECT_EQ(ErrorOf([&] { x10.GetHouseCode(); })->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(ErrorOf([&] { x10.GetUnitCode(); })->GetKind(), kLowLevelBadParameterError);
}

// The labels describe the IDs, so setting a new ID drops the label that went with the old one.
TEST(EventTriggerAccessors, PluginIdsForgetTheirLabels)
{
    CEventWrapper wrapper = Loaded(598,
        Str("PluginID", "com.example.p") + Str("TypeIdPlugin", "motion") + Str("PluginUiName", "Example")
            + Str("TypeLabelPlugin", "Motion"));
    CEventPluginTrigger& plugin = wrapper.GetPluginTrigger();
    EXPECT_EQ(plugin.GetPluginUiName(), "Example");

    // A new type clears the type's label but leaves the plugin's name, because the plugin is still
    // the same.
    plugin.SetTypeID("door");
    EXPECT_EQ(plugin.GetTypeID(), "door");
    EXPECT_EQ(plugin.GetTypeLabel(), "");
    EXPECT_EQ(plugin.GetPluginUiName(), "Example");

    // A new plugin ID clears the plugin's name as well.
    plugin.SetPluginID("com.other.p");
    EXPECT_EQ(plugin.GetPluginID(), "com.other.p");
    EXPECT_EQ(plugin.GetPluginUiName(), "");

    // A copy carries all four texts.
    const CEventWrapper copy(Loaded(598,
        Str("PluginID", "a") + Str("TypeIdPlugin", "b") + Str("PluginUiName", "c")
            + Str("TypeLabelPlugin", "d")));
    // Cloning goes through the base class pointer, so the plugin's own texts survive only if the
    // kind copies them itself.
    const std::unique_ptr<CListElem> clone = copy.GetPluginTrigger().Clone();
    // A cast to a reference throws if the clone is of another kind. The reference points into the
    // clone, which must outlive it.
    const auto& cloned = dynamic_cast<const CEventPluginTrigger&>(*clone);
    EXPECT_EQ(cloned.GetPluginID(), "a");
    EXPECT_EQ(cloned.GetTypeID(), "b");
    EXPECT_EQ(cloned.GetPluginUiName(), "c");
    EXPECT_EQ(cloned.GetTypeLabel(), "d");
}

TEST(EventTriggerAccessors, CopyFromTakesTheKindsFields)
{
    CEventX10CmdRcvd source("S");
    source.SetX10Command(15);
    source.SetAvFunction(X10AvFunctionCode(3));
    // 0 differs from the source 1 of a new X10 trigger, so the check below cannot pass without a
    // real copy.
    source.SetDeviceSource(0);
    CEventX10CmdRcvd target;
    target.copyFrom(&source);
    EXPECT_EQ(target.GetName(), "S");
    EXPECT_EQ(target.GetX10Command(), 15);
    EXPECT_EQ(target.GetAvFunction(), X10AvFunctionCode(3));
    EXPECT_EQ(target.GetDeviceSource(), 0);

    CEventX10CmdRcvd x10;
    CEventInstnCmdRcvd insteon;
    // Both are triggers, but of different kinds. The copy is refused with an error, since the
    // fields of one have no place in the other.
    EXPECT_EQ(ErrorOf([&] { x10.copyFrom(&insteon); })->GetKind(), kLowLevelBadParameterError);
}
