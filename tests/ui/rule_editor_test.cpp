// The rule editor's row model, driven without a window, and its view under
// QTest offscreen: paths completed by the delegate, nesting, add and remove,
// values that belong to their row, and the keyboard.

#include "client/ConnectionEpoch.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/LazyPopUp.h"
#include "ui/kit/RuleEditorModel.h"
#include "ui/kit/RuleEditorView.h"
#include "ui/kit/WindowController.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// A small tree: compound roots "any" and "all" (each followed by "of"),
// simple roots "dark" and "value" -> "is" | "is not" -> one shared field.
struct SNode : CRuleCriterionBase
{
    QString label;
    CRuleValue::EKind kind = CRuleValue::kLabel;
    std::vector<TRuleCriterion> children;
    CRuleValue::Items items; // a pop-up's
    std::int64_t selectedTag = 0;
    bool numbersOnly = false; // a text field's
};

// The delegate only describes the tree. Its nodes are shared between rows, and what the user
// enters must be held by the model for each row.
class CTreeDelegate : public IRuleEditorDelegate
{
public:
    // Built from the leaves up, since a node takes its children when it is made. "is" and "is not"
    // get the same field node, which is what lets the tests check that two rows with one criterion
    // keep separate values.
    CTreeDelegate()
    {
        of = Node("of");
        any = Node("any", { of });
        all = Node("all", { of });
        dark = Node("dark");
        field = Node("", {}, CRuleValue::kText);
        is = Node("is", { field });
        isNot = Node("is not", { field });
        value = Node("value", { is, isNot });
        on = Node("on", { Node("", {}, CRuleValue::kDate) });
    }
    static TRuleCriterion Node(const char* label, std::vector<TRuleCriterion> children = {},
        CRuleValue::EKind kind = CRuleValue::kLabel)
    {
        auto node = std::make_shared<SNode>();
        // fromLatin1 copies the characters, so a caller may pass the buffer of a temporary string.
        node->label = QString::fromLatin1(label);
        node->kind = kind;
        node->children = std::move(children);
        return node;
    }
    // A null criterion stands for the root of the tree, and only there does the row type matter:
    // it picks the compound or the simple roots.
    const std::vector<TRuleCriterion>& ChildrenOf(const TRuleCriterion& c, int rowType) const
    {
        static const std::vector<TRuleCriterion> none;
        if (!c)
            return rowType == CRuleEditorModel::kCompoundRow ? compoundRoots : simpleRoots;
        return static_cast<SNode&>(*c).children;
    }
    int NumberOfChildren(const TRuleCriterion& c, int rowType) override
    {
        return static_cast<int>(ChildrenOf(c, rowType).size());
    }
    TRuleCriterion Child(int index, const TRuleCriterion& c, int rowType) override
    {
        // at() throws on an index out of range, so a wrong index from the model fails the test at
        // once.
        return ChildrenOf(c, rowType).at(static_cast<std::size_t>(index));
    }
    // Each call builds a fresh value from the node. The row type is not needed, as a node looks
    // the same in both kinds of row.
    CRuleValue DisplayValue(const TRuleCriterion& c, int) override
    {
        CRuleValue v;
        v.kind = static_cast<SNode&>(*c).kind;
        v.text = static_cast<SNode&>(*c).label;
        v.items = static_cast<SNode&>(*c).items;
        v.selectedTag = static_cast<SNode&>(*c).selectedTag;
        v.numbersOnly = static_cast<SNode&>(*c).numbersOnly;
        return v;
    }

    TRuleCriterion of, any, all, dark, field, is, isNot, value, on;
    // The entries are null until Finish replaces them, so Finish has to run before a test uses the
    // tree.
    std::vector<TRuleCriterion> compoundRoots { nullptr, nullptr };
    // Public, so that a test can add a root of its own after Finish.
    std::vector<TRuleCriterion> simpleRoots;

    // The order matters to the tests. An empty compound path completes to "any of" and a new
    // simple row to "dark", as these come first; index 1 of the simple roots is "value" and index
    // 2 is "on".
    void Finish()
    {
        compoundRoots = { any, all };
        simpleRoots = { dark, value, on };
    }
};

// Each row as "depth:label label ...".
std::vector<std::string> Outline(const CRuleEditorModel& model)
{
    // Text fields are put in brackets so that an empty one still shows, as in "1: value is []".
    std::vector<std::string> lines;
    for (int row = 0; row < model.NumberOfRows(); ++row) {
        std::string line = std::to_string(model.Depth(row)) + ":";
        for (const CRuleValue& value : model.DisplayValues(row))
            line += " " + (value.kind == CRuleValue::kText ? "[" + value.text.toStdString() + "]" : value.text.toStdString());
        lines.push_back(line);
    }
    return lines;
}

class RuleEditorModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.Finish();
        model.rowsChanged = [this] { ++changes; };
    }
    // any of: dark, value is [], all of: value is not []
    void Build()
    {
        ASSERT_TRUE(model.InsertRow(0, CRuleEditorModel::kCompoundRow, -1));
        // An empty path is completed with first children from the root down: "any", then its only
        // child "of".
        model.SetCriteria(0, {});
        ASSERT_TRUE(model.InsertRow(1, CRuleEditorModel::kSimpleRow, 0));
        model.SetCriteria(1, { tree.dark });
        ASSERT_TRUE(model.InsertRow(2, CRuleEditorModel::kSimpleRow, 0));
        // Only the root is given; "is" and the field are filled in as first children, which makes
        // "value is []".
        model.SetCriteria(2, { tree.value });
        ASSERT_TRUE(model.InsertRow(3, CRuleEditorModel::kCompoundRow, 0));
        model.SetCriteria(3, { tree.all });
        // Parent 3 is the "all of" row just made, so this row lands at depth 2.
        ASSERT_TRUE(model.InsertRow(4, CRuleEditorModel::kSimpleRow, 3));
        model.SetCriteria(4, { tree.value, tree.isNot });
    }

    // Declared before the model, which is built on it, and so destroyed after it.
    CTreeDelegate tree;
    CRuleEditorModel model { tree };
    int changes = 0;
};

