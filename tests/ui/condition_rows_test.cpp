// A condition becomes rows of the rule editor and the rows become the
// condition again: unchanged rows give back the server's bytes, whatever the
// rule; edited rows write what they show, refused where they hold no rule.

#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/elements/ListElem.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/editors/ConditionRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace {

// Turns conditions into rule editor rows and back and compares the two ends, mostly as the bytes
// of the server form. Small builders make the conditions; ConditionRowsTest holds a device source,
// the rules made from it and the model made from those rules. Open() fills the model, Choose() and
// Edit() act on it as a user would, and Write() reads the rows back into a copy of the condition
// opened. Further tests repeat this with device and variable lists made on demand and count the
// listings. The last test checks the criteria by themselves, without a model.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// One entry of a device's state list. Disabled is written as false throughout, so no test here
// covers a disabled state.
CXmlDict StateRow(int type, const char* key, const char* label)
{
    CXmlDict row(CCString("Item"));
    row["Type"].SetLong(type);
    row["Key"].SetString(CCString(key));
    row["StateLabel"].SetString(CCString(label));
    row["Disabled"].SetBool(false);
    return row;
}

// 5 and 10 list their states, 20 is a device of a disabled plugin, 30 fails
// to list its states, 99 is not in the mirror.
class CFakeDevices : public IConditionDeviceSource
{
public:
    // Also true for 20 and 30, which differ in other ways: 20 by its entry in Devices(), 30 by
    // failing in StateList().
    bool DeviceExists(std::uint64_t id) const override { return id == 5 || id == 10 || id == 20 || id == 30; }
    bool HasStateValues(std::uint64_t id) const override { return DeviceExists(id); }
    CXmlVector StateList(std::uint64_t id) const override
    {
        if (id == 30)
            ThrowError(CCString("PacketTargetNotConnectedError"));
        CXmlVector states{ CCString("States") };
        // The order counts: a new row on device 5 starts with this first state. The separator
        // below has an empty key.
        states.Append(StateRow(51, "onOffState", "On/Off"));
        states.Append(StateRow(0, "", "_Separator"));
        states.Append(StateRow(100, "brightness", "Brightness"));
        states.Append(StateRow(150, "label", "Label"));
        return states;
    }
};

// Device 10, which most rules here use, is second and not first. A row that lost its device and
// fell back on the first would therefore show 5 and fail.
std::vector<SRuleDevice> Devices()
{
    // Whether each has states is the device source's answer.
    return { { 5, QStringLiteral("Aardvark"), 1, true, std::nullopt }, { 10, QStringLiteral("Lamp"), 1, true, std::nullopt },
        { 20, QStringLiteral("Pool Pump"), 999, false, std::nullopt },
        { 30, QStringLiteral("Sleeper"), 1, true, std::nullopt } };
}

// The same devices, each also answered alone and visited in turn.
class CFakeDevicesOneByOne : public CFakeDevices
{
public:
    // Answers for one ID without a listing being counted; an ID such as 99, which Devices() does
    // not hold, gives nullopt.
    std::optional<SRuleDevice> Device(std::uint64_t id) const override
    {
        for (const SRuleDevice& device : Devices())
            if (device.id == id)
                return device;
        return std::nullopt;
    }
    // Stops as soon as the callback returns false. The result is true in that case as well, so it
    // does not tell whether the visit reached the last device.
    bool VisitDevices(const std::function<bool(const SRuleDevice&)>& each) const override
    {
        for (const SRuleDevice& device : Devices())
            if (!each(device))
                break;
        return true;
    }
};

// IDs 1 and 2 exist; the tests use others, such as 77 and 555, for a variable that is missing.
std::vector<SRuleVariable> Variables()
{
    return { { 1, QStringLiteral("armed") }, { 2, QStringLiteral("limit") } };
}

// Comparing the saved text covers each field that the server form holds, including those that no
// check here reads through a getter.
std::string Bytes(const CConditionElem& condition)
{
    return CXmlWriter::ToText(CXmlContainer(condition.SaveXml(kElemDictForm_Server))).GetStdString();
}

// The type is set before fill runs, so fill can still change it. Without a fill the rule keeps its
// defaults.
CConditionElem Rule(int type, const std::function<void(CConditionElem&)>& fill = {})
{
    CConditionElem rule;
    rule.SetType(type);
    if (fill)
        fill(rule);
    return rule;
}

// The nested list is complete before it is handed over, so the result does not depend on whether
// SetConditionList() copies it.
CConditionElem List(int logic, const std::vector<CConditionElem>& rules)
{
    CConditionElem list;
    list.SetType(CConditionElem::kType_RuleList);
    CConditionList nested;
    nested.SetLogic(logic);
    for (const CConditionElem& rule : rules)
        nested.AddCondition(rule);
    list.SetConditionList(nested);
    return list;
}

