// The speed-control, sensor and general device actions: their XML, the
// descriptions (discrete speed names from the device list among them), class
// changes, copies, type identifiers, and old status requests and beeps read
// as general actions.

#include "model/actions/ActionWrapper.h"
#include "model/actions/GeneralDeviceActions.h"

#include "client/ElemTypes.h"
#include "client/PluginStatus.h"
#include "model/elements/DeviceListSource.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using devtest::Bool;
using devtest::Int;
using devtest::Str;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// The root tag is fixed because the same text serves both as input for the readers and as the
// exact text expected from the writers.
std::string Action(const std::string& inner)
{
    return "<Action type=\"dict\">" + inner + "</Action>";
}

// Builds the action from a bare base of class None. The common fields are then at their defaults
// and the derived constructor supplies the class id and its own starting values, which the "new"
// cases below spell out.
template <typename T> std::shared_ptr<T> Make()
{
    return std::make_shared<T>(CActionBase(CActionBase::kClass_None));
}

// The sub-action and value keys of each class.
struct ClassKeys
{
    int classId;
    const char* action;
    const char* value;
};
// The tests run the same checks over all three classes through these tables, so a renamed key has
// to be changed in one place for the generic tests, though the literal texts in the round trips
// repeat it.
const ClassKeys kSpeedKeys { CActionBase::kClass_SpeedControl, "SpeedControlAction",
    "SpeedControlActionValue" };
const ClassKeys kSensorKeys { CActionBase::kClass_Sensor, "SensorControlAction", "SensorControlActionValue" };
// These are the same key names that a class 1 device action uses. That is why a migrated beep
// keeps its value, while a migrated speed-control request, stored under other names, does not.
const ClassKeys kGeneralKeys { CActionBase::kClass_General, "DeviceAction", "DeviceActionValue" };

// A current-version dictionary of the class with those own fields.
std::string StepText(const ClassKeys& keys, std::uint64_t deviceID, long long action, long long value)
{
    std::string inner = Int("Class", std::to_string(keys.classId));
    // A zero device is left out, just as the writers leave the key out when no device is selected.
    if (deviceID != 0)
        inner += Int("DeviceID", std::to_string(deviceID));
    // Version 14 keeps the migration away: a speed-control step with sub-action 11 would turn into
    // a general action at version 11 and then fail the class check in Step.
    return Action(inner + Int("ObjVers", "14") + Int(keys.action, std::to_string(action))
        + Int(keys.value, std::to_string(value)));
}

// A step read through the wrapper, as an action group reads it.
CActionWrapper Step(const ClassKeys& keys, std::uint64_t deviceID, long long action, long long value)
{
    CActionWrapper wrapper;
    wrapper.LoadXml(Parse(StepText(keys, deviceID, action, value)));
    // A non-fatal check, because the fatal kind can be used just in functions that return void.
    EXPECT_EQ(wrapper.GetClass(), keys.classId);
    return wrapper;
}

// Common fields that differ from every default.
void SetCommonFields(CActionBase& action)
{
    // The two durations differ, 60 and 90, so a writer or copy that mixed up the delay and the
    // countdown would be noticed.
    action.SetSpeakText("Hello");
    action.SetConfigured(false);
    action.SetDelayAction(true);
    action.SetReplaceExistingDelayedAction(false);
    action.SetDelayAmount(60);
    action.SetAutoComplement(true);
    action.SetComplementCountdown(90);
}

// What SetCommonFields writes around a class's own keys, which fall between
// the common keys in byte order.
std::string WithCommon(const std::string& classId, const std::string& beforeObjVers,
    const std::string& beforeSpeak, const std::string& afterSpeak)
{
    // The three gaps follow from byte order. DeviceAction and DeviceID sort after DelayAmount and
    // before ObjVers; SensorControlAction sorts before SpeakText; SpeedControlAction sorts after
    // it, because "Spee" is greater than "Spea". An argument passed in the wrong gap makes the
    // text comparison fail.
    return Action(Bool("AutoComplement", true) + Int("Class", classId) + Int("ComplementCountdown", "90")
        + Bool("Configured", false) + Bool("DelayAction", true) + Int("DelayAmount", "60") + beforeObjVers
        + Int("ObjVers", "14") + Bool("ReplaceExistingDelayedAction", false) + beforeSpeak
        + Str("SpeakText", "Hello") + afterSpeak);
}

struct RoundTrip
{
    const char* what;
    // A function instead of a finished object, so the action is created inside the check and a
    // failure in creating it is reported under the case's trace.
    std::function<std::shared_ptr<CActionBase>()> make;
    std::string text;
};