TEST_F(RuleEditorModelTest, PathsAreCompletedWithFirstChildrenAndRowsNest)
{
    Build();
    EXPECT_EQ(Outline(model),
        (std::vector<std::string> { "0: any of", "1: dark", "1: value is []", "1: all of", "2: value is not []" }));
    // -1 stands for the top level, as it does for the parent passed to InsertRow.
    EXPECT_EQ(model.SubrowIndexes(-1), std::vector<int> { 0 });
    // Only direct subrows are listed: row 4 lies inside the group too, but belongs to row 3.
    EXPECT_EQ(model.SubrowIndexes(0), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(model.SubrowIndexes(3), std::vector<int> { 4 });
    EXPECT_EQ(model.ParentRow(4), 3);
    EXPECT_EQ(model.RowType(3), CRuleEditorModel::kCompoundRow);
    EXPECT_GT(changes, 0);

    // Rows go only where they keep the nesting: not under a simple row, not
    // between a compound row and its subrows from outside, not past the end.
    EXPECT_FALSE(model.InsertRow(2, CRuleEditorModel::kSimpleRow, 1));
    // Index 4 is the place between "all of" and its own subrow; a row with parent 0 there would
    // cut the group in two.
    EXPECT_FALSE(model.InsertRow(4, CRuleEditorModel::kSimpleRow, 0));
    EXPECT_FALSE(model.InsertRow(9, CRuleEditorModel::kSimpleRow, -1));
    // A refused insert leaves the five rows as they were.
    EXPECT_EQ(model.NumberOfRows(), 5);
}

TEST_F(RuleEditorModelTest, AddAndRemoveKeepTheNestingAndTheLastRow)
{
    Build();
    model.SetCanRemoveAllRows(false);
    // After a simple row: a sibling after it. After a compound row: its first
    // subrow. A new group comes with one rule.
    EXPECT_EQ(model.AddRow(1, CRuleEditorModel::kSimpleRow), 2);
    // The first add moved "all of" from row 3 to row 4, so its new first subrow is row 5.
    EXPECT_EQ(model.AddRow(4, CRuleEditorModel::kSimpleRow), 5);
    // Row 6 is "value is not []", moved down twice. The group becomes its sibling at row 7 and
    // brings a rule at row 8, which makes nine rows.
    EXPECT_EQ(model.AddRow(6, CRuleEditorModel::kCompoundRow), 7);
    EXPECT_EQ(Outline(model),
        (std::vector<std::string> { "0: any of", "1: dark", "1: dark", "1: value is []", "1: all of", "2: dark",
            "2: value is not []", "2: any of", "3: dark" }));

    // Removing a compound row takes its subrows; the last row stays.
    EXPECT_TRUE(model.RemoveRow(4));
    EXPECT_EQ(Outline(model), (std::vector<std::string> { "0: any of", "1: dark", "1: dark", "1: value is []" }));
    // Row 0 holds all the others, so removing it would empty the model.
    EXPECT_FALSE(model.RemoveRow(0));
    EXPECT_EQ(model.NumberOfRows(), 4);
    model.SetCanRemoveAllRows(true);
    EXPECT_TRUE(model.RemoveRow(0));
    EXPECT_EQ(model.NumberOfRows(), 0);
}

TEST_F(RuleEditorModelTest, ValuesBelongToTheirRowAndChoicesRebuildOnlyWhatFollows)
{
    Build();
    // Rows 2 and 4 share the same field criterion; each keeps its own text.
    CRuleValue typed = model.DisplayValues(2)[2];
    typed.text = QStringLiteral("42");
    // The value was copied from the row and only its text changed, so its kind still matches the
    // field.
    model.SetValue(2, 2, typed);
    EXPECT_EQ(model.DisplayValues(2)[2].text, QStringLiteral("42"));
    // Row 4 would show "42" as well if the text were stored in the shared field node.
    EXPECT_EQ(model.DisplayValues(4)[2].text, QString());

    // A value of another kind is not taken.
    CRuleValue wrongKind;
    wrongKind.text = QStringLiteral("x");
    model.SetValue(2, 2, wrongKind);
    EXPECT_EQ(model.DisplayValues(2)[2].text, QStringLiteral("42"));

    // Choosing "is not" in row 4's second place keeps the first place.
    const std::vector<TRuleCriterion> choices = model.Choices(4, 1);
    // The choices for place 1 are the children of what stands in place 0: "is" and "is not" under
    // "value".
    ASSERT_EQ(choices.size(), 2u);
    // Index 0 is "is". Place 0 stays "value", and the place after the choice is completed again
    // with the field.
    model.Choose(4, 1, 0);
    EXPECT_EQ(Outline(model)[4], "2: value is []");
    // Choosing the root again changes nothing, the typed text included.
    model.Choose(2, 0, 1);
    EXPECT_EQ(model.DisplayValues(2)[2].text, QStringLiteral("42"));
    // Index 0 is "dark", which has no children, so the places after it go and one label is left.
    model.Choose(2, 0, 0);
    EXPECT_EQ(Outline(model)[2], "1: dark");
}

// ---- the view ----------------------------------------------------------------------------------

class RuleEditorViewTest : public RuleEditorModelTest
{
protected:
    // Object names carry the row number, so a button has to be looked up again once rows were
    // added or removed. The result is null if the row has no such button.
    QPushButton* Button(const char* kind, int row)
    {
        return view->findChild<QPushButton*>(QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(row));
    }
    // Runs the event loop for a moment, so that work the view has queued is done before the test
    // looks at it.
    void Settle() { QTest::qWait(20); }

    // A member of the derived fixture, so it is destroyed before the model it was built on.
    std::unique_ptr<CRuleEditorView> view;
};

TEST_F(RuleEditorViewTest, ButtonsAddAndRemoveRowsAndEveryControlIsNamed)
{
    Build();
    view = std::make_unique<CRuleEditorView>(model);
    view->show();
    Settle();
    EXPECT_EQ(kit_test::InaccessibleControls(view.get()), std::vector<std::string> {});
    // The only top row can not be removed.
    EXPECT_FALSE(Button("ruleRemove", 0)->isEnabled());

    // A click on row 1 adds a sibling at row 2, which takes five rows to six and moves the rest
    // down by one.
    QTest::mouseClick(Button("ruleAdd", 1), Qt::LeftButton);
    Settle();
    EXPECT_EQ(model.NumberOfRows(), 6);
    EXPECT_EQ(Outline(model)[2], "1: dark");
    // Row 3 is now "value is []", which stood at row 2 before the add. "value is not []" is back
    // at row 4, where the lookups below expect it.
    QTest::mouseClick(Button("ruleRemove", 3), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Outline(model), (std::vector<std::string> { "0: any of", "1: dark", "1: dark", "1: all of",
                                  "2: value is not []" }));

    // The pop-up of a place with a choice writes the choice; typing writes
    // the row's own value and keeps the field under the cursor.
    auto* kind = view->findChild<QComboBox*>(QStringLiteral("ruleValue_4_1"));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->currentText(), QStringLiteral("is not"));
    // The name gives row and place, both counted from 0: place 2 comes after "value" and "is not".
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("ruleValue_4_2"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "7");
    Settle();
    EXPECT_EQ(model.DisplayValues(4)[2].text, QStringLiteral("7"));
    // The same pointer means the field was not made anew while typing; a new widget would have
    // lost the focus and the cursor.
    EXPECT_EQ(view->findChild<QLineEdit*>(QStringLiteral("ruleValue_4_2")), field);
}

