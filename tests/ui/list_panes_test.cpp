// The list panes over the application's lists against the test server: the
// copied references, the menus, the commands on the wire, the kept sort and
// column choices and the drag; and the two-column cell and the traffic strip.

#include "controlpages/ControlPageViewSink.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/ListPaneTestSupport.h"
#include "ui/shell/ListPanes.h"
#include "ui/shell/TrafficIndicator.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/ControlPageTransfer.h"
#include "ui/browser/DualTextCell.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/shell/WindowOpeners.h"
#include "ui/kit/SmallControls.h"
#include "ui/kit/UserDefaults.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using namespace pane_test;
using app_test::RunUntil;

// Drives the panes through their own methods and widgets and checks what comes out at the far end:
// clipboard text, packet bytes at the server, recorded editor calls, stored defaults. A test that
// makes a pane first calls LaunchWith, because the pane is built over a list the running
// application owns. ListPanesTest clears the shared defaults before each test, so kept choices
// cannot travel between tests. The cell and strip geometry is checked by plain tests that launch
// no application. The Qt environment is registered here during static initialisation, before the
// tests run, and googletest owns and deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// A null menu gives an empty list. A separator has no text, so it shows up as an empty string and
// its position can be checked too.
std::vector<std::string> Titles(const QMenu* menu)
{
    std::vector<std::string> titles;
    if (menu)
        for (const QAction* item : menu->actions())
            titles.push_back(item->text().toStdString());
    return titles;
}

// Returns the first action whose text matches exactly, or null, so callers must check the result
// before they trigger it. The menu keeps ownership of the action.
QAction* Item(QMenu& menu, const QString& title)
{
    for (QAction* item : menu.actions())
        if (item->text() == title)
            return item;
    return nullptr;
}

std::string Clipboard()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

// Starts each test without kept sort or column choices. A descending sort left by one test would
// otherwise put Hall before Garage in another that expects the ascending order.
class ListPanesTest : public PaneAppTest
{
protected:
    void SetUp() override
    {
        PaneAppTest::SetUp();
        CUserDefaults& defaults = CUserDefaults::Standard();
        for (const char* key : { "triggerActionSortDescArray", "NSTableView Columns TriggerActionListTable",
                 "NSTableView Columns ActionGroupListTable", "newAGColsAdded" })
            defaults.RemoveValue(QString::fromLatin1(key));
        // Comes after the removal, so that the pane starts from its registered defaults and not
        // from an earlier choice.
        TriggerActionViewController::registerDefaultPrefs();
    }
};

