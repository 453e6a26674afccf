// The variables window against the test server: the search switching to the
// flat table, new variables going into the selected folder, folder and
// variable deletion, values edited in the table, the contextual menus and the
// references copied for scripts.

#include "client/PrefMgr.h"
#include "tests/fakeserver/RawClient.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/MenuTestSupport.h"
#include "tests/ui/support/VariableTestSupport.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/shell/MainWindow.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace variable_test;
using fakeserver::CFakeReply;

// The initialiser runs during static construction, so the environment is registered before the
// test runner starts. Googletest takes ownership of the object and deletes it. The pointer is kept
// only because a namespace-scope call needs something to initialise.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The plain confirmation instead of the dependency sheet, which has tests of its own.
struct StNoDependencyViewer
{
    // The initialiser does the swap itself: it installs no viewer and keeps the one that was set.
    // The destructor puts that one back even when an ASSERT leaves the test early. The guard has
    // to be a named local, since a temporary would restore the viewer at the end of its own
    // statement.
    IDependencyViewer* previous = SetDependencyViewer(nullptr);
    ~StNoDependencyViewer() { SetDependencyViewer(previous); }
};

// The helpers read the window through object names and through the models the views show, so a
// test compares what the user would see. Each lookup is made anew at the call and no widget or
// index is cached, which matters in the tests that reload the database.
class VariableWindowTest : public VariableHouseTest
{
protected:
    // The search starts at the top-level widget and goes by object name. A renamed widget gives
    // null here, and the tests use the result without checking it.
    QStackedWidget* ContentBox() { return window->window()->findChild<QStackedWidget*>("contentBox"); }
    QPushButton* Button(const char* name) { return window->window()->findChild<QPushButton*>(name); }
    int TableRows() { return window->arrayController().rowCount(); }
    // Returns the names in display order, after filtering, so comparing the whole vector checks
    // which rows matched and also how they are sorted.
    std::vector<std::string> TableNames()
    {
        std::vector<std::string> names;
        for (int row = 0; row < TableRows(); ++row)
            names.push_back(window->arrayController().index(row, 0).data().toString().toStdString());
        return names;
    }
    // Replaces the selection with the whole row but leaves the current index alone. A test that
    // goes on to edit a cell has to call setCurrentIndex itself.
    void SelectTableRow(int row)
    {
        window->varListView()->selectionModel()->select(window->arrayController().index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // As the user empties the field.
    void ClearSearch()
    {
        // Selecting everything first lets one Backspace empty the field in a single change,
        // without passing through shorter search texts. The key press also makes it a user's edit,
        // which QLineEdit reports differently from setText. On an empty field it does nothing, so
        // callers need not check.
        window->searchField()->selectAll();
        QTest::keyClick(window->searchField(), Qt::Key_Backspace);
    }
    // A separator is listed as "-" and takes a place of its own, so a position in this list is
    // also the index into menu->actions().
    std::vector<std::string> MenuTitles(QMenu* menu)
    {
        std::vector<std::string> titles;
        for (QAction* action : menu->actions())
            titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return titles;
    }
};

TEST_F(VariableWindowTest, TypingShowsTheFlatTableAndNewWhileFilteredAddsIntoTheSelectedFolder)
{
    // The tester follows the outline's model for the rest of the test and aborts as soon as a
    // signal or an index contradicts the model's structure. It is created before the first change
    // so that the search, the insertion and the clearing are all covered.
    QAbstractItemModelTester tester(&tree->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_FALSE(window->isSearchViewVisible());
    // Something has to be selected before the search starts, or the empty selection expected below
    // would prove nothing.
    tree->setSelectedNodes({ Node(kPorchLight) });

    // One letter: the flat table, nothing selected anywhere.
    QTest::keyClicks(window->searchField(), "o");
    EXPECT_TRUE(window->isSearchViewVisible());
    EXPECT_EQ(ContentBox()->currentWidget(), window->varListView());
    EXPECT_TRUE(window->varListView()->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(tree->selectedNodes().empty());
    EXPECT_EQ(TableNames(), (std::vector<std::string> { "outsideTemp", "porchLight", "serverClock" }));
    // A second letter changes only the filter.
    QTest::keyClicks(window->searchField(), "U");
    EXPECT_TRUE(window->isSearchViewVisible());
    EXPECT_EQ(TableNames(), (std::vector<std::string> { "outsideTemp" }));

    // The table's selection is the outline's, so New goes into its folder.
    SelectTableRow(0);
    ASSERT_EQ(tree->selectedNodes().size(), 1u);
    EXPECT_EQ(tree->selectedFolderId(), kWeather);
    // The reply must be in place before the click, because the click sends the request. The name
    // given here is the one expected in the AddVariable packet below.
    server->ScriptReply("FindVariableUniqueName", CFakeReply::String("newVariable1"));
    // Marks the place in the server's packet log from which the click's own packets are looked up.
    const std::size_t from = server->GetPacketCount();
    Button("newVarButton")->click();
    // New leaves the search by itself: the field is emptied and the outline's box comes back, so
    // the new variable is not hidden by a filter it does not match.
    EXPECT_FALSE(window->isSearchViewVisible());
    EXPECT_TRUE(window->searchField()->text().isEmpty());
    EXPECT_EQ(ContentBox()->currentWidget()->objectName(), "varTreeBox");
    EXPECT_EQ(SentBytes("FindVariableUniqueName", from),
        ClientPacket("Request", "FindVariableUniqueName", "<Data type=\"string\"></Data>"));
    // FolderID 500 is the Weather folder. It comes from the row selected in the table, not from
    // porchLight, which was selected before the search began.
    EXPECT_EQ(SentBytes("AddVariable", from),
        ClientPacket("Command", "AddVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><FolderID "
            "type=\"integer\">500</FolderID>"
            "<SelectElem type=\"bool\">true</SelectElem><Variable type=\"dict\"><Name "
            "type=\"string\">newVariable1</Name><ObjVers type=\"integer\">3</ObjVers><ReadOnly "
            "type=\"bool\">false</ReadOnly><Value type=\"string\"></Value></Variable></Data>"));
    // The server's broadcast lists it in that folder.
    ASSERT_TRUE(app_test::RunUntil([&] { return Folder(kWeather)->childLeafs().size() == 3; }, 10s));

    // Clearing the field shows the outline again.
    QTest::keyClicks(window->searchField(), "x");
    ASSERT_TRUE(window->isSearchViewVisible());
    ClearSearch();
    EXPECT_FALSE(window->isSearchViewVisible());
}

TEST_F(VariableWindowTest, DeletingFoldersAsksOnlyWhenTheyHoldVariables)
{
    // Two empty folders: two removes, keeping (no) contents, no question.
    tree->setSelectedNodes({ Folder(kEmptyA), Folder(kEmptyB) });
    std::size_t from = server->GetPacketCount();
    Button("delFolderButton")->click();
    // The log is read from the start of the test, so a count of two is enough only because no
    // folder was removed before. Waiting for both keeps the comparison below from seeing just the
    // first.
    ASSERT_TRUE(server->WaitForPacketCount("RemoveVariableFolder", 2, 5s));
    std::vector<std::string> removes;
    for (const auto& packet : server->GetPackets("RemoveVariableFolder"))
        removes.push_back(packet.bytes);
    // Builds the bytes expected for one folder. For example, remove(kWeather, true) asks for ID
    // 500 with DeleteAllChildren true, while an empty folder is removed with false. The command is
    // wrapped by WaitingCommand, unlike the plain ClientPacket expected for a single variable.
    const auto remove = [](std::uint64_t id, bool children) {
        return rawtest::WaitingCommand(ClientPacket("Command", "RemoveVariableFolder",
            std::string("<Data type=\"dict\"><DeleteAllChildren type=\"bool\">")
                + (children ? "true" : "false")
                + "</DeleteAllChildren><ElemType type=\"integer\">4</ElemType><ID type=\"integer\">"
                + std::to_string(id) + "</ID></Data>"));
    };
    EXPECT_EQ(removes, (std::vector<std::string> { remove(kEmptyA, false), remove(kEmptyB, false) }));
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);

    // A folder holding variables asks; "Delete Items" takes them along and
    // forgets the folder's expansion.
    tree->view()->expand(tree->indexPathToVariable(Folder(kWeather)));
    // The expansion must really have been recorded first, or its absence at the end would say
    // nothing. The list is reached through a static call and so does not belong to this one
    // controller.
    ASSERT_TRUE(VarTreeController::expandedFolderIds().contains(static_cast<int>(kWeather)));
    tree->setSelectedNodes({ Folder(kWeather) });
    from = server->GetPacketCount();
    Button("delFolderButton")->click();
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    // Answers are button indexes. In the folder question "Delete Items" is 1, whereas in the
    // question about a single variable "Delete" is 0.
    ASSERT_TRUE(alerts.AnswerSheet(1));
    EXPECT_EQ(SentBytes("RemoveVariableFolder", from), remove(kWeather, true));
    EXPECT_FALSE(VarTreeController::expandedFolderIds().contains(static_cast<int>(kWeather)));
}

TEST_F(VariableWindowTest, AQuestionAskedBeforeTheServerSwitchedItsDatabaseDeletesNothingThere)
{
    // With a dependency viewer set, deleting a variable would not go through the plain question
    // that is counted and answered below.
    StNoDependencyViewer noViewer;
    // Each case asks its question from a lambda, so that Folder() and Node() are looked up when it
    // runs. The first round reloads the database, and a node pointer taken before the loop could
    // be stale by the second.
    struct Case
    {
        const char* question;
        std::function<void()> ask;
        int answer; // "Delete Items", "Delete"
        const char* command;
    } cases[] = {
        { "a folder holding variables",
            [&] {
                tree->setSelectedNodes({ Folder(kWeather) });
                Button("delFolderButton")->click();
            },
            1, "RemoveVariableFolder" },
        { "deleting a variable",
            [&] {
                tree->setSelectedNodes({ Node(kPorchLight) });
                window->deleteSelected();
            },
            0, "RemoveVariable" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        // The client has already synchronised at least once by now, so the wait below looks for
        // one more than this count and not for a fixed number.
        const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
        // Taken before the question is asked, so a command sent by the asking, by the switch or by
        // the late answer would all be noticed.
        const std::size_t from = server->GetPacketCount();
        c.ask();
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        ASSERT_TRUE(app_test::RunUntil(
            [&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
        // The question ended with its database; an answer now is too late.
        EXPECT_EQ(alerts.PendingSheetCount(), 0u);
        // The return value is left unchecked, since no sheet is expected to be there to take the
        // answer. What counts is that the server receives no command afterwards.
        alerts.AnswerSheet(c.answer);
        EXPECT_TRUE(NothingSent(c.command, from));
    }
}

// A variable the client refuses fails the whole load: the user is told once
// which one and why, not only that the database could not be loaded.
TEST_F(VariableWindowTest, ASynchronisationFailingOnOneVariableTellsOnceWhichAndWhy)
{
    // The record starts as an ordinary variable with an ID of its own. Only its Name is then
    // overwritten with one that contains a space, so the name is the single thing in it for the
    // client to refuse.
    CVariableElem refused { CCString("porchLightCopy"), CCString("off"), false };
    refused.SetID(2199);
    CXmlDict dict = refused.WriteElemDict(0);
    dict["Name"].SetString(CCString("porchLight copy"));
    // The element goes into the server's list before the switch is announced, because the client
    // meets it only when it loads the lists again.
    server->AddElement("Variable", CXmlContainer(dict));
    // Drops earlier alerts, so that the count of one below belongs to this load.
    alerts.Clear();
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(app_test::RunUntil([&] { return !alerts.Alerts().empty(); }, 10s));
    // The wait above ends at the first alert. Running on for a moment gives a second one the time
    // to appear, without which "told once" would not be tested.
    app_test::RunFor(300ms);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "The Orvane Server's database could not be loaded.");
    // The detail text is searched for its two essential parts, the variable's name and the reason,
    // so its other wording may change without breaking the test.
    const std::string& information = alerts.Alerts()[0].information;
    EXPECT_NE(information.find("variable \"porchLight copy\""), std::string::npos) << information;
    EXPECT_NE(information.find("variable names may not contain spaces"), std::string::npos) << information;
}

// Deleting cannot be undone: in the real message box Return is Cancel, and
// Delete takes its letter with Alt (or a click).
TEST_F(VariableWindowTest, ReturnInTheQuestionBeforeAVariableIsDeletedDeletesNothing)
{
    StNoDependencyViewer noViewer;
    // With no alert service set, the question appears as a real QMessageBox, whose default button
    // and shortcut letters are what this test is about. The scripted service is kept so that it
    // can be put back before the final check.
    IAlertService* scripted = SetAlertService(nullptr);
    // Polls the top-level widgets until a visible message box turns up, and gives null with a
    // recorded failure if none does. The box is activated and the loop run briefly so that it has
    // the keyboard focus before a key is sent.
    const auto shownBox = [] {
        QMessageBox* box = nullptr;
        EXPECT_TRUE(app_test::RunUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QMessageBox*>(widget); shown && shown->isVisible())
                    box = shown;
            return box != nullptr;
        }));
        if (box) {
            box->activateWindow();
            app_test::RunFor(20ms);
        }
        return box;
    };
    tree->setSelectedNodes({ Node(kPorchLight) });
    std::size_t from = server->GetPacketCount();
    window->deleteSelected();
    // The box may be deleted once it is closed. The QPointer turns null in that case, which is why
    // the waits below accept either a vanished box or a hidden one.
    QPointer<QMessageBox> box = shownBox();
    ASSERT_NE(box, nullptr);
    // A key press goes to the widget that has the focus, as it would from the keyboard, and to the
    // box itself if none has it. Return then reaches the default button.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.data(), Qt::Key_Return);
    EXPECT_TRUE(app_test::RunUntil([&] { return !box || !box->isVisible(); }, 1s));
    EXPECT_TRUE(NothingSent("RemoveVariable", from));

    from = server->GetPacketCount();
    window->deleteSelected();
    box = shownBox();
    ASSERT_NE(box, nullptr);
    // The same question is asked a second time and answered with Alt+D. This shows that the box
    // does delete when told to, so the silence after Return was the Cancel button's doing.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.data(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(app_test::RunUntil([&] { return !box || !box->isVisible(); }, 1s));
    SetAlertService(scripted);
    EXPECT_EQ(SentBytes("RemoveVariable", from),
        ClientPacket("Command", "RemoveVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID "
            "type=\"integer\">2103</ID></Data>"));
}

TEST_F(VariableWindowTest, AValueEditedInTheTableIsSentAndReturnKeepsTheRow)
{
    // Narrows the table to a single row, so that row 0 is certain to be porchLight, whose ID 2103
    // is expected in the packet.
    QTest::keyClicks(window->searchField(), "porch");
    ASSERT_EQ(TableNames(), (std::vector<std::string> { "porchLight" }));
    MyNSTableView* table = window->varListView();
    window->window()->show();
    window->window()->activateWindow();
    // Focus is checked at the end, and a widget has it only in an active window, so the test
    // cannot go on before the window is one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    SelectTableRow(0);
    const QModelIndex value = window->arrayController().index(0, VarList::kColValue);
    table->setCurrentIndex(value);
    table->edit(value);
    // An item view makes its editor a child of the viewport. The QPointer is needed because the
    // view deletes the editor some time after Return.
    QPointer<QLineEdit> editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "on");
    const std::size_t from = server->GetPacketCount();
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's delegate queues the commit after Return instead of doing it inside the key event, so
    // one pass of the event loop is needed before the packet is looked for.
    QCoreApplication::processEvents();
    EXPECT_EQ(SentBytes("SetVariableValue", from),
        ClientPacket("Command", "SetVariableValue",
            "<Data type=\"dict\"><ID type=\"integer\">2103</ID><SelectElem type=\"bool\">true</SelectElem>"
            "<Value type=\"string\">on</Value></Data>"));
    EXPECT_TRUE(!editor || !editor->isVisible());
    // Ending the edit must leave row 0 current and selected and give the focus back to the table,
    // so the user can go on from the same row with the keyboard.
    EXPECT_EQ(table->currentIndex().row(), 0);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(table->hasFocus());
}

TEST_F(VariableWindowTest, ARightClickSelectsItsRowAndFoldersOfferTheirRemoteDisplay)
{
    QTest::keyClicks(window->searchField(), "o");
    MyNSTableView* table = window->varListView();
    window->window()->show();
    // Row 0 is selected first, so that the right click on row 2 has a selection to replace.
    // Without it, "selected alone" would hold trivially.
    SelectTableRow(0);
    // On the read-only variable (row 2): selected alone; no remote display item.
    const QPoint onRow(5, table->rowViewportPosition(2) + 2);
    // The caller owns the menu, hence the unique_ptr here and the reset for each later menu.
    std::unique_ptr<QMenu> menu(table->menuForEvent(onRow));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->currentIndex().row(), 2);
    EXPECT_EQ(MenuTitles(menu.get()),
        (std::vector<std::string> {
            "Show Dependencies", "Copy ID (2104)", "Copy Python Reference", "Copy AppleScript Reference" }));
    // On a writable one the remote display comes first.
    menu.reset(table->menuForEvent(QPoint(5, table->rowViewportPosition(1) + 2)));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuTitles(menu.get()).front(), "Disable Remote Display");
    // Copy ID is action 3 in this menu but action 1 in the read-only one above, because two more
    // actions come before it here. An item added at the top would shift this index.
    menu->actions()[3]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "2103");
    // Below the last row: nothing selected, no menu.
    EXPECT_EQ(table->menuForEvent(QPoint(5, table->viewport()->height() - 2)), nullptr);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());

    // A folder in the outline is a folder model: its remote display goes to
    // the server as the folder's command, and the menu follows the broadcast.
    ClearSearch();
    tree->setSelectedNodes({ Folder(kWeather) });
    menu.reset(tree->contextualMenu());
    ASSERT_NE(menu, nullptr);
    // It offers what applies to a folder: nothing that treats it as a variable.
    EXPECT_EQ(MenuTitles(menu.get()),
        (std::vector<std::string> { "Disable Remote Display", "-", "Rename Folder", "Delete Folder" }));
    const std::size_t from = server->GetPacketCount();
    menu->actions()[0]->trigger();
    EXPECT_EQ(SentBytes("VariableFolderSetDisplayInRemoteUI", from),
        ClientPacket("Command", "VariableFolderSetDisplayInRemoteUI",
            "<Data type=\"dict\"><EnableDisplay type=\"bool\">false</EnableDisplay><ID "
            "type=\"integer\">500</ID></Data>"));
    // Triggering the item only sends the command. The folder's own flag changes when the server's
    // broadcast arrives, and a menu built before that would still offer "Disable Remote Display".
    ASSERT_TRUE(app_test::RunUntil([&] { return !Folder(kWeather)->remoteDisplay(); }, 10s));
    menu.reset(tree->contextualMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuTitles(menu.get()).front(), "Enable Remote Display");
    tree->copyId();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "500");
    // The reference is taken from the current selection, so selecting a variable after the folder
    // is enough to change what is copied.
    tree->setSelectedNodes({ Node(kOutsideTemp) });
    tree->copyPythonReference();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "orvane.variables[2101] # \"outsideTemp\"");
}