TEST_F(RuleEditorViewTest, ANumbersOnlyFieldRefusesWhatIsNoNumberWhenWrittenWithItsMessage)
{
    // Set before Build, so that the rows take the flag when they ask the delegate for their
    // values. The node is shared, so each "value" row becomes numbers-only.
    static_cast<SNode&>(*tree.field).numbersOnly = true;
    Build();
    view = std::make_unique<CRuleEditorView>(model);
    view->show();
    Settle();
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("ruleValue_4_2"));
    ASSERT_NE(field, nullptr);
    struct SCase
    {
        const char* typed;
        const char* stored; // what the row holds afterwards
        bool refused;
    };
    // The order matters, as the cases run on one row and each starts from what the last one left.
    // "12.5" is stored first, the four refused texts must leave it there, and "-3" then replaces
    // it.
    const SCase cases[] = {
        { "12.5", "12.5", false },
        { "1,5", "12.5", true },
        { "-", "12.5", true },
        { ".", "12.5", true },
        { "abc", "12.5", true },
        { "-3", "-3", false },
        { "", "", false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Looked up for each case, and again after the commit, so that a field the view may have
        // replaced is not used.
        field = view->findChild<QLineEdit*>(QStringLiteral("ruleValue_4_2"));
        field->setFocus();
        field->selectAll();
        // The selection is deleted by its own key stroke because the last case types nothing and
        // would otherwise leave the old text.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        // Return ends the editing; until then the text is only typed and not yet judged.
        QTest::keyClick(field, Qt::Key_Return);
        Settle();
        field = view->findChild<QLineEdit*>(QStringLiteral("ruleValue_4_2"));
        EXPECT_EQ(model.DisplayValues(4)[2].text, QString::fromLatin1(c.stored));
        // A refused text stays for the user to mend.
        EXPECT_EQ(field->text(), QString::fromLatin1(c.refused ? c.typed : c.stored));
        EXPECT_EQ(field->toolTip(), c.refused ? CRuleEditorView::NumbersOnlyMessage() : QString());
        // An accepted value also has to clear the refusal left by the case before it.
        EXPECT_EQ(view->RefusedField(), c.refused ? field : nullptr);
    }
}

// An editor holding a rule editor, whose OK commits first.
class CRuleListEditor : public CWindowController, public IOkHit
{
public:
    // The view and the button have the window as parent, which deletes them. The raw pointers are
    // valid only as long as the window is.
    explicit CRuleListEditor(CRuleEditorModel& model)
    {
        QDialog* window = CreateDialogWindow(QStringLiteral("RuleListEditor"));
        window->setWindowTitle(QStringLiteral("Edit Rules"));
        auto* layout = new QVBoxLayout(window);
        rules = new CRuleEditorView(model, window);
        ok = new QPushButton(QStringLiteral("OK"), window);
        layout->addWidget(rules);
        layout->addWidget(ok);
        // With this as the context object, the connection ends when the editor is destroyed.
        QObject::connect(ok, &QPushButton::clicked, this, [this] { okHit(); });
    }
    // The commit comes first, because a text still in a field has not reached the model. If it is
    // refused, the user is told and nothing counts as saved.
    void okHit() override
    {
        if (!commitEditing()) {
            TellRefusedField();
            return;
        }
        ++saves;
    }
    // Its rows are saved by OK only: nothing else is an edit here.
    bool HasUnsavedEdits() const override { return false; }
    CRuleEditorView* rules;
    QPushButton* ok;
    int saves = 0;
};