class ConditionRowsTest : public ::testing::Test
{
protected:
    // Rows of the condition, written back as the editor's owner would.
    void Open(const CConditionElem& condition)
    {
        // Kept for Write(), which starts from this condition. InsertRows() adds rows and is not
        // asked to clear any, so the tests that open several conditions in turn call
        // RemoveAllRows() themselves.
        opened = condition;
        rules.InsertRows(model, condition, 0, -1);
    }
    // On a refusal it returns false and leaves out untouched. Otherwise out is the opened
    // condition with its type and list replaced, so the other fields keep what they held, which
    // the byte comparisons need.
    bool Write(CConditionElem& out, QString* error = nullptr)
    {
        CConditionList list;
        if (!rules.WriteList(model, 0, list, error))
            return false;
        out = opened;
        out.SetType(CConditionElem::kType_RuleList);
        out.SetConditionList(list);
        return true;
    }
    CConditionElem Written()
    {
        CConditionElem out;
        QString error;
        EXPECT_TRUE(Write(out, &error)) << error.toStdString();
        return out;
    }
    // The reference points into the member written, which the next call replaces. A caller that
    // wants to keep a rule longer must copy it.
    const CConditionElem& WrittenRule(long index)
    {
        written = Written();
        return written.ConditionList().GetCondition(index);
    }
    // The index of the choice at the place whose label is the key's text,
    // or whose identifier is the given one.
    int ChoiceIndex(int row, int position, const std::function<bool(const Criterion&)>& match)
    {
        const std::vector<TRuleCriterion> choices = model.Choices(row, position);
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (match(static_cast<const Criterion&>(*choices[i])))
                return static_cast<int>(i);
        // Marks the test as failed but does not stop it; the caller goes on with -1.
        ADD_FAILURE() << "no such choice";
        return -1;
    }
    // A negative identifier means that the key alone decides. Comparators share one key, so for
    // them the operator has to be given as the identifier.
    void Choose(int row, int position, ERuleKey key, std::int64_t identifier = -1)
    {
        model.Choose(row, position, ChoiceIndex(row, position, [&](const Criterion& c) {
            return c.Key() == key && (identifier < 0 || c.Identifier() == identifier);
        }));
    }
    // Position 1 of a device row is its device, after the rule's kind at 0. The match is by ID, so
    // it does not depend on names or order.
    void ChooseDevice(int row, std::uint64_t id)
    {
        model.Choose(row, 1, ChoiceIndex(row, 1, [&](const Criterion& c) {
            return c.Identifier() == static_cast<std::int64_t>(id);
        }));
    }
    // Changes a copy and hands it back, since the values that DisplayValues() gives are not the
    // model's own. Positions count fixed words too: in a date row with "between", the "and" is 3
    // and the second date 4.
    void Edit(int row, int position, const std::function<void(CRuleValue&)>& change)
    {
        CRuleValue value = model.DisplayValues(row)[static_cast<std::size_t>(position)];
        change(value);
        model.SetValue(row, position, value);
    }
    // A new simple row after the root row's last subrow.
    int AddRule()
    {
        // With no subrows yet the new row goes right after the root, at row 0; otherwise after the
        // last subrow, which makes its rule the last one in the written list.
        const std::vector<int> subrows = model.SubrowIndexes(0);
        return model.AddRow(subrows.empty() ? 0 : subrows.back(), CRuleEditorModel::kSimpleRow);
    }

    // The order of these members matters: the rules are built on the devices and the model on the
    // rules, and they are destroyed the other way round.
    CFakeDevices devices;
    ConditionRules rules { Variables(), Devices(), devices };
    CRuleEditorModel model { rules };
    CConditionElem opened;
    CConditionElem written;
};

// ---- unchanged rows give back the server's bytes ----------------------------------------------

