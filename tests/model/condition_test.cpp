// Condition rules and rule lists: the "Condition" and "ConditionList"
// dictionaries in both write forms and back, what loading keeps and refuses,
// collapsing, the descriptions (with names from a fake database and without
// one), copying and the list's index and assignment rules.

#include "client/ElemTypes.h"
#include "model/elements/ListElem.h"
#include "model/events/ConditionElem.h"
#include "model/events/ConditionList.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// The inner text is pasted in as it stands, with no escaping, so a caller passes markup that is
// already escaped. Tests compare whole strings, so the keys must also be joined in the order the
// writer emits them, which in the expected texts is alphabetical.
std::string Condition(const std::string& inner)
{
    return "<Condition type=\"dict\">" + inner + "</Condition>";
}

std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}

// The number is passed as text so that a test can use values no signed 64-bit integer holds, such
// as 18446744073709551615, and can choose between that spelling and "-1" for the same bits.
std::string Int(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"integer\">" + value + "</" + key + ">";
}

std::string Bool(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}

// A list carries its own "ObjVers" of 1, separate from the 5 that each rule writes, so kObjVers
// must not be used here. The rules are joined without a separator, and an empty string gives an
// empty vector that is still present.
std::string List(const std::string& rules, const char* logic)
{
    return "<ConditionList type=\"dict\"><Conditions type=\"vector\">" + rules + "</Conditions>"
        + Int("Logic", logic) + Int("ObjVers", "1") + "</ConditionList>";
}

const std::string kObjVers = Int("ObjVers", "5");
// 2^64 - 1, which is what -1 becomes when written as an unsigned 64-bit number. Time rules use -1
// for a time that is not set, so this is its form in the XML.
const std::string kUnset = "18446744073709551615";

CConditionElem OfType(int type)
{
    CConditionElem rule;
    rule.SetType(type);
    return rule;
}

// The flag for comparing with a value is left as a new rule has it, which is true. A test that
// wants the second variable has to call SetCompareVarToValue(false) and SetVarID2 itself.
CConditionElem VariableRule(std::uint64_t id, int op, const char* value, const char* value2 = "")
{
    CConditionElem rule = OfType(CConditionElem::kType_Variable);
    rule.SetVarID(id);
    rule.SetVarState(op);
    rule.SetVarValue(value);
    rule.SetVarValue2(value2);
    return rule;
}

// The state key is fixed to "brightnessLevel", so that text appears in the expected XML and
// detailed descriptions of each rule built here, even when the device ID is 0 and no device is
// chosen.
CConditionElem DeviceRule(std::uint64_t id, int op, const char* value, const char* value2 = "")
{
    CConditionElem rule = OfType(CConditionElem::kType_DeviceState);
    rule.SetDevID(id);
    rule.SetDevState("brightnessLevel");
    rule.SetDevComp(op);
    rule.SetDevValue(value);
    rule.SetDevValue2(value2);
    return rule;
}

// Serves both the time and the date kind, which share the same three fields. Pass -1 for a start
// or end that is not set. The end is stored whatever the operator is; it is saving that drops it
// for an operator without a range.
CConditionElem TimeRule(int type, int op, std::int64_t start, std::int64_t end)
{
    CConditionElem rule = OfType(type);
    rule.SetTimeDateCompareOperator(op);
    rule.SetStartTimeDate(start);
    rule.SetEndTimeDate(end);
    return rule;
}

// The list is a local variable, so the returned rule must hold its own copy of it and of the rules
// inside. Calls can be nested to build lists within lists, because a rule list is itself a rule.
CConditionElem RuleList(int logic, std::initializer_list<CConditionElem> rules)
{
    CConditionList list;
    list.SetLogic(logic);
    for (const CConditionElem& rule : rules)
        list.AddCondition(rule);
    CConditionElem parent = OfType(CConditionElem::kType_RuleList);
    parent.SetConditionList(list);
    return parent;
}

std::string Saved(const CConditionElem& rule, int mode = kElemDictForm_Stream)
{
    return Text(rule.SaveXml(mode));
}

} // namespace

// ---- XML form --------------------------------------------------------------------------