TEST_F(RuleEditorViewTest, ARefusedRuleValueStopsOkWhichNamesAndFocusesTheField)
{
    static_cast<SNode&>(*tree.field).numbersOnly = true;
    Build();
    // A copy of the row's own value, so that the kind fits and SetValue takes it. It also puts the
    // row back between the two rounds.
    CRuleValue two = model.DisplayValues(4)[2];
    two.text = QStringLiteral("2");
    model.SetValue(4, 2, two);
    // A click moves the focus first, so the field may already have been refused when OK runs. The
    // direct call finds the text still being edited. Both must end the same way.
    for (const bool clicked : { true, false }) {
        SCOPED_TRACE(
            clicked ? "OK clicked, the focus leaving the field" : "OK while the field has the focus");
        // Made before the editor, so it outlives it, and made anew in each round, so the count of
        // alerts starts at 0.
        CScriptedAlertService alerts;
        CRuleListEditor editor(model);
        editor.showWindow();
        // Focus is only given within the active window, and the checks below ask which widget has
        // it.
        QApplication::setActiveWindow(editor.window());
        Settle();
        auto* field = editor.window()->findChild<QLineEdit*>(QStringLiteral("ruleValue_4_2"));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // With all of it selected, the typed text replaces the stored "2" and is not added to it.
        field->selectAll();
        QTest::keyClicks(field, "1,5");
        if (clicked)
            QTest::mouseClick(editor.ok, Qt::LeftButton);
        else
            editor.okHit();
        EXPECT_EQ(editor.saves, 0);
        // One alert only, also in the round where leaving the field and pressing OK could each
        // have raised one.
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        // The message counts from 1 for the user: row 4 and place 2 become rule 5 and part 3.
        EXPECT_EQ(
            alerts.Alerts()[0].message, "\u201cRule 5, part 3\u201d holds a value that cannot be used.");
        EXPECT_EQ(alerts.Alerts()[0].information, CRuleEditorView::NumbersOnlyMessage().toStdString());
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(field->text(), QStringLiteral("1,5"));
        // The refused text stays in the field only; the model still has the last good value.
        EXPECT_EQ(model.DisplayValues(4)[2].text, QStringLiteral("2"));

        // Mended, OK goes on with the value.
        field->setText(QStringLiteral("1.5"));
        editor.okHit();
        EXPECT_EQ(editor.saves, 1);
        EXPECT_EQ(model.DisplayValues(4)[2].text, QStringLiteral("1.5"));
        editor.releaseAll();
        // The second round has to start from "2" again, or its check of the unchanged value would
        // fail on "1.5".
        model.SetValue(4, 2, two);
    }
}

TEST_F(RuleEditorViewTest, ANumberStillBeingTypedIsJudgedWithoutWritingAndNamedWhenTheConnectionEnds)
{
    static_cast<SNode&>(*tree.field).numbersOnly = true;
    Build();
    CScriptedAlertService alerts;
    CRuleListEditor editor(model);
    editor.showWindow();
    QApplication::setActiveWindow(editor.window());
    Settle();
    // Ties the editor to the present connection, so that the change of epoch below releases it.
    editor.BindToConnection();
    auto* field = editor.window()->findChild<QLineEdit*>(QStringLiteral("ruleValue_4_2"));
    ASSERT_NE(field, nullptr);
    const QString stored = model.DisplayValues(4)[2].text;
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "17");
    // True although HasUnsavedEdits returns false here: what counts is the number typed and not
    // yet committed.
    EXPECT_TRUE(editor.HasUnsavedEditsAsTyped());
    // Asking must not commit. The row still has its old text after the question.
    EXPECT_EQ(model.DisplayValues(4)[2].text, stored);
    AdvanceConnectionEpoch();
    // The release is complete when the epoch call returns, while the alert is looked for only
    // after the queued events have run.
    EXPECT_TRUE(editor.IsReleased());
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    // The editor is named by its window title.
    EXPECT_EQ(alerts.Alerts()[0].information, "These changes were not saved: \u201cEdit Rules\u201d.");
}

TEST_F(RuleEditorViewTest, TheKeyboardReachesEveryControlOfARowAndAddsRows)
{
    Build();
    view = std::make_unique<CRuleEditorView>(model);
    view->show();
    view->activateWindow();
    // Tab moves the focus only in the active window, which a loaded machine
    // may make a moment late.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    Settle();
    // Tab goes through a row in order: its pop-ups, its fields (the month and
    // day of a date included), its buttons, then the next row.
    model.InsertRow(3, CRuleEditorModel::kSimpleRow, 0);
    // Only "on" is given; the date is completed as its first child and shows as a month and a day
    // control.
    model.SetCriteria(3, { tree.on });
    Settle();
    auto* first = view->findChild<QComboBox*>(QStringLiteral("ruleValue_2_0"));
    ASSERT_NE(first, nullptr);
    first->setFocus();
    std::vector<QString> visited;
    // Eleven stops are six for row 2 and the first five of row 3. Each name is noted before Tab is
    // pressed, so the starting control is the first entry.
    for (int i = 0; i < 11; ++i) {
        visited.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited,
        (std::vector<QString> { "ruleValue_2_0", "ruleValue_2_1", "ruleValue_2_2", "ruleRemove_2", "ruleAdd_2",
            "ruleAddGroup_2", "ruleValue_3_0", "ruleValue_3_1_month", "ruleValue_3_1_day", "ruleRemove_3",
            "ruleAdd_3" }));
    // Takes the date row out again, so the add below goes from five rows to six.
    model.RemoveRow(3);
    Settle();

    // Space on "add" adds a row after this one and puts the focus on it.
    Button("ruleAdd", 2)->setFocus();
    QTest::keyClick(Button("ruleAdd", 2), Qt::Key_Space);
    Settle();
    EXPECT_EQ(model.NumberOfRows(), 6);
    EXPECT_EQ(Outline(model)[3], "1: dark");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The focus moves from the button of row 2 to the first control of the new row 3, so the user
    // can go on without the mouse.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ruleValue_3_0"));
}