TEST_F(ConditionRowsTest, EveryKindOfRuleComesBackByteForByte)
{
    using E = CConditionElem;
    // Half of these hold something that the editor can't offer, such as an unknown operator, kind
    // or logic, or a variable, state or device that is gone. Opening and saving must not repair or
    // drop any of it.
    const std::vector<std::pair<const char*, CConditionElem>> cases = {
        { "dark", Rule(E::kType_Dark) },
        { "daylight", Rule(E::kType_Daylight) },
        { "time with seconds, between", Rule(E::kType_Time, [](E& r) {
              r.SetTimeDateCompareOperator(E::kTimeDate_Between);
              r.SetStartTimeDate(8 * 3600 + 30 * 60 + 15);
              r.SetEndTimeDate(17 * 3600 + 59);
          }) },
        { "time with an operator of dates", Rule(E::kType_Time, [](E& r) {
              r.SetTimeDateCompareOperator(E::kTimeDate_Equal);
              // 90000 seconds are 25 hours, more than a day holds, so a time brought into range on
              // the way would come back as other bytes.
              r.SetStartTimeDate(90000);
          }) },
        { "date, unset, unknown operator", Rule(E::kType_Date, [](E& r) { r.SetTimeDateCompareOperator(2); }) },
        { "date between", Rule(E::kType_Date, [](E& r) {
              r.SetTimeDateCompareOperator(E::kTimeDate_NotBetween);
              r.SetStartTimeDate(5184000);
              r.SetEndTimeDate(9072000);
          }) },
        { "variable is true, leftover value", Rule(E::kType_Variable, [](E& r) {
              r.SetVarID(1);
              // A value that "is true" has no use for. It must be carried along all the same, or
              // opening and saving would change the condition.
              r.SetVarValue(CCString("left over"));
          }) },
        { "variable contains variable", Rule(E::kType_Variable, [](E& r) {
              r.SetVarID(1);
              r.SetVarState(E::kCompare_Contains);
              r.SetCompareVarToValue(false);
              r.SetVarID2(2);
          }) },
        { "variable between", Rule(E::kType_Variable, [](E& r) {
              r.SetVarID(2);
              r.SetVarState(E::kCompare_Between);
              r.SetVarValue(CCString("1"));
              r.SetVarValue2(CCString("9.5"));
          }) },
        { "missing variable", Rule(E::kType_Variable, [](E& r) {
              r.SetVarID(555);
              r.SetVarState(E::kCompare_Equal);
              r.SetVarValue(CCString("on"));
          }) },
        { "variable, unknown comparator", Rule(E::kType_Variable, [](E& r) {
              r.SetVarID(1);
              r.SetVarState(42);
          }) },
        { "device on", Rule(E::kType_DeviceState, [](E& r) {
              r.SetDevID(10);
              r.SetDevState(CCString("onOffState"));
              r.SetDevComp(E::kCompare_IsTrue);
          }) },
        { "device between", Rule(E::kType_DeviceState, [](E& r) {
              r.SetDevID(10);
              r.SetDevState(CCString("brightness"));
              r.SetDevComp(E::kCompare_Between);
              r.SetDevValue(CCString("10"));
              r.SetDevValue2(CCString("20"));
          }) },
        { "device state gone", Rule(E::kType_DeviceState, [](E& r) {
              r.SetDevID(10);
              r.SetDevState(CCString("gone"));
          }) },
        { "device of a disabled plugin", Rule(E::kType_DeviceState, [](E& r) {
              r.SetDevID(20);
              r.SetDevState(CCString("brightness"));
              r.SetDevComp(E::kCompare_NotBetween);
              r.SetDevValue(CCString("1"));
              r.SetDevValue2(CCString("2"));
          }) },
        { "device whose states fail", Rule(E::kType_DeviceState, [](E& r) {
              r.SetDevID(30);
              r.SetDevState(CCString("onOffState"));
          }) },
        { "device not in the mirror", Rule(E::kType_DeviceState, [](E& r) {
              r.SetDevID(99);
              r.SetDevState(CCString("x"));
              r.SetDevValue(CCString("kept"));
          }) },
        { "unknown kind", Rule(42, [](E& r) { r.SetVarID(7); }) },
        { "unknown logic", List(7, { Rule(E::kType_Dark) }) },
    };
    for (const auto& [name, rule] : cases) {
        SCOPED_TRACE(name);
        model.RemoveAllRows();
        // The daylight rule behind the tested one shows that an odd row does not disturb the
        // reading of the row after it.
        const CConditionElem condition = List(CConditionList::kLogic_All, { rule, Rule(E::kType_Daylight) });
        Open(condition);
        EXPECT_EQ(Bytes(Written()), Bytes(condition));
    }
}

TEST_F(ConditionRowsTest, NestedListsBecomeNestedRowsAndComeBackUnchanged)
{
    using E = CConditionElem;
    const CConditionElem condition = List(CConditionList::kLogic_None,
        { Rule(E::kType_Dark),
            List(CConditionList::kLogic_All, { Rule(E::kType_Daylight), List(CConditionList::kLogic_Any, {}) }),
            Rule(E::kType_Dark) });
    Open(condition);
    std::vector<std::pair<int, int>> shape; // depth, type
    for (int row = 0; row < model.NumberOfRows(); ++row)
        shape.emplace_back(model.Depth(row), model.RowType(row));
    // Type 1 is a compound row and 0 a simple one. Row 2 is the inner "all" list with rows 3 and 4
    // below it; the empty list at row 4 gets a row although it holds nothing.
    EXPECT_EQ(shape, (std::vector<std::pair<int, int>> { { 0, 1 }, { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 }, { 1, 0 } }));
    // Direct subrows only: rows 3 and 4 belong to row 2, so the root's third condition is row 5.
    EXPECT_EQ(model.SubrowIndexes(0), (std::vector<int> { 1, 2, 5 }));
    EXPECT_EQ(Bytes(Written()), Bytes(condition));

    // Changing the logic of the inner list writes only that.
    Choose(2, 0, ERuleKey::kAny);
    CConditionElem expected = condition;
    // Row 2 of the model is condition 1 of the root list, as row 0 is the root itself.
    expected.ConditionList().GetCondition(1).ConditionList().SetLogic(CConditionList::kLogic_Any);
    EXPECT_EQ(Bytes(Written()), Bytes(expected));
}

