// The device action: its XML keys and when each is written, the sub-action
// names and type identifiers, the property dictionary, the descriptions, the
// device change with pruning, class changes and copies. Sub-actions outside
// the tables must give the "unknown" texts, never a read past a table.

#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionWrapper.h"

#include "client/ElemTypes.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using devtest::Bool;
using devtest::Int;
using devtest::Real;
using devtest::Str;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::Text;

namespace {

using Lines = std::vector<std::string>;
using TSetup = std::function<void(CActionControlDevice&)>;

// Gives the bare element without any keys, for cases that must place or leave out Class and
// ObjVers themselves.
std::string Action(const std::string& inner)
{
    return "<Action type=\"dict\">" + inner + "</Action>";
}

std::string ValueDict(const std::string& inner)
{
    return "<DeviceActionValueDict type=\"dict\">" + inner + "</DeviceActionValueDict>";
}

// What a device action writes: "Class" 1 and "ObjVers" 14 around the own keys,
// which all sort between them.
std::string Written(const std::string& ownKeys)
{
    // The own keys must be passed already in byte order, because the result is compared as text.
    // TriggerRemoteScene sorts after ObjVers, so cases that write it spell out the whole
    // dictionary with Action instead.
    return Action(Int("Class", "1") + ownKeys + Int("ObjVers", "14"));
}

// Goes through the class-change constructor, which leaves the own fields at their defaults:
// sub-action 4 (TurnOn), value 0, house code 1000, force on, remote scene off and no device.
CActionControlDevice NewAction()
{
    return CActionControlDevice(CActionBase(CActionBase::kClass_None));
}

// Starts from a new action, so a key absent from the text can keep a default but not a leftover
// from an earlier load.
CActionControlDevice Loaded(const std::string& text)
{
    CActionControlDevice action = NewAction();
    action.LoadXml(Parse(text));
    return action;
}

// Every own field away from its default, with a non-empty value dictionary.
void Populate(CActionControlDevice& action)
{
    action.SetDeviceID(42, false);
    // This has to come before SetProps. The sub-action decides where properties go, and Lock sends
    // them to the value dictionary; with the default TurnOn they would be ignored and the code
    // would be lost.
    action.SetDeviceAction(CActionControlDevice::kDevAction_Lock);
    action.SetActionValue(77);
    action.SetDoesForceValue(false);
    action.SetTriggerRemoteScene(true);
    action.SetHouseCode(6);
    // The name given here is the one properties have in memory. In the action's XML the same
    // content appears as DeviceActionValueDict.
    CXmlDict props(CCString("ActionProps"));
    props["code"].SetString("1234");
    action.SetProps(props);
}

// Takes the base type, so plain and device actions can be given the same values. Delay and
// complement are on, which makes the writer include the amount 60 and the countdown 90.
void SetCommonFields(CActionBase& action)
{
    action.SetSpeakText("Hello");
    action.SetConfigured(false);
    action.SetDelayAction(true);
    action.SetReplaceExistingDelayedAction(false);
    action.SetDelayAmount(60);
    action.SetAutoComplement(true);
    action.SetComplementCountdown(90);
}

// Keeps the message of each record and drops its log type, so whole logs can be compared with a
// list of texts.
Lines LogLines(const CLogRecorder& log)
{
    Lines lines;
    for (const auto& line : log.lines)
        lines.push_back(line.second);
    return lines;
}

} // namespace

// ---- XML -------------------------------------------------------------------------------------------

