// The action base: common fields and their XML keys with the written-when
// rules, reading (including the refusals), copying, the class-change
// constructor, type identifiers and the description conventions.

#include "client/ElemTypes.h"
#include "client/PluginStatus.h"
#include "model/actions/ActionBase.h"
#include "model/actions/ActionControlDevice.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// Opens the helpers the action classes build their descriptions with.
class CProbeAction : public CActionBase
{
public:
    // Class 0 is enough here, because the tests use the probe to reach inherited helpers.
    // _LookupName, _Quoted and _SafeDescribe are called on the type itself, while _CheckCopySource
    // needs an object.
    CProbeAction()
        : CActionBase(kClass_None)
    {
    }
    using CActionBase::_CheckCopySource;
    using CActionBase::_LookupName;
    using CActionBase::_Quoted;
    using CActionBase::_SafeDescribe;
};

// The fields every action shares, as one comparable record.
struct CommonFields
{
    // The expected records in the tests are filled by position, so a field moved here must also
    // move in FieldsOf and in each braced record below. Two neighbouring bools that changed places
    // would still compile.
    int classId;
    std::string speakText;
    bool configured;
    bool delayAction;
    bool replace;
    std::uint64_t delayAmount;
    bool autoComplement;
    std::uint64_t countdown;

    // EXPECT_EQ compares records with this operator. A new common field has to be added here, in
    // FieldsOf and in the printer, or a difference in it would pass unnoticed.
    bool operator==(const CommonFields& o) const
    {
        return classId == o.classId && speakText == o.speakText && configured == o.configured
            && delayAction == o.delayAction && replace == o.replace && delayAmount == o.delayAmount
            && autoComplement == o.autoComplement && countdown == o.countdown;
    }
};

// Takes the base by reference, so it also reads the common fields of a derived action. The class
// number is part of the record, so equal records mean equal class numbers too.
CommonFields FieldsOf(const CActionBase& a)
{
    return { a.GetClass(), a.SpeakText().GetStdString(), a.GetConfigured(), a.GetDelayAction(),
        a.GetReplaceExistingDelayedAction(), a.GetDelayAmount(), a.GetAutoComplement(),
        a.GetComplementCountdown() };
}

// GoogleTest finds this by argument lookup and prints both records when a comparison fails. Bools
// appear as 0 or 1, so a new action shows its delay part as 0/1/900.
std::ostream& operator<<(std::ostream& os, const CommonFields& f)
{
    return os << "{class " << f.classId << ", speak '" << f.speakText << "', configured " << f.configured
              << ", delay " << f.delayAction << "/" << f.replace << "/" << f.delayAmount << ", complement "
              << f.autoComplement << "/" << f.countdown << "}";
}

// Every common field away from its default.
void SetAllCommon(CActionBase& a)
{
    // Each value differs from the constructor's: configured true becomes false, replace true
    // becomes false, 900 becomes 60 and 1800 becomes 30. The class number is left alone. Delay and
    // complement are switched on, which also lets their dependent keys be written.
    a.SetSpeakText("Hello");
    a.SetConfigured(false);
    a.SetDelayAction(true);
    a.SetReplaceExistingDelayedAction(false);
    a.SetDelayAmount(60);
    a.SetAutoComplement(true);
    a.SetComplementCountdown(30);
}

// The expected texts are joined from these pieces, so a key must be inserted at its sorted place:
// AutoComplement goes before kClass0, Configured between kClass0 and kObjVers, SpeakText after
// kObjVers.
const std::string kOpen = "<Action type=\"dict\">";
const std::string kClass0 = "<Class type=\"integer\">0</Class>";
const std::string kObjVers = "<ObjVers type=\"integer\">14</ObjVers>";
const std::string kClose = "</Action>";

} // namespace

// ---- defaults ------------------------------------------------------------------------

TEST(ActionBase, NewActionHasTheDefaults)
{
    CActionBase a(CActionBase::kClass_None);
    // The record reads: class 0, no speech, configured, delay off with replace on and 900 waiting,
    // complement off with 1800 waiting. The switched-off settings have values of their own, which
    // the writer leaves out.
    EXPECT_EQ(FieldsOf(a), (CommonFields { 0, "", true, false, true, 900, false, 1800 }));
    EXPECT_TRUE(a.IsNoneAction());
    EXPECT_EQ(a.GetDeviceID(), 0u);
    EXPECT_EQ(a.GetPluginID(), kPluginIdActionCollection);
    EXPECT_EQ(CActionBase::GetElementTag(), "Action");
    // A plain action has no properties, yet the dictionary it returns still carries the name
    // ActionProps.
    const CXmlDict props = a.GetProps();
    EXPECT_EQ(props.GetName(), "ActionProps");
    EXPECT_TRUE(props.IsEmpty());
}