TEST_F(ConditionRowsTest, AlwaysAndScriptConditionsOpenAsAnyHoldingDark)
{
    // Neither type holds a list to show, so the editor starts with a default one, and writing the
    // rows gives that default as a real list.
    for (int type : { CConditionElem::kType_Always, CConditionElem::kType_Script }) {
        model.RemoveAllRows();
        Open(Rule(type));
        ASSERT_EQ(model.NumberOfRows(), 2);
        const CConditionElem written = Written();
        EXPECT_EQ(written.ConditionList().GetLogic(), CConditionList::kLogic_Any);
        ASSERT_EQ(written.ConditionList().GetConditionCount(), 1u);
        EXPECT_EQ(written.ConditionList().GetCondition(0).GetType(), CConditionElem::kType_Dark);
    }
}

// ---- edited rows ------------------------------------------------------------------------------------

TEST_F(ConditionRowsTest, DatesAreWrittenAsTheirDayIn2000AndImpossibleDaysAreRefused)
{
    Open(List(0, {}));
    const int row = AddRule();
    // The order is needed: the kind decides which comparators follow, and choosing "between"
    // brings the second date at position 4 that is edited below.
    Choose(row, 0, ERuleKey::kIfDate);
    Choose(row, 1, ERuleKey::kComparator, CConditionElem::kTimeDate_Between);
    Edit(row, 2, [](CRuleValue& v) { v.month = 3, v.day = 1; });
    Edit(row, 4, [](CRuleValue& v) { v.month = 4, v.day = 15; });
    const CConditionElem& date = WrittenRule(0);
    EXPECT_EQ(date.GetType(), CConditionElem::kType_Date);
    EXPECT_EQ(date.GetTimeDateCompareOperator(), CConditionElem::kTimeDate_Between);
    // 60 days of 86400 seconds: 31 for January and 29 for February, as 2000 is a leap year. The
    // end is 105 days, 91 up to the first of April and 14 more.
    EXPECT_EQ(date.GetStartTimeDate(), 5184000); // 2000-03-01
    EXPECT_EQ(date.GetEndTimeDate(), 9072000); // 2000-04-15

    // 29 February passes because the days are those of the year 2000. It also lies before the
    // start, 1 March, and is still accepted, so the order of the two dates is not what decides.
    const std::vector<std::tuple<int, int, bool>> days
        = { { 2, 29, true }, { 2, 30, false }, { 2, 31, false }, { 4, 31, false }, { 12, 31, true } };
    for (const auto& [month, day, valid] : days) {
        SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(day));
        // Month and day are captured as new variables, since structured bindings can't be captured
        // directly by a lambda before C++20.
        Edit(row, 4, [&, m = month, d = day](CRuleValue& v) { v.month = m, v.day = d; });
        CConditionElem out;
        QString error;
        EXPECT_EQ(Write(out, &error), valid);
        // An error text is set exactly when writing fails; the string is new in each pass, so none
        // is left over.
        EXPECT_EQ(error.isEmpty(), valid);
    }
}

