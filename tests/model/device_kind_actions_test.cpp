// The sprinkler, thermostat and I/O actions: their XML keys with the
// written-when rules, reading, descriptions (zone labels among them), the
// thermostat's mode rules, class changes, copying and type identifiers.

#include "client/ElemTypes.h"
#include "client/PluginStatus.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/elements/DeviceListSource.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SprinklerDevice.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using devtest::Int;
using devtest::Props;
using devtest::Real;
using devtest::Str;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// Wraps keys in the outer dict element of an action. The results are compared as whole strings, so
// the keys passed in must stand in the order SaveXml writes them, which in these tests is
// alphabetical: Class, DeviceID, HVACAction, ObjVers, SpeakText and so on.
std::string Act(const std::string& inner)
{
    return "<Action type=\"dict\">" + inner + "</Action>";
}
// Saved text carries this key for all three classes even when the text that was read lacked it.
// Many inputs below leave it out, so reading does not depend on it.
const std::string kObjVers = Int("ObjVers", "14");

// Builds T through its constructor from a CActionBase. That route takes the common fields from the
// temporary, here at their defaults, and starts T's own fields at theirs. T sets its own class id,
// although the temporary says kClass_None.
template <typename T> T Fresh()
{
    return T(CActionBase(CActionBase::kClass_None));
}

// One written-when case. The setup often fills in more fields than the text shows, because a case
// also proves which fields its sub-action leaves out.
template <typename T> struct RoundTrip
{
    const char* name;
    // Receives a fresh action and may use setters or LoadXml. An empty body tests the text of a
    // new action.
    std::function<void(T&)> setup;
    std::string xml;
};

// Each case writes exactly its text, and reading the text back writes it again.
template <typename T> void CheckRoundTrips(const std::vector<RoundTrip<T>>& cases)
{
    // The cases do not share an object, so nothing set by one can leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        T action = Fresh<T>();
        c.setup(action);
        // The whole text is compared, so key order, value types and the number of decimals are
        // checked along with the values.
        EXPECT_EQ(Text(action.SaveXml()), c.xml);
        // The second action starts fresh rather than as a copy, so anything it writes came from
        // the text or from the defaults. A key that is written but not read back would show up
        // here as a difference.
        T back = Fresh<T>();
        back.LoadXml(Parse(c.xml));
        EXPECT_EQ(Text(back.SaveXml()), c.xml);
    }
}

// Builds a duration list with two decimals per item, so 5.5 becomes the text "5.50".
CXmlVector Durations(std::initializer_list<double> values)
{
    // The name differs from the SprinklerZones key on purpose: the setter has to rename the
    // vector, and tests that check the name would not notice if it already matched.
    CXmlVector durations(CCString("Whatever"));
    for (double value : values)
        durations.Append(value, 2);
    return durations;
}

// Returns the item values as text, so a comparison covers the decimals too: 1 must come back as
// "1.00".
std::vector<std::string> Items(const CXmlVector& vector)
{
    std::vector<std::string> items;
    for (const CXmlContainer& item : vector)
        items.push_back(item.GetValue().GetStdString());
    return items;
}

// Every common field away from its default.
void SetAllCommon(CActionBase& a)
{
    a.SetSpeakText("Hello");
    a.SetConfigured(false);
    a.SetDelayAction(true);
    a.SetReplaceExistingDelayedAction(false);
    a.SetDelayAmount(60);
    a.SetAutoComplement(true);
    a.SetComplementCountdown(120);
}

// Counterpart of SetAllCommon with the same values. A common field added to one has to be added to
// the other, or the class change and copy tests will not cover it.
void ExpectAllCommon(const CActionBase& a)
{
    EXPECT_EQ(a.SpeakText(), "Hello");
    EXPECT_FALSE(a.GetConfigured());
    EXPECT_TRUE(a.GetDelayAction());
    EXPECT_FALSE(a.GetReplaceExistingDelayedAction());
    EXPECT_EQ(a.GetDelayAmount(), 60u);
    EXPECT_TRUE(a.GetAutoComplement());
    EXPECT_EQ(a.GetComplementCountdown(), 120u);
}

} // namespace

// ---- XML ---------------------------------------------------------------------------------------------

TEST(SprinklerAction, XmlRoundTrips)
{
    using A = CActionControlSprinkler;
    CheckRoundTrips<A>({
        { "new: DeviceID 0 written, no zones, no multiplier", [](A&) {},
            Act(Int("Class", "2") + Int("DeviceID", "0") + kObjVers + Int("SprinklerAction", "0")) },
        { "run schedule with durations and multiplier",
            [](A& a) {
                // The second argument is the prune flag, which these classes ignore;
                // SetDeviceIdIgnoresPrune below covers the true case.
                a.SetDeviceID(12, false);
                a.SetZoneDurations(Durations({ 10, 5.5 }));
                a.SetVarMultiID(7);
                // Set to prove an omission: a run-schedule step writes durations and multiplier,
                // so the expected text has no SprinklerZoneIndex.
                a.SetZoneIndex(4);
            },
            Act(Int("Class", "2") + Int("DeviceID", "12") + kObjVers + Int("SprinklerAction", "0")
                + Int("SprinklerVarMultiID", "7")
                + "<SprinklerZones type=\"vector\"><Item type=\"real\">10.00</Item>"
                  "<Item type=\"real\">5.50</Item></SprinklerZones>") },
        { "zone on: the zone, never the durations",
            [](A& a) {
                a.SetSprinklerAction(A::kSprinkler_ZoneOn);
                a.SetZoneIndex(3);
                // Durations and multiplier are both set here, yet a zone-on step must write
                // neither. What is written follows from the sub-action, not from which fields hold
                // values.
                a.SetZoneDurations(Durations({ 10 }));
                a.SetVarMultiID(7);
            },
            Act(Int("Class", "2") + Int("DeviceID", "0") + kObjVers + Int("SprinklerAction", "6")
                + Int("SprinklerZoneIndex", "3")) },
        { "stop: the sub-action only",
            [](A& a) {
                a.SetSprinklerAction(A::kSprinkler_Stop);
                // All three optional fields are filled so that their absence from the text comes
                // from the stop sub-action and not from defaults.
                a.SetZoneIndex(3);
                a.SetZoneDurations(Durations({ 10 }));
                a.SetVarMultiID(7);
            },
            Act(Int("Class", "2") + Int("DeviceID", "0") + kObjVers + Int("SprinklerAction", "3")) },
        { "common keys come first",
            [](A& a) {
                // SpeakText belongs to the common fields and must land between ObjVers and
                // SprinklerAction.
                a.SetSpeakText("Hi");
                a.SetSprinklerAction(A::kSprinkler_AllZonesOff);
            },
            Act(Int("Class", "2") + Int("DeviceID", "0") + kObjVers + Str("SpeakText", "Hi")
                + Int("SprinklerAction", "100")) },
    });
}

