// The event wrapper: the class of every stored form, the class names, class
// changes in place, the typed accessors and reading through the XML reader.

#include "model/events/EventSchedule.h"
#include "model/events/EventTrigger.h"
#include "model/events/EventWrapper.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// Numbers pass through std::to_string, so negative ids and large ones come out in plain decimal.
// Int("Class", 502) yields a Class element of type integer holding 502.
std::string Int(const char* key, int value)
{
    return std::string("<") + key + " type=\"integer\">" + std::to_string(value) + "</" + key + ">";
}

// The value is pasted in without escaping, so callers must pass text that has no XML special
// characters.
std::string Str(const char* key, const char* value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}

// The default tag suits triggers. Schedule cases pass "TDTrigger" when the tag matters, and the
// end-element test passes tags that must be refused.
std::string Dict(const std::string& inner, const char* tag = "Trigger")
{
    return std::string("<") + tag + " type=\"dict\">" + inner + "</" + tag + ">";
}

// One action group holding a single speak step. The read test puts it in front of DeviceID, so the
// reader has to climb back out of three nested levels before it meets the next field of the
// trigger itself.
const std::string kSpeak = "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\"><Action type=\"dict\">"
                           "<Class type=\"integer\">0</Class><SpeakText type=\"string\">hi</SpeakText>"
                           "</Action></ActionSteps></ActionGroup>";

// A device-state trigger with every common field and its own fields set.
CEventWrapper BusyDevStateTrigger()
{
    CEventWrapper wrapper(kEventClass_DevStateChange, "Porch", "by the door");
    // This reference is good for the whole helper because nothing below changes the class. A class
    // change puts another object in the wrapper, so a reference taken before it must not be used
    // afterwards.
    CEventBase& event = wrapper.GetEvent();
    event.SetID(41);
    event.SetFolderID(6);
    event.SetDisplayInRemoteUI(false);
    event.SetStealth(true);
    event.SetConfigured(false);
    // One step makes the group distinguishable from that of a new event, so a class change that
    // dropped the actions would show up in the comparison of the written forms.
    event.GetActionGroup().AddLast(CActionWrapper());
    event.GetCondition().SetType(CConditionElem::kType_Daylight);
    CEventDevStateChange& kind = wrapper.GetDevStateChange();
    kind.SetDeviceID(99);
    kind.SetStateChange(CEventDevStateChange::kChange_Equal);
    kind.SetStateValue("12");
    return wrapper;
}

} // namespace

// ---- the class of a stored dictionary --------------------------------------------------------------

TEST(EventClassFromXml, EveryStoredForm)
{
    struct Case
    {
        const char* what;
        std::string inner;
        int classId;
    };
    // The rows fix the precedence: Class decides first, then the mere presence of TimeType, then
    // Type, and with none of them the result is 504. So TimeType 2 with Type 1 gives 100, although
    // Type 1 alone gives 501. Type numbers without a class of their own, such as 3, 5, 10, 14 and
    // 200, fall back to the plain trigger, 500.
    const Case cases[] = {
        { "Class", Int("Class", 502), 502 },
        { "Class 198 stays a plugin schedule", Int("Class", 198), 198 },
        { "Class wins over TimeType and Type", Int("Class", 505) + Int("TimeType", 1) + Int("Type", 1), 505 },
        { "TimeType: an older schedule, whatever its Type", Int("TimeType", 2) + Int("Type", 1), 100 },
        { "TimeType alone", Int("TimeType", 0), 100 },
        { "none of the keys: an X10 trigger", Str("Name", "x"), 504 },
        { "Type 0", Int("Type", 0), 504 },
        { "Type 1", Int("Type", 1), 501 },
        { "Type 2", Int("Type", 2), 502 },
        { "Type 3", Int("Type", 3), 500 },
        { "Type 4", Int("Type", 4), 505 },
        { "Type 5", Int("Type", 5), 500 },
        { "Type 6", Int("Type", 6), 508 },
        { "Type 7", Int("Type", 7), 509 },
        { "Type 8", Int("Type", 8), 510 },
        { "Type 9", Int("Type", 9), 507 },
        { "Type 10", Int("Type", 10), 500 },
        { "Type 11", Int("Type", 11), 503 },
        { "Type 12", Int("Type", 12), 506 },
        { "Type 13", Int("Type", 13), 598 },
        { "Type 14", Int("Type", 14), 500 },
        { "Type 200", Int("Type", 200), 500 },
    };
    // Dict is called with its default tag even for the schedule rows, so the expected 100 and 198
    // have to come from the keys and not from the element's tag.
    for (const Case& c : cases)
        EXPECT_EQ(GetEventClassFromXml(Parse(Dict(c.inner))), c.classId) << c.what;
}