TEST_F(ConditionRowsTest, VariableRowsWriteTheValueOrTheVariableTheyShow)
{
    using E = CConditionElem;
    Open(List(0, { Rule(E::kType_Variable, [](E& r) {
        r.SetVarID(1);
        r.SetVarState(E::kCompare_Greater);
        r.SetVarValue(CCString("5"));
    }) }));
    // Against a value: the typed text.
    Edit(1, 4, [](CRuleValue& v) { v.text = QStringLiteral("6"); });
    EXPECT_TRUE(WrittenRule(0).GetCompareVarToValue());
    EXPECT_EQ(WrittenRule(0).VarValue(), CCString("6"));
    // Against another variable: its ID, and no longer a value.
    Choose(1, 3, ERuleKey::kVariable);
    // The tag of an item is the variable's ID, so tag 2 is "limit" and comes back as GetVarID2().
    Edit(1, 4, [](CRuleValue& v) { v.selectedTag = 2; });
    EXPECT_FALSE(WrittenRule(0).GetCompareVarToValue());
    EXPECT_EQ(WrittenRule(0).GetVarID2(), 2u);
    // Changing what stands after the comparator must leave the comparator as it was.
    EXPECT_EQ(WrittenRule(0).GetVarState(), E::kCompare_Greater);
    // Between: always two values.
    Choose(1, 2, ERuleKey::kComparator, E::kCompare_Between);
    // "Between" has no place for value or variable, so the first value moves from position 4 to 3,
    // with "and" at 4 and the second value at 5.
    Edit(1, 3, [](CRuleValue& v) { v.text = QStringLiteral("1"); });
    Edit(1, 5, [](CRuleValue& v) { v.text = QStringLiteral("3"); });
    // The row compared with a variable until a moment ago; choosing "between" has to turn this
    // back, or the typed values would be written but not used.
    EXPECT_TRUE(WrittenRule(0).GetCompareVarToValue());
    EXPECT_EQ(WrittenRule(0).VarValue(), CCString("1"));
    EXPECT_EQ(WrittenRule(0).VarValue2(), CCString("3"));
}

TEST_F(ConditionRowsTest, DeviceRowsHoldTheirDeviceByIdAndShortRowsAreRefused)
{
    using E = CConditionElem;
    Open(List(0, { Rule(E::kType_DeviceState, [](E& r) {
        r.SetDevID(10);
        r.SetDevState(CCString("brightness"));
        r.SetDevComp(E::kCompare_Greater);
        r.SetDevValue(CCString("50"));
    }) }));
    // Editing the value keeps the device, which is not the list's first.
    Edit(1, 4, [](CRuleValue& v) { v.text = QStringLiteral("75"); });
    EXPECT_EQ(WrittenRule(0).GetDevID(), 10u);
    EXPECT_EQ(WrittenRule(0).DevState(), CCString("brightness"));
    EXPECT_EQ(WrittenRule(0).DevValue(), CCString("75"));

    // A new row on a device whose states can not be listed stops at the
    // device: it holds no rule and is refused, read no further.
    const int row = AddRule();
    Choose(row, 0, ERuleKey::kIfDevice);
    ChooseDevice(row, 30);
    // The kind and the device. StateList() throws for 30, so no state, comparator or value
    // follows, and reading on as if they did would run past the row's end.
    EXPECT_EQ(model.Criteria(row).size(), 2u);
    CConditionElem out;
    QString error;
    // One incomplete row refuses the whole list, although the brightness rule in row 1 is
    // complete.
    EXPECT_FALSE(Write(out, &error));
    EXPECT_FALSE(error.isEmpty());
    // The same row on a device that lists them is a rule of that device.
    ChooseDevice(row, 5);
    EXPECT_EQ(WrittenRule(1).GetDevID(), 5u);
    // The first state in the list and its comparator are filled in by choosing the device, so the
    // row is a full rule without further choices.
    EXPECT_EQ(WrittenRule(1).DevState(), CCString("onOffState"));
    EXPECT_EQ(WrittenRule(1).GetDevComp(), E::kCompare_IsTrue);
}

TEST_F(ConditionRowsTest, ReadOnlyRowsOfferNoChoiceAndKeepTheirRule)
{
    using E = CConditionElem;
    const CConditionElem plugin = Rule(E::kType_DeviceState, [](E& r) {
        r.SetDevID(20);
        r.SetDevState(CCString("brightness"));
        r.SetDevComp(E::kCompare_Between);
        r.SetDevValue(CCString("1"));
        r.SetDevValue2(CCString("2"));
    });
    // Two reasons for a read-only row: in row 1 a device whose plugin is not enabled, in row 2 a
    // kind of rule the editor does not know.
    Open(List(0, { plugin, Rule(42) }));
    std::vector<QString> shown;
    for (const CRuleValue& value : model.DisplayValues(1))
        shown.push_back(value.text);
    EXPECT_EQ(shown,
        (std::vector<QString> { ConditionRules::Label("RuleCriterion_IfDevice"), "Pool Pump (Plugin not enabled)",
            "brightness", "is between", "1", "and", "2" }));
    for (int row : { 1, 2 }) {
        EXPECT_TRUE(model.IsReadOnly(row));
        const auto before = model.Criteria(row);
        model.Choose(row, 0, 0);
        // Compares pointers, so the row must keep the very same criteria, not equal ones made
        // anew.
        EXPECT_EQ(model.Criteria(row), before);
    }
    EXPECT_EQ(Bytes(WrittenRule(0)), Bytes(plugin));
    EXPECT_EQ(WrittenRule(1).GetType(), 42);
}

