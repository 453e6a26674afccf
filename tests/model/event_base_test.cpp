// The event base: its element dictionary in both forms with the exact keys,
// what loading keeps and what it replaces, the class check, and deep copies.

#include "model/actions/ActionGroup.h"
#include "model/events/ConditionElem.h"
#include "model/events/EventBase.h"
#include "model/events/EventTrigger.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::Streamed;
using elemtest::Text;

namespace {

// The expected strings are compared character by character, so their keys must stand in the order
// they are written, which is alphabetical at each level. A key added to the format has to be
// inserted at its place in that order.
const std::string kEmptyGroup = "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\"></ActionSteps>"
                                "<ObjVers type=\"integer\">2</ObjVers></ActionGroup>";
const std::string kAlways = "<Condition type=\"dict\"><ObjVers type=\"integer\">5</ObjVers><Type "
                            "type=\"integer\">0</Type></Condition>";
const std::string kDark = "<Condition type=\"dict\"><ObjVers type=\"integer\">5</ObjVers><Type "
                          "type=\"integer\">1</Type></Condition>";
// This is the event's own version. The nested parts carry theirs independently: 2 for the group, 5
// for the condition and 14 for an action.
const std::string kObjVers = "<ObjVers type=\"integer\">7</ObjVers>";

std::string SpeakStep(const std::string& text)
{
    // The text goes in as it is, without escaping, so a caller has to pass characters such as &
    // already escaped.
    return "<Action type=\"dict\"><Class type=\"integer\">0</Class><ObjVers type=\"integer\">14</ObjVers>"
           "<SpeakText type=\"string\">"
        + text + "</SpeakText></Action>";
}

std::string GroupWith(const std::string& steps)
{
    // With an empty argument this yields the same text as kEmptyGroup.
    return "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\">" + steps
        + "</ActionSteps><ObjVers type=\"integer\">2</ObjVers></ActionGroup>";
}

std::string Class(int id)
{
    return "<Class type=\"integer\">" + std::to_string(id) + "</Class>";
}

std::string Flag(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}

std::string Name(const char* name)
{
    // Inserted unescaped like the step text, which is why the case with special characters below
    // passes &amp; and &lt; itself.
    return std::string("<Name type=\"string\">") + name + "</Name>";
}

std::string Trigger(const std::string& inner)
{
    return "<Trigger type=\"dict\">" + inner + "</Trigger>";
}

CActionWrapper Speak(const char* text)
{
    // A default wrapper already holds an action, and the text is set on it in place. Its class is
    // 0, matching what SpeakStep writes, so the two helpers describe the same step.
    CActionWrapper step;
    step.GetAction()->SetSpeakText(text);
    return step;
}

// Collects the texts in step order, so comparing the result checks the number of steps and their
// order along with the texts.
std::vector<std::string> SpeakTexts(const CEventBase& event)
{
    std::vector<std::string> texts;
    const CActionGroup& group = event.GetActionGroup();
    for (long i = 0; i < static_cast<long>(group.GetCount()); ++i)
        texts.push_back(group.ItemAt(i).GetAction()->SpeakText().GetStdString());
    return texts;
}

// A plain trigger-class event as the list's wrapper seeds it.
std::unique_ptr<CEventBase> Plain(const char* name = "Porch")
{
    return std::make_unique<CEventBase>(500, "Trigger", CCString(name));
}

} // namespace

// ---- writing ---------------------------------------------------------------------------------