// Written text, then read back both from the dictionary and through the XML
// reader (as the held action of a wrapper) and written again unchanged.
void CheckRoundTrips(const std::vector<RoundTrip>& cases)
{
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        const auto action = c.make();
        EXPECT_EQ(Text(action->SaveXml()), c.text);
        // The streaming writer is separate from SaveXml and has to produce the very same text, key
        // order included.
        EXPECT_EQ(elemtest::Streamed(*action), c.text);

        // The wrapper starts without a class and must take it from the text. Writing it again and
        // comparing with the original text covers every field the case sets, without a getter for
        // each.
        CActionWrapper fromDict;
        fromDict.LoadXml(Parse(c.text));
        EXPECT_EQ(fromDict.GetClass(), action->GetClass());
        EXPECT_EQ(Text(fromDict.SaveXml()), c.text);

        CActionWrapper read;
        // The second route feeds the same text through the XML reader, with a new wrapper so that
        // nothing left from the dictionary route can hide a field that was not read.
        ReadInto(read, c.text);
        EXPECT_EQ(Text(read.SaveXml()), c.text);
        EXPECT_EQ(read.GetDeviceID(), action->GetDeviceID());
    }
}

} // namespace

// ---- XML --------------------------------------------------------------------------------

TEST(SpeedControlActionXml, RoundTrips)
{
    CheckRoundTrips({
        { "new: no device, turn on, value 0", [] { return Make<CActionControlSpeedControl>(); },
            Action(Int("Class", "7") + Int("ObjVers", "14") + Int("SpeedControlAction", "4")
                + Int("SpeedControlActionValue", "0")) },
        { "device, speed level, signed value",
            [] {
                auto a = Make<CActionControlSpeedControl>();
                // The id needs more than 32 bits, so a narrower type anywhere on the way out or
                // back would change it.
                a->SetDeviceID(123456789012345, true);
                a->SetSpeedControlAction(CActionControlSpeedControl::kSpeed_SetLevel);
                // A negative value that must survive writing and both ways of reading; the field
                // is signed.
                a->SetSpeedControlActionValue(-505);
                return a;
            },
            Action(Int("Class", "7") + Int("DeviceID", "123456789012345") + Int("ObjVers", "14")
                + Int("SpeedControlAction", "100") + Int("SpeedControlActionValue", "-505")) },
        { "common fields around the own keys",
            [] {
                auto a = Make<CActionControlSpeedControl>();
                SetCommonFields(*a);
                a->SetDeviceID(5, false);
                // The index form uses sub-action 101 and the level form 100. Both share the one
                // value key, so the meaning of the value depends on the sub-action.
                a->SetSpeedControlAction(CActionControlSpeedControl::kSpeed_SetIndex);
                a->SetSpeedControlActionValue(2);
                return a;
            },
            WithCommon("7", Int("DeviceID", "5"), "",
                Int("SpeedControlAction", "101") + Int("SpeedControlActionValue", "2")) },
        { "a sub-action outside the table is kept",
            [] {
                auto a = Make<CActionControlSpeedControl>();
                // The setter does not check its argument. 77 is no known sub-action, yet it is
                // written and read back as it is, so a step with an unknown number is not altered
                // by loading and saving it.
                a->SetSpeedControlAction(77);
                return a;
            },
            Action(Int("Class", "7") + Int("ObjVers", "14") + Int("SpeedControlAction", "77")
                + Int("SpeedControlActionValue", "0")) },
    });
}

TEST(SensorActionXml, RoundTrips)
{
    CheckRoundTrips({
        { "new: no device, status request, value 0", [] { return Make<CActionControlSensor>(); },
            Action(Int("Class", "8") + Int("ObjVers", "14") + Int("SensorControlAction", "11")
                + Int("SensorControlActionValue", "0")) },
        { "sub-action and value kept although no editor changes them",
            [] {
                auto a = Make<CActionControlSensor>();
                // The values arrive by a load. 6 and -3 differ from the starting values 11 and 0,
                // so ignoring either key would change the text.
                a->LoadXml(Parse(StepText(kSensorKeys, 42, 6, -3)));
                return a;
            },
            Action(Int("Class", "8") + Int("DeviceID", "42") + Int("ObjVers", "14")
                + Int("SensorControlAction", "6") + Int("SensorControlActionValue", "-3")) },
        { "common fields around the own keys",
            [] {
                auto a = Make<CActionControlSensor>();
                SetCommonFields(*a);
                return a;
            },
            WithCommon(
                "8", "", Int("SensorControlAction", "11") + Int("SensorControlActionValue", "0"), "") },
    });
}

TEST(GeneralActionXml, RoundTrips)
{
    CheckRoundTrips({
        { "new: no device, status request, value 0", [] { return Make<CActionControlGeneral>(); },
            Action(Int("Class", "9") + Int("DeviceAction", "11") + Int("DeviceActionValue", "0")
                + Int("ObjVers", "14")) },
        { "device and beep",
            [] {
                auto a = Make<CActionControlGeneral>();
                a->SetDeviceID(9, false);
                // The sub-action is set and the value left alone. In the expected text
                // DeviceAction stands before DeviceID, since "A" sorts before "I".
                a->SetGeneralAction(CActionControlGeneral::kGeneral_Beep);
                return a;
            },
            Action(Int("Class", "9") + Int("DeviceAction", "30") + Int("DeviceActionValue", "0")
                + Int("DeviceID", "9") + Int("ObjVers", "14")) },
        { "common fields around the own keys",
            [] {
                auto a = Make<CActionControlGeneral>();
                SetCommonFields(*a);
                // Written as 101, the same number that means a speed index for a speed control.
                // Sub-action numbers have a meaning just together with their class.
                a->SetGeneralAction(CActionControlGeneral::kGeneral_ResetEnergyUsage);
                return a;
            },
            WithCommon("9", Int("DeviceAction", "101") + Int("DeviceActionValue", "0"), "", "") },
    });
}