TEST(EventClassNames, TableAndUnknownIds)
{
    const std::pair<int, const char*> names[] = {
        { 0, "Event" },
        { 100, "Schedule" },
        { 198, "PluginScheduleTrigger" },
        { 500, "Trigger" },
        { 501, "DeviceStateChangeTrigger" },
        { 502, "VariableValueChangeTrigger" },
        { 503, "InsteonCommandReceivedTrigger" },
        { 504, "X10CommandReceivedTrigger" },
        { 505, "EmailReceivedTrigger" },
        { 506, "InterfaceInitializedTrigger" },
        { 507, "InterfaceFailureTrigger" },
        { 508, "PowerFailureTrigger" },
        { 509, "ServerStartupTrigger" },
        { 510, "ServerShutdownTrigger" },
        { 598, "PluginEventTrigger" },
    };
    // The recorder exists before the lookups so that a line logged by one of them would be caught.
    // Id 0 counts as known and has the name "Event".
    CLogRecorder log;
    for (const auto& entry : names)
        EXPECT_EQ(GetEventClassName(entry.first), entry.second);
    EXPECT_TRUE(log.lines.empty());

    // An id outside the table does not throw: the caller gets a usable name and one line goes to
    // the log. The recorder was empty until here, so the size of 1 belongs to this call.
    EXPECT_EQ(GetEventClassName(7), "Unknown");
    // A fatal assertion, because the next check indexes the first line and must not run on an
    // empty list.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(
        log.lines[0].second.find("unable to find class name for native action class 7"), std::string::npos);
}

// ---- class changes ----------------------------------------------------------------------------------

TEST(EventWrapperClass, EveryClassBuildsItsKindUnderItsTag)
{
    struct Case
    {
        int classId;
        // A reference is enough, since the objects that typeid yields live until the program ends.
        const std::type_info& type;
        const char* tag;
    };
    // Classes 100 and 198 share one C++ type and one tag, so for these two rows the class id is
    // the sole thing that tells them apart.
    const Case cases[] = {
        { 100, typeid(CEventSchedule), "TDTrigger" },
        { 198, typeid(CEventSchedule), "TDTrigger" },
        { 500, typeid(CEventTrigger), "Trigger" },
        { 501, typeid(CEventDevStateChange), "Trigger" },
        { 502, typeid(CEventVarValChange), "Trigger" },
        { 503, typeid(CEventInstnCmdRcvd), "Trigger" },
        { 504, typeid(CEventX10CmdRcvd), "Trigger" },
        { 505, typeid(CEventEmailRcvd), "Trigger" },
        { 506, typeid(CEventInterfaceInited), "Trigger" },
        { 507, typeid(CEventInterfaceFailed), "Trigger" },
        { 508, typeid(CEventPowerFailure), "Trigger" },
        { 509, typeid(CEventServerStartup), "Trigger" },
        { 510, typeid(CEventServerShutdown), "Trigger" },
        { 598, typeid(CEventPluginTrigger), "Trigger" },
    };
    for (const Case& c : cases) {
        CEventWrapper wrapper(c.classId, "N");
        const CEventBase& event = wrapper.GetEvent();
        // The operand is a reference to a polymorphic base, so typeid reports the dynamic type,
        // that is, the kind the constructor really built.
        EXPECT_EQ(typeid(event), c.type) << c.classId;
        EXPECT_EQ(wrapper.GetClassID(), c.classId);
        EXPECT_EQ(event.GetXmlTag(), c.tag) << c.classId;
        EXPECT_EQ(event.GetName(), "N");
    }

    // The seed before a class is known.
    CEventWrapper seed;
    // A default wrapper is not empty: it holds a plain CEventBase with id 0, so GetEvent can be
    // called before a class has been chosen.
    EXPECT_EQ(typeid(seed.GetEvent()), typeid(CEventBase));
    EXPECT_EQ(seed.GetClassID(), 0);
    EXPECT_EQ(seed.GetEvent().GetXmlTag(), "Elem");
}

