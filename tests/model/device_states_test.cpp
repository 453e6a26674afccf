// The states of the device base that need no server: state texts, the
// battery and energy helpers, native state rows, the merge of "States" with a
// state list, display states, state image types and plugin properties. The
// rows a plugin adds are tested against the test server in
// device_commands_test.cpp.

#include "model/elements/DeviceBase.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using elemtest::CLogRecorder;
using elemtest::Parse;
using elemtest::Text;

namespace {

// Opens the protected steps of the state machinery.
class CTestDevice : public CDeviceBase
{
public:
    // Defaults to X10, a protocol for which BuildStateList adds only native rows, so tests that
    // build the device directly need no plugin or server. Protocol and name can be set here; the
    // class is fixed to kDeviceClass_Device.
    explicit CTestDevice(std::int32_t protocol = kDeviceProtocol_X10, const CCString& name = CCString())
        : CDeviceBase(kDeviceClass_Device, protocol, name)
    {
    }
    using CDeviceBase::_AddNativeStateRows;
    using CDeviceBase::_MergePropIfChanged;
    using CDeviceBase::_SyncStatesToStateList;
};

// Plain concatenation without escaping: inner must already be well-formed elements, and several
// fragments can be joined with + before the call.
std::string Device(const std::string& inner)
{
    return "<Device type=\"dict\">" + inner + "</Device>";
}

std::string Props(const std::string& inner)
{
    return "<Properties type=\"dict\">" + inner + "</Properties>";
}
std::string States(const std::string& inner)
{
    return "<States type=\"dict\">" + inner + "</States>";
}
// Builds one boolean capability flag. The flags are meant to go inside Props() or, for plugin
// properties, directly inside a "Data" dictionary.
std::string True(const char* key)
{
    return std::string("<") + key + " type=\"bool\">true</" + key + ">";
}

// The protocol comes from the dictionary ("Protocol", 0 when absent).
CTestDevice Loaded(const std::string& inner)
{
    // The constructor's X10 default is only a starting point; SED then loads the parsed
    // dictionary, so each case describes its whole device as XML text.
    CTestDevice device;
    device.SED(Parse(Device(inner)));
    return device;
}

// Keeps list order and includes a separator as an empty string, so comparing the result checks
// both which rows exist and where they stand.
std::vector<std::string> RowKeys(const CXmlVector& list)
{
    std::vector<std::string> keys;
    for (const CXmlContainer& row : list)
        keys.push_back(row.GetDict().GetValue("Key").GetStdString());
    return keys;
}

} // namespace

// ---- texts -------------------------------------------------------------------------------------

TEST(DeviceStateTexts, ValuesAndDisplayTexts)
{
    // "level" has a ".ui" companion and "mode" has none, so the UI text of "mode" must fall back
    // to its raw value "auto". The name is needed for the log text checked at the end.
    CTestDevice device = Loaded("<Name type=\"string\">Lamp</Name>"
        + States("<level type=\"integer\">40</level><level.ui type=\"string\">40 %</level.ui>"
                 "<mode type=\"string\">auto</mode>"));
    struct Case
    {
        const char* key;
        bool log;
        const char* value;
        const char* ui;
        size_t logLines;
    };
    // An empty key is a case of its own: it yields "unknown" and logs nothing even with logging
    // on. A key that is merely absent yields an empty text and is logged only when asked.
    const Case cases[] = {
        { "", true, "unknown", "unknown", 0 }, { "level", true, "40", "40 %", 0 },
        { "mode", true, "auto", "auto", 0 }, { "missing", false, "", "", 0 },
        { "missing", true, "", "", 2 }, // one line for each of the two calls
    };
    for (const Case& c : cases) {
        // A new recorder for each case starts the count at zero, so logLines covers just the two
        // calls below.
        CLogRecorder log;
        EXPECT_EQ(device.GetStateValue(c.key, c.log), c.value) << c.key;
        EXPECT_EQ(device.GetStateUiValue(c.key, c.log), c.ui) << c.key;
        EXPECT_EQ(log.lines.size(), c.logLines) << c.key;
    }
    CLogRecorder log;
    // GetStateValueStr takes no log argument. The found key must stay silent and the absent one
    // must log, which is why exactly one line is expected after both calls.
    EXPECT_EQ(device.GetStateValueStr("level"), "40");
    EXPECT_EQ(device.GetStateValueStr("gone"), "");
    // ASSERT rather than EXPECT, because lines[0] is read next and an empty vector would make that
    // access undefined behaviour.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, kLogTypeErrorClient);
    EXPECT_NE(log.lines[0].second.find("device \"Lamp\" state key gone not defined"), std::string::npos);
}