TEST(GeneralDeviceActionsXml, MissingOwnKeysReadAsZero)
{
    for (const ClassKeys& keys : { kSpeedKeys, kSensorKeys, kGeneralKeys }) {
        SCOPED_TRACE(keys.action);
        CActionWrapper wrapper;
        // Start from a step with every own field set, so that zero is read, not kept.
        wrapper.LoadXml(Parse(StepText(keys, 5, 6, 7)));
        // Loads the same wrapper a second time with the own keys missing. The result has to be 0,
        // neither the 6 and 7 of the first load nor the starting values 4 or 11 of a new action.
        // The device falls back to none as well.
        wrapper.LoadXml(Parse(Action(Int("Class", std::to_string(keys.classId)) + Int("ObjVers", "14"))));
        const CXmlDict written = wrapper.SaveXml();
        EXPECT_FALSE(written.HasKey("DeviceID"));
        EXPECT_EQ(written.GetValue(keys.action), "0");
        EXPECT_EQ(written.GetValue(keys.value), "0");
        // Zero is not a sub-action of any of the three classes, so a step stored without its key
        // shows up as unknown and does not pass for "turn on" or a status request.
        EXPECT_EQ(wrapper.Describe(false), "unknown action type");
    }
}

TEST(GeneralDeviceActionsXml, ServerValuesOutsideTheTablesDescribeAsUnknown)
{
    // A sub-action beyond 16 bits reads as the largest one; none of them is
    // used as an index anywhere.
    for (const ClassKeys& keys : { kSpeedKeys, kSensorKeys, kGeneralKeys }) {
        SCOPED_TRACE(keys.action);
        CActionWrapper wrapper;
        // 4294967307 is 2 to the power of 32 plus 11. Cutting off the high bits would leave 11, a
        // valid status request; limiting the number to 65535 instead keeps it recognisably
        // unknown. The text "many" is no number and reads as 0.
        wrapper.LoadXml(Parse(Action(Int("Class", std::to_string(keys.classId)) + Int("ObjVers", "14")
            + Int(keys.action, "4294967307") + Str(keys.value, "many"))));
        const CXmlDict written = wrapper.SaveXml();
        EXPECT_EQ(written.GetValue(keys.action), "65535");
        EXPECT_EQ(written.GetValue(keys.value), "0");
        EXPECT_EQ(wrapper.Describe(false), "unknown action type");
        // The dictionary has no DeviceID, so the detailed text puts its fixed phrase for a missing
        // device after the short one.
        EXPECT_EQ(wrapper.Describe(true), "unknown action type -no device selected-");
    }
}