TEST(EventWrapperClass, ChangeKeepsCommonFieldsAndResetsOwnOnes)
{
    CEventWrapper wrapper = BusyDevStateTrigger();
    // The state is kept as a written dictionary and not as a reference to the event, because
    // SetClass puts an object of another type in its place.
    const CXmlDict before = wrapper.GetEvent().SaveXml(kElemDictForm_Server, false);

    CEventBase& changed = wrapper.SetClass(kEventClass_VarValChange);
    // SetClass returns the newly held event, so a caller can go on with the result instead of
    // asking the wrapper again.
    EXPECT_EQ(&changed, &wrapper.GetEvent());
    const CXmlDict after = changed.SaveXml(kElemDictForm_Server, false);
    // These two fields are nested dictionaries and are compared by their text; the loop after it
    // compares the plain values. Enabled and UploadToInterface are not set by the helper, so for
    // them the check covers just the value a new event has.
    for (const char* key : { "ActionGroup", "Condition" })
        EXPECT_EQ(Text(after.Get(key).GetDict()), Text(before.Get(key).GetDict())) << key;
    for (const char* key : { "Configured", "Description", "DisplayInRemoteUI", "Enabled", "FolderID", "ID",
             "Name", "Stealth", "UploadToInterface" })
        EXPECT_EQ(after.GetValue(key), before.GetValue(key)) << key;
    // Class is the one common key that has to differ: 501 before the change, 502 after it.
    // DeviceID belonged to the old kind and must vanish from the written form.
    EXPECT_EQ(after.GetValue("Class"), "502");
    EXPECT_FALSE(after.HasKey("DeviceID"));

    const CEventVarValChange& variable = wrapper.GetVarValChange();
    EXPECT_EQ(variable.GetVarID(), 0u);
    EXPECT_EQ(variable.GetVarChange(), 0);
    EXPECT_EQ(variable.GetVarValue(), "");

    // Back to a device-state trigger: the old device fields are gone.
    wrapper.SetClass(kEventClass_DevStateChange);
    // The earlier device 99 was discarded on the way through class 502 and is not remembered. The
    // fields show the starting values of a new device-state trigger: device 0, change 110 and
    // selector "onOffState".
    EXPECT_EQ(wrapper.GetDevStateChange().GetDeviceID(), 0u);
    EXPECT_EQ(wrapper.GetDevStateChange().GetStateChange(), 110);
    EXPECT_EQ(wrapper.GetDevStateChange().GetStateSelector(), "onOffState");
}

TEST(EventWrapperClass, SameClassStillResetsOwnFields)
{
    CEventWrapper wrapper = BusyDevStateTrigger();
    // Asking for the class already held still rebuilds the event: device 99 becomes 0 while the
    // name stays. The action wrapper differs here, since it keeps its object when the class is the
    // same.
    wrapper.SetClass(kEventClass_DevStateChange);
    EXPECT_EQ(wrapper.GetDevStateChange().GetDeviceID(), 0u);
    EXPECT_EQ(wrapper.GetEvent().GetName(), "Porch");
}