// Name and key are data that a user or plugin can choose. If either were used as a printf format,
// "%s" would read an argument that does not exist and "%n" would write through one, so both must
// reach the log line character for character.
TEST(DeviceStateTexts, NamesAndKeysAreNeverFormats)
{
    CTestDevice device(kDeviceProtocol_X10, "100%s %n %d");
    CLogRecorder log;
    EXPECT_EQ(device.GetStateValue("key%s%n", true), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(
        log.lines[0].second.find("device \"100%s %n %d\" state key key%s%n not defined"), std::string::npos);
}

TEST(DeviceStateTexts, BatteryAndEnergyHelpers)
{
    struct Case
    {
        const char* what;
        std::string inner;
        int battery;
        const char* batteryText;
        const char* curPower;
        const char* total;
        std::uint64_t baseTime;
    };
    // The same states go into every case, so any difference in the results comes from the
    // capability properties alone. The total deliberately has no ".ui" companion, hence its
    // expected text "1.5" without a unit.
    const std::string states = States("<batteryLevel type=\"integer\">35</batteryLevel>"
                                      "<batteryLevel.ui type=\"string\">35%</batteryLevel.ui>"
                                      "<curEnergyLevel.ui type=\"string\">60 W</curEnergyLevel.ui>"
                                      "<accumEnergyTotal type=\"real\">1.5</accumEnergyTotal>");
    // The base time is a property, not a state, and is read only for devices with an energy meter:
    // the first case stores 900 and still expects 0.
    const std::string baseTime = "<AccumEnergyBaseTime type=\"integer\">900</AccumEnergyBaseTime>";
    // A stored state counts only when its capability is set. Without SupportsBatteryLevel the
    // stored 35 is ignored and the level is 100. With a meter but no SupportsEnergyMeterCurPower
    // the stored "60 W" is ignored and the text is "0 W". The last case stores no base time, so it
    // falls back to 0.
    const Case cases[] = {
        { "nothing supported", states + Props(baseTime), 100, "100%", "0 W", "0 kWh", 0 },
        { "battery", states + Props(True("SupportsBatteryLevel")), 35, "35%", "0 W", "0 kWh", 0 },
        { "meter", states + Props(True("SupportsEnergyMeter") + baseTime), 100, "100%", "0 W", "1.5", 900 },
        { "meter with power",
            states + Props(True("SupportsEnergyMeter") + True("SupportsEnergyMeterCurPower")), 100, "100%",
            "60 W", "1.5", 0 },
    };
    for (const Case& c : cases) {
        CTestDevice device = Loaded(c.inner);
        EXPECT_EQ(device.GetBatteryLevel(), c.battery) << c.what;
        EXPECT_EQ(device.GetBatteryLevelStr(), c.batteryText) << c.what;
        EXPECT_EQ(device.GetCurEnergyLevelStr(), c.curPower) << c.what;
        EXPECT_EQ(device.GetAccumEnergyTotalStr(), c.total) << c.what;
        EXPECT_EQ(device.GetAccumEnergyBaseTime(), c.baseTime) << c.what;
    }
}

TEST(DeviceStateTexts, NativeKeysOfTheBase)
{
    // The device has no capabilities and no states, which shows that IsNativeStateKey judges the
    // key name alone and not whether this device supports it.
    CTestDevice device;
    for (const char* key :
        { "batteryLevel", "curEnergyLevel", "accumEnergyTotal", "accumEnergyTimeDelta", "lastChangedVia" })
        EXPECT_TRUE(device.IsNativeStateKey(key)) << key;
    EXPECT_FALSE(device.IsNativeStateKey("onOffState"));
    EXPECT_TRUE(device.HasNativeUiStateValue("accumEnergyTimeDelta"));
    EXPECT_FALSE(device.HasNativeUiStateValue("accumEnergyTotal"));
    // The base has no calculation of its own for a native key and answers "unknown" for both the
    // raw and the UI text.
    EXPECT_EQ(device._CalcRawStateValueStr("batteryLevel"), "unknown");
    EXPECT_EQ(device._CalcUiStateValueStr("batteryLevel"), "unknown");
    CCString on, off;
    // The labels come back through the two reference parameters. The base gives "on" and "off"
    // even for a key that the device does not have.
    device.GetStateOnOffLabels("any", on, off);
    EXPECT_EQ(on, "on");
    EXPECT_EQ(off, "off");
}

// ---- state lists -----------------------------------------------------------------------------------

TEST(DeviceStateLists, RowsAndTheSeparator)
{
    // The whole text is compared, so the order of the keys counts as well. A separator is an
    // ordinary row with type 0 and an empty key, which is why code that walks a state list has to
    // expect empty keys.
    EXPECT_EQ(Text(GetStateListSeparatorRow()),
        "<Item type=\"dict\"><Disabled type=\"bool\">false</Disabled><Key type=\"string\"></Key>"
        "<StateLabel type=\"string\">_Separator</StateLabel><TriggerLabel "
        "type=\"string\">_Separator</TriggerLabel>"
        "<Type type=\"integer\">0</Type></Item>");

    CXmlVector list(CCString("Data"));
    // The last argument becomes "Disabled" and is false when left out. With both labels given, the
    // row carries OnLabel and OffLabel.
    AddStateListRow(list, kStateRow_BoolCustom, "door", "Door", "Door Changed", "Open", "Closed", true);
    AddStateListRow(list, kStateRow_BoolOnOff, "power", "Power", "Power Changed", "On", "");
    // Stops here on a wrong count, since list[0] and list[1] are indexed below.
    ASSERT_EQ(list.GetSize(), 2u);
    EXPECT_EQ(CXmlWriter::ToText(list[0]).GetStdString(),
        "<Item type=\"dict\"><Disabled type=\"bool\">true</Disabled><Key type=\"string\">door</Key>"
        "<OffLabel type=\"string\">Closed</OffLabel><OnLabel type=\"string\">Open</OnLabel>"
        "<StateLabel type=\"string\">Door</StateLabel><TriggerLabel type=\"string\">Door "
        "Changed</TriggerLabel>"
        "<Type type=\"integer\">54</Type></Item>");
    EXPECT_FALSE(list[1].GetDict().HasKey("OnLabel")); // only both labels are written
    EXPECT_FALSE(list[1].GetDict().HasKey("OffLabel"));
}

TEST(DeviceStateLists, NativeRowsOfTheBase)
{
    struct Case
    {
        const char* what;
        std::string props;
        std::vector<std::string> keys;
        const char* displayState;
    };
    // The display state is not simply the first row. With battery and meter the list starts with
    // batteryLevel, yet accumEnergyTotal is chosen; with power readings curEnergyLevel goes before
    // the total. Battery is chosen only when there is no meter, and without native rows the result
    // is empty.
    const Case cases[] = {
        { "nothing", "", {}, "" },
        { "battery", True("SupportsBatteryLevel"), { "batteryLevel" }, "batteryLevel" },
        { "meter only", True("SupportsEnergyMeter"), { "accumEnergyTotal", "accumEnergyTimeDelta" },
            "accumEnergyTotal" },
        { "meter with power", True("SupportsEnergyMeter") + True("SupportsEnergyMeterCurPower"),
            { "curEnergyLevel", "accumEnergyTotal", "accumEnergyTimeDelta" }, "curEnergyLevel" },
        { "battery and meter", True("SupportsBatteryLevel") + True("SupportsEnergyMeter"),
            { "batteryLevel", "accumEnergyTotal", "accumEnergyTimeDelta" }, "accumEnergyTotal" },
    };
    for (const Case& c : cases) {
        CTestDevice device = Loaded(Props(c.props));
        const CXmlVector list = device.BuildStateList(); // X10: no plugin rows, nothing sent
        EXPECT_EQ(list.GetName(), "Data");
        EXPECT_EQ(RowKeys(list), c.keys) << c.what;
        EXPECT_EQ(device.GetDisplayStateId(), c.displayState) << c.what;
        for (const CXmlContainer& row : list) {
            // Native rows share the numeric type 100 and use one text for both the state and the
            // trigger label.
            EXPECT_EQ(row.GetDict().Get("Type").GetLong(), 100);
            EXPECT_EQ(row.GetDict().GetValue("StateLabel"), row.GetDict().GetValue("TriggerLabel"));
        }
    }
    CTestDevice meter = Loaded(Props(True("SupportsEnergyMeter") + True("SupportsEnergyMeterCurPower")));
    const CXmlVector list = meter.BuildStateList();
    // The fixed indexes rely on the order current power, total, time delta, which the "meter with
    // power" case above has already checked by key.
    EXPECT_EQ(list[0].GetDict().GetValue("StateLabel"), "Current Load (Watts)");
    EXPECT_EQ(list[1].GetDict().GetValue("StateLabel"), "Total Usage (kWh)");
    EXPECT_EQ(list[2].GetDict().GetValue("StateLabel"), "Duration Since Energy Reset (seconds)");

    // Rows of a class come first, then a separator before the native rows.
    CXmlVector classRows(CCString("Data"));
    AddStateListRow(classRows, kStateRow_BoolOnOff, "onOffState", "On", "On");
    CTestDevice battery = Loaded(Props(True("SupportsBatteryLevel")));
    // _AddNativeStateRows appends to the list it is given, so it works on a copy. The separator
    // depends on rows already being there: the same battery device above, starting from an empty
    // list, gets batteryLevel alone.
    CXmlVector withClass(classRows);
    battery._AddNativeStateRows(withClass);
    EXPECT_EQ(RowKeys(withClass), (std::vector<std::string> { "onOffState", "", "batteryLevel" }));
}

// ---- merging "States" with a state list -----------------------------------------------------------

TEST(DeviceStateMerge, ValuesFollowTheRowTypes)
{
    // Each case puts one old entry through one row type. An old value survives if its type suits
    // the row or its text can be read as that type; otherwise the default of the row type replaces
    // it.
    struct Case
    {
        const char* what;
        std::uint16_t rowType;
        std::string old; // the old entry of "v", empty for none
        std::string expected; // the new entry of "v", empty for none
    };
    // Boolean words are not translated between styles: "on" under type 50 becomes false, and true
    // under type 51 becomes "off". Plain text in the row's own style is accepted, so "yes" works
    // for 52. For type 100 the whole text must be a number: "12.5" becomes a real, but "12.5 W"
    // gives integer 0. Type 250 keeps text and integers but turns the real 2.5 into 0. Types 0 and
    // 77 produce no entry at all.
    const Case cases[] = {
        { "50 keeps true/false", 50, "<v type=\"bool\">true</v>", "<v type=\"bool\">true</v>" },
        { "50 converts on/off word", 50, "<v type=\"bool\" subtype=\"onOff\">on</v>",
            "<v type=\"bool\">false</v>" },
        { "50 takes text false", 50, "<v type=\"string\">false</v>", "<v type=\"bool\">false</v>" },
        { "50 takes text true", 50, "<v type=\"string\">true</v>", "<v type=\"bool\">true</v>" },
        { "50 default", 50, "", "<v type=\"bool\">false</v>" },
        { "51 over true/false true", 51, "<v type=\"bool\">true</v>",
            "<v type=\"bool\" subtype=\"onOff\">off</v>" },
        { "51 keeps custom", 51, "<v type=\"bool\" subtype=\"custom\">on</v>",
            "<v type=\"bool\" subtype=\"custom\">on</v>" },
        { "51 takes text on", 51, "<v type=\"string\">on</v>", "<v type=\"bool\" subtype=\"onOff\">on</v>" },
        { "54 keeps on/off", 54, "<v type=\"bool\" subtype=\"onOff\">on</v>",
            "<v type=\"bool\" subtype=\"onOff\">on</v>" },
        { "52 keeps yes/no", 52, "<v type=\"bool\" subtype=\"yesNo\">yes</v>",
            "<v type=\"bool\" subtype=\"yesNo\">yes</v>" },
        { "52 takes text yes", 52, "<v type=\"string\">yes</v>",
            "<v type=\"bool\" subtype=\"yesNo\">yes</v>" },
        { "52 default", 52, "<v type=\"integer\">1</v>", "<v type=\"bool\" subtype=\"yesNo\">no</v>" },
        { "53 keeps 1/0", 53, "<v type=\"bool\" subtype=\"oneZero\">1</v>",
            "<v type=\"bool\" subtype=\"oneZero\">1</v>" },
        { "53 takes integer 1", 53, "<v type=\"integer\">1</v>",
            "<v type=\"bool\" subtype=\"oneZero\">1</v>" },
        { "53 default", 53, "", "<v type=\"bool\" subtype=\"oneZero\">0</v>" },
        { "100 keeps integer", 100, "<v type=\"integer\">7</v>", "<v type=\"integer\">7</v>" },
        { "100 keeps real", 100, "<v type=\"real\">2.25</v>", "<v type=\"real\">2.25</v>" },
        { "100 reads text", 100, "<v type=\"string\">12.5</v>", "<v type=\"real\">12.5</v>" },
        { "100 text no number", 100, "<v type=\"string\">12.5 W</v>", "<v type=\"integer\">0</v>" },
        { "100 default", 100, "", "<v type=\"integer\">0</v>" },
        { "150 keeps text", 150, "<v type=\"string\">hi</v>", "<v type=\"string\">hi</v>" },
        { "150 from integer", 150, "<v type=\"integer\">3</v>", "<v type=\"string\">3</v>" },
        { "150 from bool", 150, "<v type=\"bool\" subtype=\"onOff\">on</v>", "<v type=\"string\">on</v>" },
        { "200 from dict", 200, "<v type=\"dict\"><a type=\"integer\">1</a></v>", "<v type=\"string\"></v>" },
        { "200 default", 200, "", "<v type=\"string\"></v>" },
        { "250 keeps text", 250, "<v type=\"string\">heat</v>", "<v type=\"string\">heat</v>" },
        { "250 keeps integer", 250, "<v type=\"integer\">2</v>", "<v type=\"integer\">2</v>" },
        { "250 from real", 250, "<v type=\"real\">2.5</v>", "<v type=\"integer\">0</v>" },
        { "separator type", 0, "<v type=\"integer\">2</v>", "" },
        { "unknown type", 77, "<v type=\"integer\">2</v>", "" },
    };
    for (const Case& c : cases) {
        // The ".ui" companion is added to every case, including those with no old "v", so that its
        // survival can be checked separately from the value.
        CTestDevice device = Loaded(States(c.old + "<v.ui type=\"string\">shown</v.ui>"));
        CXmlVector list(CCString("Data"));
        AddStateListRow(list, c.rowType, "v", "V", "V");
        device._SyncStatesToStateList(list);
        const CXmlDict& states = device.GetStates();
        // The key is tested first so that a dropped entry becomes an empty string, which is how
        // the table writes "no entry".
        EXPECT_EQ(states.HasKey("v") ? CXmlWriter::ToText(states.Get("v")).GetStdString() : std::string(),
            c.expected)
            << c.what;
        EXPECT_EQ(states.GetValue("v.ui"), "shown") << c.what; // the companion travels whatever the type
    }
}

TEST(DeviceStateMerge, TheSetOfKeysDecidesStatesStructChanged)
{
    // "a.ui" is stored but never gets a row. Since the same-key cases expect no change, companions
    // must be left out when the two sets of keys are compared.
    const std::string old
        = States("<a type=\"integer\">1</a><a.ui type=\"string\">one</a.ui><b type=\"string\">x</b>");
    auto list = [](std::initializer_list<const char*> keys) {
        CXmlVector rows(CCString("Data"));
        // Every list starts with a separator. Its empty key must not count as a state, or even the
        // same-key cases would report a change.
        AddStateListRow(rows, kStateRow_Separator, "", "_Separator", "_Separator");
        for (const char* key : keys)
            AddStateListRow(rows, kStateRow_String, key, key, key);
        return rows;
    };
    struct Case
    {
        const char* what;
        CXmlVector rows;
        bool changed;
    };
    // Only the set of keys matters. Order is irrelevant ("b", "a"), and so is a repeated row: "a",
    // "b", "a" has three rows but still two keys, so comparing counts would be wrong. A different
    // kind of value is no structural change either, as "a" is stored as an integer and its row is
    // a string row. With no keys only the separator is left, and losing both states counts as a
    // change.
    const Case cases[] = {
        { "same keys", list({ "b", "a" }), false },
        { "same keys twice", list({ "a", "b", "a" }), false },
        { "one more", list({ "a", "b", "c" }), true },
        { "one fewer", list({ "a" }), true },
        { "none", list({}), true },
    };
    for (const Case& c : cases) {
        // The sync rewrites the states and can set the flag, so each case needs a freshly loaded
        // device.
        CTestDevice device = Loaded(old);
        device._SyncStatesToStateList(c.rows);
        EXPECT_EQ(device.GetStatesStructChanged(), c.changed) << c.what;
    }
    // Never cleared here.
    CTestDevice device = Loaded(old + "<StatesStructChanged type=\"bool\">true</StatesStructChanged>");
    // This key list alone would leave the flag false, as in the cases above, so a true result can
    // only be the value loaded with the device.
    device._SyncStatesToStateList(list({ "a", "b" }));
    EXPECT_TRUE(device.GetStatesStructChanged());
}

TEST(DeviceStateMerge, RefreshStatesOfANativeDevice)
{
    // Three things have to be put right in one call: a battery level stored as text, a state that
    // no row describes, and a display state id that names that state.
    CTestDevice device = Loaded(Props(True("SupportsBatteryLevel"))
        + States("<batteryLevel type=\"string\">80</batteryLevel><stale type=\"integer\">1</stale>")
        + "<DisplayStateId type=\"string\">stale</DisplayStateId>");
    device.RefreshStates();
    // The text "80" becomes a real, not an integer, although it has no fraction. "stale"
    // disappears because the state list has no row for it, and that loss is what sets the flag
    // checked next.
    EXPECT_EQ(Text(device.GetStates()),
        "<States type=\"dict\"><batteryLevel type=\"real\">80</batteryLevel></States>");
    EXPECT_TRUE(device.GetStatesStructChanged());
    EXPECT_EQ(device.GetDisplayStateId(), "batteryLevel"); // the stored one was dropped
}

// ---- state images ------------------------------------------------------------------------------------

TEST(DeviceStateImages, PluginDisplayStates)
{
    struct Case
    {
        const char* value;
        std::uint32_t expected;
    };
    // Case is ignored. Words such as "Closed" and "open" get their own image only as the entire
    // value; inside a longer text they fall into the general groups, so "door closed" is 600 and
    // "garage door open" is 601. The 600 words must be tried before the 601 words, because
    // "Inactive" contains "active", "Disconnected" contains "connected" and "unavailable" contains
    // "available". Numbers match no word and give 2, even "1" and "0".
    const Case cases[] = {
        { "Playing", 11102 },
        { "PAUSED", 11101 },
        { "stopped", 11100 },
        { "On", 101 },
        { "off", 100 },
        { "Locked", 111 },
        { "lock", 111 },
        { "Unlocked", 110 },
        { "close", 120 },
        { "Closed", 120 },
        { "open", 121 },
        { "Opened", 121 },
        { "Inactive", 600 },
        { "INACTIVE", 600 },
        { "disabled now", 600 },
        { "door closed", 600 },
        { "Disconnected", 600 },
        { "unavailable", 600 },
        { "no", 600 },
        { "false", 600 },
        { "Active", 601 },
        { "enabled", 601 },
        { "garage door open", 601 },
        { "connected", 601 },
        { "available", 601 },
        { "yes", 601 },
        { "true", 601 },
        { "tripped", 602 },
        { "FAULTED", 602 },
        { "delay 5", 11001 },
        { "1", 2 },
        { "0", 2 },
        { "42", 2 },
    };
    for (const Case& c : cases) {
        // Protocol 999 together with a plugin id makes this a plugin device, and DisplayStateId
        // selects the state whose text decides the image. Leaving out either part would end in the
        // fallback 2.
        CTestDevice device = Loaded("<Protocol type=\"integer\">999</Protocol>"
                                    "<PluginID type=\"string\">com.example.p</PluginID>"
                                    "<DisplayStateId type=\"string\">status</DisplayStateId>"
            + States(std::string("<status type=\"string\">") + c.value + "</status>"));
        // No image type is stored in the dictionary, so GetStateImageType has to arrive at the
        // same number as the direct resolution.
        EXPECT_EQ(device.ResolveStateImageType(), c.expected) << c.value;
        EXPECT_EQ(device.GetStateImageType(), c.expected) << c.value;
    }
}

TEST(DeviceStateImages, OtherDevicesAndRawTypes)
{
    struct Case
    {
        const char* what;
        std::string inner;
        std::uint32_t expected;
    };
    // For an ordinary plugin this state resolves to 101. Reusing it for the X10 and Z-Wave cases
    // shows that their 2 comes from the kind of device and not from a lack of a usable state.
    const std::string onState
        = "<DisplayStateId type=\"string\">s</DisplayStateId>" + States("<s type=\"string\">on</s>");
    // A stored raw or resolved type is returned as it is, except a resolved 1, which counts as not
    // yet resolved. Otherwise a plugin's display state is tried, then the energy meter with 700,
    // and finally 2. An empty display state text does not stop the search: that plugin still
    // reaches 700 through its meter. The Z-Wave plugin shares protocol 999 but is kept out of the
    // display state step by its id.
    const Case cases[] = {
        { "X10 device", "", 2 },
        { "X10 with a display state", onState, 2 }, // only plugins resolve from states
        { "energy meter", Props(True("SupportsEnergyMeter")), 700 },
        { "plugin without display state",
            "<Protocol type=\"integer\">999</Protocol><PluginID type=\"string\">p</PluginID>", 2 },
        { "plugin display state empty",
            "<Protocol type=\"integer\">999</Protocol><PluginID type=\"string\">p</PluginID>"
            "<DisplayStateId type=\"string\">s</DisplayStateId>"
                + States("<s type=\"string\"></s>") + Props(True("SupportsEnergyMeter")),
            700 },
        { "Z-Wave plugin",
            "<Protocol type=\"integer\">999</Protocol><PluginID type=\"string\">"
                + std::string(kPluginId_ZWave) + "</PluginID>" + onState,
            2 },
        { "plugin",
            "<Protocol type=\"integer\">999</Protocol><PluginID type=\"string\">p</PluginID>" + onState,
            101 },
        { "raw type wins", "<StateImageTypeRaw type=\"integer\">111</StateImageTypeRaw>", 111 },
        { "resolved type kept", "<StateImageTypeResolved type=\"integer\">120</StateImageTypeResolved>",
            120 },
        { "resolved 1 resolves again", "<StateImageTypeResolved type=\"integer\">1</StateImageTypeResolved>",
            2 },
    };
    for (const Case& c : cases) {
        CTestDevice device;
        device.SED(Parse(Device(c.inner)));
        EXPECT_EQ(device.GetStateImageType(), c.expected) << c.what;
    }

    CTestDevice device = Loaded("<StateImageTypeResolved type=\"integer\">120</StateImageTypeResolved>");
    // The stored 120 would be returned unchanged for as long as it is there. After the reset the
    // type is worked out again, and this device has neither a plugin nor a meter, so it gets 2.
    device.ResetStateImageType();
    EXPECT_EQ(device.GetStateImageType(), 2u);
    // A raw type set later replaces the 2 that the previous call has just returned; no further
    // reset is needed.
    device.SetStateImageTypeRaw(kStateImage_Custom);
    EXPECT_EQ(device.GetStateImageType(), 4u);
    device.SetStateImageCustomPath("/a.png");
    // Looks for a fragment so that other keys of the stream form do not matter. The three entries
    // must still be adjacent and in this order, and the resolved type must have followed the raw
    // type to 4.
    EXPECT_NE(
        Text(device.WriteElemDict(kDeviceDictForm_Stream))
            .find("<StateImageCustomPath type=\"string\">/a.png</StateImageCustomPath><StateImageTypeRaw "
                  "type=\"integer\">4</StateImageTypeRaw><StateImageTypeResolved type=\"integer\">4<"),
        std::string::npos);
}

// ---- plugin properties --------------------------------------------------------------------------------

TEST(DevicePluginProps, ApplyPluginProps)
{
    struct Case
    {
        const char* what;
        std::string deviceInner;
        std::string props;
        bool changed;
        bool statusBit;
    };
    const std::string plugin
        = "<Protocol type=\"integer\">999</Protocol><PluginID type=\"string\">p</PluginID>";
    // The result reports changes to the capability properties only. A status request is kept as a
    // bit in TypeFlags2 instead, so asking for it sets the bit while the call still returns false.
    // A capability that already has the same value is no change, and a key that is not a known
    // capability is neither stored nor reported.
    const Case cases[] = {
        { "new capability", plugin, True("SupportsBatteryLevel"), true, false },
        { "same capability", plugin + Props(True("SupportsBatteryLevel")), True("SupportsBatteryLevel"),
            false, false },
        { "status request asked", plugin, True("SupportsStatusRequest"), false, true },
        { "status request refused", plugin + "<TypeFlags2 type=\"integer\">16</TypeFlags2>",
            "<SupportsStatusRequest type=\"bool\">false</SupportsStatusRequest>", false, false },
        { "foreign keys ignored", plugin, "<Other type=\"bool\">true</Other>", false, false },
    };
    for (const Case& c : cases) {
        CTestDevice device = Loaded(c.deviceInner);
        CXmlDict props = Parse("<Data type=\"dict\">" + c.props + "</Data>");
        EXPECT_EQ(device.ApplyPluginProps(props), c.changed) << c.what;
        // The mask result is compared with 0 because the bit's numeric value would not equal a
        // bool of true.
        EXPECT_EQ((device.GetTypeFlags2() & kTypeFlags2_SupportsStatusRequest) != 0, c.statusBit) << c.what;
        EXPECT_FALSE(device.GetProperties().HasKey("Other")) << c.what;
    }

    // Only plugin devices with a plugin take them.
    CTestDevice x10;
    EXPECT_FALSE(
        x10.ApplyPluginProps(Parse("<Data type=\"dict\">" + True("SupportsBatteryLevel") + "</Data>")));
    // The return value alone would not show that nothing was stored, so the properties are checked
    // too.
    EXPECT_TRUE(x10.GetProperties().IsEmpty());

    // Without the key, the class decides: a plain device has no status request.
    CDeviceBase relay(kDeviceClass_Relay, kDeviceProtocol_Plugin);
    // The plugin id has to be set before the call, because ApplyPluginProps ignores a device
    // without one. CDeviceBase is used directly since CTestDevice cannot be given the relay class.
    relay.SetPluginID("p");
    relay.ApplyPluginProps(CXmlDict(CCString("Data")));
    EXPECT_TRUE(relay.GetTypeFlags2() & kTypeFlags2_SupportsStatusRequest);

    CTestDevice merged;
    bool changed = false;
    // The return value tells whether the key was present in the source, while the reference
    // parameter tells whether the stored value changed. An absent key gives false for both.
    EXPECT_FALSE(merged._MergePropIfChanged(CXmlDict(CCString("Data")), "X", changed));
    EXPECT_FALSE(changed);
    // The merge step does not look at the protocol or the plugin id: this X10 device takes "X",
    // which ApplyPluginProps would have refused. Those checks belong to the caller.
    EXPECT_TRUE(merged._MergePropIfChanged(
        Parse("<Data type=\"dict\"><X type=\"integer\">2</X></Data>"), "X", changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(merged.GetProperties().Get("X").GetLong(), 2);
}