TEST(ConditionXml, EveryKindInBothFormsAndBack)
{
    struct Case
    {
        const char* what;
        CConditionElem rule;
        std::string text;
    };
    // The source contains "<" so that the round trip covers escaping: the expected text holds
    // "&lt;", and loading has to turn it back into "<" before the second save can give the same
    // text again.
    CConditionElem script = OfType(CConditionElem::kType_Script);
    script.SetScriptSource("return x < 3");
    // With the comparison switched to a variable, both value keys are still written, here as empty
    // strings, and "VarID2" carries the 6. The set of keys for a variable rule does not depend on
    // which side is compared.
    CConditionElem toVariable = VariableRule(5, CConditionElem::kCompare_Greater, "", "");
    toVariable.SetCompareVarToValue(false);
    toVariable.SetVarID2(6);
    CConditionElem stale = DeviceRule(0, CConditionElem::kCompare_IsTrue, "", "");
    stale.SetVarID(99); // fields of other kinds are not written
    stale.SetScriptSource("ignored");

    // The kind decides which keys are written, and an unknown kind such as 42 writes only
    // "ObjVers" and "Type". For times the operator matters as well: operator 2 with an end of 7200
    // saves the end as unset, while operator 4 with the same end saves 7200.
    const Case cases[] = {
        { "default", CConditionElem(), Condition(kObjVers + Int("Type", "0")) },
        { "dark", OfType(CConditionElem::kType_Dark), Condition(kObjVers + Int("Type", "1")) },
        { "daylight", OfType(CConditionElem::kType_Daylight), Condition(kObjVers + Int("Type", "2")) },
        { "variable", VariableRule(5, CConditionElem::kCompare_Between, "10", "20"),
            Condition(Bool("CompareVarToValue", true) + kObjVers + Int("Type", "3") + Int("VarID", "5")
                + Int("VarID2", "0") + Int("VarState", "6") + Str("VarValue", "10")
                + Str("VarValue2", "20")) },
        { "variable to variable", toVariable,
            Condition(Bool("CompareVarToValue", false) + kObjVers + Int("Type", "3") + Int("VarID", "5")
                + Int("VarID2", "6") + Int("VarState", "4") + Str("VarValue", "") + Str("VarValue2", "")) },
        { "script", script, Condition(kObjVers + Str("ScriptSource", "return x &lt; 3") + Int("Type", "4")) },
        { "time later, end not written", TimeRule(CConditionElem::kType_Time, 2, 3600, 7200),
            Condition(Int("EndTimeDate", kUnset) + kObjVers + Int("StartTimeDate", "3600")
                + Int("TimeDateCompareOperator", "2") + Int("Type", "5")) },
        { "time between", TimeRule(CConditionElem::kType_Time, 4, 3600, 7200),
            Condition(Int("EndTimeDate", "7200") + kObjVers + Int("StartTimeDate", "3600")
                + Int("TimeDateCompareOperator", "4") + Int("Type", "5")) },
        { "date unset", TimeRule(CConditionElem::kType_Date, 5, -1, -1),
            Condition(Int("EndTimeDate", kUnset) + kObjVers + Int("StartTimeDate", kUnset)
                + Int("TimeDateCompareOperator", "5") + Int("Type", "6")) },
        { "device", DeviceRule(9, CConditionElem::kCompare_NotBetween, "10", "20"),
            Condition(Int("DevComp", "7") + Int("DevID", "9") + Str("DevState", "brightnessLevel")
                + Str("DevValue", "10") + Str("DevValue2", "20") + kObjVers + Int("Type", "7")) },
        { "device, nothing chosen", stale,
            Condition(Int("DevComp", "0") + Int("DevID", "0") + Str("DevState", "brightnessLevel")
                + Str("DevValue", "") + Str("DevValue2", "") + kObjVers + Int("Type", "7")) },
        { "empty rule list", OfType(CConditionElem::kType_RuleList),
            Condition(List("", "0") + kObjVers + Int("Type", "100")) },
        { "nested rule lists",
            RuleList(2,
                { OfType(CConditionElem::kType_Dark),
                    RuleList(1, { DeviceRule(9, CConditionElem::kCompare_Equal, "on") }) }),
            Condition(
                List(Condition(kObjVers + Int("Type", "1"))
                        + Condition(List(Condition(Int("DevComp", "2") + Int("DevID", "9")
                                             + Str("DevState", "brightnessLevel") + Str("DevValue", "on")
                                             + Str("DevValue2", "") + kObjVers + Int("Type", "7")),
                                        "1")
                            + kObjVers + Int("Type", "100")),
                    "2")
                + kObjVers + Int("Type", "100")) },
        { "unknown kind", OfType(42), Condition(kObjVers + Int("Type", "42")) },
    };
    // Both write forms and streaming must give the same text for a rule. The text is then loaded
    // in two ways, from a parsed tree and through the reader, each into a fresh rule so that no
    // earlier field can hide a missing one. Text is compared, not fields: the "time later" rule
    // loses its end of 7200 on the way, yet its XML stays the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Saved(c.rule, kElemDictForm_Stream), c.text);
        EXPECT_EQ(Saved(c.rule, kElemDictForm_Server), c.text);
        EXPECT_EQ(elemtest::Streamed(c.rule), c.text);

        CConditionElem loaded;
        loaded.LoadXml(Parse(c.text));
        EXPECT_EQ(Saved(loaded), c.text);
        CConditionElem read;
        ReadInto(read, c.text);
        EXPECT_EQ(Saved(read, kElemDictForm_Server), c.text);
    }
}