TEST(EventWrapperClass, PluginTriggerAndPluginSchedule)
{
    CEventWrapper plugin;
    // The plugin id comes before the type id. Both are strings, so swapped arguments would
    // compile, and the two checks below would catch them.
    plugin.SetClass(kEventClass_PluginTrigger, "com.example.p", "motion");
    EXPECT_EQ(plugin.GetPluginTrigger().GetPluginID(), "com.example.p");
    EXPECT_EQ(plugin.GetPluginTrigger().GetTypeID(), "motion");

    CEventWrapper schedule;
    schedule.SetClass(kEventClass_PluginSchedule);
    EXPECT_EQ(schedule.GetClassID(), 198);
    // The plugin schedule shares its type with class 100, so this makes sure that the stored form
    // still says 198 and would be read back as a plugin schedule.
    EXPECT_EQ(schedule.GetEvent().WriteElemDict(kElemDictForm_Stream).GetValue("Class"), "198");
}

TEST(EventWrapperClass, IllegalClassLeavesTheEventAlone)
{
    CEventWrapper wrapper = BusyDevStateTrigger();
    const CEventBase* held = &wrapper.GetEvent();
    // The ids sit at the edges: 511 follows the last built-in trigger, 99 precedes the first
    // schedule, and 599 lies within the range GetTrigger accepts yet has no class. Zero is refused
    // here although a default wrapper reports it.
    for (int classId : { 511, 0, 99, 599, -1 }) {
        const auto error = ErrorOf([&] { wrapper.SetClass(classId); });
        ASSERT_TRUE(error) << classId;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(), "illegal event class type");
        // The same address after the error means the id is checked before the old event is given
        // up. Device 99 below confirms that its fields were not reset either.
        EXPECT_EQ(&wrapper.GetEvent(), held);
    }
    EXPECT_EQ(wrapper.GetDevStateChange().GetDeviceID(), 99u);
}

TEST(EventWrapperClass, CopiesCloneTheEvent)
{
    CEventWrapper original = BusyDevStateTrigger();
    CEventWrapper copy(original);
    EXPECT_NE(&copy.GetEvent(), &original.GetEvent());
    // Writing through the copy and then reading the original would expose a shared event, which
    // differing addresses of the wrappers alone would not.
    copy.GetDevStateChange().SetDeviceID(5);
    EXPECT_EQ(original.GetDevStateChange().GetDeviceID(), 99u);

    // The target starts as a class 0 seed, so the assignment has to replace the kind of event as
    // well as its fields.
    CEventWrapper assigned;
    assigned = original;
    EXPECT_EQ(assigned.GetDevStateChange().GetDeviceID(), 99u);
    EXPECT_NE(&assigned.GetEvent(), &original.GetEvent());
}

// ---- typed access -------------------------------------------------------------------------------------

