// The action group: its "ActionGroup" dictionary in both forms and in the
// embedded form, loading behind the held steps, the step operations the
// editors use, copying and sharing, the description of the steps, and the
// senders' payloads as the test server received them.

#include "model/actions/ActionGroup.h"
#include "model/elements/ListElem.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// Runs during static initialisation, before main, so the environment is registered by the time the
// tests start. GoogleTest takes ownership of the pointer, so nothing here may delete it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// The text goes in as it stands, so a caller must pass it already escaped for XML. Expected texts
// are compared character by character, so the order of the keys matters here.
std::string SpeakXml(const std::string& text)
{
    return "<Action type=\"dict\"><Class type=\"integer\">0</Class><ObjVers type=\"integer\">14</ObjVers>"
           "<SpeakText type=\"string\">"
        + text + "</SpeakText></Action>";
}

const std::string kSpeakHello = SpeakXml("Hello");
// What a default CActionWrapper writes: class 0 without a "SpeakText" key, since an empty text is
// left out.
const std::string kNoneStep = "<Action type=\"dict\"><Class type=\"integer\">0</Class><ObjVers "
                              "type=\"integer\">14</ObjVers></Action>";
// The written form of DelayedIRStep(). The two must be changed together, as the "every key" case
// compares one with the other.
const std::string kDelayedIR
    = "<Action type=\"dict\"><Class type=\"integer\">5</Class><DelayAction type=\"bool\">true</DelayAction>"
      "<DelayAmount type=\"integer\">60</DelayAmount><ObjVers type=\"integer\">14</ObjVers>"
      "<ReplaceExistingDelayedAction type=\"bool\">false</ReplaceExistingDelayedAction></Action>";

// Empty items still give an "ActionSteps" element, which is what a group without steps writes.
std::string Steps(const std::string& items)
{
    return "<ActionSteps type=\"vector\">" + items + "</ActionSteps>";
}

const std::string kObjVers = "<ObjVers type=\"integer\">2</ObjVers>";

// The inner parts must be given in the order the group writes them: ActionSteps, Description,
// DisplayInRemoteUI, FolderID, ID, MetaProps, Name, ObjVers.
std::string Group(const std::string& inner)
{
    return "<ActionGroup type=\"dict\">" + inner + "</ActionGroup>";
}

// The class stays at the wrapper's default, so SpeakStep("Hello") is written exactly as
// kSpeakHello.
CActionWrapper SpeakStep(const char* text)
{
    CActionWrapper step;
    step.GetAction()->SetSpeakText(text);
    return step;
}

CActionWrapper DelayedIRStep()
{
    CActionWrapper step(CActionBase::kClass_IR);
    step.SetDelayAction(true);
    step.SetDelayAmount(60);
    step.SetReplaceExistingDelayedAction(false);
    return step;
}

// A group with the steps, each speaking its text ("" for a none step).
std::unique_ptr<CActionGroup> GroupOf(const std::vector<const char*>& texts, const char* name = "G")
{
    auto group = std::make_unique<CActionGroup>(CCString(name));
    for (const char* text : texts)
        group->AddLast(SpeakStep(text));
    return group;
}

// Reads the steps through ItemAt in index order, so one comparison checks the count, the order and
// the content together.
std::vector<std::string> SpeakTexts(const CActionGroup& group)
{
    std::vector<std::string> texts;
    for (long i = 0; i < static_cast<long>(group.GetCount()); ++i)
        texts.push_back(group.ItemAt(i).GetAction()->SpeakText().GetStdString());
    return texts;
}

// The modes must be set before anything is loaded or written: with them off the group neither
// reads nor writes its name, ID and folder.
std::unique_ptr<CActionGroup> Embedded()
{
    auto group = std::make_unique<CActionGroup>();
    group->_SetKeyModes(false, false, false);
    return group;
}

} // namespace

// ---- XML --------------------------------------------------------------------------------------