// The two functions need neither window nor server, so this is a plain TEST without the fixture.
TEST(VariableReferenceTest, NamesAreQuotedForScripts)
{
    struct SCase
    {
        const char* name;
        const char* python;
        const char* appleScript;
    };
    // Quotes and backslashes get a backslash in front, while line breaks and tabs are dropped. The
    // name stands in a Python comment, which ends at a line break: "x\nimport\tos\r" left as it is
    // would put "import" on a line of its own as code, so it becomes "ximportos".
    const SCase cases[] = {
        { "Porch", "orvane.variables[12345] # \"Porch\"", "variable named \"Porch\"" },
        { "say\"hi\"", "orvane.variables[12345] # \"say\\\"hi\\\"\"", "variable named \"say\\\"hi\\\"\"" },
        { "a\\b", "orvane.variables[12345] # \"a\\\\b\"", "variable named \"a\\\\b\"" },
        { "x\nimport\tos\r", "orvane.variables[12345] # \"ximportos\"", "variable named \"ximportos\"" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VariablePythonReference(12345, CCString(c.name)).GetStdString(), c.python);
        EXPECT_EQ(VariableAppleScriptReference(CCString(c.name)).GetStdString(), c.appleScript);
    }
}

TEST_F(VariableWindowTest, ReadOnlyVariablesAreNeverDeletedButMayBeDuplicated)
{
    StNoDependencyViewer noViewer;
    using EAction = VarWindowController::EMenuAction;
    tree->setSelectedNodes({ Node(kServerClock) });
    EXPECT_TRUE(window->validateMenuItem(EAction::kDuplicate));
    EXPECT_FALSE(window->validateMenuItem(EAction::kOther));
    std::size_t from = server->GetPacketCount();
    window->deleteSelected();
    // Both checks are needed. No pending sheet could also mean that the variable was deleted
    // without asking, and only the silent server rules that out.
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);
    EXPECT_TRUE(NothingSent("RemoveVariable", from));

    // With a writable one beside it, only that one is asked about and deleted.
    tree->setSelectedNodes({ Node(kServerClock), Node(kPorchLight) });
    from = server->GetPacketCount();
    window->deleteSelected();
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    // A changed selection does not change what was confirmed.
    tree->setSelectedNodes({ Node(kWindSpeed) });
    ASSERT_TRUE(alerts.AnswerSheet(0));
    EXPECT_EQ(SentBytes("RemoveVariable", from),
        ClientPacket("Command", "RemoveVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID "
            "type=\"integer\">2103</ID></Data>"));
    // The whole test has sent one remove, so the read-only serverClock was left out and not merely
    // removed in a second packet.
    EXPECT_EQ(server->CountPackets("RemoveVariable"), 1u);

    tree->setSelectedNodes({});
    EXPECT_FALSE(window->validateMenuItem(EAction::kDuplicate));
}