TEST(EventBaseXml, RoundTripsInBothFormsWithTheExactKeys)
{
    struct Case
    {
        const char* what;
        // A factory and not a finished event, because each form and the streamed check start from
        // a newly built object.
        std::function<std::unique_ptr<CEventBase>()> make;
        std::string text;
    };
    const Case cases[] = {
        { "a fresh event writes Enabled and UploadToInterface, not Configured or Stealth",
            [] { return Plain(); },
            Trigger(kEmptyGroup + Class(500) + kAlways + Flag("Enabled", true) + Name("Porch") + kObjVers
                + Flag("UploadToInterface", true)) },
        { "every key",
            [] {
                // Enabled and UploadToInterface change only by loading.
                auto event = std::make_unique<CEventBase>(500, "Trigger");
                // The text has no Enabled key, which loading takes as disabled; that is where the
                // expected Enabled false comes from. UploadToInterface is turned off by its own
                // key. This load comes first so that it cannot disturb the values set below.
                event->LoadXml(Parse(Trigger(Class(500) + Flag("UploadToInterface", false))));
                event->SetName("Hall & <Stairs>");
                event->SetDescription("after dark");
                // Larger than the 32-bit limit of 4294967295, so an ID cut down to 32 bits on
                // writing or reading would show.
                event->SetID(123456789012ull);
                event->SetFolderID(4);
                // These three values differ from those of a new event, which leaves the keys out
                // altogether. Here all three must appear in the text.
                event->SetDisplayInRemoteUI(false);
                event->SetConfigured(false);
                event->SetStealth(true);
                event->GetActionGroup().AddLast(Speak("Hello"));
                event->GetCondition().SetType(CConditionElem::kType_Dark);
                return event;
            },
            Trigger(GroupWith(SpeakStep("Hello")) + Class(500) + kDark + Flag("Configured", false)
                + "<Description type=\"string\">after dark</Description>" + Flag("DisplayInRemoteUI", false)
                + Flag("Enabled", false)
                + "<FolderID type=\"integer\">4</FolderID><ID type=\"integer\">123456789012</ID>"
                + Name("Hall &amp; &lt;Stairs&gt;") + kObjVers + Flag("Stealth", true)
                + Flag("UploadToInterface", false)) },
        { "a schedule-class event under its own tag",
            [] { return std::make_unique<CEventBase>(100, "TDTrigger", CCString("Dawn")); },
            "<TDTrigger type=\"dict\">" + kEmptyGroup + Class(100) + kAlways + Flag("Enabled", true)
                + Name("Dawn") + kObjVers + Flag("UploadToInterface", true) + "</TDTrigger>" },
    };
    for (const Case& c : cases) {
        for (int form : { kElemDictForm_Stream, kElemDictForm_Server }) {
            SCOPED_TRACE(std::string(c.what) + ", form " + std::to_string(form));
            const auto event = c.make();
            EXPECT_EQ(Text(event->WriteElemDict(form)), c.text);

            // A fresh event of the class reads it back to the same text.
            CEventBase loaded(event->GetClassID(), event->GetXmlTag());
            loaded.SED(Parse(c.text));
            EXPECT_EQ(Text(loaded.WriteElemDict(form)), c.text);
        }
        EXPECT_EQ(Streamed(*c.make()), c.text) << c.what;
    }
}

TEST(EventBaseXml, OmittingTheActionsKeepsTheCondition)
{
    auto event = Plain();
    event->GetActionGroup().AddLast(Speak("Hello"));
    event->GetCondition().SetType(CConditionElem::kType_Dark);
    // The second argument drops the ActionGroup key, though the event does hold a step. The Dark
    // condition must still be written, as only the actions are left out.
    EXPECT_EQ(Text(event->SaveXml(kElemDictForm_Server, true)),
        Trigger(Class(500) + kDark + Flag("Enabled", true) + Name("Porch") + kObjVers
            + Flag("UploadToInterface", true)));
}

TEST(EventBaseXml, ObjVersIsSevenForEveryClass)
{
    // The version belongs to the format and not to the class, so it stays 7 across a spread of
    // class codes, 0 included, and for a derived event type checked after the loop.
    for (int classId : { 0, 100, 198, 500, 501, 598 }) {
        CEventBase event(classId, "Trigger");
        EXPECT_EQ(event.WriteElemDict(kElemDictForm_Stream).GetValue("ObjVers"), "7") << classId;
    }
    CEventDevStateChange kind;
    EXPECT_EQ(kind.WriteElemDict(kElemDictForm_Server).GetValue("ObjVers"), "7");
}

// ---- reading ---------------------------------------------------------------------------------

TEST(EventBaseXml, AbsentFlagsKeepTheirValuesExceptEnabled)
{
    // Configured, UploadToInterface and Stealth keep what the object had;
    // an event stored without "Enabled" is disabled.
    CEventBase fresh(500, "Trigger");
    fresh.LoadXml(Parse(Trigger(Class(500) + Name("A"))));
    EXPECT_TRUE(fresh.IsConfigured());
    EXPECT_TRUE(fresh.IsUploadEnabled());
    EXPECT_FALSE(fresh.IsStealth());
    EXPECT_FALSE(fresh.IsEnabled());

    // Configured and Stealth are first set to the opposite of a new event's values. If loading
    // reset absent keys to their defaults instead of leaving them alone, both checks would fail,
    // which the object above could not reveal.
    CEventBase changed(500, "Trigger");
    changed.SetConfigured(false);
    changed.SetStealth(true);
    changed.LoadXml(Parse(Trigger(Class(500) + Name("B") + Flag("Enabled", true))));
    EXPECT_FALSE(changed.IsConfigured());
    EXPECT_TRUE(changed.IsStealth());
    EXPECT_TRUE(changed.IsEnabled());

    // With every key present the stored values win over those the new object started with.
    CEventBase present(500, "Trigger");
    present.LoadXml(Parse(Trigger(Class(500) + Name("C") + Flag("Configured", false) + Flag("Stealth", true)
        + Flag("UploadToInterface", false) + Flag("Enabled", true))));
    EXPECT_FALSE(present.IsConfigured());
    EXPECT_TRUE(present.IsStealth());
    EXPECT_FALSE(present.IsUploadEnabled());
    EXPECT_TRUE(present.IsEnabled());
}