TEST(GeneralDeviceActionsXml, ALoadOfAnotherClassIsRefused)
{
    const auto speed = Make<CActionControlSpeedControl>();
    speed->SetSpeedControlAction(CActionControlSpeedControl::kSpeed_Increase);
    // The load goes straight to the typed object, which cannot turn into another class. A wrapper
    // given the same dictionary would change its class first and then load it.
    const auto error = ErrorOf([&] { speed->LoadXml(Parse(StepText(kSensorKeys, 5, 4, 0))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "class value mismatch when loading instance from XML");
    // The refused dictionary carried 4. Finding the old sub-action shows that the class is
    // compared before any of the own fields is overwritten.
    EXPECT_EQ(speed->GetSpeedControlAction(), CActionControlSpeedControl::kSpeed_Increase);
}

// ---- old files: status requests and beeps become general actions ------------------------------

TEST(GeneralDeviceActionsMigration, OldStatusRequestsAndBeepsReadAsGeneralActions)
{
    struct Case
    {
        const char* what;
        std::string inner; // inside <Action>
        // The class expected after the load, which for the migrated rows differs from the Class
        // key in the input.
        int classId;
        std::int64_t subAction; // of the class read
        std::string written; // the step written again
    };
    // A speed-control status request turns into class 9 at version 11 or when ObjVers is missing;
    // at version 12 it stays class 7, and so does a toggle at version 11. The first row loses its
    // value: 3 was stored under the speed-control key, so 0 is written. The beep at version 10
    // keeps its 4, as the key name is the same in both classes. The two legacy rows name the class
    // with ActionType or Type instead of Class.
    const std::vector<Case> cases = {
        { "speed-control status request, ObjVers 11",
            Int("Class", "7") + Int("DeviceID", "5") + Int("ObjVers", "11") + Int("SpeedControlAction", "11")
                + Int("SpeedControlActionValue", "3"),
            9, 11,
            Action(Int("Class", "9") + Int("DeviceAction", "11") + Int("DeviceActionValue", "0")
                + Int("DeviceID", "5") + Int("ObjVers", "14")) },
        { "speed-control status request without ObjVers", Int("Class", "7") + Int("SpeedControlAction", "11"),
            9, 11,
            Action(Int("Class", "9") + Int("DeviceAction", "11") + Int("DeviceActionValue", "0")
                + Int("ObjVers", "14")) },
        { "speed-control status request, ObjVers 12, stays",
            Int("Class", "7") + Int("ObjVers", "12") + Int("SpeedControlAction", "11"), 7, 11,
            Action(Int("Class", "7") + Int("ObjVers", "14") + Int("SpeedControlAction", "11")
                + Int("SpeedControlActionValue", "0")) },
        { "speed-control toggle, ObjVers 11, stays",
            Int("Class", "7") + Int("ObjVers", "11") + Int("SpeedControlAction", "6"), 7, 6,
            Action(Int("Class", "7") + Int("ObjVers", "14") + Int("SpeedControlAction", "6")
                + Int("SpeedControlActionValue", "0")) },
        { "device beep, ObjVers 10",
            Int("Class", "1") + Int("DeviceAction", "30") + Int("DeviceActionValue", "4")
                + Int("DeviceID", "5") + Int("ObjVers", "10"),
            9, 30,
            Action(Int("Class", "9") + Int("DeviceAction", "30") + Int("DeviceActionValue", "4")
                + Int("DeviceID", "5") + Int("ObjVers", "14")) },
        { "device status request, ObjVers 11",
            Int("Class", "1") + Int("DeviceAction", "11") + Int("ObjVers", "11"), 9, 11,
            Action(Int("Class", "9") + Int("DeviceAction", "11") + Int("DeviceActionValue", "0")
                + Int("ObjVers", "14")) },
        { "legacy ActionType 1 with a beep, ObjVers 6",
            Int("ActionType", "1") + Int("DeviceAction", "30") + Int("DeviceID", "5") + Int("ObjVers", "6"),
            9, 30,
            Action(Int("Class", "9") + Int("DeviceAction", "30") + Int("DeviceActionValue", "0")
                + Int("DeviceID", "5") + Int("ObjVers", "14")) },
        { "legacy Type 1 with a status request, ObjVers 2",
            Int("DeviceAction", "11") + Int("ObjVers", "2") + Int("Type", "1"), 9, 11,
            Action(Int("Class", "9") + Int("DeviceAction", "11") + Int("DeviceActionValue", "0")
                + Int("ObjVers", "14")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Action(c.inner);
        // Both loading routes have to make the same class choice, so each case runs once through
        // the dictionary and once through the reader.
        for (bool throughReader : { false, true }) {
            SCOPED_TRACE(throughReader ? "XML reader" : "dictionary");
            // A step that held another class before, as in an editor's copy.
            CActionWrapper wrapper(CActionBase::kClass_Sensor);
            if (throughReader)
                ReadInto(wrapper, text);
            else
                wrapper.LoadXml(Parse(text));
            // Fatal, because the typed accessors below throw when the wrapper holds another class.
            ASSERT_EQ(wrapper.GetClass(), c.classId);
            if (c.classId == CActionBase::kClass_General)
                EXPECT_EQ(wrapper.AsControlGeneral()->GetGeneralAction(), c.subAction);
            else
                EXPECT_EQ(wrapper.AsControlSpeedControl()->GetSpeedControlAction(), c.subAction);
            // The expected text has version 14 whatever the input had. A migrated step is thus
            // stored in its new form and is not migrated a second time.
            EXPECT_EQ(Text(wrapper.SaveXml()), c.written);
        }
    }
}

TEST(GeneralDeviceActionsMigration, ADirectLoadReadsTheMigratedSubActionToo)
{
    // Without the wrapper's changed dictionary: the general action makes the
    // same class choice itself, and the caller's dictionary is left alone.
    const CXmlDict dict = Parse(Action(
        Int("Class", "7") + Int("ObjVers", "11") + Int("SpeedControlAction", "11") + Int("DeviceID", "5")));
    const auto general = Make<CActionControlGeneral>();
    // A new general action already has the status request as its sub-action. Setting a beep first
    // means that the check below can pass just if the load really stored the value.
    general->SetGeneralAction(CActionControlGeneral::kGeneral_Beep);
    general->LoadXml(dict);
    EXPECT_EQ(general->GetGeneralAction(), CActionControlGeneral::kGeneral_StatusRequest);
    EXPECT_EQ(general->GetDeviceID(), 5u);
    // The load needed a general sub-action that the dictionary does not have under that name. The
    // key must not have been added to the caller's dictionary to get there.
    EXPECT_FALSE(dict.HasKey("DeviceAction"));
}

// ---- descriptions ----------------------------------------------------------------------------------

namespace {

class GeneralDeviceActionsDescribe : public elemtest::FakeDeviceListTest
{
protected:
    void SetUp() override
    {
        // Runs first because the lines after it use the inherited device list and database.
        FakeDeviceListTest::SetUp();

        // Fan has four discrete values and Vent three. The same index then gives different names:
        // 2 is "medium" for Fan and "high" for Vent.
        devices->AddDevice(std::make_shared<CDeviceSpeedControl>(devtest::Loaded<CDeviceSpeedControl>(
            kDeviceClass_SpeedControl, Int("ID", "5") + Int("NumDiscreteVals", "4"), "Fan")));
        devices->AddDevice(std::make_shared<CDeviceSpeedControl>(devtest::Loaded<CDeviceSpeedControl>(
            kDeviceClass_SpeedControl, Int("ID", "6") + Int("NumDiscreteVals", "3"), "Vent")));
        // A relay in the list lets the tests tell a device of the wrong type apart from one that
        // is not there.
        devices->AddDevice(std::make_shared<CDeviceRelay>(
            devtest::Loaded<CDeviceRelay>(kDeviceClass_Relay, Int("ID", "7"), "Lamp")));
        // Named in the cache but missing from the device list.
        db->Add(kElemType_Device, 8, CCString("Ghost"));
    }
};

struct DescribeCase
{
    // Points at one of the key tables above, which exist for the whole run, so the cases can be
    // copied freely.
    const ClassKeys* keys;
    std::uint64_t deviceID;
    long long action;
    long long value;
    const char* shortText;
    const char* detailed;
};

} // namespace

TEST_F(GeneralDeviceActionsDescribe, ShortAndDetailedTexts)
{
    // Levels are divided by ten as whole numbers, rounding toward zero: 505 gives 50% and -15
    // gives -1%. Increase and decrease show the value unchanged. For an index the name depends on
    // the target: 0x10003 keeps its low 16 bits, 3, which is "high" for Fan, while 9 is beyond its
    // speeds and gives "unknown". Without a device, index 2 becomes "level3", counted from one.
    // Device 99 has no cached name and gives empty quotes, but device 8, cached and not listed,
    // fails as soon as its speed count is needed.
    const std::vector<DescribeCase> cases = {
        // speed control
        { &kSpeedKeys, 5, 4, 0, "device on", "turn on \"Fan\"" },
        { &kSpeedKeys, 5, 5, 0, "device off", "turn off \"Fan\"" },
        { &kSpeedKeys, 5, 6, 0, "device toggle", "toggle \"Fan\"" },
        { &kSpeedKeys, 5, 11, 0, "status request", "status request \"Fan\"" },
        { &kSpeedKeys, 5, 100, 505, "set", "set \"Fan\" speed to 50%" },
        { &kSpeedKeys, 5, 100, -15, "set", "set \"Fan\" speed to -1%" },
        { &kSpeedKeys, 5, 102, 2, "increase", "increase \"Fan\" speed by 2" },
        { &kSpeedKeys, 5, 103, 3, "decrease", "decrease \"Fan\" speed by 3" },
        { &kSpeedKeys, 5, 7, 0, "unknown action type", "unknown action type \"Fan\"" },
        { &kSpeedKeys, 5, 65535, 0, "unknown action type", "unknown action type \"Fan\"" },
        { &kSpeedKeys, 0, 4, 0, "device on", "turn on -no device selected-" },
        { &kSpeedKeys, 99, 4, 0, "device on", "turn on \"\"" },
        // sensor
        { &kSensorKeys, 7, 4, 0, "sensor on", "turn on \"Lamp\"" },
        { &kSensorKeys, 7, 5, 0, "sensor off", "turn off \"Lamp\"" },
        { &kSensorKeys, 7, 6, 0, "sensor toggle", "toggle \"Lamp\"" },
        { &kSensorKeys, 7, 11, 0, "status request", "status request \"Lamp\"" },
        { &kSensorKeys, 0, 100, 0, "unknown action type", "unknown action type -no device selected-" },
        // general
        { &kGeneralKeys, 5, 11, 0, "status request", "status request \"Fan\"" },
        { &kGeneralKeys, 5, 30, 0, "request device to beep", "request \"Fan\" to beep" },
        { &kGeneralKeys, 0, 30, 0, "request device to beep", "request -no device selected- to beep" },
        { &kGeneralKeys, 5, 100, 0, "request energy status update", "request \"Fan\" energy status update" },
        { &kGeneralKeys, 5, 101, 0, "reset energy usage", "reset \"Fan\" energy usage" },
        { &kGeneralKeys, 5, 4, 0, "unknown action type", "unknown action type \"Fan\"" },
        // discrete speeds: the name comes from the target's number of speeds
        { &kSpeedKeys, 5, 101, 2, "set", "set \"Fan\" speed to medium" },
        { &kSpeedKeys, 5, 101, 0, "set", "set \"Fan\" speed to off" },
        { &kSpeedKeys, 5, 101, 0x10003, "set", "set \"Fan\" speed to high" }, // low 16 bits
        { &kSpeedKeys, 5, 101, 9, "set", "set \"Fan\" speed to unknown" },
        { &kSpeedKeys, 6, 101, 2, "set", "set \"Vent\" speed to high" },
        { &kSpeedKeys, 0, 101, 2, "set", "set -no device selected- speed to level3" },
        { &kSpeedKeys, 7, 101, 2, "set", "error calculating" }, // not a speed control
        { &kSpeedKeys, 8, 101, 2, "set", "error calculating" }, // not in the device list
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(c.detailed);
        const CActionWrapper step = Step(*c.keys, c.deviceID, c.action, c.value);
        // The short text is checked for the failing rows too: it is still "set" for devices 7 and
        // 8, because the speed count is needed for the detailed text alone.
        EXPECT_EQ(step.Describe(false).GetStdString(), c.shortText);
        EXPECT_EQ(step.Describe(true).GetStdString(), c.detailed);
    }
}

TEST_F(GeneralDeviceActionsDescribe, FailuresAreLoggedAndNeverEscape)
{
    {
        // The inner block ends this recorder before the database is dropped and the next recorders
        // are created.
        CLogRecorder log;
        // Device 7 is a relay and has no speed count. The failure is turned into a fixed text plus
        // one log line, so code that lists actions can describe a broken step without catching
        // anything.
        EXPECT_EQ(Step(kSpeedKeys, 7, 101, 2).Describe(true), "error calculating");
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].second.find("error calculating action description"), std::string::npos);
    }

    // Comes after the part that needs the device list; the remaining cases all run without a
    // database client.
    DropDatabase();
    struct Case
    {
        const ClassKeys* keys;
        std::uint64_t deviceID;
        long long action;
        long long value;
        const char* shortText;
        const char* detailed;
    };
    // A step without a device needs no lookup and is described as usual. With device 5 even the
    // short text fails here, whereas with a database an unknown device such as 99 still gets its
    // short text.
    const std::vector<Case> cases = {
        // Without a database client no device is known and no speed count either.
        { &kSpeedKeys, 0, 101, 2, "set", "set -no device selected- speed to level3" },
        { &kGeneralKeys, 0, 30, 0, "request device to beep", "request -no device selected- to beep" },
        { &kSpeedKeys, 5, 4, 0, "error calculating", "error calculating" },
        { &kSensorKeys, 5, 11, 0, "error calculating", "error calculating" },
        { &kGeneralKeys, 5, 30, 0, "error calculating", "error calculating" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detailed);
        // The step is loaded before the recorder is created, so the count below covers the two
        // Describe calls and nothing from loading.
        const CActionWrapper step = Step(*c.keys, c.deviceID, c.action, c.value);
        CLogRecorder log;
        EXPECT_EQ(step.Describe(false).GetStdString(), c.shortText);
        EXPECT_EQ(step.Describe(true).GetStdString(), c.detailed);
        const bool failed = std::string(c.detailed) == "error calculating";
        // Both calls fail for such a case and each logs one line, hence 2; a case that works must
        // log nothing.
        EXPECT_EQ(log.lines.size(), failed ? 2u : 0u);
    }
}

// ---- type identifiers, sub-action names, property dictionaries ---------------------------------

TEST(GeneralDeviceActionsTypes, TypeIdentifiersCarryNoSubAction)
{
    struct Case
    {
        const ClassKeys* keys;
        long long action;
        const char* typeId;
    };
    // Two sub-actions of one class share an identifier, and 999, which is no known sub-action,
    // does not disturb it either: the identifier depends on the class alone.
    for (const Case& c : std::vector<Case> { { &kSpeedKeys, 4, "orvane.SpeedControlAction" },
             { &kSpeedKeys, 103, "orvane.SpeedControlAction" }, { &kSensorKeys, 6, "orvane.SensorAction" },
             { &kGeneralKeys, 30, "orvane.UniversalAction" },
             { &kGeneralKeys, 999, "orvane.UniversalAction" } }) {
        SCOPED_TRACE(c.typeId);
        const CActionWrapper step = Step(*c.keys, 5, c.action, 0);
        EXPECT_EQ(step.GetTypeID(), c.typeId);
        EXPECT_EQ(step.GetPluginID(), kPluginIdActionCollection);
        const CXmlDict props = step.GetProps();
        EXPECT_EQ(props.GetName(), "ActionProps");
        // The sub-action and value are not offered as properties, so plugin id, type id and
        // properties together do not suffice to rebuild the step.
        EXPECT_TRUE(props.IsEmpty());

        // Read back, the identifier gives the class with its default sub-action.
        CActionWrapper fromId;
        // The sub-action is lost on this way back. A speed control restarts with 4, "device on",
        // and the other two with 11, the status request; a step built with those numbers serves as
        // the expected text.
        fromId.SetClassFromTypeId(CCString(kPluginIdActionCollection), step.GetTypeID());
        EXPECT_EQ(fromId.GetClass(), c.keys->classId);
        EXPECT_EQ(
            fromId.Describe(false), Step(*c.keys, 0, c.keys == &kSpeedKeys ? 4 : 11, 0).Describe(false));
    }
}

TEST(GeneralDeviceActionsTypes, SubActionNamesAreNotParsed)
{
    // These classes have no sub-action names: a name in the identifier
    // changes the class only, and a sub-action already set stays.
    CActionWrapper wrapper(CActionBase::kClass_SpeedControl);
    // Decrease is not the starting value, so a reset of the action would be as visible as a parsed
    // "TurnOff".
    wrapper.AsControlSpeedControl()->SetSpeedControlAction(CActionControlSpeedControl::kSpeed_Decrease);
    CLogRecorder log;
    // The class is the one already held, so the object stays as it is and the trailing name has no
    // effect.
    wrapper.SetClassFromTypeId(
        CCString(kPluginIdActionCollection), CCString("orvane.SpeedControlAction.TurnOff"));
    EXPECT_EQ(wrapper.AsControlSpeedControl()->GetSpeedControlAction(),
        CActionControlSpeedControl::kSpeed_Decrease);
    // Calls the action itself, past the wrapper, to show that the class ignores the name and that
    // it is not the wrapper that drops it.
    wrapper.GetAction()->SetSubTypeByName(CCString("TurnOff"), CCString());
    EXPECT_EQ(wrapper.AsControlSpeedControl()->GetSpeedControlAction(),
        CActionControlSpeedControl::kSpeed_Decrease);

    // This time the class does change, so a new general action appears. "Beep" in the identifier
    // is not applied: the sub-action is the default status request and not 30.
    wrapper.SetClassFromTypeId(
        CCString(kPluginIdActionCollection), CCString("orvane.UniversalAction.Beep.x"));
    EXPECT_EQ(wrapper.AsControlGeneral()->GetGeneralAction(), CActionControlGeneral::kGeneral_StatusRequest);
    // An ignored name is an expected case for these classes and must not be reported in the log.
    EXPECT_TRUE(log.lines.empty());
}

TEST(GeneralDeviceActionsTypes, TargetDeviceIgnoresPruning)
{
    const auto speed = Make<CActionControlSpeedControl>();
    // A value other than the default, so that resetting it when the device changes would be seen.
    speed->SetSpeedControlActionValue(500);
    speed->SetDeviceID(5, true);
    EXPECT_EQ(speed->GetDeviceID(), 5u);
    EXPECT_EQ(speed->GetSpeedControlActionValue(), 500);
    // Zero means that no device is selected, and the key then disappears from the written step
    // instead of being stored as 0.
    speed->SetDeviceID(0, true);
    EXPECT_FALSE(speed->SaveXml().HasKey("DeviceID"));

    CActionWrapper sensor(CActionBase::kClass_Sensor);
    // The same rule reached through the wrapper, which passes the device on to the action it
    // holds.
    sensor.SetDeviceID(12, true);
    EXPECT_EQ(sensor.GetDeviceID(), 12u);
    EXPECT_EQ(sensor.SaveXml().GetValue("DeviceID"), "12");
}

// ---- class changes ------------------------------------------------------------------------------

TEST(GeneralDeviceActionsClassChange, CommonFieldsSurviveOwnFieldsStartOver)
{
    struct Case
    {
        int from;
        int to;
        // In practice this holds the whole expected step, common fields included: the rows build
        // it with WithCommon, and it is compared with the complete written text.
        std::string ownKeys; // of the new class, at their defaults
    };
    const std::string speedKeys = Int("SpeedControlAction", "4") + Int("SpeedControlActionValue", "0");
    const std::string sensorKeys = Int("SensorControlAction", "11") + Int("SensorControlActionValue", "0");
    const std::string generalKeys = Int("DeviceAction", "11") + Int("DeviceActionValue", "0");
    // The rows start from a bare action, from one another and from a class 1 device action. The
    // last one goes to a class that writes no keys of its own here, which shows that no sensor key
    // is left behind.
    const std::vector<Case> cases = {
        { CActionBase::kClass_None, CActionBase::kClass_SpeedControl, WithCommon("7", "", "", speedKeys) },
        { CActionBase::kClass_General, CActionBase::kClass_SpeedControl, WithCommon("7", "", "", speedKeys) },
        { CActionBase::kClass_SpeedControl, CActionBase::kClass_Sensor, WithCommon("8", "", sensorKeys, "") },
        { CActionBase::kClass_Device, CActionBase::kClass_General, WithCommon("9", generalKeys, "", "") },
        { CActionBase::kClass_SpeedControl, CActionBase::kClass_General,
            WithCommon("9", generalKeys, "", "") },
        { CActionBase::kClass_Sensor, CActionBase::kClass_IR, WithCommon("5", "", "", "") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        CActionWrapper wrapper(c.from);
        SetCommonFields(*wrapper.GetAction());
        // The device counts as an own field: it is set before the change and has to be 0
        // afterwards, even between two classes that both have a target device.
        wrapper.SetDeviceID(5, false);
        wrapper.SetClass(c.to);
        EXPECT_EQ(wrapper.GetClass(), c.to);
        EXPECT_EQ(wrapper.GetDeviceID(), 0u);
        EXPECT_EQ(Text(wrapper.SaveXml()), c.ownKeys);
    }
}

TEST(GeneralDeviceActionsClassChange, ConstructorsAndTheSameClass)
{
    CActionBase source(CActionBase::kClass_Video);
    SetCommonFields(source);
    // Constructing from a base action takes over the common fields alone. The class id comes from
    // the new type, so the source's Video class must not leak into it.
    const CActionControlSensor sensor(source);
    EXPECT_EQ(sensor.GetClass(), CActionBase::kClass_Sensor);
    EXPECT_EQ(sensor.SpeakText(), "Hello");
    EXPECT_EQ(sensor.GetDelayAmount(), 60u);
    EXPECT_EQ(sensor.GetComplementCountdown(), 90u);
    EXPECT_FALSE(sensor.GetConfigured());
    EXPECT_EQ(sensor.GetDeviceID(), 0u);

    // A general action made by the class change asks for the device's status.
    CActionWrapper wrapper(CActionBase::kClass_General);
    EXPECT_EQ(wrapper.Describe(false), "status request");
    wrapper.AsControlGeneral()->SetGeneralAction(CActionControlGeneral::kGeneral_Beep);
    wrapper.SetDeviceID(5, false);
    // A raw pointer is enough for comparing identity. The wrapper goes on owning the action, and
    // the pointer is not followed.
    const CActionBase* held = wrapper.GetAction().get();
    // Asking for the class already held changes nothing: same object, same beep, same device.
    // Callers can set the class again without losing the step's settings, which the event wrapper
    // does not allow.
    wrapper.SetClass(CActionBase::kClass_General);
    EXPECT_EQ(wrapper.GetAction().get(), held);
    EXPECT_EQ(wrapper.AsControlGeneral()->GetGeneralAction(), CActionControlGeneral::kGeneral_Beep);
    EXPECT_EQ(wrapper.GetDeviceID(), 5u);

    // The sensor action has no typed accessor; the others refuse it.
    wrapper.SetClass(CActionBase::kClass_Sensor);
    // The refusal is an exception and not a null result, so callers have to know the class before
    // they use a typed accessor.
    const auto error = ErrorOf([&] { wrapper.AsControlSpeedControl(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kElementWrongTypeError);
    EXPECT_EQ(error->GetMessage(),
        "action class type SensorAction is not compatible with request for type SpeedControlAction");
}

// ---- copies ---------------------------------------------------------------------------------------

TEST(GeneralDeviceActionsCopy, CloneAndCopyFromTakeEveryField)
{
    struct Case
    {
        const ClassKeys* keys;
        long long action;
    };
    // Each sub-action differs from the one a new action of its class has, so a copy that left the
    // own fields at their defaults would not match the text.
    for (const Case& c :
        std::vector<Case> { { &kSpeedKeys, 101 }, { &kSensorKeys, 6 }, { &kGeneralKeys, 30 } }) {
        SCOPED_TRACE(c.keys->action);
        CActionWrapper source = Step(*c.keys, 5, c.action, -42);
        // Added after the load, so the text taken next covers common and own fields alike.
        SetCommonFields(*source.GetAction());
        const std::string text = Text(source.SaveXml());

        const auto clone = source.GetAction()->Clone();
        // Cloning through the base pointer must give the derived type; a plain base copy would
        // lose the own fields.
        EXPECT_EQ(typeid(*clone), typeid(*source.GetAction()));
        EXPECT_EQ(Text(clone->SaveXml()), text);

        // The target is built with the source's class because copyFrom does not convert between
        // classes. It refuses a different one, as the last test shows.
        CActionWrapper target(c.keys->classId);
        target.GetAction()->copyFrom(source.GetAction().get());
        EXPECT_EQ(Text(target.SaveXml()), text);

        // The copies are independent of their source.
        source.SetDeviceID(9, false);
        // One own field and one common field of the source are changed, so sharing of either part
        // with the copies would alter their texts.
        source.GetAction()->SetSpeakText("Bye");
        EXPECT_EQ(Text(clone->SaveXml()), text);
        EXPECT_EQ(Text(target.SaveXml()), text);

        // Copying from itself changes nothing.
        target.GetAction()->copyFrom(target.GetAction().get());
        // A copy that cleared its target before reading the source would come out empty here, as
        // both are the same object.
        EXPECT_EQ(Text(target.SaveXml()), text);
    }
}

TEST(GeneralDeviceActionsCopy, CopyFromRefusesNullAndOtherClasses)
{
    const auto speed = Make<CActionControlSpeedControl>();
    speed->SetSpeedControlAction(CActionControlSpeedControl::kSpeed_Increase);
    speed->SetDeviceID(5, false);
    // The complete written step is kept, so the comparison at the end covers every stored field
    // after all three refused copies.
    const std::string before = Text(speed->SaveXml());

    // Null gets an error kind of its own, which keeps a missing source apart from one of the wrong
    // class.
    const auto nullError = ErrorOf([&] { speed->copyFrom(nullptr); });
    ASSERT_TRUE(nullError);
    EXPECT_EQ(nullError->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(nullError->GetMessage(), "copyFrom has NULL source");

    const auto sensor = Make<CActionControlSensor>();
    const auto general = Make<CActionControlGeneral>();
    // The casts give both elements one type, without which the braced list could not be deduced.
    // The two shared pointers above keep the objects alive during the loop.
    for (const CActionBase* other :
        { static_cast<const CActionBase*>(sensor.get()), static_cast<const CActionBase*>(general.get()) }) {
        const auto error = ErrorOf([&] { speed->copyFrom(other); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(),
            "copyFrom source and destination type mismatch (object may have changed classes)");
    }
    // A source of another class must be turned down before the common fields are copied, or the
    // step would be left half changed.
    EXPECT_EQ(Text(speed->SaveXml()), before);
}