TEST(ConditionXml, UnsetTimesReadBackAsUnset)
{
    // The first dictionary has a real end of 3600 but operator 2, so the end must be dropped on
    // loading too, not just on saving. The second uses a range, operator 4, and spells unset as
    // "-1", which must read the same as the large unsigned number.
    CConditionElem rule;
    rule.LoadXml(Parse(Condition(Int("EndTimeDate", "3600") + Int("StartTimeDate", kUnset)
        + Int("TimeDateCompareOperator", "2") + Int("Type", "5"))));
    EXPECT_EQ(rule.GetStartTimeDate(), -1);
    EXPECT_EQ(rule.GetEndTimeDate(), -1); // only ranges have an end

    rule.LoadXml(Parse(Condition(Int("EndTimeDate", "-1") + Int("StartTimeDate", "-1")
        + Int("TimeDateCompareOperator", "4") + Int("Type", "6"))));
    EXPECT_EQ(rule.GetStartTimeDate(), -1);
    EXPECT_EQ(rule.GetEndTimeDate(), -1);
    EXPECT_EQ(rule.GetTimeDateCompareOperator(), 4);
}

TEST(ConditionXml, LoadingReadsOnlyTheKindsKeys)
{
    // Missing keys read as 0, empty or false: a new rule compares with a
    // value, a loaded one without the key with a variable.
    CConditionElem variable;
    variable.LoadXml(Parse(Condition(Int("Type", "3") + Int("VarID", "5"))));
    EXPECT_FALSE(variable.GetCompareVarToValue());
    // 0 is also the code of kCompare_IsTrue, so a variable rule that lacks "VarState" turns into a
    // test for true and does not become invalid.
    EXPECT_EQ(variable.GetVarState(), 0);
    EXPECT_EQ(variable.GetVarID(), 5u);

    // A script rule without "ScriptSource" keeps its text.
    CConditionElem script = OfType(CConditionElem::kType_Script);
    script.SetScriptSource("kept");
    // Script text behaves differently from the variable fields above: the missing key leaves the
    // old value in place where they fall back to 0 or false. Code that reuses a rule object for
    // several loads can therefore still hold the earlier script.
    script.LoadXml(Parse(Condition(Int("Type", "4"))));
    EXPECT_EQ(script.ScriptSource(), "kept");

    // A device rule without "DevComp" reads 0, not the default 2.
    CConditionElem device;
    device.LoadXml(Parse(Condition(Int("Type", "7"))));
    EXPECT_EQ(device.GetDevComp(), 0);

    // Fields of other kinds keep their values, also in the XML.
    CConditionElem mixed = VariableRule(5, 2, "x");
    // The dictionary says kind 1, so its "DevID" of 8 and "VarID" of 77 are both passed over. The
    // variable ID stays at the 5 set before, and the device ID stays at the default 0.
    mixed.LoadXml(Parse(Condition(Int("DevID", "8") + Int("Type", "1") + Int("VarID", "77"))));
    EXPECT_EQ(mixed.GetType(), 1);
    EXPECT_EQ(mixed.GetVarID(), 5u);
    EXPECT_EQ(mixed.GetDevID(), 0u);
    // Switching the kind back makes the variable fields count again, which shows that loading a
    // rule of another kind did not clear them.
    mixed.SetType(CConditionElem::kType_Variable);
    EXPECT_EQ(mixed.VarValue(), "x");
}