TEST_F(ConditionRowsTest, DevicesAreListedOnlyWhenTheirChoiceIsUsedAndRowsShowTheSame)
{
    using E = CConditionElem;
    const auto device = [](std::uint64_t id) {
        return Rule(E::kType_DeviceState, [id](E& r) {
            r.SetDevID(id);
            r.SetDevState(CCString("brightness"));
            r.SetDevComp(E::kCompare_Greater);
            r.SetDevValue(CCString("50"));
        });
    };
    // An offered device, one of a disabled plugin, one not in the mirror.
    const CConditionElem condition = List(0, { device(10), device(20), device(99) });
    // The model filled from ready-made lists is the yardstick; the lazy one below has to show the
    // same rows.
    Open(condition);
    CFakeDevicesOneByOne oneByOne;
    int listings = 0;
    // Takes a function in place of the finished list, so each full listing is counted. Single
    // devices are looked up through oneByOne, which leaves the counter alone.
    ConditionRules lazy(Variables(), [&] { ++listings; return Devices(); }, oneByOne);
    CRuleEditorModel lazyModel(lazy);
    lazy.InsertRows(lazyModel, condition, 0, -1);
    const TRuleCriterion ifDevice = lazyModel.Criteria(1)[0];
    // Enough to know the device pop-up is a choice: counted, not listed.
    EXPECT_GT(lazyModel.NumberOfChoicesAfterUpTo(ifDevice, CRuleEditorModel::kSimpleRow, 1), 1);
    // Inserting the rows and counting the choices must both do without the list, or opening an
    // editor would already make it.
    EXPECT_EQ(listings, 0);
    ASSERT_EQ(lazyModel.NumberOfRows(), model.NumberOfRows());
    for (int row = 0; row < model.NumberOfRows(); ++row) {
        EXPECT_EQ(lazyModel.IsReadOnly(row), model.IsReadOnly(row)) << row;
        std::vector<QString> shown, expected;
        for (const CRuleValue& value : lazyModel.DisplayValues(row))
            shown.push_back(value.text);
        for (const CRuleValue& value : model.DisplayValues(row))
            expected.push_back(value.text);
        EXPECT_EQ(shown, expected) << row;
    }

    // Listed once, the device's row finds its own device among them.
    std::vector<std::int64_t> offered;
    for (const TRuleCriterion& choice : lazyModel.Choices(1, 1))
        offered.push_back(static_cast<const Criterion&>(*choice).Identifier());
    // Device 20 is left out because its plugin is not enabled, and 99 because Devices() does not
    // hold it. The other rows' devices do not leak into this row's choices.
    EXPECT_EQ(offered, (std::vector<std::int64_t> { 5, 10, 30 }));
    // Device 10 in the offered list 5, 10, 30. The row's criterion was made before the list
    // existed and must still be matched with its entry.
    EXPECT_EQ(lazyModel.IndexOfChoiceAfter(ifDevice, CRuleEditorModel::kSimpleRow, lazyModel.Criteria(1)[1]), 1);
    // Called for its effect on the counter: asking a second row for its choices must not make the
    // list again.
    lazyModel.Choices(2, 1);
    EXPECT_EQ(listings, 1);
    CConditionList list;
    ASSERT_TRUE(lazy.WriteList(lazyModel, 0, list, nullptr));
    CConditionElem out = condition;
    out.SetConditionList(list);
    EXPECT_EQ(Bytes(out), Bytes(condition));
}

// Each value as the row shows it before its pop-up is reached: a pop-up by
// its selection's title, found without reading the whole list.
std::vector<std::string> Shown(const CRuleEditorModel& model, int row)
{
    std::vector<std::string> shown;
    for (const CRuleValue& value : model.DisplayValues(row)) {
        std::string text = value.text.toStdString();
        if (value.kind == CRuleValue::kPopUp) {
            // Looks up one tag and does not walk the items, so a list made on demand stays unmade.
            // "none" stands for a tag that no item has.
            const std::optional<CRuleValue::Item> item = value.items.Find(value.selectedTag);
            text = item ? item->title.toStdString() + (item->enabled ? "" : " (disabled)") : "none";
        }
        shown.push_back(text);
    }
    return shown;
}

// Walks through the items, which forces a list made on demand into being, unlike Shown().
std::vector<std::pair<std::string, std::int64_t>> Listed(const CRuleValue& value)
{
    std::vector<std::pair<std::string, std::int64_t>> listed;
    for (const CRuleValue::Item& item : value.items)
        listed.emplace_back(item.title.toStdString(), item.tag);
    return listed;
}