TEST_F(VariableWindowTest, DraggedVariablesMoveBetweenFoldersButReadOnlyOnesStay)
{
    VarOutlineModel& model = tree->model();
    // The folder part is passed as finished markup because it may be missing altogether: a
    // variable moved out of its folder is sent with no FolderID key at all, not with a zero or an
    // empty one.
    const auto move = [](std::uint64_t id, const std::string& folder) {
        return ClientPacket("Command", "MoveToFolder",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType>" + folder + "<ID type=\"integer\">"
                + std::to_string(id) + "</ID></Data>");
    };
    // A drag made up of read-only variables alone has nothing to carry, and the null mime data
    // keeps it from starting.
    EXPECT_EQ(model.mimeData({ model.indexForNode(Node(kServerClock)) }), nullptr);
    std::unique_ptr<QMimeData> data(
        model.mimeData({ model.indexForNode(Node(kServerClock)), model.indexForNode(Node(kPorchLight)) }));
    ASSERT_NE(data, nullptr);
    // Row and column -1 mean a drop on the parent item itself and not between its children. The
    // parent here is a variable, which cannot take others in.
    EXPECT_FALSE(
        model.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, model.indexForNode(Node(kOutsideTemp))));
    std::size_t from = server->GetPacketCount();
    ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, model.indexForNode(Folder(kWeather))));
    EXPECT_EQ(
        SentBytes("MoveToFolder", from), move(kPorchLight, "<FolderID type=\"integer\">500</FolderID>"));
    EXPECT_TRUE(NothingSent("MoveToFolder", server->GetPacketCount()));
    // Two variables were dragged but just one move was sent. serverClock stays where it was, even
    // beside a variable that may move.
    EXPECT_EQ(server->CountPackets("MoveToFolder"), 1u);

    // Dropped below the rows: out of its folder.
    data.reset(model.mimeData({ model.indexForNode(Node(kOutsideTemp)) }));
    ASSERT_NE(data, nullptr);
    from = server->GetPacketCount();
    // An invalid parent index stands for the root of the model, which is what a view passes for a
    // drop on the empty area under its rows.
    ASSERT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, QModelIndex()));
    EXPECT_EQ(SentBytes("MoveToFolder", from), move(kOutsideTemp, ""));
}