TEST(SprinklerAction, ReadingKeepsFieldsWhoseKeysAreMissing)
{
    // The fields are moved off their defaults first; otherwise a kept value could not be told from
    // a reset one.
    CActionControlSprinkler a = Fresh<CActionControlSprinkler>();
    a.SetDeviceID(12, false);
    a.SetZoneDurations(Durations({ 1, 2 }));
    a.SetVarMultiID(7);
    a.SetZoneIndex(4);
    // A zone-on step carries no durations: those the object held stay.
    a.LoadXml(Parse(Act(Int("Class", "2") + Int("SprinklerAction", "6") + Int("SprinklerZoneIndex", "3"))));
    EXPECT_EQ(a.GetDeviceID(), 0u); // always read
    EXPECT_EQ(a.GetSprinklerAction(), 6u);
    EXPECT_EQ(a.GetZoneIndex(), 3);
    // The list set before the load, not an empty one. The missing SprinklerZones key left it
    // alone, and so did the change to a zone-on step.
    EXPECT_EQ(Items(a.ZoneDurations()), (std::vector<std::string> { "1.00", "2.00" }));
    EXPECT_EQ(a.GetVarMultiID(), 7u);

    // No sub-action reads as run schedule; the zone index stays.
    a.LoadXml(Parse(Act(Int("Class", "2") + Int("DeviceID", "5"))));
    // The sub-action was 6 after the first load, so 0 shows that a missing key resets it, unlike
    // the zone index, which stays at 3.
    EXPECT_EQ(a.GetSprinklerAction(), 0u);
    EXPECT_EQ(a.GetZoneIndex(), 3);
    EXPECT_EQ(a.GetDeviceID(), 5u);
}

TEST(SprinklerAction, ReadDurationsReplaceTheVectorAndKeepItsName)
{
    CActionControlSprinkler a = Fresh<CActionControlSprinkler>();
    // Three items go in and one is read, so a read that appended would leave four, and one that
    // overwrote item by item would leave three.
    a.SetZoneDurations(Durations({ 1, 2, 3 }));
    a.LoadXml(Parse(Act(Int("Class", "2")
        + "<SprinklerZones type=\"vector\"><Item type=\"real\">4.25</Item></SprinklerZones>")));
    EXPECT_EQ(Items(a.ZoneDurations()), (std::vector<std::string> { "4.25" }));
    // The name is the key under which the list is saved, so it has to survive replacement by a
    // vector read from XML.
    EXPECT_EQ(a.ZoneDurations().GetName(), "SprinklerZones");

    // A value of another kind holds no durations and does not fail the read.
    a.LoadXml(Parse(Act(Int("Class", "2") + Str("SprinklerZones", "1,2"))));
    // The string "1,2" is not split into durations. The list set by the previous load is emptied
    // rather than kept, because the key is present.
    EXPECT_TRUE(a.ZoneDurations().IsEmpty());
    EXPECT_EQ(a.ZoneDurations().GetName(), "SprinklerZones");
}

TEST(SprinklerAction, ZoneDurationSetters)
{
    CActionControlSprinkler a = Fresh<CActionControlSprinkler>();
    a.SetZoneDurations(Durations({ 1, 2 }));
    // The vector came in named "Whatever"; the setter gives it the key name.
    EXPECT_EQ(a.ZoneDurations().GetName(), "SprinklerZones");
    // Given its own vector, the setter keeps the items.
    a.SetZoneDurations(a.ZoneDurations());
    // A setter that cleared its own list before copying the argument would lose both items here,
    // since source and destination are the same vector.
    EXPECT_EQ(Items(a.ZoneDurations()), (std::vector<std::string> { "1.00", "2.00" }));
    a.ClearZoneDurations();
    EXPECT_TRUE(a.ZoneDurations().IsEmpty());
}

TEST(ThermostatAction, XmlRoundTrips)
{
    using A = CActionControlThermostat;
    // Shared start for the cases without a device. ObjVers is not part of it because the HVAC keys
    // sort before it.
    const std::string head = Int("Class", "3") + Int("DeviceID", "0");
    CheckRoundTrips<A>({
        { "new: set system mode all off", [](A&) {},
            Act(head + Int("HVACAction", "100") + Int("HVACActionMode", "0") + kObjVers) },
        { "heat setpoint: the value with two decimals",
            [](A& a) {
                a.SetDeviceID(13, false);
                a.SetHVACAction(A::kHVAC_SetHeatSetpoint);
                // Setpoint steps write the value as a real with two decimals, so 72 becomes 72.00.
                // The status cases further down write it as an integer under the same key.
                a.SetHVACActionValue(72);
            },
            Act(Int("Class", "3") + Int("DeviceID", "13") + Int("HVACAction", "0")
                + Real("HVACActionValue", "72.00") + kObjVers) },
        { "decrease cool setpoint",
            [](A& a) {
                a.SetHVACAction(A::kHVAC_DecreaseCoolSetpoint);
                a.SetHVACActionValue(1.5);
            },
            Act(head + Int("HVACAction", "5") + Real("HVACActionValue", "1.50") + kObjVers) },
        { "humidity status: the value truncated",
            [](A& a) {
                a.SetHVACAction(A::kHVAC_StatusHumidity);
                // The fraction is cut off, not rounded: 2.9 is written as 2.
                a.SetHVACActionValue(2.9);
            },
            Act(head + Int("HVACAction", "11") + Int("HVACActionValue", "2") + kObjVers) },
        { "setpoint status: a negative value truncates toward zero",
            [](A& a) {
                a.SetHVACAction(A::kHVAC_StatusSetpoint);
                // Truncation goes toward zero, giving -2. Rounding down would give -3.
                a.SetHVACActionValue(-2.9);
            },
            Act(head + Int("HVACAction", "13") + Int("HVACActionValue", "-2") + kObjVers) },
        { "full status: neither value nor mode",
            [](A& a) {
                a.SetHVACAction(A::kHVAC_StatusRequest);
                // A value other than the default, so that a wrongly written HVACActionValue would
                // show in the text.
                a.SetHVACActionValue(3);
            },
            Act(head + Int("HVACAction", "7") + kObjVers) },
        { "user mode status: neither value nor mode",
            [](A& a) {
                a.SetHVACAction(A::kHVAC_StatusUserMode);
                a.SetHVACActionValue(3);
            },
            Act(head + Int("HVACAction", "8") + kObjVers) },
        { "fan mode",
            [](A& a) {
                // Choosing the fan step first moves the default mode 0 to 7, auto on. The mode
                // setter on the next line then replaces that with 8, which is what the text must
                // hold.
                a.SetHVACAction(A::kHVAC_SetFanMode);
                a.SetHVACActionMode(A::kMode_FanAlwaysOn);
                a.SetHVACActionValue(3);
            },
            Act(head + Int("HVACAction", "101") + Int("HVACActionMode", "8") + kObjVers) },
        { "an id outside the table: the sub-action only", [](A& a) { a.SetHVACAction(6); },
            Act(head + Int("HVACAction", "6") + kObjVers) },
    });
}