TEST(ActionGroupXml, RoundTripsInBothFormsWithTheExactKeys)
{
    // Each case builds its group through a function, so the group is created only when the loop
    // reaches it and under that case's trace.
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<CActionGroup>()> make;
        std::string text;
    };
    // The first two cases also pin which keys are left out at their defaults: description, display
    // flag, folder, ID and meta props appear only once they are set to something else.
    const Case cases[] = {
        { "a new group without steps", [] { return std::make_unique<CActionGroup>(CCString("Morning")); },
            Group(Steps("") + "<Name type=\"string\">Morning</Name>" + kObjVers) },
        { "an unnamed group still writes its name", [] { return std::make_unique<CActionGroup>(); },
            Group(Steps("") + "<Name type=\"string\"></Name>" + kObjVers) },
        { "every key",
            [] {
                // Both strings hold characters that must be escaped, so "&" has to come out as
                // "&amp;" and "<off>" as "&lt;off&gt;", and survive being read back.
                auto group
                    = std::make_unique<CActionGroup>(CCString("Evening & night"), CCString("lights <off>"));
                // Larger than 32 bits can hold (4294967295), so an ID that is narrowed anywhere on
                // the way would show up in the text.
                group->SetID(123456789012345ull);
                group->SetFolderID(7);
                group->SetDisplayInRemoteUI(false);
                // The name "x" does not reach the output: the dictionary is written under the
                // plugin key it is stored with.
                CXmlDict meta(CCString("x"));
                meta["Color"].SetString("red");
                group->SetMetaProps("com.example.plugin", meta);
                // Three different kinds of step, with the none step in the middle, show that an
                // empty step keeps its place in the order.
                group->AddLast(SpeakStep("Hello"));
                group->AddLast(CActionWrapper());
                group->AddLast(DelayedIRStep());
                return group;
            },
            Group(Steps(kSpeakHello + kNoneStep + kDelayedIR)
                + "<Description type=\"string\">lights &lt;off&gt;</Description>"
                  "<DisplayInRemoteUI type=\"bool\">false</DisplayInRemoteUI>"
                  "<FolderID type=\"integer\">7</FolderID><ID type=\"integer\">123456789012345</ID>"
                  "<MetaProps type=\"dict\"><com.example.plugin type=\"dict\"><Color "
                  "type=\"string\">red</Color>"
                  "</com.example.plugin></MetaProps><Name type=\"string\">Evening &amp; night</Name>"
                + kObjVers) },
        { "embedded, with no name, ID or folder",
            [] {
                auto group = Embedded();
                group->SetDescription("in a trigger");
                group->AddLast(SpeakStep("Hello"));
                return group;
            },
            Group(
                Steps(kSpeakHello) + "<Description type=\"string\">in a trigger</Description>" + kObjVers) },
        { "embedded without steps", [] { return Embedded(); }, Group(Steps("") + kObjVers) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto group = c.make();
        // The form changes nothing in a group's dictionary.
        EXPECT_EQ(Text(group->WriteElemDict(kElemDictForm_Stream)), c.text);
        // Expects the very same text as the stream form above, so a key written for just one of
        // the forms would fail one of the two checks.
        EXPECT_EQ(Text(group->WriteElemDict(kElemDictForm_Server)), c.text);
        EXPECT_EQ(elemtest::Streamed(*group), c.text);

        // Read back from the dictionary and through the XML reader.
        const bool embedded = !group->UsesNameKeys();
        // The receiving group must be in the same mode as the source. A plain group would write a
        // "Name" key that the embedded text does not have.
        auto loaded = embedded ? Embedded() : std::make_unique<CActionGroup>();
        loaded->SED(Parse(c.text));
        EXPECT_EQ(Text(loaded->WriteElemDict(kElemDictForm_Server)), c.text);
        // A second new group is needed, because a group that has got a name from the first load
        // refuses another.
        auto read = embedded ? Embedded() : std::make_unique<CActionGroup>();
        ReadInto(*read, c.text);
        EXPECT_EQ(Text(read->WriteElemDict(kElemDictForm_Stream)), c.text);
    }
}