TEST_F(VariableWindowTest, TheOutlineTakesDropsOnlyFromItsOwnDragsWhileTheyLast)
{
    // The window has to be shown so that the rows are laid out and visualRect gives a real
    // position for the folder.
    window->window()->show();
    VarOutlineModel& model = tree->model();
    VarOutlineView* view = tree->view();
    // A drag under way, and the same announcement dropped from elsewhere
    // (another client: no source here) onto a folder's row.
    std::unique_ptr<QMimeData> data(model.mimeData({ model.indexForNode(Node(kPorchLight)) }));
    ASSERT_NE(data, nullptr);
    // Making the mime data also records its variables as the ones being dragged. That record is
    // the state the second half of the test takes away.
    ASSERT_EQ(tree->draggedVariables().size(), 1u);
    const QPoint onFolder = view->visualRect(tree->indexPathToVariable(Folder(kEmptyA))).center();
    std::size_t from = server->GetPacketCount();
    // The events go straight to the viewport in the order of a real drag. No QDrag is running, so
    // their source is null, although the mime data is the outline's own. Each must be refused by
    // itself, since accepting an enter or a move would already show the user a valid target.
    for (QEvent::Type type : { QEvent::DragEnter, QEvent::DragMove, QEvent::Drop }) {
        // The base class can hold all three kinds, because the move event derives from the drop
        // event and the enter event from the move event. Only the plain drop event takes its
        // position as a QPointF.
        std::unique_ptr<QDropEvent> event;
        if (type == QEvent::Drop)
            event = std::make_unique<QDropEvent>(
                QPointF(onFolder), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        else if (type == QEvent::DragMove)
            event = std::make_unique<QDragMoveEvent>(
                onFolder, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        else
            event = std::make_unique<QDragEnterEvent>(
                onFolder, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        event->setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(view->viewport(), event.get());
        EXPECT_FALSE(event->isAccepted()) << type;
    }
    EXPECT_TRUE(NothingSent("MoveToFolder", from));

    // The drag ended: its variables are let go, and nothing drops any more.
    tree->dragEnded();
    EXPECT_TRUE(tree->draggedVariables().empty());
    const QModelIndex folder = model.indexForNode(Folder(kEmptyA));
    // The mime data still exists unchanged, so the refusal comes from the emptied record of
    // dragged variables. dropMimeData is called as well, because it has to refuse by itself when
    // nobody asks canDropMimeData first.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, folder));
    from = server->GetPacketCount();
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, folder));
    EXPECT_TRUE(NothingSent("MoveToFolder", from));
}

TEST_F(VariableWindowTest, TheHeaderMenuHidesAndShowsTheValueColumnAndKeepsTheChoice)
{
    // Unlike the contextual menus, this one stays with the controller and must not be deleted
    // here. Its actions therefore remain valid and can be triggered twice below.
    QMenu* menu = tree->treeHeaderMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(MenuTitles(menu), (std::vector<std::string> { "Name", "Value" }));
    QAction* name = menu->actions()[0];
    QAction* value = menu->actions()[1];
    // The Name column is ticked but disabled: the user sees it listed and cannot hide it, so the
    // outline never loses its main column through this menu.
    EXPECT_TRUE(name->isChecked());
    EXPECT_FALSE(name->isEnabled());
    EXPECT_TRUE(value->isChecked());
    EXPECT_EQ(tree->view()->header()->contextMenuPolicy(), Qt::CustomContextMenu);

    value->trigger();
    EXPECT_TRUE(tree->view()->isColumnHidden(VarOutlineModel::kColValue));
    EXPECT_FALSE(value->isChecked());
    {
        // Another window opens as the user left the columns.
        VarTreeController again(Outline());
        EXPECT_TRUE(again.view()->isColumnHidden(VarOutlineModel::kColValue));
        EXPECT_FALSE(again.treeHeaderMenu()->actions()[1]->isChecked());
    }
    // Showing the column again also replaces the saved choice, so a controller created later does
    // not start with the column hidden.
    value->trigger();
    EXPECT_FALSE(tree->view()->isColumnHidden(VarOutlineModel::kColValue));
    EXPECT_TRUE(value->isChecked());
    EXPECT_FALSE(tree->view()->isColumnHidden(VarOutlineModel::kColName));
}

TEST_F(VariableWindowTest, WhileANameIsEditedTheOutlineKeepsItsSelectionAndButtonsWait)
{
    // The views' scroll bars are parts of the views, which are named.
    std::vector<std::string> faults = kit_test::InaccessibleControls(window->window());
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                     [](const std::string& fault) { return fault.rfind("QScrollBar:", 0) == 0; }),
        faults.end());
    EXPECT_EQ(faults, std::vector<std::string>());
    window->window()->show();
    tree->setSelectedNodes({ Node(kPorchLight) });
    tree->view()->edit(tree->indexPathToVariable(Node(kPorchLight)));
    ASSERT_FALSE(tree->shouldEdit());
    EXPECT_FALSE(Button("newVarButton")->isEnabled());
    EXPECT_FALSE(Button("newFolderButton")->isEnabled());
    // Both kinds of request are tried while the editor is open: one for another variable and one
    // for nothing. Following either would move the selection away from the name being typed.
    emit Outline().selectVariable(Node(kOutsideTemp));
    emit Outline().selectVariable(nullptr);
    ASSERT_EQ(tree->selectedNodes().size(), 1u);
    EXPECT_EQ(tree->selectedNodes()[0].get(), Node(kPorchLight));

    // The editor closed: requests are heard again; none clears the selection.
    auto* editor = tree->view()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(tree->shouldEdit());
    EXPECT_TRUE(Button("newVarButton")->isEnabled());
    emit Outline().selectVariable(nullptr);
    EXPECT_TRUE(tree->selectedNodes().empty());
}