TEST(ThermostatAction, ValuesBeyondAnIntegerTruncateToTheNearestLimit)
{
    CActionControlThermostat a = Fresh<CActionControlThermostat>();
    // A status sub-action that writes its value as an integer, so the conversion from double
    // happens in SaveXml. The setter itself takes any double.
    a.SetHVACAction(CActionControlThermostat::kHVAC_StatusDeadband);
    const struct
    {
        // The first two lie outside the signed 64-bit range and NaN has no integer value.
        // Converting such a double with a plain C++ cast is undefined behaviour, so the limits and
        // the 0 for NaN have to be decided before the conversion.
        double value;
        const char* written;
    } cases[] = {
        { 1e30, "9223372036854775807" },
        { -1e30, "-9223372036854775808" },
        { std::nan(""), "0" },
    };
    for (const auto& c : cases) {
        a.SetHVACActionValue(c.value);
        // The failing input is added to the message because the three cases have no names.
        EXPECT_EQ(a.SaveXml().GetValue("HVACActionValue"), c.written) << c.value;
    }
}

TEST(ThermostatAction, ReadingStoresTheSubActionAsWrittenAndKeepsMissingValues)
{
    CActionControlThermostat a = Fresh<CActionControlThermostat>();
    a.SetDeviceID(13, false);
    // A new action has sub-action 100, so mode 3 is a valid system mode at this point. It becomes
    // a mismatch once the load below brings in the fan step.
    a.SetHVACActionMode(3);
    a.SetHVACActionValue(70);
    // A fan-mode step holding a system mode is read as it stands; only the
    // editor's setter adjusts the mode.
    a.LoadXml(Parse(Act(Int("Class", "3") + Int("HVACAction", "101"))));
    EXPECT_EQ(a.GetDeviceID(), 0u);
    EXPECT_EQ(a.GetHVACAction(), 101u);
    // Had reading gone through the rule in SetHVACAction, mode 3 would have become 7 here.
    EXPECT_EQ(a.GetHVACActionMode(), 3u);
    EXPECT_EQ(a.GetHVACActionValue(), 70.0);

    // The reverse of the first load: value and mode are present, the sub-action is missing.
    a.LoadXml(Parse(Act(Int("Class", "3") + Real("HVACActionValue", "68.75") + Int("HVACActionMode", "5"))));
    // Note that a missing key reads as 0, set heat setpoint, while a new action starts at 100, set
    // system mode. The two defaults differ.
    EXPECT_EQ(a.GetHVACAction(), 0u); // missing reads 0
    EXPECT_EQ(a.GetHVACActionMode(), 5u);
    EXPECT_EQ(a.GetHVACActionValue(), 68.75);
}

TEST(IOAction, XmlRoundTrips)
{
    using A = CActionControlIO;
    // As for the thermostat, ObjVers is left to the cases because the IO keys come before it.
    const std::string head = Int("Class", "4") + Int("DeviceID", "0");
    CheckRoundTrips<A>({
        { "new: output 1 on", [](A&) {},
            Act(head + Int("IOAction", "0") + Int("IOOutputIndex", "1") + kObjVers) },
        { "output off",
            [](A& a) {
                a.SetDeviceID(14, false);
                a.SetIOAction(A::kIO_OutputOff);
                a.SetOutputIndex(3);
            },
            Act(Int("Class", "4") + Int("DeviceID", "14") + Int("IOAction", "1") + Int("IOOutputIndex", "3")
                + kObjVers) },
        { "all outputs off: no index",
            [](A& a) {
                a.SetIOAction(A::kIO_AllOutputsOff);
                // Moved off the default 1 to show that the index is dropped because of the
                // sub-action, whatever its value.
                a.SetOutputIndex(3);
            },
            Act(head + Int("IOAction", "2") + kObjVers) },
        { "outputs by flags: the flags unchanged, no index",
            [](A& a) {
                // The flags go in through LoadXml, as in all tests here. The number is the largest
                // unsigned 64-bit value, with all 64 bits set; a path through a signed integer or
                // a double could not return it unchanged. The index read along with it must not be
                // written back for this sub-action.
                a.LoadXml(Parse(Act(Int("Class", "4") + Int("IOAction", "4")
                    + Int("IOOutputOnFlags", "18446744073709551615") + Int("IOOutputIndex", "3"))));
            },
            Act(head + Int("IOAction", "4") + Int("IOOutputOnFlags", "18446744073709551615") + kObjVers) },
        { "sensor input status", [](A& a) { a.SetIOAction(A::kIO_StatusSensorInputs); },
            Act(head + Int("IOAction", "8") + kObjVers) },
    });
}

TEST(IOAction, ReadingKeepsFieldsWhoseKeysAreMissing)
{
    CActionControlIO a = Fresh<CActionControlIO>();
    // Puts flags into the object that the second load must leave alone.
    a.LoadXml(Parse(Act(Int("Class", "4") + Int("IOAction", "4") + Int("IOOutputOnFlags", "5"))));
    // Set after the first load so that both kept fields, index 6 and flags 5, hold values that are
    // not defaults when the second load finds neither key.
    a.SetOutputIndex(6);
    a.LoadXml(Parse(Act(Int("Class", "4") + Int("IOAction", "4"))));
    EXPECT_EQ(a.GetOutputIndex(), 6);
    // The flags are checked through the saved text, which holds them because the sub-action is
    // still 4.
    EXPECT_EQ(a.SaveXml().GetValue("IOOutputOnFlags"), "5");
}