TEST(EventBaseXml, StoredActionsAndConditionReplaceTheHeldOnes)
{
    // Present: the steps and the condition are replaced, not merged.
    auto replaced = std::make_unique<CEventBase>(500, "Trigger");
    // Two old steps against one new step tell the possible mistakes apart: merging would leave
    // three steps, and overwriting only the first would leave two.
    replaced->GetActionGroup().AddLast(Speak("old 1"));
    replaced->GetActionGroup().AddLast(Speak("old 2"));
    replaced->GetCondition().SetType(CConditionElem::kType_Dark);
    replaced->LoadXml(Parse(Trigger(Class(500) + Name("R") + GroupWith(SpeakStep("new")) + kAlways)));
    EXPECT_EQ(SpeakTexts(*replaced), std::vector<std::string>({ "new" }));
    EXPECT_EQ(replaced->GetCondition().GetType(), CConditionElem::kType_Always);

    // Absent: both stay.
    auto kept = std::make_unique<CEventBase>(500, "Trigger");
    // The same kind of content as above, but the loaded text has neither ActionGroup nor
    // Condition. Absence means "leave as is", not "empty".
    kept->GetActionGroup().AddLast(Speak("old"));
    kept->GetCondition().SetType(CConditionElem::kType_Dark);
    kept->LoadXml(Parse(Trigger(Class(500) + Name("K"))));
    EXPECT_EQ(SpeakTexts(*kept), std::vector<std::string>({ "old" }));
    EXPECT_EQ(kept->GetCondition().GetType(), CConditionElem::kType_Dark);
}

TEST(EventBaseXml, ReloadedActionsStayAnonymous)
{
    // A stored group that names itself must not give the embedded group a
    // name or an ID of its own.
    auto event = std::make_unique<CEventBase>(500, "Trigger");
    // The stored group carries ID 9 and the name "Group", and no ObjVers. After loading, the group
    // must write exactly kEmptyGroup: the two identity keys are dropped and the version 2 is
    // supplied.
    event->LoadXml(Parse(Trigger(Class(500)
        + "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\"></ActionSteps><ID type=\"integer\">9</ID>"
          "<Name type=\"string\">Group</Name></ActionGroup>")));
    const CActionGroup& group = event->GetActionGroup();
    EXPECT_FALSE(group.UsesNameKeys());
    EXPECT_FALSE(group.UsesIDKeys());
    EXPECT_FALSE(group.UsesFolderIDs());
    EXPECT_EQ(Text(group.WriteElemDict(kElemDictForm_Server)), kEmptyGroup);
}

TEST(EventBaseXml, AnotherClassIsRefusedBeforeAnythingChanges)
{
    auto event = std::make_unique<CEventBase>(500, "Trigger");
    // A step is added so that a load which cleared the actions before checking the class would
    // change the text taken on the next line.
    event->GetActionGroup().AddLast(Speak("kept"));
    const std::string before = Text(event->WriteElemDict(kElemDictForm_Stream));

    struct Case
    {
        const char* what;
        std::string text;
    };
    // The first text states another class outright and brings an empty group that would remove the
    // held step if applied. The other two have no Class key; their class follows from the older
    // Type or TimeType key and is not 500 either.
    const Case cases[] = {
        { "class 501", Trigger(Class(501) + Name("X") + GroupWith("")) },
        { "an older device-state trigger", Trigger("<Type type=\"integer\">1</Type>" + Name("X")) },
        { "an older schedule", Trigger("<TimeType type=\"integer\">0</TimeType>" + Name("X")) },
    };
    // One event serves all the cases. Each refusal has to leave it exactly as it was, or the
    // following case would already start from a changed object.
    for (const Case& c : cases) {
        const auto error = ErrorOf([&] { event->LoadXml(Parse(c.text)); });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError) << c.what;
        EXPECT_EQ(error->GetMessage(), "class value mismatch when loading instance from XML") << c.what;
        EXPECT_EQ(Text(event->WriteElemDict(kElemDictForm_Stream)), before) << c.what;
    }
}