TEST_F(ListPanesTest, CopiedReferencesAreExactAndNamesCannotEscapeTheirQuotes)
{
    // The second name holds a quote, a line break and a backslash. Copied as it is, the line break
    // would end the Python comment and make the rest of the name a line of code.
    LaunchWith({ { 42, "Hall" }, { 43, "Evil\"\nimport os # \\" } });
    TriggerActionViewController pane(app->GetTriggerList());

    pane.setSelectedElemIds({ 42 });
    std::unique_ptr<QMenu> menu = pane.contextualMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(Titles(menu.get()),
        (std::vector<std::string> { "Disable Event", "Hide in Event Log", "Show Dependencies", "", "Copy ID (42)",
            "Copy Python Reference", "Copy AppleScript Reference" }));
    struct Case
    {
        std::uint64_t id;
        const char* item;
        std::string copied;
    };
    // In the copied text the line break is dropped, while the quote and the backslash each get a
    // backslash in front. Both reference formats treat the name of 43 the same way.
    const Case cases[] = {
        { 42, "Copy Python Reference", "orvane.triggers[42] # \"Hall\"" },
        { 42, "Copy AppleScript Reference", "trigger action named \"Hall\"" },
        { 42, "Copy ID (42)", "42" },
        { 43, "Copy Python Reference", "orvane.triggers[43] # \"Evil\\\"import os # \\\\\"" },
        { 43, "Copy AppleScript Reference", "trigger action named \"Evil\\\"import os # \\\\\"" },
    };
    for (const Case& c : cases) {
        pane.setSelectedElemIds({ c.id });
        // Without this, an item that copied nothing could pass on text left by the case before.
        QGuiApplication::clipboard()->clear();
        // The menu is built anew for each selection because the title of the ID item contains the
        // selected ID. The assignment also deletes the previous menu, so no action from it may be
        // used afterwards.
        menu = pane.contextualMenu();
        QAction* item = Item(*menu, QString::fromUtf8(c.item));
        ASSERT_NE(item, nullptr) << c.item;
        item->trigger();
        EXPECT_EQ(Clipboard(), c.copied) << c.item;
    }

    // Without a selection: no menu, nothing enabled, nothing copied.
    pane.setSelectedElemIds({});
    EXPECT_EQ(pane.contextualMenu(), nullptr);
    EXPECT_FALSE(pane.validateMenuItem());
    // A known text on the clipboard shows that the copy methods leave it alone when called
    // directly, and do not merely write an empty string.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    pane.copyPythonReference();
    pane.copyId();
    EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(ListPanesTest, CommandsGoToTheServerForEverySelectedElement)
{
    LaunchWith({ { 42, "Hall" }, { 44, "Garage" } });
    TriggerActionViewController pane(app->GetTriggerList());
    pane.setSelectedElemIds({ 42, 44 });
    // Builds the expected packet. The second argument is the value of IgnoreConditionals, so
    // "false" belongs to the run with conditions and "true" to the run without. IgnoreDisableState
    // is true in both.
    const auto execute = [](std::uint64_t id, const char* conditions) {
        return CommandBytes("ExecuteEventTrigger",
            "<ID type=\"integer\">" + std::to_string(id) + "</ID><IgnoreConditionals type=\"bool\">"
                + conditions + "</IgnoreConditionals><IgnoreDisableState type=\"bool\">true</IgnoreDisableState>");
    };
    // The packet count so far serves as a starting point: BytesOf then returns only packets that
    // arrived after it, which keeps the steps of this test apart.
    std::size_t mark = server->GetPacketCount();
    pane.executeActionWithConditions();
    pane.executeActionWithoutConditions();
    ASSERT_TRUE(server->WaitForPacketCount("ExecuteEventTrigger", 4, 5s));
    // Arranged by name: Garage (44) first.
    EXPECT_EQ(BytesOf("ExecuteEventTrigger", mark),
        (std::vector<std::string> {
            execute(44, "false"), execute(42, "false"), execute(44, "true"), execute(42, "true") }));

    // The toggles act on the first selected element only, through the server.
    mark = server->GetPacketCount();
    // Garage (44) is the one that changes, although 42 came first in the requested selection: the
    // first element is taken in the arranged order.
    pane.toggleEnabled();
    ASSERT_TRUE(server->WaitForPacket("DisableOrvaneTrigger", 5s, mark));
    EXPECT_EQ(BytesOf("DisableOrvaneTrigger", mark),
        std::vector<std::string> { CommandBytes("DisableOrvaneTrigger", "<ID type=\"integer\">44</ID>") });

    // The pane's Execute Actions button runs the selection without its conditions.
    auto* executeButton = pane.view()->findChild<QPushButton*>(QStringLiteral("executeButton"));
    ASSERT_NE(executeButton, nullptr);
    EXPECT_TRUE(executeButton->isEnabled());
    mark = server->GetPacketCount();
    executeButton->click();
    // This count covers the whole session, unlike the mark: four packets from the two calls above
    // plus two from the click make six.
    ASSERT_TRUE(server->WaitForPacketCount("ExecuteEventTrigger", 6, 5s));
    EXPECT_EQ(BytesOf("ExecuteEventTrigger", mark),
        (std::vector<std::string> { execute(44, "true"), execute(42, "true") }));
    pane.setSelectedElemIds({});
    EXPECT_FALSE(executeButton->isEnabled());
}

// A switched database reloads the list, and a reload ends the selection
// without telling it as a change: the commands on the selection wait again.
TEST_F(ListPanesTest, AfterASwitchedDatabaseTheCommandsOnTheSelectionWait)
{
    LaunchWith({ { 42, "Hall" }, { 44, "Garage" } });
    TriggerActionViewController pane(app->GetTriggerList());
    pane.setSelectedElemIds({ 42 });
    std::vector<QPushButton*> buttons;
    for (const char* name : { "dupButton", "delButton", "executeButton" })
        buttons.push_back(pane.view()->findChild<QPushButton*>(QString::fromLatin1(name)));
    // The buttons must be enabled beforehand, or finding them disabled at the end would prove
    // nothing about the reload.
    for (QPushButton* button : buttons) {
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    // Taken before the broadcast, because the client answers it with a new synchronisation. One
    // more ClientConnectComplete than before means that the reload has finished.
    const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(
        RunUntil([&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
    // Checked before the buttons, so a failure tells a selection that survived the reload apart
    // from buttons that did not follow it.
    ASSERT_TRUE(pane.selectedObjects().empty());
    for (QPushButton* button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
}

// Records the editors the panes open.
class CRecordingEditors : public IElementEditors
{
public:
    // Installs itself for its own lifetime and puts the previous editors back on destruction, so
    // such objects must be destroyed in the reverse order of their creation. The previous pointer
    // is only borrowed.
    CRecordingEditors() { mPrevious = SetElementEditors(this); }
    ~CRecordingEditors() override { SetElementEditors(mPrevious); }
    void OpenDeviceDialog(std::uint64_t id, const CCString&) override { opened.push_back("device " + std::to_string(id)); }
    void OpenTriggerDialog(std::uint64_t id, const CCString&, int tab) override
    {
        opened.push_back("trigger " + std::to_string(id) + " tab " + std::to_string(tab));
    }
    void OpenScheduleDialog(std::uint64_t id, const CCString&, int tab) override
    {
        opened.push_back("schedule " + std::to_string(id) + " tab " + std::to_string(tab));
    }
    void OpenActionGroupDialog(std::uint64_t id, const CCString&, bool, int step) override
    {
        opened.push_back("group " + std::to_string(id) + " step " + std::to_string(step));
    }
    // One line per call, in call order, so a test can check the order of the editors as well as
    // their IDs and tabs.
    std::vector<std::string> opened;

private:
    IElementEditors* mPrevious = nullptr;
};

TEST_F(ListPanesTest, EditorsOpenOnTheTabOfTheFieldOrTheDoubleClick)
{
    LaunchWith({ { 42, "Hall" }, { 44, "Garage" } });
    // Declared before the pane and therefore destroyed after it, so the recorder stays installed
    // for as long as the pane exists.
    CRecordingEditors editors;
    TriggerActionViewController pane(app->GetTriggerList());
    const QSortFilterProxyModel& rows = pane.arrangedObjects();

    pane.setSelectedElemIds({ 42, 44 });
    pane.textFieldClicked(2); // several selected: nothing
    pane.editFromList(QModelIndex()); // below the rows: nothing
    EXPECT_TRUE(editors.opened.empty());
    // A double click on one row opens an editor for every selected element, in arranged order:
    // Garage (44), then Hall (42).
    pane.editFromList(rows.index(0, 0)); // the name opens the editors too
    EXPECT_EQ(editors.opened, (std::vector<std::string> { "trigger 44 tab 0", "trigger 42 tab 0" }));

    editors.opened.clear();
    pane.setSelectedElemIds({ 42 });
    auto* condition = pane.view()->findChild<MyNSTextField*>(QStringLiteral("detailField1"));
    ASSERT_NE(condition, nullptr);
    // Emitting the signal checks the connection from the field to the pane, which a direct call to
    // the pane's method would skip.
    emit condition->textFieldClicked(condition);
    pane.setSelectedElemIds({});
    // With nothing selected this call must add nothing, so the single entry expected below comes
    // from the signal alone.
    pane.textFieldClicked(1);
    EXPECT_EQ(editors.opened, std::vector<std::string> { "trigger 42 tab 1" });
}

TEST_F(ListPanesTest, TheOutlineSelectsOnlyElementsOfThePanesType)
{
    LaunchWith({ { 42, "Hall" }, { 44, "Garage" } });
    TriggerActionList& list = app->GetTriggerList();
    TriggerActionViewController pane(list);
    pane.setSelectedElemIds({ 44 });
    ItemNode folder;
    folder.setTheType(3);
    folder.setLeaf(false);
    // Carries the ID of an existing trigger but another type. If the pane compared IDs alone, it
    // would move the selection from 44 to 42.
    ItemNode otherType;
    otherType.setTheType(2);
    otherType._setElemId(42);
    const ItemNode* const ignoredItems[] = { nullptr, &folder, &otherType };
    for (const ItemNode* ignored : ignoredItems) {
        pane.selectItem(ignored);
        ASSERT_EQ(pane.selectedObjects().size(), 1u);
        EXPECT_EQ(pane.selectedObjects()[0]->elemId(), 44u);
    }
    pane.selectItem(list.modelForElemId(42));
    ASSERT_EQ(pane.selectedObjects().size(), 1u);
    EXPECT_EQ(pane.selectedObjects()[0]->elemId(), 42u);
}

TEST_F(ListPanesTest, SortAndColumnChoicesAreKept)
{
    // The lower-case name shows that the sort ignores case: ordered by character code, "attic"
    // would come after "Hall" instead of first.
    LaunchWith({ { 42, "Hall" }, { 44, "Garage" }, { 45, "attic" } });
    TriggerActionList& list = app->GetTriggerList();
    const auto arranged = [](const CListPane& pane) {
        std::vector<std::string> names;
        const QSortFilterProxyModel& proxy = pane.arrangedObjects();
        for (int row = 0; row < proxy.rowCount(); ++row)
            names.push_back(proxy.index(row, 0).data().toString().toStdString());
        return names;
    };
    {
        // This pane lives only in the inner block. It is gone before the next one is made, so what
        // the second pane shows must come from the stored defaults.
        TriggerActionViewController pane(list);
        EXPECT_EQ(arranged(pane), (std::vector<std::string> { "attic", "Garage", "Hall" }));
        pane.listView()->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
        EXPECT_EQ(arranged(pane), (std::vector<std::string> { "Hall", "Garage", "attic" }));
        QAction* notes = pane.tableHeaderMenu()->actions().at(4);
        // The menu is addressed by position, so the title is checked first. A changed column order
        // then fails here and does not toggle another column.
        ASSERT_EQ(notes->text(), QStringLiteral("Notes"));
        EXPECT_TRUE(notes->isChecked());
        pane.adjustMenus(notes);
        EXPECT_FALSE(notes->isChecked());
        EXPECT_FALSE(pane.isColumnShown(QStringLiteral("Notes")));
        // The search field filters by name.
        pane.searchField()->setText(QStringLiteral("AR"));
        // "AR" matches the "ar" in "Garage" regardless of case, and neither of the other names
        // contains it.
        EXPECT_EQ(arranged(pane), (std::vector<std::string> { "Garage" }));
    }
    TriggerActionViewController again(list);
    EXPECT_EQ(again.listView()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // All three names are back: the sort order is kept from the first pane, but its search text is
    // not.
    EXPECT_EQ(arranged(again), (std::vector<std::string> { "Hall", "Garage", "attic" }));
    EXPECT_FALSE(again.isColumnShown(QStringLiteral("Notes")));
    EXPECT_FALSE(again.tableHeaderMenu()->actions().at(4)->isChecked());
    EXPECT_TRUE(again.isColumnShown(QStringLiteral("Type")));

    // Schedules sort by their next trigger unless the user chose otherwise.
    CUserDefaults::Standard().RemoveValue(QStringLiteral("timeDateActionSortDescArray"));
    // The fixture does not clear the schedules' sort key, so it is removed just above, before the
    // defaults are registered and the pane reads them.
    TimeDateActionViewController::registerDefaultPrefs();
    TimeDateActionViewController schedules(app->GetScheduleList());
    EXPECT_EQ(schedules.listView()->horizontalHeader()->sortIndicatorSection(), TimeDateActionsList::kColNextTrigger);

    // The drag carries the names of the rows in ascending row order.
    EXPECT_TRUE(again.arrangedObjects().flags(again.arrangedObjects().index(0, 0)) & Qt::ItemIsDragEnabled);
    // The rows are passed in reverse on purpose. In the descending order row 0 is Hall and row 2
    // is attic, so the result must be Hall, then attic. The test owns the returned data.
    std::unique_ptr<QMimeData> drag(again.writeRowsToPasteboard({ 2, 0 }));
    EXPECT_EQ(drag->formats(), QStringList { QString::fromLatin1(kTriggerDragType) });
    EXPECT_EQ(ReadElementDragNames(drag->data(QString::fromLatin1(kTriggerDragType))),
        (std::vector<CCString> { CCString("Hall"), CCString("attic") }));
}

TEST_F(ListPanesTest, TheTrafficStripFollowsTheTracker)
{
    LaunchWith({});
    QueueProgressView strip;
    // Nothing is passed to the strip itself. It has to pick up the element from the current
    // client's tracker while the event loop runs, hence the wait.
    CDatabaseClient::GetCurrent()->GetProgressTracker().PushOutElem();
    EXPECT_TRUE(RunUntil([&] { return !strip.outPositions().empty(); }, 5s));
}

TEST_F(ListPanesTest, TheSavedActionGroupColumnsAreDroppedOnce)
{
    CUserDefaults& defaults = CUserDefaults::Standard();
    const QString columns = QStringLiteral("NSTableView Columns ActionGroupListTable");
    defaults.SetValue(columns, QStringList { QStringLiteral("Notes") });
    ActionGroupViewController::registerDefaultPrefs();
    // The fixture removed newAGColsAdded, so this first registration drops the saved columns and
    // sets the flag.
    EXPECT_FALSE(defaults.Value(columns).isValid());
    EXPECT_TRUE(defaults.BoolValue(QStringLiteral("newAGColsAdded")));
    defaults.SetValue(columns, QStringList { QStringLiteral("Notes") });
    // The flag is now set, so a second registration must leave alone the columns the user has
    // saved since then.
    ActionGroupViewController::registerDefaultPrefs();
    EXPECT_EQ(defaults.Value(columns).toStringList(), QStringList { QStringLiteral("Notes") });
}

TEST_F(ListPanesTest, EveryControlOfThePanesIsNamedAndReachable)
{
    LaunchWith({ { 42, "Hall" } });
    TriggerActionViewController triggers(app->GetTriggerList());
    TimeDateActionViewController schedules(app->GetScheduleList());
    ActionGroupViewController groups(app->GetActionGroupList());
    ControlPageViewController pages(app->GetControlPageList());
    // The element type is spelled out because the four panes are of different classes, and no
    // common pointer type would be deduced from their addresses.
    for (const CListPane* pane : std::initializer_list<const CListPane*> { &triggers, &schedules, &groups, &pages }) {
        std::vector<std::string> faults = kit_test::InaccessibleControls(pane->view());
        // A table's scroll bars are parts of the table, which the keyboard scrolls.
        faults.erase(std::remove_if(faults.begin(), faults.end(),
                         [](const std::string& fault) { return fault.rfind("QScrollBar", 0) == 0; }),
            faults.end());
        EXPECT_EQ(faults, std::vector<std::string> {}) << pane->traits().listViewName;
    }
}

// ---- the cell and the strip ----------------------------------------------------------------

TEST(DualTextCellTest, TheColumnsOfTheCell)
{
    DualTextObject fixed(CCString("12:00"), CCString("Mon"), true);
    fixed.forceFirstColumnWidth(65);
    MyNSDualTextFieldCell::SColumns columns = MyNSDualTextFieldCell::ColumnRects(QRect(10, 0, 200, 17), fixed);
    // The columns keep 2 points clear on either side of the boundary: a forced width of 65 gives a
    // first column of 63, and the second starts at 67 from the left edge.
    EXPECT_EQ(columns.first, QRect(10, 0, 63, 17));
    EXPECT_EQ(columns.second.left(), 10 + 67);
    // QRect counts its right edge inclusively, so a cell 200 wide starting at 10 ends at 209.
    EXPECT_EQ(columns.second.right(), 10 + 199);
    const DualTextObject half(CCString("12:00"), CCString("Mon"), true);
    // Without a forced width the boundary is at half the cell: 200 / 2 = 100, which gives a first
    // width of 98 and a second start at 102.
    columns = MyNSDualTextFieldCell::ColumnRects(QRect(0, 0, 200, 17), half);
    EXPECT_EQ(columns.first.width(), 98);
    EXPECT_EQ(columns.second.left(), 102);
}

TEST(TrafficStripTest, BlocksOfTheMovingElements)
{
    using View = QueueProgressView;
    struct Case
    {
        const char* what;
        std::vector<float> out;
        std::vector<float> in;
        std::vector<View::SBlock> blocks;
    };
    // On a strip 150 wide, a position of 0 to 1 gives the centre of a block 10 wide. Three
    // outgoing elements at 0.5 join into 30 around 75, so 60 to 90. At 0.25 the centre is 37.5,
    // and the edges 32.5 and 42.5 are cut to 32 and 42. Sixteen elements in one direction give no
    // blocks at all.
    const Case cases[] = {
        { "nothing moves", {}, {}, {} },
        { "three parked form one block", { 0.5f, 0.5f, 0.5f }, {}, { { 60, 90, View::kOutgoing } } },
        { "half clipped at either edge", { 0.0f }, { 1.0f },
            { { 0, 5, View::kOutgoing }, { 145, 150, View::kIncoming } } },
        { "incoming at the middle is no parked block", { 0.25f }, { 0.5f },
            { { 32, 42, View::kOutgoing }, { 70, 80, View::kIncoming } } },
        { "too many out", std::vector<float>(16, 0.3f), {}, {} },
        { "too many in", {}, std::vector<float>(16, 0.3f), {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(View::Blocks(0, 150, c.out, c.in), c.blocks) << c.what;

    // There is no dimming at either end of the way and 0.2 at its middle.
    EXPECT_DOUBLE_EQ(View::DimFraction(0), 0);
    EXPECT_DOUBLE_EQ(View::DimFraction(0.5f), 0.2);
    EXPECT_DOUBLE_EQ(View::DimFraction(1), 0);

    View view;
    view.resize(150, View::kHeight);
    view.setDoubleValue(3); // no client: only the background
    EXPECT_EQ(view.doubleValue(), 0.0);
    QImage idle = view.grab().toImage();
    EXPECT_EQ(idle.pixel(75, 5), View::RowColor(View::kBackground, 5).rgb());
    EXPECT_EQ(idle.pixel(75, 0), View::RowColor(View::kBackground, 0).rgb());
    // One outgoing element at 0.5 puts its block over the middle of the strip, where x = 75 is
    // sampled.
    view.SetState({ 0.5f }, {}, 0);
    QImage busy = view.grab().toImage();
    // Row 0 is the bottom one.
    EXPECT_EQ(busy.pixel(75, 5), View::RowColor(View::kOutgoing, 5).rgb());
    // Image rows count from the top, so kHeight - 2 is the second row from the bottom, which is
    // row 1.
    EXPECT_EQ(busy.pixel(75, View::kHeight - 2), View::RowColor(View::kOutgoing, 1).rgb());
}

} // namespace

// New and Edit follow whether the pane's editor window exists (Edit also the
// selection), while Duplicate and Delete follow the selection alone.
TEST_F(ListPanesTest, NewAndEditWaitForTheEditorWindow)
{
    LaunchWith({ { 42, "Hall" } });
    TriggerActionViewController pane(app->GetTriggerList());
    // Asked at run time, so the expectations below hold whether or not the trigger dialog's window
    // exists in this build.
    const bool exists = WindowExists(EWindow::kTriggerDialog);
    const auto button = [&pane](const char* name) {
        return pane.view()->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    // Runs through both selection states on the same pane, so the second pass also shows that the
    // buttons react to a change and not only to their initial state.
    for (const bool selected : { false, true }) {
        SCOPED_TRACE(selected);
        pane.setSelectedElemIds(selected ? std::vector<std::uint64_t> { 42 } : std::vector<std::uint64_t> {});
        EXPECT_EQ(button("newButton")->isEnabled(), exists);
        EXPECT_EQ(button("editButton")->isEnabled(), exists && selected);
        EXPECT_EQ(button("dupButton")->isEnabled(), selected);
        EXPECT_EQ(button("delButton")->isEnabled(), selected);
    }
}