TEST(ActionGroupXml, TheStepsCanBeLeftOutOnlyByTheTwoArgumentForm)
{
    // Passing true as the second argument drops the whole "ActionSteps" key, not just its items.
    // Passing false gives the same text as the call with one argument.
    const auto group = GroupOf({ "Hello" }, "Morning");
    EXPECT_EQ(Text(group->WriteElemDict(kElemDictForm_Server, true)),
        Group("<Name type=\"string\">Morning</Name>" + kObjVers));
    EXPECT_EQ(Text(group->WriteElemDict(kElemDictForm_Stream, false)),
        Text(group->WriteElemDict(kElemDictForm_Stream)));
    // Through the base class only the one-argument form is called, and the steps must still be
    // written there, so code that handles plain list elements does not lose them.
    const CListElem& asElem = *group;
    EXPECT_EQ(Text(asElem.WriteElemDict(kElemDictForm_Stream)),
        Group(Steps(kSpeakHello) + "<Name type=\"string\">Morning</Name>" + kObjVers));
}

TEST(ActionGroupXml, AnEmbeddedGroupReadsNoNameIdOrFolder)
{
    // The first load offers name, ID 5 and folder 9, which are all ignored, and a description,
    // which is kept.
    auto group = Embedded();
    group->SED(
        Parse(Group("<Name type=\"string\">Morning</Name><ID type=\"integer\">5</ID>"
                    "<FolderID type=\"integer\">9</FolderID><Description type=\"string\">d</Description>")));
    // A second load is no error for a group without names.
    group->SED(Parse(Group(Steps(kNoneStep))));
    // The description "d" comes from the first load and the step from the second: a key that is
    // absent from a later dictionary leaves the held value alone.
    EXPECT_EQ(Text(group->WriteElemDict(kElemDictForm_Server)),
        Group(Steps(kNoneStep) + "<Description type=\"string\">d</Description>" + kObjVers));
}

TEST(ActionGroupXml, OlderStepsAreMigratedByTheirWrapper)
{
    // Both steps carry the old "Type" 14 and differ only in their version: version 4 becomes an IR
    // step, version 3 becomes a none step. The outcome therefore depends on "ObjVers" as well as
    // on the type.
    CActionGroup group;
    group.SED(Parse(Group("<Name type=\"string\">Old</Name>"
        + Steps("<Action type=\"dict\"><ObjVers type=\"integer\">4</ObjVers><Type type=\"integer\">14</Type>"
                "</Action><Action type=\"dict\"><ObjVers type=\"integer\">3</ObjVers><Type "
                "type=\"integer\">14</Type>"
                "</Action>"))));
    ASSERT_EQ(group.GetCount(), 2u);
    EXPECT_EQ(group.ItemAt(0).GetClass(), CActionBase::kClass_IR);
    EXPECT_EQ(group.ItemAt(1).GetClass(), CActionBase::kClass_None);
}

TEST(ActionGroupXml, LoadingAppendsBehindTheHeldSteps)
{
    // The group has no name yet, which is what allows the load although it already holds a step.
    auto group = std::make_unique<CActionGroup>();
    group->AddLast(SpeakStep("first"));
    group->SED(Parse(Group("<Name type=\"string\">G</Name>"
        + Steps(
            "<Action type=\"dict\"><Class type=\"integer\">0</Class><SpeakText type=\"string\">a</SpeakText>"
            "</Action><Action type=\"dict\"><Class type=\"integer\">0</Class><SpeakText "
            "type=\"string\">b</SpeakText></Action>"))));
    // The loaded steps keep their own order, a before b, and come after the step that was there.
    EXPECT_EQ(SpeakTexts(*group), (std::vector<std::string> { "first", "a", "b" }));

    // Without "ActionSteps" nothing is added.
    auto plain = GroupOf({ "kept" }, "");
    // The empty name given to GroupOf matters: with a name set, this load would be refused.
    plain->SED(Parse(Group("<Name type=\"string\">P</Name>")));
    EXPECT_EQ(SpeakTexts(*plain), (std::vector<std::string> { "kept" }));
    EXPECT_EQ(plain->GetName(), "P");
}