TEST(ActionControlDevice, XmlKeysAndTheirWrittenWhenRulesRoundTrip)
{
    struct Case
    {
        const char* what;
        TSetup setup;
        std::string text;
    };
    // The cases show when each key is left out: DeviceID when it is 0, the force flag when it is
    // true, the remote scene flag when it is false or the sub-action is Toggle, and the house code
    // for TurnOn. Lock and SetColorLevels write the value dictionary in place of
    // DeviceActionValue.
    const Case cases[] = {
        { "new action", [](CActionControlDevice&) {},
            Written(Int("DeviceAction", "4") + Int("DeviceActionValue", "0")) },
        { "device, no force, remote scene with TurnOn",
            [](CActionControlDevice& a) {
                a.SetDeviceID(42, false);
                a.SetDoesForceValue(false);
                a.SetTriggerRemoteScene(true);
            },
            Action(Int("Class", "1") + Int("DeviceAction", "4") + Bool("DeviceActionDoesForceValue", false)
                + Int("DeviceActionValue", "0") + Int("DeviceID", "42") + Int("ObjVers", "14")
                + Bool("TriggerRemoteScene", true)) },
        { "remote scene kept with TurnOff",
            [](CActionControlDevice& a) {
                a.SetDeviceAction(5);
                a.SetTriggerRemoteScene(true);
            },
            Action(Int("Class", "1") + Int("DeviceAction", "5") + Int("DeviceActionValue", "0")
                + Int("ObjVers", "14") + Bool("TriggerRemoteScene", true)) },
        { "remote scene kept with KeypadButtonOff",
            [](CActionControlDevice& a) {
                a.SetDeviceAction(25);
                a.SetActionValue(3);
                a.SetTriggerRemoteScene(true);
            },
            Action(Int("Class", "1") + Int("DeviceAction", "25") + Int("DeviceActionValue", "3")
                + Int("ObjVers", "14") + Bool("TriggerRemoteScene", true)) },
        { "remote scene dropped with Toggle",
            [](CActionControlDevice& a) {
                // The flag stays set in the object and is left out of the text because Toggle does
                // not use it. After a save and load it would be false.
                a.SetDeviceAction(6);
                a.SetTriggerRemoteScene(true);
            },
            Written(Int("DeviceAction", "6") + Int("DeviceActionValue", "0")) },
        { "AllOff writes its house code",
            [](CActionControlDevice& a) {
                a.SetDeviceAction(0);
                a.SetHouseCode(254);
            },
            Written(Int("DeviceAction", "0") + Int("DeviceActionHouseCode", "254")
                + Int("DeviceActionValue", "0")) },
        { "AllLightsOff writes the default house code", [](CActionControlDevice& a) { a.SetDeviceAction(2); },
            Written(Int("DeviceAction", "2") + Int("DeviceActionHouseCode", "1000")
                + Int("DeviceActionValue", "0")) },
        { "TurnOn leaves the house code out", [](CActionControlDevice& a) { a.SetHouseCode(254); },
            Written(Int("DeviceAction", "4") + Int("DeviceActionValue", "0")) },
        { "SetBrightness value",
            [](CActionControlDevice& a) {
                // The stored number is in tenths of a percent, so 505 stands for 50.5 percent. XML
                // holds the number unscaled; the division by ten belongs to the properties and the
                // description.
                a.SetDeviceAction(7);
                a.SetActionValue(505);
            },
            Written(Int("DeviceAction", "7") + Int("DeviceActionValue", "505")) },
        { "negative value",
            [](CActionControlDevice& a) {
                a.SetDeviceAction(9);
                a.SetActionValue(-15);
            },
            Written(Int("DeviceAction", "9") + Int("DeviceActionValue", "-15")) },
        { "Lock writes its empty value dictionary and no value",
            [](CActionControlDevice& a) {
                // The value 9 is left out, so a loaded copy has 0 there. The dictionary is written
                // even with nothing in it, as an empty element.
                a.SetDeviceAction(28);
                a.SetActionValue(9);
            },
            Written(Int("DeviceAction", "28") + ValueDict("")) },
        { "SetColorLevels writes its levels",
            [](CActionControlDevice& a) {
                // Set before the properties, since sub-action 10 is what directs them to the value
                // dictionary. Red is given before blue and comes out after it, because the
                // dictionary sorts its keys.
                a.SetDeviceAction(10);
                a.SetProps(Parse("<ActionProps type=\"dict\">" + Real("redLevel", "100")
                    + Real("blueLevel", "0") + "</ActionProps>"));
            },
            Written(
                Int("DeviceAction", "10") + ValueDict(Real("blueLevel", "0") + Real("redLevel", "100"))) },
        { "sub-action outside the table is written as it is",
            [](CActionControlDevice& a) {
                // An unlisted sub-action is kept and treated as one with a plain number, so saving
                // a file that holds it does not alter the command.
                a.SetDeviceAction(77);
                a.SetActionValue(1);
            },
            Written(Int("DeviceAction", "77") + Int("DeviceActionValue", "1")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionControlDevice action = NewAction();
        c.setup(action);
        // Writing is checked first, then a new action is loaded from the expected text and written
        // again. Fields that the rules leave out are not compared.
        EXPECT_EQ(Text(action.SaveXml()), c.text);
        EXPECT_EQ(Text(Loaded(c.text).SaveXml()), c.text);
    }
}

TEST(ActionControlDevice, XmlKeepsTheCommonFieldsBesideItsOwn)
{
    CActionControlDevice action = NewAction();
    SetCommonFields(action);
    action.SetDeviceID(7, false);
    const std::string text = Text(action.SaveXml());
    // Common and own keys share one byte-ordered dictionary, so they interleave: DelayAmount comes
    // before DeviceAction because "l" sorts before "v", and DeviceActionValue comes before
    // DeviceID because "A" sorts before "I".
    EXPECT_EQ(text,
        Action(Bool("AutoComplement", true) + Int("Class", "1") + Int("ComplementCountdown", "90")
            + Bool("Configured", false) + Bool("DelayAction", true) + Int("DelayAmount", "60")
            + Int("DeviceAction", "4") + Int("DeviceActionValue", "0") + Int("DeviceID", "7")
            + Int("ObjVers", "14") + Bool("ReplaceExistingDelayedAction", false)
            + Str("SpeakText", "Hello")));
    const CActionControlDevice back = Loaded(text);
    EXPECT_EQ(back.SpeakText(), "Hello");
    EXPECT_EQ(back.GetDelayAmount(), 60u);
    EXPECT_EQ(back.GetDeviceID(), 7u);
}

TEST(ActionControlDevice, ReadingDefaultsAndKeysReadOnlyWhenPresent)
{
    // Start from an action whose fields all differ from what a bare
    // dictionary gives, to see which are assigned and which are kept.
    struct Case
    {
        const char* what;
        std::string inner;
        std::uint64_t deviceID;
        std::uint32_t devAction;
        std::int32_t houseCode;
        std::int64_t value;
        // Expected as a whole element, so that an emptied dictionary can be told from one that
        // kept its code.
        std::string valueDict;
        bool force;
        bool remoteScene;
    };
    const std::string kept = ValueDict(Str("code", "1234"));
    // Absent keys follow two rules. DeviceID and DeviceAction become 0 and the house code 1000,
    // whatever they were; the value, dictionary, force flag and remote scene flag keep what the
    // action had. A missing DeviceAction therefore means 0 (AllOff), not the 4 of a new action.
    // The sub-action is held at the 16-bit limit and not wrapped: 70000 gives 65535, where
    // wrapping would give 4464.
    const Case cases[] = {
        { "bare", "", 0, 0, 1000, 77, kept, false, true },
        { "every key",
            Int("DeviceID", "9") + Int("DeviceAction", "7") + Int("DeviceActionHouseCode", "254")
                + Int("DeviceActionValue", "300") + ValueDict(Real("redLevel", "5"))
                + Bool("DeviceActionDoesForceValue", true) + Bool("TriggerRemoteScene", false),
            9, 7, 254, 300, ValueDict(Real("redLevel", "5")), true, false },
        { "sub-action read as 16 bits", Int("DeviceAction", "70000"), 0, 65535, 1000, 77, kept, false, true },
        { "empty value dictionary replaces", ValueDict(""), 0, 0, 1000, 77, ValueDict(""), false, true },
        { "value dictionary that is no dictionary holds nothing",
            "<DeviceActionValueDict type=\"string\">x</DeviceActionValueDict>", 0, 0, 1000, 77, ValueDict(""),
            false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionControlDevice action = NewAction();
        // Without this, "kept" and "set to the default" would look alike for the force and remote
        // scene flags, the value and the dictionary.
        Populate(action);
        action.LoadXml(Parse(Action(Int("Class", "1") + Int("ObjVers", "14") + c.inner)));
        EXPECT_EQ(action.GetDeviceID(), c.deviceID);
        // Has to be read here, before the sub-action is overwritten with 10 for the dictionary
        // check.
        EXPECT_EQ(action.GetDeviceAction(), c.devAction);
        EXPECT_EQ(action.GetHouseCode(), c.houseCode);
        EXPECT_EQ(action.GetActionValue(), c.value);
        // Sub-action 10 shows the value dictionary in the props, under its own name in XML.
        action.SetDeviceAction(10);
        EXPECT_NE(Text(action.SaveXml()).find(c.valueDict), std::string::npos) << Text(action.SaveXml());
        EXPECT_EQ(action.GetDoesForceValue(), c.force);
        EXPECT_EQ(action.GetTriggerRemoteScene(), c.remoteScene);
    }
}

TEST(ActionControlDevice, ReadsThroughTheXmlReaderAndRefusesAnotherClass)
{
    CActionControlDevice action = NewAction();
    // The same loading, but driven by the reader element by element, so the nested dictionary must
    // arrive complete before the action takes its keys.
    elemtest::ReadInto(action,
        Action(Int("Class", "1") + Int("ObjVers", "14") + Int("DeviceAction", "10")
            + ValueDict(Real("redLevel", "100") + Real("greenLevel", "50"))));
    EXPECT_EQ(action.GetDeviceAction(), 10u);
    // The levels were read under DeviceActionValueDict and come back under ActionProps, sorted,
    // with green before red. The two names stand for one store.
    EXPECT_EQ(Text(action.GetProps()),
        "<ActionProps type=\"dict\">" + Real("greenLevel", "50") + Real("redLevel", "100")
            + "</ActionProps>");

    // Even a dictionary with nothing but another class number is refused; the action stays a
    // device action.
    auto error = ErrorOf([&] { action.LoadXml(Parse(Action(Int("Class", "2") + Int("ObjVers", "14")))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "class value mismatch when loading instance from XML");
}

// ---- sub-actions and type identifiers ------------------------------------------------------------

TEST(ActionControlDevice, SubActionNamesTypeIdentifiersAndSetSubTypeByName)
{
    // The numbers are stored in files, so they must not shift. The gaps at 3, 11, 12 and 23 are
    // ids without a name and are tested separately below.
    const std::vector<std::pair<std::uint32_t, const char*>> named = {
        { 0, "AllOff" },
        { 1, "AllLightsOn" },
        { 2, "AllLightsOff" },
        { 4, "TurnOn" },
        { 5, "TurnOff" },
        { 6, "Toggle" },
        { 7, "SetBrightness" },
        { 8, "BrightenBy" },
        { 9, "DimBy" },
        { 10, "SetColorLevels" },
        { 13, "X10ExtendedCode" },
        { 14, "X10HailRequest" },
        { 15, "X10HailAcknowledge" },
        { 16, "X10PresetDim" },
        { 17, "X10XtendedXfer" },
        { 18, "X10StatusOn" },
        { 19, "X10StatusOff" },
        { 20, "X10StatusRequest" },
        { 21, "SetDefaultOnLevel" },
        { 22, "SetDefaultRampRate" },
        { 24, "KeypadButtonOn" },
        { 25, "KeypadButtonOff" },
        { 26, "KeypadSetLedBrightness" },
        { 27, "KeypadSetButtonConfig" },
        { 28, "Lock" },
        { 29, "Unlock" },
        { 30, "Open" },
        { 31, "Close" },
    };
    for (const auto& [id, name] : named) {
        SCOPED_TRACE(name);
        // Created inside the loop, so each name is held to an empty log of its own.
        CLogRecorder log;
        CActionControlDevice action = NewAction();
        // For a device action the first argument alone picks the sub-action; the second has no
        // effect. The checks below then go the other way, from the id back to the name and to the
        // full type identifier.
        action.SetSubTypeByName(name, "ignored");
        EXPECT_EQ(action.GetDeviceAction(), id);
        EXPECT_EQ(CActionControlDevice::DevActionName(id), name);
        EXPECT_EQ(action.GetTypeID(), std::string("orvane.DeviceAction.") + name);
        EXPECT_EQ(LogLines(log), Lines {});
    }

    // Ids without a name, including ones only a hostile or newer file holds.
    for (std::uint32_t id : { 3u, 11u, 12u, 23u, 32u, 65535u, std::numeric_limits<std::uint32_t>::max() }) {
        SCOPED_TRACE(id);
        CActionControlDevice action = NewAction();
        // The setter takes any 32-bit number without holding it to 16 bits, as loading from XML
        // does. The name lookup must therefore cope with the largest value as well as with gaps
        // inside the table.
        action.SetDeviceAction(id);
        EXPECT_EQ(CActionControlDevice::DevActionName(id), "");
        CLogRecorder log;
        EXPECT_EQ(action.GetTypeID(), "orvane.DeviceAction.Unknown");
        // The text speaks of an action class, but the number in it is the sub-action id, printed
        // in full.
        EXPECT_EQ(LogLines(log),
            Lines { "unable to find class name for native action class " + std::to_string(id) });
    }

    // Names match byte for byte; a miss is logged and changes nothing.
    for (const char* name : { "turnoff", "TurnOff ", "" }) {
        SCOPED_TRACE(name);
        CActionControlDevice action = NewAction();
        // Toggle is used because it is not the default. If a miss reset the action to TurnOn,
        // starting from 4 would hide it.
        action.SetDeviceAction(6);
        CLogRecorder log;
        action.SetSubTypeByName(name, "");
        EXPECT_EQ(action.GetDeviceAction(), 6u);
        // For the empty name the message ends in the space after "for".
        EXPECT_EQ(LogLines(log), Lines { std::string("unable to find native action type for ") + name });
    }
}

TEST(ActionControlDevice, TypeIdentifierReadBackThroughTheWrapper)
{
    const CCString plugin("com.halvernsystems.orvaneplugin.ActionCollection");
    CActionWrapper wrapper;
    // One identifier carries both choices: the middle part selects the device class and the last
    // part, TurnOff, selects sub-action 5. The plugin id is passed separately.
    wrapper.SetClassFromTypeId(plugin, "orvane.DeviceAction.TurnOff");
    // Stops the test if the class is wrong, because the next lines use the device action through a
    // pointer.
    ASSERT_EQ(wrapper.GetClass(), CActionBase::kClass_Device);
    EXPECT_EQ(wrapper.AsControlDevice()->GetDeviceAction(), 5u);
    EXPECT_EQ(wrapper.GetTypeID(), "orvane.DeviceAction.TurnOff");

    // Written identifiers parse back to the same sub-action.
    wrapper.AsControlDevice()->SetDeviceAction(CActionControlDevice::kDevAction_KeypadSetButtonConfig);
    CActionWrapper other;
    other.SetClassFromTypeId(plugin, wrapper.GetTypeID());
    EXPECT_EQ(other.AsControlDevice()->GetDeviceAction(), 27u);

    // An unknown sub-action keeps the device action's default.
    CLogRecorder log;
    CActionWrapper third;
    // The class part is known, so a device action is still created; the miss concerns only the
    // sub-action, which stays at TurnOn and is logged once.
    third.SetClassFromTypeId(plugin, "orvane.DeviceAction.Dance");
    EXPECT_EQ(third.AsControlDevice()->GetDeviceAction(), 4u);
    EXPECT_EQ(LogLines(log), Lines { "unable to find native action type for Dance" });
}

// ---- property dictionary ---------------------------------------------------------------------------

TEST(ActionControlDevice, PropsFollowTheSubAction)
{
    // These are given to SetProps and differ from the starting house code 254, value 505 and
    // dictionary content, so a write to the wrong place can be seen.
    const std::string kHouse = Int("x10HouseCode", "9");
    const std::string kValue = Int("actionValue", "51");
    const std::string kLevels = Real("redLevel", "7");
    struct Case
    {
        std::uint32_t devAction;
        std::int64_t value;
        std::string props; // inner keys of GetProps
        std::string given; // inner keys given to SetProps
        // What SetProps must leave in the stored number, in the stored unit: 51 becomes 510 for
        // brightness commands and stays 51 for commands with an unscaled value.
        std::int64_t valueAfter;
        std::int32_t houseAfter;
        std::string dictAfter; // inner keys of the value dictionary after SetProps
    };
    // Sub-actions fall into groups. 0 and 2 expose the house code. 7, 8 and 9 expose the value in
    // percent, a tenth of the stored number, rounded with halves away from zero: 505 gives 51, 504
    // gives 50, -505 gives -51 and -4 gives 0. Those from 13 to 27 that give a number pass it
    // unscaled. 10, 28 and 31 expose the dictionary, which SetProps replaces whole. The rest give
    // nothing and ignore what they are given. In the first groups a missing key sets 0.
    const Case cases[] = {
        { 0, 505, Int("x10HouseCode", "254"), kHouse, 505, 9, Str("code", "1") },
        { 2, 505, Int("x10HouseCode", "254"), "", 505, 0, Str("code", "1") },
        { 7, 505, Int("actionValue", "51"), kValue, 510, 254, Str("code", "1") },
        { 7, 504, Int("actionValue", "50"), "", 0, 254, Str("code", "1") },
        { 8, -505, Int("actionValue", "-51"), Int("actionValue", "-3"), -30, 254, Str("code", "1") },
        { 9, 5, Int("actionValue", "1"), kValue, 510, 254, Str("code", "1") },
        { 9, -4, Int("actionValue", "0"), kValue, 510, 254, Str("code", "1") },
        { 13, 505, Int("actionValue", "505"), kValue, 51, 254, Str("code", "1") },
        { 17, 505, Int("actionValue", "505"), kValue, 51, 254, Str("code", "1") },
        { 21, 505, Int("actionValue", "505"), kValue, 51, 254, Str("code", "1") },
        { 22, 505, Int("actionValue", "505"), kValue, 51, 254, Str("code", "1") },
        { 24, 3, Int("actionValue", "3"), kValue, 51, 254, Str("code", "1") },
        { 27, 3, Int("actionValue", "3"), kValue, 51, 254, Str("code", "1") },
        { 10, 505, Str("code", "1"), kLevels, 505, 254, kLevels },
        { 28, 505, Str("code", "1"), "", 505, 254, "" },
        { 31, 505, Str("code", "1"), kLevels, 505, 254, kLevels },
        { 3, 505, "", kValue + kHouse, 505, 254, Str("code", "1") },
        { 4, 505, "", kValue + kHouse, 505, 254, Str("code", "1") },
        { 6, 505, "", kValue, 505, 254, Str("code", "1") },
        { 11, 505, "", kValue, 505, 254, Str("code", "1") },
        { 18, 505, "", kValue, 505, 254, Str("code", "1") },
        { 20, 505, "", kValue, 505, 254, Str("code", "1") },
        { 23, 505, "", kValue, 505, 254, Str("code", "1") },
        { 32, 505, "", kValue, 505, 254, Str("code", "1") },
        { 65535, 505, "", kValue, 505, 254, Str("code", "1") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devAction);
        CActionControlDevice action = NewAction();
        action.SetHouseCode(254);
        // Lock is chosen for a moment so that the next call fills the value dictionary. The case's
        // own sub-action follows, and the stored code must survive that switch. The root name
        // Anything shows that the name of the given dictionary does not matter.
        action.SetDeviceAction(28);
        action.SetProps(Parse("<Anything type=\"dict\">" + Str("code", "1") + "</Anything>"));
        action.SetDeviceAction(c.devAction);
        action.SetActionValue(c.value);
        // Checked before SetProps, while the values set above are still in place.
        EXPECT_EQ(Text(action.GetProps()), "<ActionProps type=\"dict\">" + c.props + "</ActionProps>");

        // A call with nothing inside is not a no-op: for sub-action 2 it sets the house code to 0,
        // for 7 the value to 0, and for 28 it empties the dictionary.
        action.SetProps(Parse("<ActionProps type=\"dict\">" + c.given + "</ActionProps>"));
        EXPECT_EQ(action.GetActionValue(), c.valueAfter);
        EXPECT_EQ(action.GetHouseCode(), c.houseAfter);
        action.SetDeviceAction(29); // shows the value dictionary in XML
        EXPECT_NE(Text(action.SaveXml()).find(ValueDict(c.dictAfter)), std::string::npos)
            << Text(action.SaveXml());
    }
}

TEST(ActionControlDevice, PropsValuesOutsideTheRangeAreHeldAtTheLimits)
{
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    CActionControlDevice action = NewAction();
    action.SetDeviceAction(7);
    // Brightness is multiplied by ten on the way in, which would overflow for the largest 64-bit
    // number. The result is held at the limit instead of wrapping to a wrong sign.
    action.SetProps(
        Parse("<ActionProps type=\"dict\">" + Int("actionValue", std::to_string(kMax)) + "</ActionProps>"));
    EXPECT_EQ(action.GetActionValue(), kMax);
    action.SetProps(
        Parse("<ActionProps type=\"dict\">" + Int("actionValue", std::to_string(kMin)) + "</ActionProps>"));
    EXPECT_EQ(action.GetActionValue(), kMin);
    // The smallest number ends in 8, so dividing by ten leaves a fraction of .8 and rounding moves
    // one further from zero. Integer division in C++ drops the fraction, hence the extra -1 in the
    // expected text.
    EXPECT_EQ(Text(action.GetProps()),
        "<ActionProps type=\"dict\">" + Int("actionValue", std::to_string(kMin / 10 - 1)) + "</ActionProps>");

    action.SetDeviceAction(0);
    action.SetProps(
        Parse("<ActionProps type=\"dict\">" + Int("x10HouseCode", "99999999999") + "</ActionProps>"));
    // The house code is a signed 32-bit field. A property beyond it ends at the largest value the
    // field can hold, not at the low bits of the given number.
    EXPECT_EQ(action.GetHouseCode(), std::numeric_limits<std::int32_t>::max());
}

// ---- target device ---------------------------------------------------------------------------------

TEST(ActionControlDevice, SetDeviceIdPrunesTheValuesOfAnotherDevice)
{
    struct Case
    {
        const char* what;
        std::uint64_t newID;
        bool prune;
        // True when the stored code must still be there after the change.
        bool valuesStay;
    };
    // Values are dropped only if the caller asks for it and the device really changes. Choosing
    // device 42 again keeps them, while going to 0, no device, counts as a change.
    const Case cases[] = {
        { "other device, prune", 43, true, false },
        { "other device, no prune", 43, false, true },
        { "same device, prune", 42, true, true },
        { "no device, prune", 0, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionControlDevice action = NewAction();
        Populate(action);
        action.SetDeviceID(c.newID, c.prune);
        EXPECT_EQ(action.GetDeviceID(), c.newID);
        // The properties can be read directly here because Populate left the sub-action at Lock,
        // which exposes the dictionary.
        EXPECT_EQ(Text(action.GetProps()),
            "<ActionProps type=\"dict\">" + std::string(c.valuesStay ? Str("code", "1234") : "")
                + "</ActionProps>");
        // An emptied dictionary keeps its name in XML.
        EXPECT_NE(Text(action.SaveXml()).find("<DeviceActionValueDict type=\"dict\">"), std::string::npos);
    }
}

// ---- descriptions ----------------------------------------------------------------------------------

class ActionControlDeviceDescribe : public elemtest::FakeDatabaseTest
{
};

TEST_F(ActionControlDeviceDescribe, ShortAndDetailedTexts)
{
    // Number 99 exists as a trigger and not as a device, so an action aimed at it finds no device
    // name and shows an empty pair of quotes. Device 0 is not looked up as a name and reads "-no
    // device selected-".
    db->Add(kElemType_Device, 42, "Hall Lamp");
    db->Add(kElemType_Trigger, 99, "Not a device");
    const std::string lamp = "\"Hall Lamp\"";

    struct Case
    {
        std::uint32_t devAction;
        std::uint64_t deviceID;
        // Shown in the unit of its command. Brightness, default on level and ramp rate are divided
        // by ten with the fraction dropped: 505 reads 50%, 259 reads 25% and -15 reads -1%. This
        // differs from GetProps, which rounds 505 to 51. The keypad commands show the number
        // undivided.
        std::int64_t value;
        // Matters for the whole-house commands alone. 1000, 1001 and 254 select whole groups,
        // while small codes name a letter; the letters do not follow the alphabet, as 6 is A and
        // 12 is P.
        std::int32_t houseCode;
        // Red, green and blue each take a place, with "-" for an absent one. The white levels and
        // the temperature follow after a comma, and the comma goes away when all of them are
        // absent. Fractions are rounded, so 99.5 shows as 100 and 90.4 as 90.
        std::string levels; // inner keys of the value dictionary
        // The short text depends on the sub-action alone; it names neither the device nor the
        // value.
        std::string shortText;
        std::string detailed;
    };
    const Case cases[] = {
        { 4, 0, 0, 1000, "", "device on", "turn on -no device selected-" },
        { 4, 42, 0, 1000, "", "device on", "turn on " + lamp },
        { 4, 99, 0, 1000, "", "device on", "turn on \"\"" },
        { 5, 42, 0, 1000, "", "device off", "turn off " + lamp },
        { 6, 42, 0, 1000, "", "device toggle", "toggle " + lamp },
        { 7, 42, 505, 1000, "", "device brighten", "brighten " + lamp + " to 50%" },
        { 8, 42, 259, 1000, "", "device brighten", "brighten " + lamp + " by 25%" },
        { 9, 42, -15, 1000, "", "device dim", "dim " + lamp + " by -1%" },
        { 9, 0, 100, 1000, "", "device dim", "dim -no device selected- by 10%" },
        { 21, 42, 300, 1000, "", "set default on level", "set default on level " + lamp + " to 30%" },
        { 22, 42, 75, 1000, "", "set default ramp rate", "set default ramp rate " + lamp + " to 7%" },
        { 24, 42, 3, 1000, "", "device keypad button on", "turn on " + lamp + " keypad button 3" },
        { 25, 42, 8, 1000, "", "device keypad button off", "turn off " + lamp + " keypad button 8" },
        { 26, 42, 60, 1000, "", "set backlight brightness", "set backlight brightness " + lamp + " to 60%" },
        { 27, 42, 2, 1000, "", "set button configuration", "set button configuration " + lamp + " to 2" },
        { 28, 42, 0, 1000, "", "device lock", "lock " + lamp },
        { 29, 42, 0, 1000, "", "device unlock", "unlock " + lamp },
        { 30, 42, 0, 1000, "", "device open", "open " + lamp },
        { 31, 42, 0, 1000, "", "device close", "close " + lamp },
        // whole-house commands name their selection, never the device
        { 0, 42, 0, 1000, "", "all devices off", "turn off all devices (all INSTEON and X10 devices)" },
        { 1, 0, 0, 254, "", "all lights on", "turn on all lights (all X10 devices)" },
        { 2, 0, 0, 1001, "", "all lights off", "turn off all lights (all INSTEON devices)" },
        { 0, 0, 0, 6, "", "all devices off", "turn off all devices (house code A)" },
        { 1, 0, 0, 12, "", "all lights on", "turn on all lights (house code P)" },
        // colour levels
        { 10, 42, 0, 1000,
            Real("redLevel", "100") + Real("greenLevel", "50") + Real("blueLevel", "0")
                + Real("whiteTemperature", "2700"),
            "set color levels", "set color levels " + lamp + " to 100 50 0, 2700 K" },
        { 10, 42, 0, 1000, "", "set color levels", "set color levels " + lamp + " to - - -" },
        { 10, 42, 0, 1000,
            Real("redLevel", "99.5") + Real("whiteLevel", "80") + Real("whiteLevel2", "90.4")
                + Real("whiteTemperature", "2700"),
            "set color levels", "set color levels " + lamp + " to 100 - -, 80 90 2700 K" },
        { 10, 42, 0, 1000, Real("blueLevel", "1") + Real("whiteLevel2", "12"), "set color levels",
            "set color levels " + lamp + " to - - 1, 12" },
        { 10, 42, 0, 1000, Real("whiteLevel", "3") + Real("whiteTemperature", "6500"), "set color levels",
            "set color levels " + lamp + " to - - -, 3 6500 K" },
        // levels are shown as unsigned 16-bit numbers, held at the ends of that range
        { 10, 42, 0, 1000,
            Real("redLevel", "-3") + Real("greenLevel", "70000") + Str("blueLevel", "nonsense"),
            "set color levels", "set color levels " + lamp + " to 0 65535 0" },
        // sub-actions outside the description table
        { 3, 42, 0, 1000, "", "unknown action type", "unknown action type " + lamp },
        { 11, 42, 0, 1000, "", "unknown action type", "unknown action type " + lamp },
        { 13, 42, 0, 1000, "", "unknown action type", "unknown action type " + lamp },
        { 20, 42, 0, 1000, "", "unknown action type", "unknown action type " + lamp },
        { 23, 0, 0, 1000, "", "unknown action type", "unknown action type -no device selected-" },
        { 32, 42, 0, 1000, "", "unknown action type", "unknown action type " + lamp },
        { 65535, 42, 0, 1000, "", "unknown action type", "unknown action type " + lamp },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detailed);
        CActionControlDevice action = NewAction();
        // SetColorLevels is selected first so that the levels are accepted into the dictionary.
        // The case's sub-action replaces it two lines later.
        action.SetDeviceAction(10);
        action.SetProps(Parse("<ActionProps type=\"dict\">" + c.levels + "</ActionProps>"));
        action.SetDeviceAction(c.devAction);
        // Pruning must be off. The device changes from 0 to the case's number, and with pruning
        // on, the levels stored just above would be emptied before they are described.
        action.SetDeviceID(c.deviceID, false);
        action.SetActionValue(c.value);
        action.SetHouseCode(c.houseCode);
        CLogRecorder log;
        EXPECT_EQ(action.Describe(false), c.shortText);
        EXPECT_EQ(action.Describe(true), c.detailed);
        // Unknown sub-actions and missing names have ordinary texts, so describing them leaves
        // nothing in the log.
        EXPECT_EQ(LogLines(log), Lines {});
    }
}

TEST_F(ActionControlDeviceDescribe, FailuresAreLoggedAndGiveErrorCalculating)
{
    struct Case
    {
        const char* what;
        std::int32_t houseCode;
        std::string detailed;
        Lines lines;
    };
    const Lines kFailed { "error calculating action description" };
    // Two outcomes are kept apart. Codes 255, 16 and -1 make the description fail, so the whole
    // text is replaced. A selection such as 300 is logged under another message, and the text
    // survives without the part in parentheses.
    const Case cases[] = {
        { "house code undefined", 255, "error calculating", kFailed },
        { "house code outside the letters", 16, "error calculating", kFailed },
        { "negative house code", -1, "error calculating", kFailed },
        { "selection from 256 up", 300, "turn off all devices", { "undefined all device selection" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionControlDevice action = NewAction();
        action.SetDeviceAction(0);
        action.SetHouseCode(c.houseCode);
        CLogRecorder log;
        // Only the detailed text is asked for, since it is the one that spells out the house code.
        // One call also keeps the expected log at one line.
        EXPECT_EQ(action.Describe(true), c.detailed);
        EXPECT_EQ(LogLines(log), c.lines);
    }

    // Without a database client a named device cannot be described.
    db->Add(kElemType_Device, 42, "Hall Lamp");
    // The name was added and the device set before the database goes away, so the failure comes
    // from the missing client and not from an unknown device. An unknown device would give empty
    // quotes and no log line.
    CActionControlDevice action = NewAction();
    action.SetDeviceID(42, false);
    DropDatabase();
    CLogRecorder log;
    EXPECT_EQ(action.Describe(true), "error calculating");
    EXPECT_EQ(LogLines(log), kFailed);
}

// ---- class change and copies -----------------------------------------------------------------------

TEST(ActionControlDevice, ClassChangeKeepsOnlyTheCommonFields)
{
    CActionBase plain(CActionBase::kClass_None);
    SetCommonFields(plain);
    CActionControlDevice fromPlain(plain);

    // Filled in both its common and its own fields, so the conversion has something to lose.
    // Without the cast to the base, the copy constructor would be chosen and the own fields would
    // survive.
    CActionControlDevice populated = NewAction();
    SetCommonFields(populated);
    Populate(populated);
    // Passed as a base, a device action is a class change too: its own fields go.
    CActionControlDevice fromDevice(static_cast<const CActionBase&>(populated));

    // Both sources must end in the same state, whether they had device fields or not. Pointers are
    // used so that the loop looks at the constructed objects themselves and not at copies.
    for (const CActionControlDevice* action : { &fromPlain, &fromDevice }) {
        EXPECT_EQ(action->GetClass(), CActionBase::kClass_Device);
        EXPECT_EQ(action->SpeakText(), "Hello");
        EXPECT_FALSE(action->GetConfigured());
        EXPECT_TRUE(action->GetDelayAction());
        EXPECT_FALSE(action->GetReplaceExistingDelayedAction());
        EXPECT_EQ(action->GetDelayAmount(), 60u);
        EXPECT_TRUE(action->GetAutoComplement());
        EXPECT_EQ(action->GetComplementCountdown(), 90u);

        // From here on the expected values are those of a new device action, not the 42, Lock, 77
        // and 6 that Populate stored.
        EXPECT_EQ(action->GetDeviceID(), 0u);
        EXPECT_EQ(action->GetDeviceAction(), 4u);
        EXPECT_EQ(action->GetActionValue(), 0);
        EXPECT_TRUE(action->GetDoesForceValue());
        EXPECT_FALSE(action->GetTriggerRemoteScene());
        EXPECT_EQ(action->GetHouseCode(), 1000);
        // The dictionary is visible only under certain sub-actions, and the action is const here.
        // A true copy brings all fields along, and switching it to Lock shows that its dictionary
        // is empty.
        CActionControlDevice copy(*action);
        copy.SetDeviceAction(28);
        EXPECT_EQ(Text(copy.GetProps()), "<ActionProps type=\"dict\"></ActionProps>");
    }
}

TEST(ActionControlDevice, CloneAndCopyFromCarryEveryFieldAndStayIndependent)
{
    CActionControlDevice source = NewAction();
    SetCommonFields(source);
    Populate(source);
    // Taken before any copy is changed; the source is compared with it again at the end.
    const std::string sourceText = Text(source.SaveXml());

    const std::shared_ptr<CActionBase> clone = source.Clone();
    // Clone is called on a base pointer's behalf later, so it has to create the full device type.
    // The assertion also covers the static_cast further down, which would not be valid for a plain
    // action.
    ASSERT_NE(dynamic_cast<CActionControlDevice*>(clone.get()), nullptr);
    EXPECT_EQ(Text(clone->SaveXml()), sourceText);

    CActionControlDevice target = NewAction();
    target.copyFrom(&source);
    EXPECT_EQ(Text(target.SaveXml()), sourceText);
    // The fields that Lock does not write came along too.
    EXPECT_EQ(target.GetActionValue(), 77);
    EXPECT_EQ(target.GetHouseCode(), 6);
    EXPECT_TRUE(target.GetTriggerRemoteScene());

    // Changing a copy's values leaves the source alone.
    auto& cloned = static_cast<CActionControlDevice&>(*clone);
    // Each copy is changed in another way: the clone gets a new code, and the target drops its
    // values through the device change with pruning. If either still shared the dictionary with
    // the source, the final comparison would fail.
    cloned.SetProps(Parse("<ActionProps type=\"dict\">" + Str("code", "0000") + "</ActionProps>"));
    target.SetDeviceID(43, true);
    clone->Unshare();
    EXPECT_EQ(Text(source.SaveXml()), sourceText);

    auto error = ErrorOf([&] { target.copyFrom(nullptr); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(error->GetMessage(), "copyFrom has NULL source");

    const CActionBase plain(CActionBase::kClass_None);
    // The type check works in this direction too: a plain action lacks the device fields, so it
    // cannot be copied into a device action.
    error = ErrorOf([&] { target.copyFrom(&plain); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    // 43 is the device set on the target earlier, so the two refused copies left it as it was.
    EXPECT_EQ(target.GetDeviceID(), 43u);
}