TEST_F(ConditionRowsTest, VariablesAreListedOnlyWhenTheirChoiceIsUsedAndRowsShowTheSame)
{
    using E = CConditionElem;
    // Compared with a value, with another variable, and a variable not in
    // the mirror.
    const CConditionElem condition = List(0,
        { Rule(E::kType_Variable,
              [](E& r) {
                  r.SetVarID(2);
                  r.SetVarState(E::kCompare_Greater);
                  r.SetCompareVarToValue(true);
                  r.SetVarValue(CCString("5"));
              }),
            Rule(E::kType_Variable,
                [](E& r) {
                    r.SetVarID(1);
                    r.SetVarState(E::kCompare_NotEqual);
                    r.SetVarID2(2);
                }),
            Rule(E::kType_Variable, [](E& r) {
                r.SetVarID(77);
                r.SetVarState(E::kCompare_IsTrue);
            }) });
    Open(condition);
    int listings = 0;
    // Makes rules with an unmade list of their own that share the counter. Only list counts; find
    // and moreThan answer for one variable or for a number, so a listing shows up just where the
    // whole list was asked for.
    const auto lazyRules = [&] {
        SRuleVariablesLater later;
        later.list = [&] {
            ++listings;
            return Variables();
        };
        later.find = [](std::uint64_t id) -> std::optional<SRuleVariable> {
            for (const SRuleVariable& variable : Variables())
                if (variable.id == id)
                    return variable;
            return std::nullopt;
        };
        later.moreThan = [](std::size_t count) { return Variables().size() > count; };
        return std::make_unique<ConditionRules>(std::move(later), Devices, devices);
    };
    std::unique_ptr<ConditionRules> lazy = lazyRules();
    CRuleEditorModel lazyModel(*lazy);
    lazy->InsertRows(lazyModel, condition, 0, -1);
    ASSERT_EQ(lazyModel.NumberOfRows(), model.NumberOfRows());
    for (int row = 0; row < model.NumberOfRows(); ++row) {
        EXPECT_EQ(Shown(lazyModel, row), Shown(model, row)) << row;
        EXPECT_EQ(lazyModel.IsReadOnly(row), model.IsReadOnly(row)) << row;
    }
    // The missing variable is shown by its ID and marked disabled, so the row stays readable while
    // the user can't choose that entry again.
    EXPECT_EQ(Shown(lazyModel, 3)[1], "missing variable (ID 77) (disabled)");
    CConditionList list;
    ASSERT_TRUE(lazy->WriteList(lazyModel, 0, list, nullptr));
    CConditionElem out = condition;
    out.SetConditionList(list);
    EXPECT_EQ(Bytes(out), Bytes(condition));
    // Inserting, showing and writing back have all happened by now, the missing variable included,
    // without the list.
    EXPECT_EQ(listings, 0);

    // Reached, every pop-up lists what the snapshot's lists, the missing
    // variable last in its own; the list is made once for all of them.
    for (const auto& [row, position] :
        std::vector<std::pair<int, int>> { { 1, 1 }, { 2, 1 }, { 2, 4 }, { 3, 1 } })
        EXPECT_EQ(Listed(lazyModel.DisplayValues(row)[static_cast<std::size_t>(position)]),
            Listed(model.DisplayValues(row)[static_cast<std::size_t>(position)]))
            << row << "," << position;
    // Four pop-ups in three rows were read, and the list was made for the first and used again by
    // the rest.
    EXPECT_EQ(listings, 1);

    // A variable rule the user adds, or a row turned into one, lists them
    // and holds the first.
    for (const bool added : { true, false }) {
        listings = 0;
        // New rules, so that their list is unmade again. The rules that lazyModel was built on end
        // here, and lazyModel is not used from this point on.
        lazy = lazyRules();
        CRuleEditorModel fresh(*lazy);
        lazy->InsertRows(fresh, List(0, { Rule(E::kType_Dark) }), 0, -1);
        // Either a second row after the dark rule or the dark row itself, which is then turned
        // into a variable rule.
        const int row = added ? fresh.AddRow(1, CRuleEditorModel::kSimpleRow) : 1;
        const std::vector<TRuleCriterion> roots = fresh.Choices(row, 0);
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (static_cast<const Criterion&>(*roots[i]).Key() == ERuleKey::kIfVariable)
                fresh.Choose(row, 0, static_cast<int>(i));
        ASSERT_TRUE(lazy->WriteList(fresh, 0, list, nullptr)) << added;
        // An added row is the second rule of the list, behind the dark one; a changed row is still
        // the first.
        const CConditionElem& rule = list.GetCondition(added ? 1 : 0);
        EXPECT_EQ(rule.GetType(), E::kType_Variable) << added;
        EXPECT_EQ(rule.GetVarID(), 1u) << added;
        // Choosing the kind needs the list to find its first variable, with ID 1; writing the rule
        // afterwards must not make it again.
        EXPECT_EQ(listings, 1) << added;
    }
}