TEST_F(RuleEditorViewTest, ALongChoiceListIsFilledWhenUsedAndChoosesFromItsOwnRow)
{
    // More choices than a pop-up holds before it is used.
    std::vector<TRuleCriterion> devices;
    for (int i = 0; i < 100; ++i)
        devices.push_back(CTreeDelegate::Node(("d" + std::to_string(i)).c_str()));
    // The hundred devices are children of one criterion, so they become the choices of place 1 in
    // each row that starts with "device".
    const TRuleCriterion device = CTreeDelegate::Node("device", devices);
    tree.simpleRoots.push_back(device);
    ASSERT_TRUE(model.InsertRow(0, CRuleEditorModel::kCompoundRow, -1));
    model.SetCriteria(0, {});
    for (int row = 1; row <= 3; ++row) {
        ASSERT_TRUE(model.InsertRow(row, CRuleEditorModel::kSimpleRow, 0));
        // Rows 1, 2 and 3 get d30, d60 and d90, so a choice written to the wrong row would be
        // noticed.
        model.SetCriteria(row, { device, devices[static_cast<std::size_t>(row * 30)] });
    }
    view = std::make_unique<CRuleEditorView>(model);
    view->show();
    Settle();
    auto* popUp = view->findChild<QComboBox*>(QStringLiteral("ruleValue_2_1"));
    ASSERT_NE(popUp, nullptr);
    // Before use the pop-up has its current choice alone, which is enough to show its text.
    EXPECT_EQ(popUp->count(), 1);
    EXPECT_EQ(popUp->currentText(), QStringLiteral("d60"));

    // Opening is what fills the list. The current choice moves from index 0 to index 60, and the
    // text must stay the same.
    popUp->showPopup();
    popUp->hidePopup();
    ASSERT_EQ(popUp->count(), 100);
    EXPECT_EQ(popUp->currentText(), QStringLiteral("d60"));
    // Emitted by hand in place of a user's pick; index 5 is d5 in the full list.
    emit popUp->activated(5);
    Settle();
    EXPECT_EQ(model.Criteria(2)[1], devices[5]);
    EXPECT_EQ(model.Criteria(1)[1], devices[30]);
    EXPECT_EQ(model.Criteria(3)[1], devices[90]);
}