TEST(EventBaseXml, ActionsOrConditionInTheWrongFormAreRefusedBeforeAnythingChanges)
{
    // Both keys are expected as dictionaries; here one is a string and the other a vector. The
    // class and the name around them are valid, so only the form of the nested part can cause the
    // refusal.
    for (const std::string& inner : { std::string("<ActionGroup type=\"string\">x</ActionGroup>"),
             std::string("<Condition type=\"vector\"></Condition>") }) {
        auto event = std::make_unique<CEventBase>(500, "Trigger");
        event->GetActionGroup().AddLast(Speak("kept"));
        event->GetCondition().SetType(CConditionElem::kType_Dark);
        const std::string before = Text(event->WriteElemDict(kElemDictForm_Stream));
        const auto error = ErrorOf([&] { event->LoadXml(Parse(Trigger(Class(500) + Name("X") + inner))); });
        ASSERT_TRUE(error) << inner;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        // The text still shows the old name as well as the old step and condition. The forms must
        // therefore be checked before the first field is taken over, since a check made later
        // would leave the name "X" behind.
        EXPECT_EQ(Text(event->WriteElemDict(kElemDictForm_Stream)), before) << inner;
    }
}

TEST(EventBaseXml, OlderPlainTriggerFormLoads)
{
    // "Type" 3 is a plain trigger in the older form without "Class".
    CEventBase event(500, "Trigger");
    // Type 3 leads to class 500, which matches the event, so the load goes through. Type 1 leads
    // to another class and is refused in the mismatch test above.
    event.LoadXml(Parse(Trigger("<Type type=\"integer\">3</Type>" + Name("Old") + Flag("Enabled", true))));
    EXPECT_EQ(event.GetName(), "Old");
    EXPECT_TRUE(event.IsEnabled());
}

// ---- copies ----------------------------------------------------------------------------------

TEST(EventBaseCopy, CopiesAreDeepAndCompleteAndCloneKeepsTheClass)
{
    CEventDevStateChange source("Porch", "desc");
    source.SetID(12);
    source.SetFolderID(3);
    source.SetStealth(true);
    source.SetConfigured(false);
    source.SetDeviceID(77);
    source.GetActionGroup().AddLast(Speak("one"));
    source.GetCondition().SetType(CConditionElem::kType_Variable);
    source.GetCondition().SetVarValue("x");
    source.SetMetaProps("com.example", Parse("<D type=\"dict\"><k type=\"string\">v</k></D>"));
    const std::string text = Text(source.WriteElemDict(kElemDictForm_Server));

    const std::unique_ptr<CListElem> clone = source.Clone();
    // Clone returns the base pointer, so the cast checks that the object behind it is still the
    // derived type. A copy cut down to the base would lose the device ID.
    ASSERT_NE(dynamic_cast<CEventDevStateChange*>(clone.get()), nullptr);
    EXPECT_EQ(Text(clone->WriteElemDict(kElemDictForm_Server)), text);

    // copyFrom works on an existing object of the same type and has to replace its initial values,
    // where Clone builds a new object.
    CEventDevStateChange assigned;
    assigned.copyFrom(&source);
    EXPECT_EQ(Text(assigned.WriteElemDict(kElemDictForm_Server)), text);

    // Changing the copies leaves the source alone.
    assigned.GetActionGroup().ItemAt(0).GetAction()->SetSpeakText("changed");
    assigned.GetCondition().SetVarValue("y");
    // Unshare comes before the change. The order matters whenever the clone still holds data in
    // common with the source, because the next line writes under the same "com.example" key that
    // the source uses.
    clone->Unshare();
    clone->SetMetaProps("com.example", Parse("<D type=\"dict\"><k type=\"string\">w</k></D>"));
    EXPECT_EQ(Text(source.WriteElemDict(kElemDictForm_Server)), text);
}

TEST(EventBaseCopy, CopyFromRefusesNullAndAnotherClass)
{
    CEventDevStateChange target("T");
    target.SetDeviceID(5);
    const std::string before = Text(target.WriteElemDict(kElemDictForm_Stream));

    // Two other event types and a bare CEventBase with code 501. Being an event is not enough to
    // serve as a source for this target.
    CEventVarValChange other("V");
    CEventTrigger plain("P");
    CEventBase base(501, "Trigger", "B");
    const auto fromNull = ErrorOf([&] { target.copyFrom(nullptr); });
    ASSERT_TRUE(fromNull);
    // A null source has its own error kind, so a caller can tell it from a source of the wrong
    // class.
    EXPECT_EQ(fromNull->GetKind(), kUnexpectedNullError);
    // copyFrom takes a CListElem pointer, so the compiler accepts all three sources and the class
    // can only be checked at run time.
    for (const CListElem* source : std::vector<const CListElem*> { &other, &plain, &base }) {
        const auto error = ErrorOf([&] { target.copyFrom(source); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    }
    // Compared once, after all four refusals, so none of them may have touched the target, its
    // device ID 5 included.
    EXPECT_EQ(Text(target.WriteElemDict(kElemDictForm_Stream)), before);
}