TEST_F(ConditionRowsTest, CriteriaAreToldApartByKindNotByLabel)
{
    // Two roots with the same text still write their own kinds.
    const std::vector<TCriterion>& roots = rules.CriteriaArray();
    // Changes the roots that this test's rules hand out. The fixture is made anew for each test,
    // so the shared name does not reach another one.
    roots[0]->SetName(roots[1]->Name());
    Open(List(0, {}));
    const int row = AddRule();
    // A new row starts as a dark rule before anything is chosen. The daylight root is then found
    // by its key, as its text no longer tells it apart.
    EXPECT_EQ(WrittenRule(0).GetType(), CConditionElem::kType_Dark);
    Choose(row, 0, ERuleKey::kIfDaylight);
    EXPECT_EQ(WrittenRule(0).GetType(), CConditionElem::kType_Daylight);
}

TEST_F(ConditionRowsTest, TimesKeepTheirSecondsAndEditsWriteThem)
{
    using E = CConditionElem;
    Open(List(0, { Rule(E::kType_Time, [](E& r) {
        r.SetTimeDateCompareOperator(E::kTimeDate_Later);
        r.SetStartTimeDate(8 * 3600 + 30 * 60 + 15);
    }) }));
    // 30615 seconds, or 08:30:15. Shown values have to keep the 15, or a later edit would write
    // the time without it.
    EXPECT_EQ(model.DisplayValues(1)[2].seconds, 8 * 3600 + 30 * 60 + 15);
    // Changing the comparator first shows that the time keeps its place at position 2 and can
    // still be edited there.
    Choose(1, 1, ERuleKey::kComparator, E::kTimeDate_Earlier);
    Edit(1, 2, [](CRuleValue& v) { v.seconds = 21 * 3600 + 5; });
    EXPECT_EQ(WrittenRule(0).GetStartTimeDate(), 21 * 3600 + 5);
    EXPECT_EQ(WrittenRule(0).GetTimeDateCompareOperator(), E::kTimeDate_Earlier);
}

} // namespace

namespace {

TEST(CriteriaTest, CopiesShareWhatTheyShouldAndValuesAreMadeAnew)
{
    PopupListCriterion list(QStringLiteral("LeftVarList"));
    list.AddItemNamed(QStringLiteral("armed"), 1);
    list.SetTheSelection(1);
    auto copy = std::static_pointer_cast<PopupListCriterion>(list.Copy());
    list.AddItemNamed(QStringLiteral("limit"), 2);
    // The item was added to the original after the copy was made, so a size of 2 in the copy
    // proves that both use the same menu.
    EXPECT_EQ(copy->TheMenu()->size(), 2u); // one menu
    // The selection belongs to each copy: the original is at 1 and the copy starts at 0.
    EXPECT_EQ(copy->TheSelection(), 0);
    EXPECT_EQ(copy->Key(), list.Key());

    TimeCriterion time;
    time.SetDate(17 * 3600 + 45 * 60 + 59);
    // A copied time starts unset, whereas the date below takes its month and day along.
    EXPECT_FALSE(std::static_pointer_cast<TimeCriterion>(time.Copy())->Date().has_value());
    EXPECT_EQ(time.DisplayValue().seconds, 17 * 3600 + 45 * 60 + 59);

    DateCriterion date;
    // The criterion itself takes 30 February, an impossible day; such days are refused when the
    // rows are written.
    date.SetDate(2, 30);
    auto dateCopy = std::static_pointer_cast<DateCriterion>(date.Copy());
    EXPECT_EQ(std::make_pair(dateCopy->MonthNum(), dateCopy->DayNum()), std::make_pair(2, 30));
    EXPECT_EQ(DateCriterion::MonthName(2) + QLatin1Char(' ') + DateCriterion::DayName(30), QStringLiteral("February 30th"));
    std::vector<QString> days;
    // 11, 12 and 13 take "th" in spite of their last digit, while 21, 22, 23 and 31 follow it.
    for (int day : { 1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 31 })
        days.push_back(DateCriterion::DayName(day));
    EXPECT_EQ(days, (std::vector<QString> { "1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "22nd", "23rd",
                        "31st" }));

    // A field's value is its row's: changing it leaves the criterion's text.
    TextFieldCriterion field(QStringLiteral("5"));
    field.SetNumbersOnly(true);
    CRuleValue value = field.DisplayValue();
    value.text = QStringLiteral("6");
    EXPECT_EQ(field.DisplayValue().text, QStringLiteral("5"));
    // The setting is copied with the field, so a row made from this criterion accepts the same
    // kind of input.
    EXPECT_TRUE(std::static_pointer_cast<TextFieldCriterion>(field.Copy())->NumbersOnly());
}

} // namespace