// Every button follows what is selected, and the ones a name edit holds back
// come back as the selection dictates however the edit ends: committed,
// escaped, or dropped by a reload or a reset.
TEST_F(VariableWindowTest, TheButtonsFollowTheSelectionAndComeBackWhenANameEditEnds)
{
    window->window()->show();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    VarOutlineView* view = tree->view();
    // The position is worked out at every call, because a reload or a reset replaces the rows. A
    // point computed once could hit another row later.
    const auto rowOf
        = [&](ItemNode* node) { return view->visualRect(tree->indexPathToVariable(node)).center(); };
    const auto click = [&](ItemNode* node, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rowOf(node));
    };
    // A closed editor lingers, hidden, until the loop deletes it.
    const auto openEditor = [&]() -> QLineEdit* {
        for (QLineEdit* editor : view->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    };
    // A double click: the press and release of its first click, then the
    // second (QTest sends a widget only the second).
    const auto rename = [&](ItemNode* node) {
        click(node);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowOf(node));
        ASSERT_NE(openEditor(), nullptr);
    };
    // The ASSERTs inside this and the other lambdas leave only the lambda. The steps go on after
    // such a failure, and the SCOPED_TRACE of the loop tells which one it was.
    const auto key = [&](Qt::Key pressed) {
        QLineEdit* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, pressed);
        // Return commits on the next turn of the loop.
        QCoreApplication::processEvents();
        ASSERT_EQ(openEditor(), nullptr);
    };
    const auto switchDatabase = [&] {
        const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        ASSERT_TRUE(app_test::RunUntil(
            [&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
        // The count shows that the client has reported its synchronisation. The short run after it
        // lets the outline's own pending work and the removal of the editor finish.
        app_test::RunFor(100ms);
        ASSERT_EQ(openEditor(), nullptr);
    };
    // The device list reloaded whole: the outline under the editor is reset.
    const auto replaceDevices = [&] {
        // The server sends its own unchanged device list back, so the devices stay the same and
        // only the rebuilding of the outline can end the edit.
        server->SendBroadcast("ReplacedAllDevices", CXmlContainer(server->GetList("Device")));
        ASSERT_TRUE(app_test::RunUntil([&] { return openEditor() == nullptr; }, 10s));
    };
    const auto search = [&](const char* text) {
        if (*text)
            QTest::keyClicks(window->searchField(), text);
        else
            ClearSearch();
    };
    using Names = std::vector<std::string>;
    // The entries are the buttons' visible texts, in the order in which the loop below asks the
    // buttons. A list in another order would fail although the same buttons are enabled.
    const Names variable { "New", "Edit", "Duplicate", "Delete", "New Folder" };
    const Names folder { "New", "New Folder", "Delete Folder" };
    const Names none { "New", "New Folder" };
    // The steps form one continuous sequence, each starting from the selection and editor the one
    // before left behind, so they cannot be reordered or dropped singly. While a folder is renamed
    // no button is enabled. While a variable is renamed its own three stay on and only the two
    // that create something wait. Clearing the search keeps the variable picked in the table.
    const struct
    {
        const char* step;
        std::function<void()> act;
        Names enabled;
    } steps[] = {
        { "nothing selected", [] {}, none },
        { "a variable", [&] { click(Node(kPorchLight)); }, variable },
        // A read-only variable can only be duplicated.
        { "a read-only variable", [&] { click(Node(kServerClock)); }, { "New", "Duplicate", "New Folder" } },
        { "a folder", [&] { click(Folder(kWeather)); }, folder },
        { "renaming the folder", [&] { rename(Folder(kWeather)); }, {} },
        { "Escape", [&] { key(Qt::Key_Escape); }, folder },
        { "another folder", [&] { click(Folder(kEmptyA)); }, folder },
        { "a variable beside it", [&] { click(Node(kPorchLight), Qt::ControlModifier); },
            { "New", "Edit", "Duplicate", "Delete", "New Folder", "Delete Folder" } },
        { "renaming a variable", [&] { rename(Node(kPorchLight)); }, { "Edit", "Duplicate", "Delete" } },
        { "Return", [&] { key(Qt::Key_Return); }, variable },
        { "renaming a folder again", [&] { rename(Folder(kEmptyB)); }, {} },
        { "a switched database", switchDatabase, none },
        { "a folder after the reload", [&] { click(Folder(kEmptyB)); }, folder },
        { "renaming it", [&] { rename(Folder(kEmptyB)); }, {} },
        { "every device replaced", replaceDevices, none },
        { "a variable after the reset", [&] { click(Node(kPorchLight)); }, variable },
        { "searching", [&] { search("porch"); }, none },
        { "a variable found", [&] { SelectTableRow(0); }, variable },
        { "the search cleared", [&] { search(""); }, variable },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        Names enabled;
        // Asks all six buttons after every step, so one that stays enabled by mistake is found as
        // well as one that stays disabled.
        for (const char* name : { "newVarButton", "editVarButton", "dupVarButton", "delVarButton",
                 "newFolderButton", "delFolderButton" })
            if (Button(name)->isEnabled())
                enabled.push_back(Button(name)->text().toStdString());
        EXPECT_EQ(enabled, s.enabled);
    }
}

// A switched database reloads the outline and drops the name editor with it:
// the buttons and the editing of the next new name come back all the same.
TEST_F(VariableWindowTest, ANameEditEndedByASwitchedDatabaseGivesTheButtonsBack)
{
    window->window()->show();
    tree->setSelectedNodes({ Node(kPorchLight) });
    tree->view()->edit(tree->indexPathToVariable(Node(kPorchLight)));
    ASSERT_FALSE(tree->shouldEdit());
    const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(app_test::RunUntil(
        [&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
    app_test::RunFor(100ms);
    // A hidden editor would still be found here, unlike in a check for visible ones, so null means
    // that it has really been deleted.
    EXPECT_EQ(tree->view()->viewport()->findChild<QLineEdit*>(), nullptr);
    // The controller's own record of an edit in progress must be cleared too. If it stayed set,
    // the buttons would remain disabled and the outline would go on ignoring requests to select.
    EXPECT_TRUE(tree->shouldEdit());
    EXPECT_TRUE(Button("newVarButton")->isEnabled());
    EXPECT_TRUE(Button("newFolderButton")->isEnabled());
}

// The server's values change every few seconds: a name typed in place keeps
// its text, whether the change comes before the typing or in the middle of it.
TEST_F(VariableWindowTest, ANameTypedInPlaceKeepsItsTextWhileTheServerChangesTheValue)
{
    window->window()->show();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    const auto openOutline = [&]() -> QAbstractItemView* {
        // The round before may have left a search open, and the outline is shown only when the
        // field is empty.
        ClearSearch();
        tree->setSelectedNodes({ Node(kPorchLight) });
        tree->view()->edit(tree->indexPathToVariable(Node(kPorchLight)));
        return tree->view();
    };
    const auto openTable = [&]() -> QAbstractItemView* {
        ClearSearch();
        QTest::keyClicks(window->searchField(), "porch");
        SelectTableRow(0);
        // The search shows porchLight alone in row 0. Here the name cell is edited, not the value
        // cell.
        const QModelIndex name = window->arrayController().index(0, VarList::kColName);
        window->varListView()->setCurrentIndex(name);
        window->varListView()->edit(name);
        return window->varListView();
    };
    // With nothing typed before the change, the editor still shows "porchLight" fully selected,
    // and "porchLamp" must replace all of it, so the selection has to survive as well as the text.
    // With "porch" typed first, "Lamp" must be added at its end: an editor refilled from the model
    // would lose those letters.
    const struct
    {
        const char* view;
        std::function<QAbstractItemView*()> open;
        const char* before; // typed before the value changes
        const char* after;
    } cases[] = {
        { "outline", openOutline, "", "porchLamp" },
        { "outline", openOutline, "porch", "Lamp" },
        { "table", openTable, "porch", "Lamp" },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " typed before: \"" + c.before + "\"");
        QAbstractItemView* view = c.open();
        QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, c.before);

        // The values run "on1", "on2", "on3". A new one each round keeps the wait below from being
        // satisfied by what an earlier round left.
        const std::string value = "on" + std::to_string(++round);
        CVariableElem changed { CCString("porchLight"), CCString(value.c_str()), false };
        changed.SetID(kPorchLight);
        // The spy must be connected before the element is replaced, or the change it is meant to
        // record could pass unseen.
        QSignalSpy outlineChanges(&tree->model(), &QAbstractItemModel::dataChanged);
        server->ReplaceElement("Variable", changed.WriteElemDict(0));
        ASSERT_TRUE(app_test::RunUntil(
            [&] { return static_cast<VarElem*>(Node(kPorchLight))->value() == CCString(value.c_str()); },
            5s));
        // Only the value's cell changed in the outline. Hidden while the table
        // shows a search, it may refresh a name it has not shown since the
        // last rename: there the editor's own text is what counts.
        ASSERT_FALSE(outlineChanges.isEmpty());
        if (view == tree->view()) {
            // The first argument of dataChanged is the top left index of the changed range, so
            // this checks that each range starts at the value and leaves out the name column
            // before it.
            for (const QList<QVariant>& change : outlineChanges)
                EXPECT_EQ(change[0].toModelIndex().column(), VarOutlineModel::kColValue);
        }
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->text().toStdString(), *c.before ? c.before : "porchLight");

        QTest::keyClicks(editor, c.after);
        EXPECT_EQ(editor->text().toStdString(), "porchLamp");
        const std::size_t from = server->GetPacketCount();
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(
            app_test::RunUntil([&] { return Node(kPorchLight)->name() == CCString("porchLamp"); }, 5s));
        const std::string sent = SentBytes("VariableSetName", from);
        EXPECT_NE(sent.find("<NewName type=\"string\">porchLamp</NewName>"), std::string::npos) << sent;
        // The element still carries the name "porchLight", so sending it again undoes the rename.
        // The next round looks for that name, which is why the client must have taken it over
        // first.
        server->ReplaceElement("Variable", changed.WriteElemDict(0));
        ASSERT_TRUE(
            app_test::RunUntil([&] { return Node(kPorchLight)->name() == CCString("porchLight"); }, 5s));
    }
}

// An edit typed in place and not ended yet, in the Variable List or in the
// main window's outline, is sent as leaving its editor would when the user
// quits (Ctrl+Q in its window) or disconnects (File > Disconnect in its
// window's menu bar): nothing is asked, and nothing is lost.
struct SInPlaceLeaving
{
    // Also becomes the last part of the test's name, where googletest accepts only letters, digits
    // and underscores.
    const char* name;
    bool variableList; // else the outline's folder
    bool quit; // else Disconnect
};

// Googletest finds this function through the type's namespace and uses it in its messages. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const SInPlaceLeaving& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from the test class, so only the parameter interface is added.
// Deriving from TestWithParam would bring in a second test base.
class InPlaceLeavingTest : public VariableWindowTest, public ::testing::WithParamInterface<SInPlaceLeaving>
{
};

TEST_P(InPlaceLeavingTest, AnEditTypedInPlaceReachesTheServer)
{
    const SInPlaceLeaving& c = GetParam();
    auto* main = dynamic_cast<CQtMainWindow*>(app->GetEdge()->GetMainWindow());
    ASSERT_NE(main, nullptr);
    QWidget* mainWindow = main->GetWindow();
    main->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
    // The edit and the command that ends it take place in the same window: the Variable List or
    // the main window.
    QWidget* editing = c.variableList ? window->window() : mainWindow;
    editing->show();
    editing->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editing));
    QAbstractItemView* view = nullptr;
    std::string command;
    std::string expected;
    if (c.variableList) {
        // Found by a search, then a double click on its value.
        QLineEdit* search = window->searchField();
        // Input goes to the native window and not to a widget, so Qt itself picks the receiver by
        // position or focus and handles shortcuts, as with a real mouse and keyboard. Positions
        // must therefore be mapped to the top-level widget.
        QTest::mouseClick(editing->windowHandle(), Qt::LeftButton, Qt::NoModifier,
            search->mapTo(editing, search->rect().center()));
        for (const char key : std::string("porch"))
            QTest::keyClick(editing->windowHandle(), key);
        ASSERT_EQ(TableNames(), std::vector<std::string> { "porchLight" });
        view = window->varListView();
        const QModelIndex value = window->arrayController().index(0, VarList::kColValue);
        const QPoint at = view->viewport()->mapTo(editing, view->visualRect(value).center());
        QTest::mouseDClick(editing->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        command = "SetVariableValue";
        expected = ClientPacket("Command", command,
            "<Data type=\"dict\"><ID type=\"integer\">2103</ID><SelectElem type=\"bool\">true</SelectElem>"
            "<Value type=\"string\">42</Value></Data>");
    } else {
        // A click on the folder, then F2.
        MyTreeController& outline = main->GetController()->outlineController();
        // A row inside a collapsed folder has no rectangle to click on, so everything is expanded
        // before the position is worked out.
        outline.outlineView()->expandAll();
        view = outline.outlineView();
        ItemNode* downstairs = nullptr;
        for (const auto& folder : Outline().baseFolder(1)->childFolders())
            if (folder->elemId() == 100)
                downstairs = folder.get();
        ASSERT_NE(downstairs, nullptr);
        // The view shows the filter's model, so the index has to come from the filter for
        // visualRect to know it.
        const QModelIndex row = outline.filter().indexForNode(downstairs);
        const QPoint at = view->viewport()->mapTo(editing, view->visualRect(row).center());
        QTest::mouseClick(editing->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::keyClick(editing->windowHandle(), Qt::Key_F2);
        command = "DeviceFolderSetName";
        expected = rawtest::WaitingCommand(ClientPacket("Command", command,
            "<Data type=\"dict\"><ID type=\"integer\">100</ID><NewName "
            "type=\"string\">Lounge</NewName></Data>"));
    }
    // The search field is a QLineEdit as well. The check of the parent makes sure that the focus
    // is in the editor opened over the cell.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->parentWidget(), view->viewport());
    // Selects the old text, so that what is typed next replaces it.
    QTest::keyClick(editing->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    for (const char key : std::string(c.variableList ? "42" : "Lounge"))
        QTest::keyClick(editing->windowHandle(), key);
    ASSERT_EQ(editor->text(), QString::fromLatin1(c.variableList ? "42" : "Lounge"));

    const std::size_t from = server->GetPacketCount();
    // In the application's own loop, as main runs it: 0 once it quits, else
    // 1 on the loop's next turn.
    auto turn = std::make_unique<QObject>();
    QTimer::singleShot(0, turn.get(), [&] {
        if (c.quit)
            QTest::keyClick(editing->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        else
            menu_test::ChooseInTheOpenMenu(*editing, "file", "stopClientConnection");
        QTimer::singleShot(0, turn.get(), [] { QCoreApplication::exit(1); });
    });
    // The return value tells how the loop ended. Quitting must end it with 0 before the second
    // timer fires, while disconnecting must leave the application running until that timer ends it
    // with 1.
    EXPECT_EQ(RunApplication(), c.quit ? 0 : 1);
    turn.reset();
    // Other alerts are allowed. Only the question about unsaved changes must not appear, since the
    // edit is to be sent without asking.
    for (const auto& alert : alerts.Alerts())
        EXPECT_NE(alert.message, "Some windows hold changes that were not saved.");
    // Sent for the user's choice, before the client takes its windows down.
    EXPECT_EQ(SentBytes(command, from), expected);
}

// The four cases pair both places of editing with both ways of leaving. The last argument makes
// readable test names out of the first field instead of numbers.
INSTANTIATE_TEST_SUITE_P(QuitAndDisconnect, InPlaceLeavingTest,
    ::testing::Values(SInPlaceLeaving { "VariableValueQuit", true, true },
        SInPlaceLeaving { "VariableValueDisconnect", true, false },
        SInPlaceLeaving { "FolderRenameQuit", false, true },
        SInPlaceLeaving { "FolderRenameDisconnect", false, false }),
    [](const ::testing::TestParamInfo<SInPlaceLeaving>& info) { return std::string(info.param.name); });

TEST_F(VariableWindowTest, TheWindowOpensWhereItWasSavedAndNeverBelowItsMinimum)
{
    CPrefMgr& prefs = *CPrefMgr::GetInstance();
    struct SCase
    {
        int width;
        int height;
        bool atLeast; // the stored size is below what the window can be
    };
    // 250 by 10 is below the 300 by 20 that the window must at least have, so only a lower limit
    // is checked. 640 by 420 fits and must come back exactly.
    for (const SCase& c : { SCase { 250, 10, true }, SCase { 640, 420, false } }) {
        SCOPED_TRACE(c.width);
        prefs.SetPrefPoint(CCString("VarWindowPos2"), 40, 100, false);
        prefs.SetPrefPoint(CCString("VarWindowSize"), c.width, c.height, false);
        prefs.SetPrefBool(CCString("VarWindowVis"), true, false);
        QSize opened;
        {
            // The preferences are written before this line because the window takes its size and
            // visibility from them when it is created. The block ends its life before they are
            // read again.
            CVarWindowQt owner(app->GetVariableList(), Outline());
            EXPECT_TRUE(owner.IsWindowVisible());
            opened = owner.controller()->window()->size();
            // Hiding the window is what should turn the saved visibility off. It was stored as
            // true above, so the false read below must have been written since.
            owner.controller()->window()->hide();
        }
        if (c.atLeast) {
            EXPECT_GE(opened.width(), 300);
            EXPECT_GE(opened.height(), 20);
        } else {
            EXPECT_EQ(opened, QSize(c.width, c.height));
        }
        std::int64_t width = 0;
        std::int64_t height = 0;
        prefs.GetPrefPoint(CCString("VarWindowSize"), width, height);
        // What is saved is the size the window really had. In the first case the stored 250 by 10
        // has been replaced by the enlarged size, and in the second the value is unchanged.
        EXPECT_EQ(QSize(int(width), int(height)), opened);
        EXPECT_FALSE(prefs.GetPrefBool(CCString("VarWindowVis")));
    }
}

} // namespace