TEST(DeviceKindActions, ReadingAnotherClassIsRefused)
{
    CActionControlSprinkler sprinkler = Fresh<CActionControlSprinkler>();
    // Class 3 belongs to the thermostat, while the object is a sprinkler with class 2. An object
    // reads just its own class; changing class is the wrapper's task.
    const auto error = ErrorOf([&] { sprinkler.LoadXml(Parse(Act(Int("Class", "3") + kObjVers))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "class value mismatch when loading instance from XML");
}

TEST(DeviceKindActions, SubActionsBeyondSixteenBitsReadAsTheLimitAndDescribeEmpty)
{
    CActionControlSprinkler sprinkler = Fresh<CActionControlSprinkler>();
    // 70000 does not fit in sixteen bits. It is held at 65535 instead of wrapping around, which
    // would give 70000 - 65536 = 4464.
    sprinkler.LoadXml(Parse(Act(Int("Class", "2") + Int("SprinklerAction", "70000"))));
    EXPECT_EQ(sprinkler.GetSprinklerAction(), 65535u);
    // No sub-action has the id 65535, so the description is empty rather than an error. Short
    // descriptions need no look-up, which is why this test runs without a database fixture.
    EXPECT_EQ(sprinkler.Describe(false), "");

    CActionControlThermostat thermostat = Fresh<CActionControlThermostat>();
    thermostat.LoadXml(
        Parse(Act(Int("Class", "3") + Int("HVACAction", "100") + Int("HVACActionMode", "99999999999"))));
    // The mode is 32 bits wide, so its limit is 4294967295 and not 65535.
    EXPECT_EQ(thermostat.GetHVACActionMode(), 4294967295u);
    // An unknown mode is treated differently from an unknown sub-action: the step is still
    // described, with a placeholder in place of the mode.
    EXPECT_EQ(thermostat.Describe(false), "set mode to -unknown-");
}

TEST(DeviceKindActions, ReadFromElementText)
{
    // The text a list reads goes through the wrapper into the right class.
    CActionWrapper wrapper;
    ReadInto(wrapper,
        Act(Int("Class", "2") + Int("DeviceID", "12") + Int("SprinklerAction", "6")
            + Int("SprinklerZoneIndex", "2") + kObjVers));
    // An assertion that ends the test, because AsControlSprinkler on the next line raises an error
    // for any other class.
    ASSERT_EQ(wrapper.GetClass(), CActionBase::kClass_Sprinkler);
    EXPECT_EQ(wrapper.AsControlSprinkler()->GetZoneIndex(), 2);
    EXPECT_EQ(wrapper.GetDeviceID(), 12u);

    CActionControlIO io = Fresh<CActionControlIO>();
    // The same reading works on a concrete action without a wrapper, provided the Class key
    // matches it.
    ReadInto(io, Act(Int("Class", "4") + Int("IOAction", "1") + Int("IOOutputIndex", "7") + kObjVers));
    EXPECT_EQ(io.GetOutputIndex(), 7);
    // Streaming an action must give the same text as SaveXml, so lists can use either form.
    EXPECT_EQ(elemtest::Streamed(io), Text(io.SaveXml()));
}

// ---- thermostat mode rules ------------------------------------------------------------------------

TEST(ThermostatAction, SetHVACActionKeepsTheModeMeaningful)
{
    // Modes 0 to 6 belong to the system step 100 and modes 7 and 8 to the fan step 101. A mode
    // from the wrong group falls back to the first of the right one, 0 or 7; a mode that already
    // fits is kept.
    const struct
    {
        std::uint32_t action;
        std::uint32_t modeBefore;
        std::uint32_t modeAfter;
    } cases[] = {
        { 101, 3, 7 }, // a system mode on a fan step becomes auto on
        { 101, 0, 7 },
        { 101, 7, 7 },
        { 101, 8, 8 },
        { 100, 8, 0 }, // a fan mode on a system step becomes all off
        { 100, 7, 0 },
        { 100, 4, 4 },
        { 100, 6, 6 },
        { 0, 8, 8 }, // other steps leave the mode alone
        { 11, 3, 3 },
        { 12345, 9, 9 },
    };
    for (const auto& c : cases) {
        CActionControlThermostat a = Fresh<CActionControlThermostat>();
        // The mode has to be set before the sub-action, since the adjustment takes place in
        // SetHVACAction and looks at the mode held at that moment.
        a.SetHVACActionMode(c.modeBefore);
        a.SetHVACAction(c.action);
        EXPECT_EQ(a.GetHVACAction(), c.action);
        EXPECT_EQ(a.GetHVACActionMode(), c.modeAfter) << c.action << " with mode " << c.modeBefore;
    }
}

// ---- descriptions -------------------------------------------------------------------------------------

namespace {

// One action with both of its descriptions. The base pointer lets a single table hold all three
// classes.
struct DescribeCase
{
    // A factory rather than a finished object, so the action is built inside the loop when its
    // case is reached.
    std::function<std::shared_ptr<CActionBase>()> make;
    const char* shortText;
    const char* detailed;
};

// Takes the sub-action as a plain number so that cases can pass ids without a meaning, such as 9
// or 99.
std::shared_ptr<CActionBase> Sprinkler(std::uint64_t device, std::uint32_t action, std::uint16_t zone = 1)
{
    auto a = std::make_shared<CActionControlSprinkler>(CActionBase(CActionBase::kClass_None));
    a->SetDeviceID(device, false);
    a->SetSprinklerAction(action);
    a->SetZoneIndex(zone);
    return a;
}

std::shared_ptr<CActionBase> Thermostat(
    std::uint64_t device, std::uint32_t action, double value, std::uint32_t mode = 0)
{
    auto a = std::make_shared<CActionControlThermostat>(CActionBase(CActionBase::kClass_None));
    a->SetDeviceID(device, false);
    // The sub-action must come before the mode. The mode setter stores what it is given, while
    // SetHVACAction adjusts the mode already held. In the other order, step 100 with mode 7 would
    // end up with mode 0, and the "-unknown-" cases would describe a known mode.
    a->SetHVACAction(action);
    a->SetHVACActionMode(mode);
    a->SetHVACActionValue(value);
    return a;
}

std::shared_ptr<CActionBase> IO(
    std::uint64_t device, std::uint32_t action, std::uint16_t output = 1, const char* flags = "0")
{
    auto a = std::make_shared<CActionControlIO>(CActionBase(CActionBase::kClass_None));
    // Loading comes first so that the setters below have the last word on device, sub-action and
    // index. Only the flags are meant to come from this text.
    a->LoadXml(Parse(Act(Int("Class", "4") + Int("IOOutputOnFlags", flags))));
    a->SetDeviceID(device, false);
    a->SetIOAction(action);
    a->SetOutputIndex(output);
    return a;
}

constexpr std::uint64_t kLawn = 12;
constexpr std::uint64_t kHallStat = 13;
constexpr std::uint64_t kIOBox = 14;
// Added to no database. Looking it up gives an empty name, shown as "" in the description, and not
// an error.
constexpr std::uint64_t kUncached = 99;

// Provides a database client that answers names but has no device list. ZoneLabelTest below is the
// counterpart with a list.
class DeviceKindDescribeTest : public elemtest::FakeDatabaseTest
{
protected:
    void SetUp() override
    {
        // Goes first because the lines below already use db.
        FakeDatabaseTest::SetUp();
        db->Add(kElemType_Device, kLawn, "Lawn");
        db->Add(kElemType_Device, kHallStat, "Hall Stat");
        db->Add(kElemType_Device, kIOBox, "IO Box");
        // Shares id 12 with the sprinkler. A look-up that ignored the element type could return
        // this name instead of "Lawn".
        db->Add(kElemType_Variable, kLawn, "not a device");
    }
};

} // namespace

TEST_F(DeviceKindDescribeTest, Descriptions)
{
    // The short text names no device. The detailed one quotes the name, or shows an unquoted
    // placeholder when the device id is 0; zone-on puts quotes around the whole label. Setpoints
    // show one decimal, so 1.04 reads 1.0. Output flags are listed from the lowest bit up: 5 is
    // binary 101 and gives 1, 0, 1 and then five zeros.
    const DescribeCase cases[] = {
        // sprinkler
        { [] { return Sprinkler(kLawn, 0); }, "run sprinkler", "run sprinkler \"Lawn\" schedule" },
        { [] { return Sprinkler(kLawn, 1); }, "pause sprinkler", "pause sprinkler \"Lawn\" schedule" },
        { [] { return Sprinkler(kLawn, 2); }, "resume sprinkler", "resume sprinkler \"Lawn\" schedule" },
        { [] { return Sprinkler(kLawn, 3); }, "stop sprinkler", "stop sprinkler \"Lawn\"" },
        { [] { return Sprinkler(kLawn, 4); }, "previous zone", "set sprinkler \"Lawn\" to previous zone" },
        { [] { return Sprinkler(kLawn, 5); }, "next zone", "set sprinkler \"Lawn\" to next zone" },
        { [] { return Sprinkler(0, 6, 3); }, "zone on", "\"-no sprinkler device selected- - zone3\" on" },
        { [] { return Sprinkler(kLawn, 7); }, "run previous schedule",
            "run sprinkler \"Lawn\" previous schedule" },
        { [] { return Sprinkler(kLawn, 8); }, "status request", "status request \"Lawn\"" },
        { [] { return Sprinkler(kLawn, 100); }, "zones off", "sprinkler \"Lawn\" all zones off" },
        { [] { return Sprinkler(0, 0); }, "run sprinkler",
            "run sprinkler -no sprinkler device selected- schedule" },
        { [] { return Sprinkler(kUncached, 3); }, "stop sprinkler", "stop sprinkler \"\"" },
        { [] { return Sprinkler(kLawn, 9); }, "", "" },
        { [] { return Sprinkler(kLawn, 99); }, "", "" },
        // thermostat
        { [] { return Thermostat(kHallStat, 0, 72); }, "set heat setpoint",
            "set heat setpoint \"Hall Stat\" to 72.0" },
        { [] { return Thermostat(kHallStat, 1, 68.5); }, "set cool setpoint",
            "set cool setpoint \"Hall Stat\" to 68.5" },
        { [] { return Thermostat(kHallStat, 2, 2); }, "increase heat setpoint",
            "increase heat setpoint \"Hall Stat\" by 2.0" },
        { [] { return Thermostat(kHallStat, 3, 1.04); }, "increase cool setpoint",
            "increase cool setpoint \"Hall Stat\" by 1.0" },
        { [] { return Thermostat(kHallStat, 4, 0.5); }, "decrease heat setpoint",
            "decrease heat setpoint \"Hall Stat\" by 0.5" },
        { [] { return Thermostat(kHallStat, 5, 3); }, "decrease cool setpoint",
            "decrease cool setpoint \"Hall Stat\" by 3.0" },
        { [] { return Thermostat(kHallStat, 7, 0); }, "status request", "status request \"Hall Stat\"" },
        { [] { return Thermostat(kHallStat, 8, 0); }, "status request",
            "status request (user mode) \"Hall Stat\"" },
        { [] { return Thermostat(kHallStat, 9, 0); }, "status request",
            "status request (equipment state) \"Hall Stat\"" },
        { [] { return Thermostat(kHallStat, 10, 0); }, "status request",
            "status request (ambient temperature) \"Hall Stat\"" },
        { [] { return Thermostat(kHallStat, 11, 0); }, "status request",
            "status request (humidity) \"Hall Stat\"" },
        { [] { return Thermostat(kHallStat, 12, 0); }, "status request",
            "status request (deadband) \"Hall Stat\"" },
        { [] { return Thermostat(kHallStat, 13, 0); }, "status request",
            "status request (setpoint) \"Hall Stat\"" },
        { [] { return Thermostat(kHallStat, 100, 0, 0); }, "set mode to all off",
            "set mode \"Hall Stat\" to all off" },
        { [] { return Thermostat(kHallStat, 100, 0, 1); }, "set mode to heat on",
            "set mode \"Hall Stat\" to heat on" },
        { [] { return Thermostat(kHallStat, 100, 0, 2); }, "set mode to cool on",
            "set mode \"Hall Stat\" to cool on" },
        { [] { return Thermostat(kHallStat, 100, 0, 3); }, "set mode to auto heat/cool",
            "set mode \"Hall Stat\" to auto heat/cool" },
        { [] { return Thermostat(kHallStat, 100, 0, 4); }, "set mode to run heat program",
            "set mode \"Hall Stat\" to run heat program" },
        { [] { return Thermostat(kHallStat, 100, 0, 5); }, "set mode to run cool program",
            "set mode \"Hall Stat\" to run cool program" },
        { [] { return Thermostat(kHallStat, 100, 0, 6); }, "set mode to run auto heat/cool program",
            "set mode \"Hall Stat\" to run auto heat/cool program" },
        { [] { return Thermostat(kHallStat, 100, 0, 7); }, "set mode to -unknown-",
            "set mode \"Hall Stat\" to -unknown-" },
        { [] { return Thermostat(kHallStat, 101, 0, 7); }, "set fan mode to auto on",
            "set fan mode \"Hall Stat\" to auto on" },
        { [] { return Thermostat(kHallStat, 101, 0, 8); }, "set fan mode to always on",
            "set fan mode \"Hall Stat\" to always on" },
        { [] { return Thermostat(kHallStat, 101, 0, 2); }, "set fan mode to -unknown-",
            "set fan mode \"Hall Stat\" to -unknown-" },
        { [] { return Thermostat(0, 7, 0); }, "status request",
            "status request -no thermostat device selected-" },
        { [] { return Thermostat(kHallStat, 6, 0); }, "", "" },
        { [] { return Thermostat(kHallStat, 102, 0); }, "", "" },
        // I/O
        { [] { return IO(kIOBox, 0, 2); }, "output on", "turn on \"IO Box\" output 2" },
        { [] { return IO(kIOBox, 1, 12); }, "output off", "turn off \"IO Box\" output 12" },
        { [] { return IO(kIOBox, 2); }, "all outputs off", "turn off all \"IO Box\" outputs" },
        { [] { return IO(kIOBox, 3); }, "status request", "status request \"IO Box\"" },
        { [] { return IO(kIOBox, 4, 1, "5"); }, "outputs on",
            "turn on \"IO Box\" outputs 1, 0, 1, 0, 0, 0, 0, 0" },
        { [] { return IO(kIOBox, 4, 1, "65408"); }, "outputs on", // bits 7 to 15: only the first eight show
            "turn on \"IO Box\" outputs 0, 0, 0, 0, 0, 0, 0, 1" },
        { [] { return IO(kIOBox, 5); }, "status request", "status request (binary outputs) \"IO Box\"" },
        { [] { return IO(kIOBox, 6); }, "status request", "status request (binary inputs) \"IO Box\"" },
        { [] { return IO(kIOBox, 7); }, "status request", "status request (analog inputs) \"IO Box\"" },
        { [] { return IO(kIOBox, 8); }, "status request", "status request (sensor inputs) \"IO Box\"" },
        { [] { return IO(0, 0, 1); }, "output on", "turn on -no multi IO device selected- output 1" },
        { [] { return IO(kIOBox, 9); }, "", "" },
        { [] { return IO(kIOBox, 4294967295u); }, "", "" },
    };
    for (const auto& c : cases) {
        const auto action = c.make();
        SCOPED_TRACE(c.detailed);
        // Both forms come from the same object, so producing one must not affect the other.
        EXPECT_EQ(action->Describe(false), c.shortText);
        EXPECT_EQ(action->Describe(true), c.detailed);
    }
}

TEST_F(DeviceKindDescribeTest, WithoutDatabaseOnlyLookupsFail)
{
    // From here on a name look-up fails, which is different from an id the database does not know.
    DropDatabase();
    CLogRecorder log;
    // Short labels and unselected devices need no look-up.
    EXPECT_EQ(Sprinkler(kLawn, 0)->Describe(false), "run sprinkler");
    EXPECT_EQ(Thermostat(0, 7, 0)->Describe(true), "status request -no thermostat device selected-");
    EXPECT_EQ(Sprinkler(0, 6, 3)->Describe(true), "\"-no sprinkler device selected- - zone3\" on");
    // Checked before the failing calls, to prove that the three descriptions above did not try a
    // look-up and hide its failure.
    EXPECT_TRUE(log.lines.empty());

    // Describe does not pass the error on to its caller. It returns a fixed text and logs the
    // cause. Here the device is set, so the zone label needs a look-up, unlike the device 0 case
    // above.
    EXPECT_EQ(Sprinkler(kLawn, 6, 3)->Describe(true), "error calculating");
    EXPECT_EQ(Thermostat(kHallStat, 0, 72)->Describe(true), "error calculating");
    EXPECT_EQ(IO(kIOBox, 3)->Describe(true), "error calculating");
    // One line for each of the three failed descriptions. The assertion stops the test here if the
    // count is wrong.
    ASSERT_EQ(log.lines.size(), 3u);
    for (const auto& line : log.lines)
        EXPECT_NE(line.second.find("error calculating action description"), std::string::npos) << line.second;
}

TEST_F(DeviceKindDescribeTest, ZoneLabelNeedsTheDeviceList)
{
    // This database client answers names but holds no device list.
    CLogRecorder log;
    // The same device has a name in this fixture and its other steps describe well. Zone-on fails
    // as a whole instead of falling back to the name without a zone label.
    EXPECT_EQ(Sprinkler(kLawn, 6, 1)->Describe(true), "error calculating");
    EXPECT_EQ(log.lines.size(), 1u);
}

namespace {

// Fixture with a device list, needed because zone names are held by the sprinkler device itself
// and not by the name look-up.
class ZoneLabelTest : public elemtest::FakeDeviceListTest
{
protected:
    void SetUp() override
    {
        FakeDeviceListTest::SetUp();
        // Four zones, the first two named.
        devices->AddDevice(std::make_unique<CDeviceSprinkler>(devtest::Loaded<CDeviceSprinkler>(
            kDeviceClass_Sprinkler,
            Int("ID", "12") + Int("TypeFlags2", "4096") + Props(Str("ZoneNames", "Front,Back")), "Lawn")));
        // A listed device of another class, to test a zone-on step whose device id does not point
        // to a sprinkler.
        devices->AddDevice(std::make_unique<CDeviceRelay>(
            devtest::Loaded<CDeviceRelay>(kDeviceClass_Relay, Int("ID", "15"), "Porch")));
    }
};

} // namespace

TEST_F(ZoneLabelTest, ZoneOnNamesTheZone)
{
    // Zone numbers count from 1, so zone 1 is "Front", the first of the names "Front,Back". Zones
    // 0 and 9 fall outside the four zones and get the out-of-range text. For a device that is no
    // sprinkler the range is unknown, so the number is shown as given; an unlisted device leaves
    // the name part empty.
    const struct
    {
        std::uint64_t device;
        std::uint16_t zone;
        const char* detailed;
    } cases[] = {
        { 12, 1, "\"Lawn - Front\" on" },
        { 12, 2, "\"Lawn - Back\" on" },
        { 12, 4, "\"Lawn - zone4\" on" }, // unnamed zones get the sprinkler's own default
        { 12, 9, "\"Lawn - zone index out-of-range\" on" },
        { 12, 0, "\"Lawn - zone index out-of-range\" on" },
        { 15, 3, "\"Porch - zone3\" on" }, // not a sprinkler
        { 77, 2, "\" - zone2\" on" }, // not in the list
        { 0, 3, "\"-no sprinkler device selected- - zone3\" on" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sprinkler(c.device, CActionControlSprinkler::kSprinkler_ZoneOn, c.zone)->Describe(true),
            c.detailed);
        // The short text stays the same for all zones and devices, even where the label is out of
        // range.
        EXPECT_EQ(Sprinkler(c.device, CActionControlSprinkler::kSprinkler_ZoneOn, c.zone)->Describe(false),
            "zone on");
    }
}

// ---- class changes, copies, identifiers ------------------------------------------------------------

TEST(DeviceKindActions, ClassChangeKeepsCommonFieldsAndResetsOwnOnes)
{
    CActionBase plain(CActionBase::kClass_None);
    SetAllCommon(plain);

    // A source with own fields of its own class: none of them survive.
    CActionControlSprinkler busy = Fresh<CActionControlSprinkler>();
    // This source is already a sprinkler with its own fields filled, so building another sprinkler
    // from it shows whether own fields slip through.
    SetAllCommon(busy);
    busy.SetDeviceID(12, false);
    busy.SetSprinklerAction(6);
    busy.SetZoneIndex(3);
    busy.SetZoneDurations(Durations({ 1 }));
    busy.SetVarMultiID(7);

    // The casts give both pointers one type, which an initializer list needs. They also matter to
    // the test, because what follows must see the sources as plain CActionBase.
    for (const CActionBase* source :
        { static_cast<const CActionBase*>(&plain), static_cast<const CActionBase*>(&busy) }) {
        SCOPED_TRACE(source->GetClass());
        // Since *source has the static type CActionBase, this picks the constructor that changes
        // class and not the sprinkler's copy constructor. With busy passed as a sprinkler, all of
        // its own fields would be copied.
        const CActionControlSprinkler sprinkler(*source);
        ExpectAllCommon(sprinkler);
        EXPECT_EQ(sprinkler.GetClass(), CActionBase::kClass_Sprinkler);
        // The device id counts as an own field here and not as a common one, so it is reset too.
        EXPECT_EQ(sprinkler.GetDeviceID(), 0u);
        EXPECT_EQ(sprinkler.GetSprinklerAction(), 0u);
        // Zone and output numbers start at 1 in a new action, not at 0.
        EXPECT_EQ(sprinkler.GetZoneIndex(), 1);
        EXPECT_TRUE(sprinkler.ZoneDurations().IsEmpty());
        // Even an empty duration list must carry its key name, since reading and saving rely on
        // it.
        EXPECT_EQ(sprinkler.ZoneDurations().GetName(), "SprinklerZones");
        EXPECT_EQ(sprinkler.GetVarMultiID(), 0u);

        const CActionControlThermostat thermostat(*source);
        ExpectAllCommon(thermostat);
        EXPECT_EQ(thermostat.GetClass(), CActionBase::kClass_Thermostat);
        EXPECT_EQ(thermostat.GetDeviceID(), 0u);
        // The starting sub-action of a thermostat action is set system mode, 100. With mode 0 a
        // new action means all off.
        EXPECT_EQ(thermostat.GetHVACAction(), 100u);
        EXPECT_EQ(thermostat.GetHVACActionMode(), 0u);
        EXPECT_EQ(thermostat.GetHVACActionValue(), 0.0);

        const CActionControlIO io(*source);
        ExpectAllCommon(io);
        EXPECT_EQ(io.GetClass(), CActionBase::kClass_IO);
        EXPECT_EQ(io.GetDeviceID(), 0u);
        EXPECT_EQ(io.GetIOAction(), 0u);
        EXPECT_EQ(io.GetOutputIndex(), 1);
        EXPECT_EQ(io.SaveXml().HasKey("IOOutputOnFlags"), false);
    }
}

TEST(DeviceKindActions, ClassChangesInPlace)
{
    CActionWrapper wrapper(CActionBase::kClass_Sprinkler);
    SetAllCommon(*wrapper.GetAction());
    // Kept to compare object identity below. It refers to the object the wrapper holds now and
    // must not be used after the change to another class, because that needs a new object.
    CActionControlSprinkler* sprinkler = wrapper.AsControlSprinkler();
    sprinkler->SetDeviceID(12, false);
    sprinkler->SetSprinklerAction(6);

    // The same class keeps the object and its fields.
    wrapper.SetClass(CActionBase::kClass_Sprinkler);
    EXPECT_EQ(wrapper.AsControlSprinkler(), sprinkler);
    EXPECT_EQ(wrapper.GetDeviceID(), 12u);

    wrapper.SetClass(CActionBase::kClass_Thermostat);
    // The id 12 does not carry over: a device chosen for a sprinkler step would make no sense for
    // a thermostat.
    EXPECT_EQ(wrapper.GetDeviceID(), 0u);
    EXPECT_EQ(wrapper.AsControlThermostat()->GetHVACAction(), 100u);
    ExpectAllCommon(*wrapper.GetAction());
    // Asking for the wrong class raises an error instead of returning null, so callers have to
    // check GetClass first.
    const auto error = ErrorOf([&] { wrapper.AsControlSprinkler(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kElementWrongTypeError);
    EXPECT_EQ(error->GetMessage(),
        "action class type ThermostatAction is not compatible with request for type SprinklerAction");

    // Gives the thermostat a device, so that the 0 after the next class change is a real reset.
    wrapper.SetDeviceID(13, true);
    wrapper.SetClass(CActionBase::kClass_IO);
    EXPECT_EQ(wrapper.GetDeviceID(), 0u);
    EXPECT_EQ(wrapper.AsControlIO()->GetOutputIndex(), 1);
    ExpectAllCommon(*wrapper.GetAction());
}

TEST(DeviceKindActions, CloneAndCopyFromTakeEveryField)
{
    CActionControlSprinkler sprinkler = Fresh<CActionControlSprinkler>();
    SetAllCommon(sprinkler);
    sprinkler.SetDeviceID(12, false);
    // A run-schedule step does not write this index, so the saved text alone could not show
    // whether it was copied.
    sprinkler.SetZoneIndex(3);
    sprinkler.SetZoneDurations(Durations({ 1, 2 }));
    sprinkler.SetVarMultiID(7);

    CActionControlThermostat thermostat = Fresh<CActionControlThermostat>();
    SetAllCommon(thermostat);
    thermostat.SetDeviceID(13, false);
    // Set before the mode, as in the helper above, although step 1 leaves the mode alone in either
    // order.
    thermostat.SetHVACAction(1);
    thermostat.SetHVACActionMode(5);
    thermostat.SetHVACActionValue(66.5);

    CActionControlIO io = Fresh<CActionControlIO>();
    // Loaded before the setters below run, so that they decide the other fields.
    io.LoadXml(Parse(Act(Int("Class", "4") + Int("IOOutputOnFlags", "9"))));
    SetAllCommon(io);
    io.SetDeviceID(14, false);
    // With sub-action 4 the saved text includes the flags, which is how the copied value 9 gets
    // compared. The index is then left out of the text, and the lambda adds it from its getter.
    io.SetIOAction(4);
    io.SetOutputIndex(5);

    // The written text holds only some fields; the getters show the rest.
    const auto fields = [](const CActionBase& a) {
        std::string text = Text(a.SaveXml());
        // Adds what a run-schedule text leaves out. An own field added to a class later belongs in
        // its branch here if the saved text does not always show it; otherwise a copy could lose
        // it unnoticed.
        if (const auto* s = dynamic_cast<const CActionControlSprinkler*>(&a))
            text += " zone " + std::to_string(s->GetZoneIndex()) + " durations "
                + std::to_string(s->ZoneDurations().GetSize()) + " multi "
                + std::to_string(s->GetVarMultiID());
        // Mode 5 is not part of the text for a setpoint step, so it has to be read through the
        // getter.
        if (const auto* t = dynamic_cast<const CActionControlThermostat*>(&a))
            text += " mode " + std::to_string(t->GetHVACActionMode()) + " value "
                + std::to_string(t->GetHVACActionValue());
        if (const auto* i = dynamic_cast<const CActionControlIO*>(&a))
            text += " output " + std::to_string(i->GetOutputIndex());
        return text;
    };

    for (const CActionBase* source : { static_cast<const CActionBase*>(&sprinkler),
             static_cast<const CActionBase*>(&thermostat), static_cast<const CActionBase*>(&io) }) {
        SCOPED_TRACE(source->GetClass());
        const auto clone = source->Clone();
        // Applied to dereferenced pointers of a polymorphic class, typeid gives the real class. A
        // Clone inherited from the base without an override would fail here.
        EXPECT_EQ(typeid(*clone), typeid(*source));
        EXPECT_EQ(fields(*clone), fields(*source));

        // The target is used after the temporary wrapper is gone, so this depends on GetAction
        // returning a pointer that keeps the action alive. The wrapper serves as a factory for a
        // new action of the source's class.
        const auto target = CActionWrapper(source->GetClass()).GetAction();
        // Copying needs both sides to have the same class; the next test covers the refusal.
        target->copyFrom(source);
        EXPECT_EQ(fields(*target), fields(*source));
        ExpectAllCommon(*target);
    }
}

TEST(DeviceKindActions, CopyFromRefusesOtherClassesAndNull)
{
    CActionControlSprinkler sprinkler = Fresh<CActionControlSprinkler>();
    const CActionControlThermostat thermostat = Fresh<CActionControlThermostat>();
    sprinkler.SetDeviceID(12, false);

    // The class is compared at run time, since the parameter is a base pointer and the compiler
    // accepts any action.
    auto error = ErrorOf([&] { sprinkler.copyFrom(&thermostat); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(),
        "copyFrom source and destination type mismatch (object may have changed classes)");
    // The check comes before any copying, so a refused call leaves the target as it was.
    EXPECT_EQ(sprinkler.GetDeviceID(), 12u);

    // Null has an error kind of its own, so callers can tell it from a class mismatch.
    error = ErrorOf([&] { sprinkler.copyFrom(nullptr); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(error->GetMessage(), "copyFrom has NULL source");
}

TEST(SprinklerAction, CloneSharesDurationsUntilUnshared)
{
    CXmlVector given = Durations({ 10, 20 });
    CActionControlSprinkler sprinkler = Fresh<CActionControlSprinkler>();
    sprinkler.SetZoneDurations(given);
    // Copying a vector copies handles to its items: the first item is now held by the given vector
    // and by the action, hence a count of 2.
    EXPECT_EQ(given[0].GetUseCount(), 2u);

    // Gives the action its own items. Both counts drop to 1, because the given vector and the
    // action no longer hold the same ones.
    sprinkler.Unshare();
    EXPECT_EQ(given[0].GetUseCount(), 1u);
    EXPECT_EQ(sprinkler.ZoneDurations()[0].GetUseCount(), 1u);

    // A clone's durations are its own once written to.
    const auto clone = std::static_pointer_cast<CActionControlSprinkler>(sprinkler.Clone());
    // Changes go by copy, append and set back. The append works on this copy, so neither the clone
    // nor the original sees the third item until the setter stores it in the clone.
    CXmlVector changed = clone->ZoneDurations();
    changed.Append(30.0, 2);
    clone->SetZoneDurations(changed);
    // The original still has its two items although the clone was made from it and then changed.
    EXPECT_EQ(sprinkler.ZoneDurations().GetSize(), 2u);
    EXPECT_EQ(clone->ZoneDurations().GetSize(), 3u);
}

TEST(DeviceKindActions, TypeIdentifiersAndProperties)
{
    const struct
    {
        int classId;
        const char* typeId;
    } cases[] = {
        { CActionBase::kClass_Sprinkler, "orvane.SprinklerAction" },
        { CActionBase::kClass_Thermostat, "orvane.ThermostatAction" },
        { CActionBase::kClass_IO, "orvane.IOAction" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeId);
        CActionWrapper written(c.classId);
        EXPECT_EQ(written.GetTypeID(), c.typeId);
        EXPECT_EQ(written.GetPluginID(), kPluginIdActionCollection);
        // These classes have no plug-in properties, but the result is still a named, empty dict
        // and not a missing value.
        EXPECT_EQ(Text(written.GetProps()), "<ActionProps type=\"dict\"></ActionProps>");

        // Read back, with a sub-action part that these classes ignore.
        CActionWrapper read;
        // The suffix mimics an identifier that also names a sub-action. The class must come from
        // the part before it.
        read.SetClassFromTypeId(kPluginIdActionCollection, CCString(c.typeId) + CCString(".Stop"));
        EXPECT_EQ(read.GetClass(), c.classId);
        // Equal to the text of a new action, so the ".Stop" part changed neither the sub-action
        // nor any other written field.
        EXPECT_EQ(Text(read.SaveXml()), Text(written.SaveXml()));
    }
}

TEST(DeviceKindActions, SetDeviceIdIgnoresPrune)
{
    CActionControlSprinkler sprinkler = Fresh<CActionControlSprinkler>();
    sprinkler.SetZoneDurations(Durations({ 5 }));
    // Prune is true here, unlike in the calls above. Changing the device must still leave the
    // durations alone.
    sprinkler.SetDeviceID(12, true);
    EXPECT_EQ(sprinkler.GetDeviceID(), 12u);
    EXPECT_EQ(sprinkler.ZoneDurations().GetSize(), 1u);

    CActionControlThermostat thermostat = Fresh<CActionControlThermostat>();
    thermostat.SetDeviceID(13, true);
    EXPECT_EQ(thermostat.GetDeviceID(), 13u);
    CActionControlIO io = Fresh<CActionControlIO>();
    io.SetDeviceID(14, true);
    EXPECT_EQ(io.GetDeviceID(), 14u);
}