TEST(ActionGroupXml, MalformedStepsAreRefusedBeforeAnythingChanges)
{
    // A valid name and description accompany the bad steps, so a load that stored fields before
    // checking the steps would be caught by the comparison below.
    const std::string name = "<Name type=\"string\">Bad</Name><Description type=\"string\">d</Description>";
    // The four cases are a string in place of the vector, a dict in place of the vector, a good
    // step followed by an item that is not a dict, and a single item that is not a dict. In the
    // third, the good first step must not be added either.
    const std::string cases[] = {
        Group(name + "<ActionSteps type=\"string\">x</ActionSteps>"),
        Group(name + "<ActionSteps type=\"dict\">" + kNoneStep + "</ActionSteps>"),
        Group(name + Steps(kNoneStep + "<Item type=\"string\">x</Item>")),
        Group(name + Steps("<Item type=\"integer\">1</Item>")),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // Unnamed, so that the refusal comes from the steps and not from the rule that a named
        // group loads once.
        auto group = GroupOf({ "kept" }, "");
        const auto error = ErrorOf([&] { group->SED(Parse(text)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(), "");
        EXPECT_EQ(Text(group->WriteElemDict(kElemDictForm_Stream)),
            Group(Steps(SpeakXml("kept")) + "<Name type=\"string\"></Name>" + kObjVers));
    }

    // A named group loads once.
    auto named = GroupOf({}, "Named");
    // The dictionary itself is well formed, so the name the group already has is the reason for
    // the refusal. The count below shows that the step was not appended.
    const auto again = ErrorOf([&] { named->SED(Parse(Group(Steps(kNoneStep)))); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetKind(), kSingletonError);
    EXPECT_EQ(again->GetMessage(), "CLE::SED() can only be called once");
    EXPECT_EQ(named->GetCount(), 0u);
}

// ---- steps ------------------------------------------------------------------------------------

TEST(ActionGroupSteps, IndexesOutsideTheGroupAreRefused)
{
    auto group = GroupOf({ "a", "b" });
    // With two steps the valid indexes are 0 and 1, so these are the nearest ones on either side.
    for (long index : { -1L, 2L }) {
        const auto error = ErrorOf([&] { group->ItemAt(index); });
        ASSERT_TRUE(error) << index;
        EXPECT_EQ(error->GetKind(), kElementNotFoundError);
        EXPECT_EQ(error->GetMessage(), "");
    }
    CActionGroup empty;
    // In an empty group even index 0 is out of range. std::as_const makes the last call go through
    // a const group.
    for (auto op : std::vector<std::function<void()>> { [&] { empty.RemoveAt(0); },
             [&] { empty.ReplaceAt(0, CActionWrapper()); }, [&] { std::as_const(empty).ItemAt(0); } }) {
        const auto error = ErrorOf(op);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kElementNotFoundError);
    }
}

TEST(ActionGroupSteps, AnOpenWalkRefusesRemovalButNotAdding)
{
    auto group = GroupOf({ "a", "b" });
    {
        // The open walk is counted in the group until the closing brace below ends it. Meanwhile
        // removal and clearing are refused, while steps may be added at either end.
        TCListEnumConst<CActionWrapper> walk(*group);
        const auto removal = ErrorOf([&] { group->RemoveAt(0); });
        ASSERT_TRUE(removal);
        EXPECT_EQ(removal->GetKind(), kNestedEnumError);
        EXPECT_EQ(removal->GetMessage(), "");
        const auto clearing = ErrorOf([&] { group->Clear(); });
        ASSERT_TRUE(clearing);
        EXPECT_EQ(clearing->GetKind(), kNestedEnumError);
        group->AddLast(SpeakStep("c"));
        // The true puts the step in front of the others instead of behind them.
        group->Add(SpeakStep("front"), true);
    }
    EXPECT_EQ(SpeakTexts(*group), (std::vector<std::string> { "front", "a", "b", "c" }));
    // The walk is over, so removal works again. Index 1 is now "a", because "front" took index 0.
    group->RemoveAt(1);
    EXPECT_EQ(SpeakTexts(*group), (std::vector<std::string> { "front", "b", "c" }));
}

// Guards the copying of actions: each wrapper read or written here must carry its own action, or
// the swap would mix the two up.
TEST(ActionGroupSteps, SwappingStepsLeavesTheirActionsIntactAndIndependent)
{
    auto group = GroupOf({ "a", "b" });
    // As the editor moves a step: read both neighbours, write each into the
    // other's place.
    const CActionWrapper first = group->ItemAt(0);
    const CActionWrapper second = group->ItemAt(1);
    // Now the group holds "b" twice. The swap still works because first was read before this line
    // and kept its own "a".
    group->ReplaceAt(0, second);
    group->ReplaceAt(1, first);
    EXPECT_EQ(SpeakTexts(*group), (std::vector<std::string> { "b", "a" }));
    // The local wrappers must not be tied to the steps in the group, neither through the read nor
    // through the replacement.
    first.GetAction()->SetSpeakText("changed");
    second.GetAction()->SetSpeakText("changed");
    EXPECT_EQ(SpeakTexts(*group), (std::vector<std::string> { "b", "a" }));
    EXPECT_NE(group->ItemAt(0).GetAction(), group->ItemAt(1).GetAction());
}

TEST(ActionGroupSteps, AddedStepsAreCopiesUnlessTheSourceShares)
{
    CActionGroup group(CCString("G"));
    CActionWrapper deep = SpeakStep("deep");
    CActionWrapper shared = SpeakStep("shared");
    // Must come before AddLast, since the copy made there is what decides whether the action is
    // shared.
    shared.SetDeepCopy(false);
    group.AddLast(deep);
    group.AddLast(shared);
    deep.GetAction()->SetSpeakText("changed");
    shared.GetAction()->SetSpeakText("seen by both");
    // The later change to deep stays outside the group, while the one to shared shows inside it,
    // as both wrappers refer to one action.
    EXPECT_EQ(SpeakTexts(group), (std::vector<std::string> { "deep", "seen by both" }));
}

// ---- copying and sharing ----------------------------------------------------------------------

TEST(ActionGroupCopy, ACloneIsAnEqualAndIndependentGroup)
{
    auto group = GroupOf({ "a", "b" }, "Source");
    // The clone takes over ID and folder too, so the two dictionaries can be compared whole.
    group->SetID(9);
    group->SetFolderID(3);
    group->SetDescription("d");
    const std::unique_ptr<CListElem> clone = group->Clone();
    auto* cloned = dynamic_cast<CActionGroup*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(
        Text(cloned->WriteElemDict(kElemDictForm_Server)), Text(group->WriteElemDict(kElemDictForm_Server)));
    // Changes one step's action and removes another, which checks that neither the actions nor the
    // list itself are shared with the source.
    cloned->ItemAt(0).GetAction()->SetSpeakText("changed");
    cloned->RemoveAt(1);
    EXPECT_EQ(SpeakTexts(*group), (std::vector<std::string> { "a", "b" }));

    // A clone of a walked group starts with no walk open.
    TCListEnumConst<CActionWrapper> walk(*group);
    const std::unique_ptr<CListElem> clone2 = group->Clone();
    // Clear is refused while a walk is counted, so it would throw here if the clone had copied the
    // count from its source.
    EXPECT_NO_THROW(static_cast<CActionGroup&>(*clone2).Clear());
}

TEST(ActionGroupCopy, CopyFromTakesTheSourcesStepsAndFields)
{
    struct Case
    {
        std::vector<const char*> source, target;
    };
    // The first case copies two steps over five and the second five over two, so both the surplus
    // steps of the target and the missing ones are covered.
    for (const Case& c : { Case { { "s1", "s2" }, { "t1", "t2", "t3", "t4", "t5" } },
             Case { { "s1", "s2", "s3", "s4", "s5" }, { "t1", "t2" } } }) {
        auto source = GroupOf(c.source, "Source");
        source->SetID(12);
        source->SetFolderID(4);
        source->SetDisplayInRemoteUI(false);
        auto target = GroupOf(c.target, "Target");
        target->copyFrom(source.get());
        // The source's steps replace the target's. This differs from loading, which appends behind
        // them.
        EXPECT_EQ(target->GetCount(), c.source.size());
        EXPECT_EQ(Text(target->WriteElemDict(kElemDictForm_Server)),
            Text(source->WriteElemDict(kElemDictForm_Server)));
        // The steps are copies.
        target->ItemAt(0).GetAction()->SetSpeakText("changed");
        EXPECT_EQ(source->ItemAt(0).GetAction()->SpeakText(), "s1");
    }
}

TEST(ActionGroupCopy, CopyFromRefusesWithoutChangingAnything)
{
    auto target = GroupOf({ "t1" }, "Target");
    // Taken once and compared after each refusal. The cases share one target, so a change made by
    // one of them would also show in the next.
    const std::string before = Text(target->WriteElemDict(kElemDictForm_Stream));
    const auto source = GroupOf({ "s1", "s2" }, "Source");
    // Built with the same "ActionGroup" string but not a CActionGroup, so the matching string
    // alone must not get it accepted.
    CListElem otherClass(CCString("ActionGroup"), true, CCString("Other"), CCString(), true, true);

    struct Case
    {
        const char* what;
        std::function<void()> copy;
        const CCString& kind;
        const char* message;
    };
    const Case cases[] = {
        { "null source", [&] { target->copyFrom(nullptr); }, kUnexpectedNullError,
            "copyFrom has NULL source" },
        { "another class", [&] { target->copyFrom(&otherClass); }, kLowLevelBadParameterError,
            "copyFrom source and destination type mismatch (object may have changed classes)" },
        { "while the steps are walked",
            [&] {
                // The walk lives inside the lambda, so it is closed when the error leaves it. The
                // check that the walk count is 0 afterwards relies on this.
                TCListEnumConst<CActionWrapper> walk(*target);
                target->copyFrom(source.get());
            },
            kNestedEnumError, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = ErrorOf(c.copy);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), c.kind);
        EXPECT_EQ(error->GetMessage(), c.message);
        EXPECT_EQ(Text(target->WriteElemDict(kElemDictForm_Stream)), before);
        EXPECT_EQ(target->_GetEnumCount(), 0);
    }
    // Copying from itself changes nothing.
    target->copyFrom(target.get());
    EXPECT_EQ(Text(target->WriteElemDict(kElemDictForm_Stream)), before);
}

TEST(ActionGroupCopy, UnshareMakesTheCopysValuesPrivate)
{
    // The meta props show the sharing: a clone first refers to the same stored value as its
    // source, and the use count tells how many holders there are.
    auto group = GroupOf({ "a" });
    CXmlDict meta(CCString("x"));
    meta["Color"].SetString("red");
    group->SetMetaProps("com.example.plugin", meta);
    const std::unique_ptr<CListElem> clone = group->Clone();
    const CCString key("com.example.plugin");
    EXPECT_EQ(group->GetAllMetaProps().Get(key).GetUseCount(), 2u);
    // The clone is the one unshared, yet the effect is read from the source: its value goes from
    // two users to one, as the clone now has its own.
    clone->Unshare();
    EXPECT_EQ(group->GetAllMetaProps().Get(key).GetUseCount(), 1u);

    // The true opens a walk that may modify the steps, and Unshare is refused for as long as it is
    // open.
    TCListEnum<CActionWrapper> modifying(*group, true);
    const auto error = ErrorOf([&] { group->Unshare(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kNestedEnumError);
}

// ---- description ------------------------------------------------------------------------------

TEST(ActionGroupDescription, StepsAreJoinedWithTheFlagOfTheirCount)
{
    struct Case
    {
        std::vector<const char*> steps;
        bool detailedIfOne, detailedIfSeveral;
        const char* text;
    };
    // The first flag counts for exactly one step, the second for several. With { true, false } one
    // step gives its text, speak "Hello", but three steps give only "speak, none, speak". No steps
    // and an empty step both read "none".
    const Case cases[] = {
        { {}, true, true, "none" },
        { { "Hello" }, true, false, "speak \"Hello\"" },
        { { "Hello" }, false, true, "speak" },
        { { "" }, true, true, "none" },
        { { "Hello", "", "Bye" }, true, false, "speak, none, speak" },
        { { "Hello", "", "Bye" }, false, true, "speak \"Hello\", none, speak \"Bye\"" },
    };
    for (const Case& c : cases) {
        const auto group = GroupOf(c.steps);
        EXPECT_EQ(group->DescribeSteps(c.detailedIfOne, c.detailedIfSeveral), c.text);
        EXPECT_EQ(group->HasOneStep(), c.steps.size() == 1);
    }
}

TEST(ActionGroupDescription, AFailureGivesTheErrorTextAndIsLogged)
{
    auto group = GroupOf({ "Hello" });
    // Kept open so that describing the steps fails; the caller gets a fixed text instead of an
    // exception.
    TCListEnum<CActionWrapper> modifying(*group, true);
    CLogRecorder log;
    EXPECT_EQ(group->DescribeSteps(true, true), "error calculating");
    // Asserted, not merely expected, because the next line reads the first entry and would run
    // past the end of an empty log.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].second.find("error calculating action description"), std::string::npos);
}

// ---- senders ------------------------------------------------------------------------------------

namespace {

// The data goes in unescaped and must list its keys in the order they are sent, since the whole
// packet is compared as text.
std::string Packet(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

// Adds nothing to the connected fixture and only gives this group of tests its own suite name.
class ActionGroupSendersTest : public elemtest::ConnectedTest
{
};

} // namespace

TEST_F(ActionGroupSendersTest, PayloadsAsReceived)
{
    // A group can be addressed in two ways: by number, sent under "ID", or by name, sent under
    // "Name". The angle brackets check that the name is escaped on the way.
    const CElemID byId(42);
    const CElemID byName(CCString("Wake <up>"));
    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string data;
    };
    // The new name travels as "NewName", so it cannot clash with the "Name" that addresses the
    // group. An empty new name is still sent. The last argument is false throughout, so these
    // calls do not wait for an answer.
    const Case cases[] = {
        { "ActionGroupSetName", [&] { CActionGroup::SendSetName(byId, "Rise & shine", false); },
            "<ID type=\"integer\">42</ID><NewName type=\"string\">Rise &amp; shine</NewName>" },
        { "ActionGroupSetName", [&] { CActionGroup::SendSetName(byName, "", false); },
            "<Name type=\"string\">Wake &lt;up&gt;</Name><NewName type=\"string\"></NewName>" },
        { "ActionGroupSetDesc", [&] { CActionGroup::SendSetDescription(byName, "every day", false); },
            "<Description type=\"string\">every day</Description><Name type=\"string\">Wake "
            "&lt;up&gt;</Name>" },
        { "ActionGroupSetDisplayInRemoteUI", [&] { CActionGroup::SendSetEnableDisplay(byId, false, false); },
            "<EnableDisplay type=\"bool\">false</EnableDisplay><ID type=\"integer\">42</ID>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sent(c.name, c.send), Packet(c.name, c.data)) << c.name;

    // A waiting sender blocks until the answer and carries the server's error.
    server->ScriptReply("ActionGroupSetName", fakeserver::CFakeReply::Error("NameNotUniqueError", "taken"));
    // The reply has to be scripted before this call, as the sender waits for it. The server's
    // "NameNotUniqueError" arrives as the matching error kind with its message unchanged.
    const auto error = ErrorOf([&] { CActionGroup::SendSetName(byId, "Taken", true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kNameNotUniqueError);
    EXPECT_EQ(error->GetMessage(), "taken");
}