TEST(EventWrapperAccess, AcceptedClassesAndTheMismatchText)
{
    // Both overloads are kept for each accessor because the const and non-const versions are
    // separate functions and have to accept the same classes.
    struct Accessor
    {
        const char* what;
        std::function<void(CEventWrapper&)> get;
        std::function<void(const CEventWrapper&)> getConst;
        int requested;
    };
    // The lambdas drop the returned reference; what counts is whether the call throws. The last
    // member is the class id that the error text must name.
    const Accessor accessors[] = {
        { "GetTrigger", [](CEventWrapper& w) { w.GetTrigger(); },
            [](const CEventWrapper& w) { w.GetTrigger(); }, 500 },
        { "GetPluginTrigger", [](CEventWrapper& w) { w.GetPluginTrigger(); },
            [](const CEventWrapper& w) { w.GetPluginTrigger(); }, 598 },
        { "GetDevStateChange", [](CEventWrapper& w) { w.GetDevStateChange(); },
            [](const CEventWrapper& w) { w.GetDevStateChange(); }, 501 },
        { "GetVarValChange", [](CEventWrapper& w) { w.GetVarValChange(); },
            [](const CEventWrapper& w) { w.GetVarValChange(); }, 502 },
        { "GetInstnCmdRcvd", [](CEventWrapper& w) { w.GetInstnCmdRcvd(); },
            [](const CEventWrapper& w) { w.GetInstnCmdRcvd(); }, 503 },
        { "GetX10CmdRcvd", [](CEventWrapper& w) { w.GetX10CmdRcvd(); },
            [](const CEventWrapper& w) { w.GetX10CmdRcvd(); }, 504 },
        { "GetEmailRcvd", [](CEventWrapper& w) { w.GetEmailRcvd(); },
            [](const CEventWrapper& w) { w.GetEmailRcvd(); }, 505 },
    };
    CLogRecorder log;
    for (int held : { 0, 100, 198, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 598 }) {
        // The constructor takes 0 here, whereas SetClass(0) is an error, so the seed class can be
        // tested against the accessors with a name as well.
        CEventWrapper wrapper(held, "Hall");
        for (const Accessor& accessor : accessors) {
            // GetTrigger accepts the whole range from 500 to 599, and the others just their own
            // id. A wrapper of class 505 therefore passes GetTrigger and GetEmailRcvd and fails
            // the other five, while 0, 100 and 198 fail all seven.
            const bool accepted
                = accessor.requested == 500 ? (held >= 500 && held <= 599) : held == accessor.requested;
            const auto error = ErrorOf([&] { accessor.get(wrapper); });
            const auto constError = ErrorOf([&] { accessor.getConst(wrapper); });
            EXPECT_EQ(!error, accepted) << accessor.what << " on " << held;
            EXPECT_EQ(!constError, accepted) << accessor.what << " on " << held;
            if (error) {
                EXPECT_EQ(error->GetKind(), kElementWrongTypeError);
                EXPECT_EQ(error->GetMessage(),
                    "event \"Hall\" class type " + GetEventClassName(held)
                        + " is not compatible with request for type "
                        + GetEventClassName(accessor.requested));
            }
        }
    }
    // Building the messages looks up class names, and each id used above is in the name table, so
    // no lookup may leave a log line.
    EXPECT_TRUE(log.lines.empty());

    CEventWrapper email(kEventClass_EmailRcvd, "Inbox");
    // The text is spelled out here, while the loop composes it with GetEventClassName and would
    // miss a wrong name used on both sides.
    EXPECT_EQ(ErrorOf([&] { email.GetX10CmdRcvd(); })->GetMessage(),
        "event \"Inbox\" class type EmailReceivedTrigger is not compatible with request for type "
        "X10CommandReceivedTrigger");
}