TEST(ConditionXml, RuleListWithoutItsListIsRefused)
{
    // The empty string leaves the "ConditionList" key out altogether; the other case has the key
    // but as a string where a dictionary is needed. Both must end in the same error.
    for (const std::string& list : { std::string(), Str("ConditionList", "x") }) {
        SCOPED_TRACE(list);
        // The rule starts with two rules and logic 1, so that the checks after the failed load can
        // tell a list that was emptied from one that was never touched.
        CConditionElem rule = RuleList(1, { OfType(1), OfType(2) });
        auto error = ErrorOf([&] { rule.LoadXml(Parse(Condition(list + Int("Type", "100")))); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(), "");
        // A refused load does not restore the earlier rules: the list is left empty and its logic
        // is back at 0. A caller that needs the old content after an error has to keep a copy of
        // the rule.
        EXPECT_EQ(rule.ConditionList().GetConditionCount(), 0u);
        EXPECT_EQ(rule.ConditionList().GetLogic(), 0);
    }
    // A rule list that loads replaces what the rule held.
    CConditionElem rule = RuleList(1, { OfType(1), OfType(2) });
    // The new list has one rule and logic 2 against the two rules and logic 1 held before. A count
    // of 1 and not 3 shows that loading through the rule replaces its list. The nested rule has no
    // "ObjVers" and still loads.
    rule.LoadXml(Parse(Condition(List(Condition(Int("Type", "6")), "2") + Int("Type", "100"))));
    ASSERT_EQ(rule.ConditionList().GetConditionCount(), 1u);
    EXPECT_EQ(rule.ConditionList().GetCondition(0).GetType(), 6);
    EXPECT_EQ(rule.ConditionList().GetLogic(), 2);
}

TEST(ConditionXml, WrongEndTagsAreRefused)
{
    CConditionElem rule;
    CConditionList list;
    // The casts give both pointers one type, which the braced list needs to be deduced. "Action"
    // is the tag of neither element, so each must refuse it with an error that has a kind but an
    // empty message, and keep its state.
    for (IXmlElem* elem : { static_cast<IXmlElem*>(&rule), static_cast<IXmlElem*>(&list) }) {
        auto error = ErrorOf([&] { elem->EndElement("Action"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(), "");
    }
    EXPECT_EQ(rule.GetType(), 0);
    EXPECT_EQ(list.GetConditionCount(), 0u);
}

// ---- collapse ----------------------------------------------------------------------------------

TEST(ConditionCollapse, OnlyOneRuleUnderAnyOrAll)
{
    // Device ID 0 gives the text "-no device selected-" without a database lookup. That is why
    // this test can check descriptions without the fake database fixture.
    const CConditionElem device = DeviceRule(0, CConditionElem::kCompare_IsTrue, "");
    struct Case
    {
        const char* what;
        CConditionElem rule;
        int collapsedType;
        const char* collapsedText;
    };
    // A list collapses only when it holds exactly one rule and its logic is 0 or 1, where the list
    // is true just when that rule is. With logic 2, none, a single rule means its opposite, so
    // showing the rule in place of the list would be wrong. Collapsing also goes one level deep: a
    // list holding a one-rule list still reports 100, not the inner 1.
    const Case cases[] = {
        { "any, one rule", RuleList(0, { device }), 7, "if -no device selected-" },
        { "all, one rule", RuleList(1, { device }), 7, "if -no device selected-" },
        { "none, one rule", RuleList(2, { device }), 100, "condition rule list" },
        { "logic out of range", RuleList(5, { device }), 100, "condition rule list" },
        { "two rules", RuleList(1, { device, OfType(1) }), 100, "condition rule list" },
        { "no rules", RuleList(0, {}), 100, "condition rule list" },
        { "one level only", RuleList(0, { RuleList(0, { OfType(1) }) }), 100, "condition rule list" },
        { "not a rule list", OfType(2), 2, "if daylight" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GetType(true) and DescribeCollapsed with its second argument true must pick the same
        // rule, or a caller would pair the kind of one rule with the text of another. The first
        // argument of DescribeCollapsed chooses the detailed text.
        EXPECT_EQ(c.rule.GetType(true), c.collapsedType);
        EXPECT_EQ(c.rule.DescribeCollapsed(false, true), c.collapsedText);
        // Without collapse the rule answers for itself.
        EXPECT_EQ(c.rule.GetType(false), c.rule.GetType());
        EXPECT_EQ(c.rule.DescribeCollapsed(false, false), c.rule.Describe(false));
    }
    // A collapsed rule describes itself in detail too.
    EXPECT_EQ(RuleList(1, { OfType(1) }).DescribeCollapsed(true, true), "if dark");
}

// ---- descriptions -------------------------------------------------------------------------------

class ConditionDescribeTest : public elemtest::FakeDatabaseTest
{
protected:
    // The base set-up runs first because db, which the lines below fill, belongs to the base
    // fixture. Time zone and locale are pinned so that the machine running the tests cannot change
    // a text; tzset makes the C library take up the new TZ value.
    void SetUp() override
    {
        elemtest::FakeDatabaseTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        std::setlocale(LC_ALL, "C");
        db->Add(kElemType_Variable, 5, "Counter");
        db->Add(kElemType_Variable, 6, "Limit");
        db->Add(kElemType_Device, 9, "Porch Lamp");
        // This device has the same ID, 5, as the variable "Counter". A lookup that went by ID and
        // ignored the element type could then return "Not a variable", and the variable cases
        // would show it.
        db->Add(kElemType_Device, 5, "Not a variable");
    }
};

TEST_F(ConditionDescribeTest, ShortAndDetailedTexts)
{
    // The value "stale" stays in the rule although the comparison goes to variable 6. It must not
    // appear in the text, which has to read "is equal to Limit".
    CConditionElem toLimit = VariableRule(5, CConditionElem::kCompare_Equal, "stale");
    toLimit.SetCompareVarToValue(false);
    toLimit.SetVarID2(6);
    CConditionElem toNothing = toLimit;
    toNothing.SetVarID2(0);
    // In a range only the first bound can come from the second variable. The upper bound is still
    // the second value, so the result is "between Limit and 9".
    CConditionElem rangeToLimit = VariableRule(5, CConditionElem::kCompare_Between, "stale", "9");
    rangeToLimit.SetCompareVarToValue(false);
    rangeToLimit.SetVarID2(6);
    CConditionElem noState = DeviceRule(9, CConditionElem::kCompare_IsFalse, "");
    noState.SetDevState("");

    struct Case
    {
        const char* what;
        CConditionElem rule;
        const char* brief;
        const char* detailed;
    };
    // The brief text names just the subject, and the detailed one adds the state key, the operator
    // and its operands. The odd spacing is part of what is checked: an ID that is not in the
    // database gives an empty name, hence "if  is true" with two spaces, and operator 42 adds no
    // words, leaving "if Counter " with a space at the end. Device names are quoted, variable
    // names are not. The true and false operators ignore the stored value "x".
    const Case cases[] = {
        { "always", CConditionElem(), "always execute", "always execute" },
        { "dark", OfType(1), "if dark", "if dark" },
        { "daylight", OfType(2), "if daylight", "if daylight" },
        { "script", OfType(4), "if script returns true", "if script returns true" },
        { "time", TimeRule(5, 4, 0, 3600), "if current time condition", "if current time condition" },
        { "date", OfType(6), "if current date condition", "if current date condition" },
        { "rule list", RuleList(0, { OfType(1) }), "condition rule list", "condition rule list" },
        { "unknown kind", OfType(42), "", "" },
        { "no variable", VariableRule(0, CConditionElem::kCompare_Greater, "10"), "if -no variable selected-",
            "if -no variable selected- is greater than 10" },
        { "variable is true", VariableRule(5, CConditionElem::kCompare_IsTrue, "x"), "if Counter",
            "if Counter is true" },
        { "variable is false", VariableRule(5, CConditionElem::kCompare_IsFalse, "x"), "if Counter",
            "if Counter is false" },
        { "variable equal", VariableRule(5, CConditionElem::kCompare_Equal, "on"), "if Counter",
            "if Counter is equal to on" },
        { "variable not equal", VariableRule(5, CConditionElem::kCompare_NotEqual, "on"), "if Counter",
            "if Counter is not equal to on" },
        { "variable greater", VariableRule(5, CConditionElem::kCompare_Greater, "10"), "if Counter",
            "if Counter is greater than 10" },
        { "variable less", VariableRule(5, CConditionElem::kCompare_Less, "10"), "if Counter",
            "if Counter is less than 10" },
        { "variable between", VariableRule(5, CConditionElem::kCompare_Between, "1", "9"), "if Counter",
            "if Counter is between 1 and 9" },
        { "variable not between", VariableRule(5, CConditionElem::kCompare_NotBetween, "1", "9"),
            "if Counter", "if Counter is not between 1 and 9" },
        { "variable contains", VariableRule(5, CConditionElem::kCompare_Contains, "ab"), "if Counter",
            "if Counter contains ab" },
        { "variable does not contain", VariableRule(5, CConditionElem::kCompare_NotContains, "ab"),
            "if Counter", "if Counter does not contain ab" },
        { "variable, operator out of range", VariableRule(5, 42, "ab"), "if Counter", "if Counter " },
        { "variable missing from the list", VariableRule(77, CConditionElem::kCompare_IsTrue, ""), "if ",
            "if  is true" },
        { "compared with a second variable", toLimit, "if Counter", "if Counter is equal to Limit" },
        { "second variable not chosen", toNothing, "if Counter",
            "if Counter is equal to -no variable selected-" },
        { "range from a second variable", rangeToLimit, "if Counter", "if Counter is between Limit and 9" },
        { "no device", DeviceRule(0, CConditionElem::kCompare_Equal, "1"), "if -no device selected-",
            "if -no device selected- brightnessLevel is equal to 1" },
        { "device between", DeviceRule(9, CConditionElem::kCompare_Between, "10", "20"), "if \"Porch Lamp\"",
            "if \"Porch Lamp\" brightnessLevel is between 10 and 20" },
        { "device not between", DeviceRule(9, CConditionElem::kCompare_NotBetween, "10", "20"),
            "if \"Porch Lamp\"", "if \"Porch Lamp\" brightnessLevel is not between 10 and 20" },
        { "device contains", DeviceRule(9, CConditionElem::kCompare_Contains, "x"), "if \"Porch Lamp\"",
            "if \"Porch Lamp\" brightnessLevel contains x" },
        { "device without a state key", noState, "if \"Porch Lamp\"", "if \"Porch Lamp\"  is false" },
        { "device missing from the list", DeviceRule(99, CConditionElem::kCompare_IsTrue, ""), "if \"\"",
            "if \"\" brightnessLevel is true" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.rule.Describe(false), c.brief);
        EXPECT_EQ(c.rule.Describe(true), c.detailed);
    }
}

TEST_F(ConditionDescribeTest, WithoutADatabaseOnlyLookupsFail)
{
    // Removes the database that SetUp filled, so from here on a description that needs the name of
    // a variable or device fails, while one that needs no name must still work.
    DropDatabase();
    struct Case
    {
        const char* what;
        CConditionElem rule;
        const char* text;
    };
    const Case cases[] = {
        { "variable", VariableRule(5, CConditionElem::kCompare_Equal, "1"), "error calculating" },
        { "second variable",
            [] {
                // The first variable is 0, which needs no lookup, so the failure can come only
                // from looking up the second variable, 6.
                CConditionElem rule = VariableRule(0, CConditionElem::kCompare_Equal, "1");
                rule.SetCompareVarToValue(false);
                rule.SetVarID2(6);
                return rule;
            }(),
            "error calculating" },
        { "device", DeviceRule(9, CConditionElem::kCompare_Equal, "1"), "error calculating" },
        { "collapsed to a variable rule", RuleList(0, { VariableRule(5, 0, "") }), "error calculating" },
        { "no variable chosen", VariableRule(0, CConditionElem::kCompare_IsTrue, ""),
            "if -no variable selected- is true" },
        { "always", CConditionElem(), "always execute" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each case keeps the line counts apart, so one failed description must
        // log exactly one line and a good one none.
        CLogRecorder log;
        EXPECT_EQ(c.rule.DescribeCollapsed(true, true), c.text);
        // The expected text also decides whether a log line is due, so a new case needs no extra
        // flag. The error is not thrown to the caller: it gets the fixed text "error calculating"
        // and the cause goes to the log.
        const bool failed = std::string(c.text) == "error calculating";
        ASSERT_EQ(log.lines.size(), failed ? 1u : 0u);
        if (failed) {
            EXPECT_EQ(log.lines[0].first, kLogTypeErrorClient);
            EXPECT_NE(log.lines[0].second.find("error calculating condition description"), std::string::npos);
        }
    }
}

// ---- copies -------------------------------------------------------------------------------------

TEST(ConditionCopy, RulesAndListsCopyDeeply)
{
    CConditionElem original = RuleList(1, { DeviceRule(9, 2, "on"), RuleList(0, { OfType(1) }) });
    const std::string text = Saved(original);

    CConditionElem copy(original);
    CConditionElem assigned;
    assigned = original;
    // Each copy is changed at three depths: a field of a direct rule, the kind of a rule in the
    // nested list, and the number of rules. The second pass also checks that the assigned rule
    // still has the original text after the first copy was changed, so the copies do not share
    // rules with each other either.
    for (CConditionElem* other : { &copy, &assigned }) {
        EXPECT_EQ(Saved(*other), text);
        other->ConditionList().GetCondition(0).SetDevValue("off");
        other->ConditionList().GetCondition(1).ConditionList().GetCondition(0).SetType(2);
        other->ConditionList().AddCondition(OfType(4));
        other->Unshare();
    }
    EXPECT_EQ(Saved(original), text);
}

TEST(ConditionCopy, ARuleTakesOneOfItsOwnNestedRules)
{
    // What collapsing a one-rule list does: the source dies with the parent's old rules.
    const CConditionElem cases[] = {
        DeviceRule(9, CConditionElem::kCompare_Between, "10", "20"),
        TimeRule(CConditionElem::kType_Time, CConditionElem::kTimeDate_Between, 3600, 7200),
        RuleList(2, { VariableRule(5, 2, "a"), OfType(4) }),
    };
    for (const CConditionElem& nested : cases) {
        const std::string text = Saved(nested);
        SCOPED_TRACE(text);
        CConditionElem parent = RuleList(1, { nested });
        // The source is a reference into the list that the assignment replaces. The assignment has
        // to take what it needs from the source before it lets go of the old rules; releasing them
        // first would read freed memory. In the last case the parent with logic 1 becomes the
        // nested list with logic 2 and two rules.
        parent = parent.ConditionList().GetCondition(0);
        EXPECT_EQ(Saved(parent), text);
    }
}

TEST(ConditionList, EmptyListAndIndexes)
{
    CConditionList list;
    EXPECT_EQ(Text(list.SaveXml(kElemDictForm_Server)), List("", "0"));
    EXPECT_EQ(elemtest::Streamed(list), List("", "0"));

    list.AddCondition(OfType(1));
    list.AddCondition(OfType(7));
    // With two rules the valid indexes are 0 and 1. The values cover a negative index, the first
    // one past the end and one far beyond it; each must throw and not return some default rule.
    for (long index : { -1L, 2L, 100L }) {
        auto error = ErrorOf([&] { list.GetCondition(index); });
        ASSERT_TRUE(error) << index;
        EXPECT_EQ(error->GetKind(), kElementNotFoundError);
        EXPECT_EQ(error->GetMessage(), "");
    }
    EXPECT_EQ(list.GetCondition(1).GetType(), 7);
}

TEST(ConditionList, LoadsInOrderAndAppends)
{
    CConditionList list;
    list.SetLogic(2);
    list.AddCondition(OfType(1));
    list.AddCondition(DeviceRule(9, 3, "x"));
    const std::string text = Text(list.SaveXml(kElemDictForm_Stream));

    CConditionList loaded;
    loaded.LoadXml(Parse(text));
    EXPECT_EQ(Text(loaded.SaveXml(kElemDictForm_Stream)), text);

    // A list read straight from XML appends to what it holds.
    CConditionList appended;
    appended.AddCondition(OfType(6));
    // The held rule of kind 6 stays first, then come the two from the text in their order, giving
    // 6, 1 and 7. The logic is not merged: the 2 that was read replaces the 0 of the new list.
    ReadInto(appended, text);
    ASSERT_EQ(appended.GetConditionCount(), 3u);
    EXPECT_EQ(appended.GetCondition(0).GetType(), 6);
    EXPECT_EQ(appended.GetCondition(1).GetType(), 1);
    EXPECT_EQ(appended.GetCondition(2).DevValue(), "x");
    EXPECT_EQ(appended.GetLogic(), 2);
}

TEST(ConditionList, RefusedDictionariesKeepWhatWasRead)
{
    struct Case
    {
        const char* what;
        std::string text;
        int logic;
        std::uint64_t count;
    };
    // A missing "Logic" is no error and reads as 0, but "Conditions" must be there and be a
    // vector. Logic is taken over even when the rules are refused. In the last case the bad item
    // sits between two good ones and the count is still 2, so reading goes on past it and the
    // error does not undo the rules already added.
    const Case cases[] = {
        { "no logic",
            "<ConditionList type=\"dict\"><Conditions type=\"vector\"></Conditions></ConditionList>", 0, 0 },
        { "no rules", "<ConditionList type=\"dict\">" + Int("Logic", "1") + "</ConditionList>", 1, 0 },
        { "rules not a vector",
            "<ConditionList type=\"dict\">" + Str("Conditions", "") + Int("Logic", "2") + "</ConditionList>",
            2, 0 },
        { "an item not a dictionary",
            "<ConditionList type=\"dict\"><Conditions type=\"vector\">" + Condition(Int("Type", "1"))
                + Str("Condition", "x") + Condition(Int("Type", "2")) + "</Conditions>" + Int("Logic", "1")
                + "</ConditionList>",
            1, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CConditionList list;
        // 7 appears in none of the dictionaries, so a logic of 0 afterwards shows that the load
        // set it and did not leave the old value.
        list.SetLogic(7);
        auto error = ErrorOf([&] { list.LoadXml(Parse(c.text)); });
        EXPECT_EQ(list.GetLogic(), c.logic);
        EXPECT_EQ(list.GetConditionCount(), c.count);
        // The branch goes by the label text in the table, so renaming that case means changing
        // this string too. It is the one case that must load without an error; logic and count are
        // checked before it because they hold for refused loads as well.
        if (std::string(c.what) == "no logic") {
            EXPECT_FALSE(error);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(error->GetMessage(), "");
    }
}

TEST(ConditionList, AssignmentMakesIndependentLists)
{
    CConditionList first;
    first.SetLogic(1);
    first.AddCondition(VariableRule(5, 2, "a"));
    const std::string text = Text(first.SaveXml(kElemDictForm_Stream));

    // Assigning a list to itself must keep its rules. An assignment that cleared the target before
    // copying would leave nothing to copy, and the text would no longer match.
    CConditionList& self = first;
    first = self;
    EXPECT_EQ(Text(first.SaveXml(kElemDictForm_Stream)), text);

    CConditionList second;
    second.AddCondition(OfType(1));
    second.AddCondition(OfType(2));
    // The two rules held before are replaced by the single one, not added to. The changes that
    // follow go both ways, a rule in the second list and the logic of the first, and neither may
    // show up in the other list.
    second = first;
    EXPECT_EQ(Text(second.SaveXml(kElemDictForm_Stream)), text);
    second.GetCondition(0).SetVarValue("b");
    first.SetLogic(0);
    EXPECT_EQ(first.GetCondition(0).VarValue(), "a");
    EXPECT_EQ(second.GetLogic(), 1);

    // A rule given a list that lives inside its own rules.
    CConditionElem parent = RuleList(0, { RuleList(2, { OfType(4), OfType(5) }) });
    // The argument is a list inside the very rules being replaced, so it must be copied before
    // those are released. The outer list had one rule and logic 0; afterwards the rule holds the
    // inner list's two rules, kinds 4 and 5, with logic 2.
    parent.SetConditionList(parent.ConditionList().GetCondition(0).ConditionList());
    ASSERT_EQ(parent.ConditionList().GetConditionCount(), 2u);
    EXPECT_EQ(parent.ConditionList().GetLogic(), 2);
    EXPECT_EQ(parent.ConditionList().GetCondition(1).GetType(), 5);
}