TEST(ActionBase, IsNoneActionOnlyForASilentClassZero)
{
    // Being a none action takes both class 0 and an empty speak text. Each of the two actions here
    // breaks one of the conditions and keeps the other.
    CActionBase speaking(CActionBase::kClass_None);
    speaking.SetSpeakText("Hello");
    EXPECT_FALSE(speaking.IsNoneAction());
    CActionBase ir(CActionBase::kClass_IR);
    EXPECT_FALSE(ir.IsNoneAction());
}

// ---- writing and reading back ----------------------------------------------------

TEST(ActionBaseXml, WrittenKeysAndRoundTrip)
{
    // The dictionary writes its keys in byte order: "AutoComplement" first,
    // then "Class", ..., "ObjVers", "ReplaceExistingDelayedAction", "SpeakText".
    struct Case
    {
        const char* what;
        std::function<void(CActionBase&)> setup;
        // Serves twice: as the text expected from writing, and as the input for reading back.
        std::string xml;
    };
    const Case cases[] = {
        { "new action", [](CActionBase&) {}, kOpen + kClass0 + kObjVers + kClose },
        { "configured true is not written", [](CActionBase& a) { a.SetConfigured(true); },
            kOpen + kClass0 + kObjVers + kClose },
        { "configured false", [](CActionBase& a) { a.SetConfigured(false); },
            kOpen + kClass0 + "<Configured type=\"bool\">false</Configured>" + kObjVers + kClose },
        { "speak text", [](CActionBase& a) { a.SetSpeakText("Hello & bye"); },
            kOpen + kClass0 + kObjVers + "<SpeakText type=\"string\">Hello &amp; bye</SpeakText>" + kClose },
        { "delay off hides its settings",
            [](CActionBase& a) {
                // These two settings differ from the defaults but stay out of the text while the
                // delay is off. Saving therefore loses them: an action read from this text has 900
                // and true again, not 60 and false.
                a.SetDelayAmount(60);
                a.SetReplaceExistingDelayedAction(false);
            },
            kOpen + kClass0 + kObjVers + kClose },
        { "delay on",
            [](CActionBase& a) {
                // With the delay on, its amount and replace flag join the text.
                // ReplaceExistingDelayedAction sorts after ObjVers, so the three delay keys do not
                // stand together.
                a.SetDelayAction(true);
                a.SetReplaceExistingDelayedAction(false);
                a.SetDelayAmount(60);
            },
            kOpen + kClass0
                + "<DelayAction type=\"bool\">true</DelayAction><DelayAmount "
                  "type=\"integer\">60</DelayAmount>"
                + kObjVers
                + "<ReplaceExistingDelayedAction type=\"bool\">false</ReplaceExistingDelayedAction>"
                + kClose },
        { "complement off hides its countdown", [](CActionBase& a) { a.SetComplementCountdown(30); },
            kOpen + kClass0 + kObjVers + kClose },
        { "complement on",
            [](CActionBase& a) {
                a.SetAutoComplement(true);
                a.SetComplementCountdown(30);
            },
            kOpen + "<AutoComplement type=\"bool\">true</AutoComplement>" + kClass0
                + "<ComplementCountdown type=\"integer\">30</ComplementCountdown>" + kObjVers + kClose },
        { "class id as an integer", [](CActionBase& a) { a.SetClass(CActionBase::kClass_Plugin); },
            kOpen + "<Class type=\"integer\">999</Class>" + kObjVers + kClose },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionBase a(CActionBase::kClass_None);
        c.setup(a);
        // SaveXml builds a tree and the streamed form goes straight to text. Both have to give the
        // same keys in the same order.
        EXPECT_EQ(Text(a.SaveXml()), c.xml);
        EXPECT_EQ(elemtest::Streamed(a), c.xml);

        // What was written reads back to the same text.
        CActionBase back(a.GetClass());
        // The receiving action was made with the class of the first one, because LoadXml refuses a
        // dictionary of another class; the last case needs 999. Texts are compared instead of
        // fields, since hidden settings such as the amount 60 under a switched-off delay do not
        // come back.
        back.LoadXml(Parse(c.xml));
        EXPECT_EQ(Text(back.SaveXml()), c.xml);
    }
}