TEST_F(RuleEditorViewTest, APopUpListMadeLaterIsMadeOnceWhenAPopUpIsReached)
{
    // A hundred items "v1" ... "v100", tagged 1 ... 100.
    class CHundred : public CRuleValue::CItemsLater
    {
    public:
        // Tells the length without making the list.
        bool IsLongerThan(std::size_t count) const override { return count < 100; }
        // Gives a single item by its tag, so the current one can be shown while the list is still
        // unmade. A tag outside 1 to 100 has no item.
        std::optional<CRuleValue::Item> Find(std::int64_t tag) const override
        {
            if (tag < 1 || tag > 100)
                return std::nullopt;
            return CRuleValue::Item { QStringLiteral("v%1").arg(tag), tag, true };
        }
        // Counts the calls of Make; mutable because Make is const.
        mutable int made = 0;

    protected:
        std::vector<CRuleValue::Item> Make() const override
        {
            ++made;
            std::vector<CRuleValue::Item> items;
            for (std::int64_t tag = 1; tag <= 100; ++tag)
                items.push_back(*Find(tag));
            return items;
        }
    };
    // One list for both rows, so that the test can see whether it is made once or once for each
    // pop-up.
    auto hundred = std::make_shared<CHundred>();
    ASSERT_TRUE(model.InsertRow(0, CRuleEditorModel::kCompoundRow, -1));
    model.SetCriteria(0, {});
    for (const std::int64_t tag : { 40, 70 }) {
        // A new node for each row, since the selected tag is kept on the node; only the list
        // behind the items is shared.
        const TRuleCriterion popUp = CTreeDelegate::Node("", {}, CRuleValue::kPopUp);
        static_cast<SNode&>(*popUp).items
            = CRuleValue::Items(std::shared_ptr<const CRuleValue::CItemsLater>(hundred));
        static_cast<SNode&>(*popUp).selectedTag = tag;
        // The second row's list has an item of its own after the hundred.
        if (tag == 70)
            static_cast<SNode&>(*popUp).items.push_back({ QStringLiteral("gone"), 500, false });
        // Appended at the end, so the two rows become 1 and 2.
        const int row = model.NumberOfRows();
        ASSERT_TRUE(model.InsertRow(row, CRuleEditorModel::kSimpleRow, 0));
        model.SetCriteria(row, { CTreeDelegate::Node("variable", { popUp }) });
    }
    view = std::make_unique<CRuleEditorView>(model);
    view->show();
    Settle();
    auto* first = view->findChild<QComboBox*>(QStringLiteral("ruleValue_1_1"));
    auto* second = view->findChild<QComboBox*>(QStringLiteral("ruleValue_2_1"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->count(), 1);
    EXPECT_EQ(first->currentText(), QStringLiteral("v40"));
    EXPECT_EQ(second->currentText(), QStringLiteral("v70"));
    // Both texts are already right, so they were found by tag and not taken from a made list.
    EXPECT_EQ(hundred->made, 0);

    first->showPopup();
    first->hidePopup();
    // Reaching the pop-up with the keyboard has to fill it too, not only opening it.
    second->setFocus(Qt::TabFocusReason);
    // Two pop-ups are filled by now, but the second one used the list made for the first.
    EXPECT_EQ(hundred->made, 1);
    ASSERT_EQ(first->count(), 100);
    EXPECT_EQ(first->currentText(), QStringLiteral("v40"));
    // The hundred shared items and the row's own "gone", which comes last at index 100.
    ASSERT_EQ(second->count(), 101);
    EXPECT_EQ(second->currentText(), QStringLiteral("v70"));
    EXPECT_EQ(second->itemText(100), QStringLiteral("gone"));
    emit first->activated(4);
    // Tags start at 1, so index 4 is "v5" with tag 5. The index itself must not be stored.
    EXPECT_EQ(model.DisplayValues(1)[1].selectedTag, 5);
}

TEST(LazyPopUpTest, IsSizedByItsLengthAndMakesItsListOnlyWhenReached)
{
    const auto fill = [](QComboBox* combo) {
        for (int i = 0; i < 100; ++i)
            combo->addItem(QStringLiteral("a rather long device name, number %1").arg(i));
    };
    QWidget window;
    for (const int length : { 24, 32 }) {
        auto* popUp = new CLazyPopUp(&window, fill);
        popUp->setMinimumContentsLength(length);
        popUp->addItem(QStringLiteral("the current one"));
        // A plain combo box with the same contents length serves as the measure. It stays empty,
        // so its size comes from the length and not from items.
        QComboBox sized(&window);
        sized.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        sized.setMinimumContentsLength(length);
        EXPECT_EQ(popUp->sizeHint(), sized.sizeHint()) << length;
        EXPECT_EQ(popUp->minimumSizeHint(), sized.minimumSizeHint()) << length;
        // No list view exists yet; making one for each pop-up is part of what waiting saves.
        EXPECT_EQ(popUp->findChild<QListView*>(), nullptr) << length;

        popUp->showPopup();
        popUp->hidePopup();
        // The placeholder item is replaced by the filled ones, or there would be 101.
        EXPECT_EQ(popUp->count(), 100);
        // The long names just added must not widen the pop-up, or a row would shift when it is
        // used.
        EXPECT_EQ(popUp->sizeHint(), sized.sizeHint()) << length;
        EXPECT_EQ(popUp->minimumSizeHint(), sized.minimumSizeHint()) << length;
    }
}

TEST_F(RuleEditorViewTest, LinesAreMadeAsTheyComeIntoSightOrTheKeyboardReachesThem)
{
    // With the group at row 0, the rules are rows 1 to 60 and kRules is also the index of the last
    // one.
    constexpr int kRules = 60;
    ASSERT_TRUE(model.InsertRow(0, CRuleEditorModel::kCompoundRow, -1));
    model.SetCriteria(0, {});
    for (int row = 1; row <= kRules; ++row) {
        ASSERT_TRUE(model.InsertRow(row, CRuleEditorModel::kSimpleRow, 0));
        model.SetCriteria(row, { tree.value });
    }
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(500, 240);
    view = std::make_unique<CRuleEditorView>(model);
    // setWidget makes the area the owner, while the fixture's pointer owns the view as well. The
    // guard below is declared after the area and so runs before the area is destroyed, which keeps
    // the view from being deleted twice.
    area.setWidget(view.get());
    // The view stays the fixture's, however the test ends.
    struct STakeBack
    {
        QScrollArea& area;
        ~STakeBack() { area.takeWidget(); }
    } takeBack { area };
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    Settle();
    const auto built = [&] {
        // Filled in rising row order, which front, back and the search for a gap rely on.
        std::vector<int> rows;
        for (int row = 0; row <= kRules; ++row)
            if (view->IsRowBuilt(row))
                rows.push_back(row);
        return rows;
    };
    // The lines in sight, and no more than a few past them.
    std::vector<int> made = built();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), 0);
    EXPECT_LT(made.back(), 20);
    // At the top the made lines form one run from row 0, so the next row is the first one not
    // made.
    const int firstUnmade = made.back() + 1;
    EXPECT_EQ(kit_test::InaccessibleControls(view.get()), std::vector<std::string> {});

    // Tab from the last line made goes on to the next line's first control,
    // and back.
    QPushButton* lastButton = Button("ruleAddGroup", firstUnmade - 1);
    ASSERT_NE(lastButton, nullptr);
    lastButton->setFocus();
    QTest::keyClick(lastButton, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ruleValue_%1_0").arg(firstUnmade));
    // The line was made by the Tab key alone; nothing was scrolled by the test.
    EXPECT_TRUE(view->IsRowBuilt(firstUnmade));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // The same button as before, so making the next line did not replace this one.
    EXPECT_EQ(QApplication::focusWidget(), lastButton);

    // Scrolled to the end, the last lines are made, and their controls
    // write their own rows.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    Settle();
    EXPECT_TRUE(view->IsRowBuilt(kRules));
    // The jump to the end goes past row 30 without making it.
    EXPECT_FALSE(view->IsRowBuilt(kRules / 2));
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("ruleValue_%1_2").arg(kRules));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    field->setFocus();
    QTest::keyClicks(field, "9");
    EXPECT_EQ(model.DisplayValues(kRules)[2].text, QStringLiteral("9"));
    EXPECT_EQ(model.DisplayValues(kRules - 1)[2].text, QString());
    // Backtab from the first line made there reaches the line before it.
    made = built();
    // Looks for the first two neighbours that are not consecutive. With rows 0 to 8 and 50 to 60
    // made, it would stop at 8, and the entry after it, 50, starts the run at the end.
    const auto gap = std::adjacent_find(made.begin(), made.end(), [](int a, int b) { return b != a + 1; });
    ASSERT_NE(gap, made.end());
    const int firstOfEnd = *(gap + 1);
    auto* firstControl = view->findChild<QWidget*>(QStringLiteral("ruleValue_%1_0").arg(firstOfEnd));
    ASSERT_NE(firstControl, nullptr);
    firstControl->setFocus();
    QTest::keyClick(firstControl, Qt::Key_Backtab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Going back, the line before is made and entered at its last control, the button that adds a
    // group.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ruleAddGroup_%1").arg(firstOfEnd - 1));

    // Rows added with "+" keep the view where it was, each row one line;
    // a row changed far down shows its new controls there, after the
    // keyboard went far up and back.
    const auto visibleLines = [&] {
        int count = 0;
        // Each line is one direct child of the view. Qt calls a child visible even when it is
        // scrolled out of sight, so the count covers all lines, and a replaced line left showing
        // would make it too high.
        for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            count += child->isVisible() ? 1 : 0;
        return count;
    };
    area.verticalScrollBar()->setValue(0);
    Settle();
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(Button("ruleAdd", 1), Qt::LeftButton);
        Settle();
        // The area scrolls by moving the view, so a y of 0 means it is still at the top.
        EXPECT_EQ(view->y(), 0);
        EXPECT_EQ(visibleLines(), model.NumberOfRows());
    }
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    Settle();
    // Three rows were added to the 61, so the last one is now row 63.
    const int last = model.NumberOfRows() - 1;
    auto* root = view->findChild<QComboBox*>(QStringLiteral("ruleValue_%1_0").arg(last));
    ASSERT_NE(root, nullptr);
    // Index 2 of the simple roots is "on", which swaps the field of this row for a date.
    emit root->activated(2);
    Settle();
    // Walks the keyboard focus well away from the changed row, stopping early if no widget has the
    // focus.
    for (int i = 0; i < 40 && QApplication::focusWidget(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    Settle();
    // A stale copy of the changed line would show up here as one line too many.
    EXPECT_EQ(visibleLines(), model.NumberOfRows());
    auto* month = view->findChild<QComboBox*>(QStringLiteral("ruleValue_%1_1_month").arg(last));
    ASSERT_NE(month, nullptr);
    EXPECT_TRUE(month->isVisible());

    // Every line is there when asked for, in line order.
    EXPECT_NE(view->RowWidget(kRules / 2), nullptr);
    // Asking for the widget of a line makes it, even in the middle of the list where nothing was
    // scrolled to.
    EXPECT_TRUE(view->IsRowBuilt(kRules / 2));
}

} // namespace