TEST(EventWrapperAccess, AnIdChangedWithoutRebuildingIsRefused)
{
    // The class id alone does not make a plain trigger a device-state one.
    CEventWrapper wrapper(kEventClass_Trigger, "T");
    // Changes the number alone; the held object is still a CEventTrigger. The accessor must
    // therefore look at the object's type too, or it would hand out a reference to fields that do
    // not exist.
    wrapper.GetEvent().SetClassID(kEventClass_DevStateChange);
    const auto error = ErrorOf([&] { wrapper.GetDevStateChange(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kElementWrongTypeError);
    // Still accepted, because 501 lies in the trigger range and the object is a plain trigger.
    EXPECT_NO_THROW(wrapper.GetTrigger());
}

// ---- reading ----------------------------------------------------------------------------------------

TEST(EventWrapperRead, LoadingChoosesTheClassFromTheDictionary)
{
    struct Case
    {
        const char* what;
        std::string text;
        const std::type_info& type;
        int classId;
    };
    const Case cases[] = {
        { "an older device-state trigger", Dict(Int("Type", 1) + Str("Name", "a")),
            typeid(CEventDevStateChange), 501 },
        { "a plain trigger", Dict(Int("Class", 500) + Str("Name", "b")), typeid(CEventTrigger), 500 },
        { "a plugin schedule", Dict(Int("Class", 198) + Str("Name", "c"), "TDTrigger"),
            typeid(CEventSchedule), 198 },
        { "an older schedule", Dict(Int("TimeType", 0) + Int("Type", 1) + Str("Name", "d"), "TDTrigger"),
            typeid(CEventSchedule), 100 },
    };
    for (const Case& c : cases) {
        // Each case needs a new wrapper, since an event that already has a name refuses to be
        // loaded again.
        CEventWrapper wrapper;
        wrapper.LoadXml(Parse(c.text));
        EXPECT_EQ(typeid(wrapper.GetEvent()), c.type) << c.what;
        EXPECT_EQ(wrapper.GetClassID(), c.classId) << c.what;
    }
}

TEST(EventWrapperRead, EndElementTakesOnlyEventTags)
{
    CEventWrapper schedule;
    ReadInto(schedule, Dict(Int("Class", 100) + Str("Name", "Dawn"), "TDTrigger"));
    EXPECT_EQ(typeid(schedule.GetEvent()), typeid(CEventSchedule));
    EXPECT_EQ(schedule.GetEvent().GetName(), "Dawn");

    CEventWrapper trigger;
    // DeviceID can be stored just if the class was switched to 501 during the read, as a seed
    // event has no such field.
    ReadInto(trigger, Dict(Int("Class", 501) + Str("Name", "Porch") + kSpeak + Int("DeviceID", 4)));
    EXPECT_EQ(trigger.GetDevStateChange().GetDeviceID(), 4u);
    EXPECT_EQ(trigger.GetEvent().GetActionGroup().GetCount(), 1u);

    // The held event's tag is "Elem" until the class is known; neither that
    // nor another element's tag is taken.
    for (const char* tag : { "Device", "Elem" }) {
        CEventWrapper wrong;
        // Calls the handler directly to pin down the error kind and its empty message; the read
        // through the parser below merely has to fail.
        const auto error = ErrorOf([&] { wrong.EndElement(tag); });
        ASSERT_TRUE(error) << tag;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(), "");
        EXPECT_TRUE(ErrorOf([&] { ReadInto(wrong, Dict(Int("Class", 500) + Str("Name", "x"), tag)); }));
        // The dictionary did carry Class 500, so a remaining 0 shows that the tag is judged before
        // the class is taken over.
        EXPECT_EQ(wrong.GetClassID(), 0);
    }
}

TEST(EventWrapperRead, FailedLoadLeavesTheWrapperAsItWas)
{
    // The held event already has a name, so the element loader refuses; the
    // wrapper keeps its event and class.
    CEventWrapper wrapper = BusyDevStateTrigger();
    // The address is compared after the failure: equal pointers mean that the event was not
    // swapped for an e-mail trigger before the load was refused.
    const CEventBase* held = &wrapper.GetEvent();
    const auto error
        = ErrorOf([&] { wrapper.LoadXml(Parse(Dict(Int("Class", 505) + Str("Name", "Mail")))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kSingletonError);
    EXPECT_EQ(&wrapper.GetEvent(), held);
    EXPECT_EQ(wrapper.GetDevStateChange().GetDeviceID(), 99u);

    // An unknown stored class is refused the same way.
    CEventWrapper fresh;
    // An explicit Class is passed on without being mapped to a fallback, unlike an unknown Type,
    // which becomes 500. So 7 reaches the class check and gives the same message as SetClass.
    const auto unknown = ErrorOf([&] { fresh.LoadXml(Parse(Dict(Int("Class", 7) + Str("Name", "x")))); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->GetMessage(), "illegal event class type");
    EXPECT_EQ(fresh.GetClassID(), 0);
}

TEST(EventWrapperRead, WrittenFormGoesThroughTheHeldEvent)
{
    CEventWrapper wrapper = BusyDevStateTrigger();
    EXPECT_EQ(Text(wrapper.WriteElemDict(kElemDictForm_Server)),
        Text(wrapper.GetEvent().SaveXml(kElemDictForm_Server, false)));
    // The helper added an action step, so the missing key is due to the arguments of this call and
    // not to an empty group.
    EXPECT_FALSE(wrapper.SaveXml(kElemDictForm_Stream, true).HasKey("ActionGroup"));
    EXPECT_TRUE(wrapper.IsStealth());
    // The helper set stealth to true and configured to false, so both calls flip a value and a
    // setter that did nothing would be noticed.
    wrapper.SetStealth(false);
    wrapper.SetConfigured(true);
    EXPECT_FALSE(wrapper.GetEvent().IsStealth());
    EXPECT_TRUE(wrapper.GetEvent().IsConfigured());
}