TEST(ActionBaseXml, EveryFieldSurvivesTheReader)
{
    CActionBase a(CActionBase::kClass_None);
    SetAllCommon(a);
    CActionBase back(CActionBase::kClass_None);
    // This works for every field because SetAllCommon turns delay and complement on. With the
    // delay off, the amount 60 would not be written and the new action would keep 900.
    ReadInto(back, elemtest::Streamed(a));
    EXPECT_EQ(FieldsOf(back), FieldsOf(a));
}

TEST(ActionBaseXml, ReadingRules)
{
    // Each case starts from an action whose fields are all away from the
    // defaults, so that "kept" and "reset" can be told apart.
    struct Case
    {
        const char* what;
        // Placed between the Class key and the closing tag. ObjVers is left out in all these
        // cases, so the reader must manage without it.
        std::string keys;
        CommonFields expected;
    };
    // Loading is not a reset. An absent Configured, DelayAction or AutoComplement keeps the
    // present value, while an absent SpeakText empties the text. Once DelayAction is read as true,
    // its dependent keys are read whether present or not: with no DelayAmount the amount becomes
    // 0, neither the previous 60 nor the constructor's 900. To get the defaults for absent keys,
    // load into a new action.
    const Case cases[] = {
        { "absent keys: only SpeakText is cleared", "", { 0, "", false, true, false, 60, true, 30 } },
        { "configured read when present", "<Configured type=\"bool\">yes</Configured>",
            { 0, "", true, true, false, 60, true, 30 } },
        { "delay false keeps replace and amount", "<DelayAction type=\"bool\">false</DelayAction>",
            { 0, "", false, false, false, 60, true, 30 } },
        { "delay true without its keys reads false and 0",
            "<DelayAction type=\"bool\">true</DelayAction><ReplaceExistingDelayedAction "
            "type=\"bool\">true</ReplaceExistingDelayedAction>",
            { 0, "", false, true, true, 0, true, 30 } },
        { "complement false keeps the countdown", "<AutoComplement type=\"bool\">false</AutoComplement>",
            { 0, "", false, true, false, 60, false, 30 } },
        { "complement true without countdown reads 0", "<AutoComplement type=\"bool\">true</AutoComplement>",
            { 0, "", false, true, false, 60, true, 0 } },
        { "speak text", "<SpeakText type=\"string\">Hi</SpeakText>",
            { 0, "Hi", false, true, false, 60, true, 30 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionBase a(CActionBase::kClass_None);
        SetAllCommon(a);
        a.LoadXml(Parse(kOpen + kClass0 + c.keys + kClose));
        EXPECT_EQ(FieldsOf(a), c.expected);
    }
}

TEST(ActionBaseXml, OnlyCommonKeysSurviveForPlainClasses)
{
    // A plain action has no place for keys that belong to one class. IRCode is read without
    // complaint and is gone from the next save, while the class number 5 and the speech remain.
    CActionBase ir(CActionBase::kClass_IR);
    ir.LoadXml(
        Parse("<Action type=\"dict\"><Class type=\"integer\">5</Class><IRCode type=\"string\">A1</IRCode>"
              "<SpeakText type=\"string\">tv</SpeakText><ObjVers type=\"integer\">14</ObjVers></Action>"));
    EXPECT_EQ(Text(ir.SaveXml()),
        "<Action type=\"dict\"><Class type=\"integer\">5</Class><ObjVers type=\"integer\">14</ObjVers>"
        "<SpeakText type=\"string\">tv</SpeakText></Action>");
}

TEST(ActionBaseXml, Refusals)
{
    CActionBase a(CActionBase::kClass_None);
    // EndElement accepts the action's own tag, and Step is not it. This refusal carries a kind but
    // an empty message, unlike the class mismatch below.
    auto wrongTag = ErrorOf([&] { a.EndElement("Step"); });
    ASSERT_TRUE(wrongTag);
    EXPECT_EQ(wrongTag->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(wrongTag->GetMessage(), "");

    // The instance has class 0 and the dictionary says 2. Loading does not change the class of an
    // existing object, so a caller has to create the right class first.
    auto mismatch = ErrorOf([&] { a.LoadXml(Parse(kOpen + "<Class type=\"integer\">2</Class>" + kClose)); });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(mismatch->GetMessage(), "class value mismatch when loading instance from XML");

    // Through the reader the refusals arrive wrapped in a parse error; a
    // legacy dictionary choosing another class is refused the same way.
    auto viaReader = ErrorOf([&] { ReadInto(a, "<Step type=\"dict\">" + kClass0 + "</Step>"); });
    ASSERT_TRUE(viaReader);
    EXPECT_EQ(viaReader->GetKind(), kFileParseError);
    auto legacy = ErrorOf([&] {
        ReadInto(a,
            kOpen + "<ActionType type=\"integer\">9</ActionType><ObjVers type=\"integer\">6</ObjVers>"
                + kClose);
    });
    ASSERT_TRUE(legacy);
    // The reason is searched for within the message, since the parse error wraps it in text of its
    // own.
    EXPECT_NE(legacy->GetMessage().GetStdString().find("class value mismatch when loading instance from XML"),
        std::string::npos);
}

TEST(ActionBaseXml, FailedReadLeavesNoKeysForTheNext)
{
    // The first read is refused for its class after its Configured key was collected. If that key
    // stayed behind, the second read, which has no Configured key, would find it and turn the flag
    // to false.
    CActionBase a(CActionBase::kClass_None);
    EXPECT_TRUE(ErrorOf([&] {
        ReadInto(a,
            kOpen + "<Class type=\"integer\">2</Class><Configured type=\"bool\">false</Configured>" + kClose);
    }));
    ReadInto(a, kOpen + kClass0 + kClose);
    EXPECT_TRUE(a.GetConfigured());
}

// ---- copying ----------------------------------------------------------------------------

TEST(ActionBaseCopy, CloneAndCopyFromTakeEveryField)
{
    CActionBase source(CActionBase::kClass_Video);
    SetAllCommon(source);

    // The clone must have class, speech and all other common fields equal. Changing its text
    // afterwards shows that it does not share the field with the source.
    const std::shared_ptr<CActionBase> clone = source.Clone();
    EXPECT_EQ(FieldsOf(*clone), FieldsOf(source));
    clone->SetSpeakText("other");
    EXPECT_EQ(source.SpeakText(), "Hello");

    // Class 0 and the plain classes share the dynamic class, so they copy.
    CActionBase target(CActionBase::kClass_None);
    // The class number is copied as well: the target starts as class 0 and ends as kClass_Video.
    // Copying from itself, next, must leave all fields as they are.
    target.copyFrom(&source);
    EXPECT_EQ(FieldsOf(target), FieldsOf(source));
    target.copyFrom(&target);
    EXPECT_EQ(FieldsOf(target), FieldsOf(source));
}

TEST(ActionBaseCopy, CopyFromRefusals)
{
    CActionBase target(CActionBase::kClass_None);
    target.SetSpeakText("kept");

    auto null = ErrorOf([&] { target.copyFrom(nullptr); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(null->GetMessage(), "copyFrom has NULL source");

    CActionBase plain(CActionBase::kClass_None);
    // The device action is another C++ type, so copying its base part into a plain action is
    // refused instead of cutting off its own fields. The check comes before any assignment, which
    // is why the text "kept" survives both refusals.
    CActionControlDevice device(plain);
    auto other = ErrorOf([&] { target.copyFrom(&device); });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(other->GetMessage(),
        "copyFrom source and destination type mismatch (object may have changed classes)");
    EXPECT_EQ(target.SpeakText(), "kept");

    // The probe has class number 0 like the plain source, so the refusal can come only from the
    // C++ type. The check asks for the exact type, not for a common base.
    CProbeAction probe;
    EXPECT_TRUE(ErrorOf([&] { probe._CheckCopySource(&plain); })); // a subclass is another class
}

TEST(ActionBaseCopy, ClassChangeConstructorTakesTheCommonFields)
{
    CActionBase source(CActionBase::kClass_None);
    SetAllCommon(source);
    CActionBase changed(source, CActionBase::kClass_IR);
    // The expected record is the source's with one field replaced, so any other field the
    // constructor dropped would show up.
    CommonFields expected = FieldsOf(source);
    expected.classId = CActionBase::kClass_IR;
    EXPECT_EQ(FieldsOf(changed), expected);
}

// ---- identifiers ------------------------------------------------------------------------

TEST(ActionBase, TypeIdentifierIsTheClassName)
{
    CActionBase a(CActionBase::kClass_None);
    EXPECT_EQ(a.GetTypeID(), "orvane.Action");
    a.SetClass(CActionBase::kClass_Sprinkler); // only the number changes
    EXPECT_EQ(a.GetTypeID(), "orvane.SprinklerAction");

    // The recorder starts after the two known classes, so the single line counted below belongs to
    // class 77. SetClass accepts that number as it is; the lookup in GetTypeID is what logs and
    // falls back to Unknown.
    CLogRecorder log;
    a.SetClass(77);
    EXPECT_EQ(a.GetTypeID(), "orvane.Unknown");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(
        log.lines[0].second.find("unable to find class name for native action class 77"), std::string::npos);
}

// ---- descriptions -----------------------------------------------------------------------

TEST(ActionBaseDescribe, SpeakOrNone)
{
    struct Case
    {
        int classId;
        const char* speak;
        bool detailed;
        const char* text;
    };
    // For plain classes the description depends on the speak text and not on the class: class 6
    // without speech reads "none", although IsNoneAction demands class 0. Quotes inside the speech
    // are not escaped, so they appear inside the outer pair.
    const Case cases[] = {
        { 0, "", false, "none" },
        { 0, "", true, "none" },
        { 0, "Hello", false, "speak" },
        { 0, "Hello", true, "speak \"Hello\"" },
        { 5, "say \"x\"", true, "speak \"say \"x\"\"" },
        { 6, "", true, "none" },
    };
    for (const Case& c : cases) {
        CActionBase a(c.classId);
        a.SetSpeakText(c.speak);
        EXPECT_EQ(a.Describe(c.detailed), c.text) << c.classId << " '" << c.speak << "' " << c.detailed;
    }
}

TEST(ActionBaseDescribe, SafeDescribeTurnsEveryFailureIntoText)
{
    CLogRecorder log;
    EXPECT_EQ(CProbeAction::_SafeDescribe([] { return CCString("fine"); }), "fine");
    EXPECT_TRUE(log.lines.empty());

    // One failure of each sort: the program's own error, a standard exception and a thrown int
    // that has no message. The lambdas state their return type because a body that only throws
    // would be deduced as void and would not fit the function type.
    const std::function<CCString()> failures[] = {
        []() -> CCString { ThrowError(kElementNotFoundError, "gone"); },
        []() -> CCString { throw std::runtime_error("boom"); },
        []() -> CCString { throw 42; },
    };
    for (const auto& body : failures)
        EXPECT_EQ(CProbeAction::_SafeDescribe(body), "error calculating");
    // One line for each failure, and none for the success above. The assertion on the size keeps
    // the loop below from passing over an empty log.
    ASSERT_EQ(log.lines.size(), 3u);
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.first, kLogTypeErrorClient);
        EXPECT_NE(line.second.find("error calculating action description"), std::string::npos);
    }
}

TEST(ActionBaseDescribe, QuotedWrapsWithoutEscaping)
{
    // An empty name gives two quote characters, so an element without a name still shows in a
    // description.
    EXPECT_EQ(CProbeAction::_Quoted(""), "\"\"");
    EXPECT_EQ(CProbeAction::_Quoted("a \"b\" & c"), "\"a \"b\" & c\"");
}

class ActionBaseLookup : public elemtest::FakeDatabaseTest
{
};

TEST_F(ActionBaseLookup, NamesComeFromTheCacheAndMissingOnesAreEmpty)
{
    // The cache is searched by type and number together: device 7 has a name, while variable 7
    // does not, and the miss gives an empty text instead of an error.
    db->Add(kElemType_Device, 7, "Porch light");
    EXPECT_EQ(CProbeAction::_LookupName(kElemType_Device, 7), "Porch light");
    EXPECT_EQ(CProbeAction::_LookupName(kElemType_Device, 8), "");
    EXPECT_EQ(CProbeAction::_LookupName(kElemType_Variable, 7), "");
}

TEST_F(ActionBaseLookup, WithoutADatabaseTheDescriptionFailsSoftly)
{
    // No database is a failure, unlike a missing name: the lookup throws, _SafeDescribe catches
    // it, and the "run " already built is dropped with the rest of the text.
    DropDatabase();
    CLogRecorder log;
    const CCString text = CProbeAction::_SafeDescribe([] {
        return CCString("run ") + CProbeAction::_Quoted(CProbeAction::_LookupName(kElemType_Device, 7));
    });
    EXPECT_EQ(text, "error calculating");
    EXPECT_FALSE(log.lines.empty());
}
