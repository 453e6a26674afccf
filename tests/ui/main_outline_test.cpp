// The main window's outline against the test server with the sample house:
// selection bringing panes forward, the folder menu's commands as bytes,
// element drops onto folders (only from this client's own drags), the
// expansion kept in the user defaults, and the outline's cell.

#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "tests/fakeserver/RawClient.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/MainWindow.h"
#include "ui/browser/ImageTextCell.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/browser/OutlineModel.h"
#include "ui/kit/Menus.h"
#include "ui/kit/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Beyond 32 bits, as server IDs may be.
constexpr std::uint64_t kEmptyFolderId = 5000000001ull;
constexpr std::uint64_t kDownstairsId = 100; // holds "Hall Lamp" (1001)

std::string Command(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

std::string MoveToFolder(std::uint64_t folderId, std::uint64_t id)
{
    return Command("MoveToFolder",
        "<ElemType type=\"integer\">1</ElemType><FolderID type=\"integer\">" + std::to_string(folderId)
            + "</FolderID><ID type=\"integer\">" + std::to_string(id) + "</ID>");
}

std::string RemoveDeviceFolder(bool deleteAll, std::uint64_t id)
{
    return rawtest::WaitingCommand(Command("RemoveDeviceFolder",
        std::string("<DeleteAllChildren type=\"bool\">") + (deleteAll ? "true" : "false")
            + "</DeleteAllChildren><ElemType type=\"integer\">1</ElemType><ID type=\"integer\">"
            + std::to_string(id) + "</ID>"));
}

class MainOutlineTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        CUserDefaults::Standard().RemoveValue(QStringLiteral("MainOutlineViewExpansion"));
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        app_test::WriteRemoteSettings(StartServer(config));
        CXmlDict folder(CCString("Folder"));
        folder[CCString("ID")].SetULong(kEmptyFolderId);
        folder[CCString("Name")].SetString(CCString("Empty Shelf"));
        folder[CCString("ObjVers")].SetLong(1);
        server->AddElement("DeviceFolder", CXmlContainer(folder, CCString("Folder")));
        Launch();
        ASSERT_TRUE(WaitForSync());
        ASSERT_TRUE(RunUntil([&] { return Owner() != nullptr; }));
    }

    void TearDown() override
    {
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    CQtMainWindow* Owner() { return dynamic_cast<CQtMainWindow*>(app->GetEdge()->GetMainWindow()); }
    MainWindowController& Window() { return *Owner()->GetController(); }
    MyTreeController& Tree() { return Window().outlineController(); }
    OutlineModel& Outline() { return app->GetOutline(); }
    ItemNode* Base(int elemType) { return Outline().baseFolder(elemType); }
    ItemNode* Folder(std::uint64_t id)
    {
        for (const auto& folder : Base(1)->childFolders())
            if (folder->elemId() == id)
                return folder.get();
        return nullptr;
    }

    // The packets of the name sent since the mark, once a marker after them arrived.
    std::vector<std::string> SentSince(std::size_t mark, const std::string& name)
    {
        CXmlDict marker(CCString("Data"));
        marker[CCString("ID")].SetULong(1);
        CAppCore::SendCommand("MarkerCommand", CXmlContainer(marker), false, 10);
        EXPECT_TRUE(server->WaitForPacket("MarkerCommand", 5s, mark));
        std::vector<std::string> bytes;
        const auto packets = server->GetPackets();
        for (std::size_t i = mark; i < packets.size() && packets[i].name != "MarkerCommand"; ++i)
            if (packets[i].name == name)
                bytes.push_back(packets[i].bytes);
        return bytes;
    }

    QWidget source; // a widget of this client, as a drag's source
};

TEST_F(MainOutlineTest, SelectingAListInTheOutlineBringsItsPaneForward)
{
    // Only the five lists' base folders and the folders show; no elements, no variables.
    MainOutlineFilter& filter = Tree().filter();
    ASSERT_EQ(filter.rowCount(), 5);
    const QModelIndex devices = filter.index(0, 0);
    EXPECT_EQ(filter.rowCount(devices), 2); // "Downstairs" and "Empty Shelf"

    struct Case
    {
        int elemType;
        std::int64_t pane;
    };
    // Top-level rows in pane order; selecting the user's way, through the view.
    for (const Case& c : { Case { 3, 1 }, Case { 2, 2 }, Case { 0, 3 }, Case { 5, 4 }, Case { 1, 0 } }) {
        SCOPED_TRACE(c.elemType);
        Tree().outlineView()->setCurrentIndex(filter.indexForNode(Base(c.elemType)));
        EXPECT_EQ(Window().selViewIndex(), c.pane);
        EXPECT_EQ(Window().tabView()->currentIndex(), c.pane);
    }
    // A schedule's base folder: no remote display, and its ID (0) on the copy item.
    Tree().outlineView()->setCurrentIndex(filter.indexForNode(Base(2)));
    const QAction* remote = FindMenuItemWithTag(Tree().actionMenu(), MyTreeController::kRemoteDisplayTag);
    const QAction* copy = FindMenuItemWithTag(Tree().actionMenu(), MyTreeController::kCopyIdTag);
    EXPECT_FALSE(remote->isEnabled());
    EXPECT_EQ(copy->text(), QStringLiteral("Copy ID (0)"));

    // The application's menu way: through the core owner.
    Owner()->SetOutlineViewSelection(3);
    EXPECT_EQ(Tree().firstSelectedNode(), Base(0));
    EXPECT_EQ(Window().selViewIndex(), 3);

    // The model's request: a folder is selected here, a leaf goes to the panes.
    QSignalSpy leafRequests(&Tree(), &MyTreeController::selectLeafItem);
    emit Outline().selectItem(Folder(kDownstairsId));
    EXPECT_EQ(Tree().firstSelectedNode(), Folder(kDownstairsId));
    EXPECT_EQ(Window().selViewIndex(), 0);
    EXPECT_EQ(Tree().getSelectedFolderIdForType(1), kDownstairsId);
    EXPECT_EQ(Tree().getSelectedFolderIdForType(0), 0u);
    const ItemNode::TNodePtr lamp = Outline().findLeaf(1, 1001);
    ASSERT_NE(lamp, nullptr);
    Owner()->SetOutlineViewSelection(4);
    emit Outline().selectItem(lamp.get());
    ASSERT_EQ(leafRequests.count(), 1);
    EXPECT_EQ(leafRequests[0][0].value<ItemNode*>(), lamp.get());
    EXPECT_EQ(Tree().firstSelectedNode(), Base(5));
}

TEST_F(MainOutlineTest, FolderMenuCommandsSendTheirBytes)
{
    // A 64-bit ID reads whole in the menu and on the clipboard.
    Tree().setSelectedNode(Folder(kEmptyFolderId));
    EXPECT_EQ(FindMenuItemWithTag(Tree().actionMenu(), MyTreeController::kCopyIdTag)->text(),
        QStringLiteral("Copy ID (5000000001)"));
    Tree().copyId();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("5000000001"));
    EXPECT_EQ(Tree().contextualMenu(), Tree().actionMenu());

    struct Case
    {
        const char* name;
        std::uint64_t folder; // 0: the devices' base folder
        std::function<void()> act;
        int sheetAnswer; // -1: no alert expected
        std::vector<std::string> expected; // of the command named
        const char* command;
    };
    const std::string downstairs = std::to_string(kDownstairsId);
    const Case cases[] = {
        { "toggle remote display", kDownstairsId, [&] { Tree().toggleFolderRemoteDisplay(); }, -1,
            { rawtest::WaitingCommand(Command("DeviceFolderSetDisplayInRemoteUI",
                "<EnableDisplay type=\"bool\">false</EnableDisplay><ID type=\"integer\">" + downstairs
                    + "</ID>")) },
            "DeviceFolderSetDisplayInRemoteUI" },
        // No element shows in it: whatever the lists hide is moved out, not deleted.
        { "delete an empty folder", kEmptyFolderId, [&] { Tree().deleteFolder(); }, -1,
            { RemoveDeviceFolder(false, kEmptyFolderId) }, "RemoveDeviceFolder" },
        { "delete, moving the items", kDownstairsId, [&] { Tree().deleteFolder(); }, 0,
            { RemoveDeviceFolder(false, kDownstairsId) }, "RemoveDeviceFolder" },
        { "delete with the items", kDownstairsId, [&] { Tree().deleteFolder(); }, 1,
            { RemoveDeviceFolder(true, kDownstairsId) }, "RemoveDeviceFolder" },
        { "delete, cancelled", kDownstairsId, [&] { Tree().deleteFolder(); }, 2, {}, "RemoveDeviceFolder" },
        // Base folders take no folder commands.
        { "delete a base folder", 0, [&] { Tree().deleteFolder(); }, -1, {}, "RemoveDeviceFolder" },
        { "toggle a base folder", 0, [&] { Tree().toggleFolderRemoteDisplay(); }, -1, {},
            "DeviceFolderSetDisplayInRemoteUI" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.Clear();
        Tree().setSelectedNode(c.folder ? Folder(c.folder) : Base(1));
        const std::size_t mark = server->GetPacketCount();
        c.act();
        if (c.sheetAnswer >= 0) {
            ASSERT_EQ(alerts.PendingSheetCount(), 1u);
            EXPECT_EQ(alerts.Alerts().back().buttons,
                (std::vector<std::string> { "Move Items", "Delete Items", "Cancel" }));
            alerts.AnswerSheet(c.sheetAnswer);
        } else {
            EXPECT_TRUE(alerts.Alerts().empty());
        }
        EXPECT_EQ(SentSince(mark, c.command), c.expected);
    }
    Tree().setSelectedNode(Base(1));
    EXPECT_EQ(Tree().contextualMenu(), nullptr);

    // A new folder from the base folder: its name asked first.
    server->ScriptReply("FindFolderUniqueName", fakeserver::CFakeReply::String("untitled folder"));
    const std::size_t mark = server->GetPacketCount();
    Tree().addFolder();
    EXPECT_EQ(SentSince(mark, "AddDeviceFolder"),
        std::vector<std::string> { rawtest::WaitingCommand(Command("AddDeviceFolder",
            "<ElemType type=\"integer\">1</ElemType><Folder type=\"dict\"><Name type=\"string\">untitled "
            "folder</Name><ObjVers type=\"integer\">1</ObjVers></Folder><SelectElem "
            "type=\"bool\">true</SelectElem>")) });
}

TEST_F(MainOutlineTest, EscapeInTheQuestionOfANonEmptyFolderKeepsEveryItem)
{
    // The real sheet and a real key: Escape is the question's Cancel.
    IAlertService* scripted = SetAlertService(nullptr);
    Tree().setSelectedNode(Folder(kDownstairsId));
    const std::size_t mark = server->GetPacketCount();
    Tree().deleteFolder();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QMessageBox*>(widget); shown && shown->isVisible())
                box = shown;
        return box != nullptr;
    }));
    QTest::keyClick(box, Qt::Key_Escape);
    RunFor(50ms);
    SetAlertService(scripted);
    EXPECT_EQ(SentSince(mark, "RemoveDeviceFolder"), std::vector<std::string> {});
    EXPECT_NE(Folder(kDownstairsId), nullptr);
}

TEST_F(MainOutlineTest, TheQuestionOfANonEmptyFolderEndsWhenTheServerSwitchesItsDatabase)
{
    // The real sheet: the switch ends it, and "Delete Items" cannot reach
    // the new database, where the ID may be another folder.
    IAlertService* scripted = SetAlertService(nullptr);
    Tree().setSelectedNode(Folder(kDownstairsId));
    const std::size_t mark = server->GetPacketCount();
    Tree().deleteFolder();
    QPointer<QMessageBox> box;
    ASSERT_TRUE(RunUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QMessageBox*>(widget); shown && shown->isVisible())
                box = shown;
        return box != nullptr;
    }));
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") == 2; }));
    RunFor(50ms);
    const bool stillAsked = box && box->isVisible();
    if (stillAsked)
        for (QAbstractButton* button : box->buttons())
            if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Delete Items"))
                button->click();
    RunFor(50ms);
    SetAlertService(scripted);
    EXPECT_FALSE(stillAsked);
    EXPECT_EQ(SentSince(mark, "RemoveDeviceFolder"), std::vector<std::string> {});
    EXPECT_NE(Folder(kDownstairsId), nullptr);
}

TEST_F(MainOutlineTest, ARefusedFolderRequestIsShownToTheUser)
{
    Tree().setSelectedNode(Base(1));
    server->ScriptReply("FindFolderUniqueName",
        fakeserver::CFakeReply::Error("ServerCommandError", "no more <b>folders</b> allowed"));
    const std::size_t mark = server->GetPacketCount();
    Tree().addFolder();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].information, "no more <b>folders</b> allowed");
    EXPECT_TRUE(SentSince(mark, "AddDeviceFolder").empty());

    // A name the server turns down: the window does not wait for the answer,
    // and the user is told when it comes; the folder keeps its name.
    alerts.Clear();
    Folder(kDownstairsId)->setName(CCString("Empty Shelf"));
    EXPECT_TRUE(alerts.Alerts().empty());
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() == 1; }));
    EXPECT_EQ(alerts.Alerts()[0].information, "name already used: Empty Shelf");
    EXPECT_EQ(Folder(kDownstairsId)->name(), "Downstairs");
}

// A name emptied in the outline's own editor is refused here: nothing goes
// to the server, the user is told why, and the folder shows its old name.
TEST_F(MainOutlineTest, AnEmptyFolderNameIsRefusedWithoutAskingTheServer)
{
    MyNSOutlineView* view = Tree().outlineView();
    Owner()->ShowWindow();
    view->expandAll();
    Tree().setSelectedNode(Folder(kDownstairsId));
    const std::size_t mark = server->GetPacketCount();
    Tree().renameFolder();
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(view->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() == 1; }));
    EXPECT_EQ(alerts.Alerts()[0].message, "A folder needs a name.");
    EXPECT_TRUE(SentSince(mark, "DeviceFolderSetName").empty());
    EXPECT_EQ(Folder(kDownstairsId)->name(), "Downstairs");
    EXPECT_EQ(Tree().filter().indexForNode(Folder(kDownstairsId)).data().toString(), QStringLiteral("Downstairs"));
}

TEST_F(MainOutlineTest, DraggingRowsToAFolderSendsOneMoveToFolderPerElementThatMoves)
{
    ItemNode* downstairs = Folder(kDownstairsId);
    ASSERT_NE(downstairs, nullptr);
    // "Hall Lamp" is in the folder already; "Porch Light" is named twice; "Nobody" is no device.
    const std::unique_ptr<QMimeData> devices(MakeElementDragData(1,
        { CCString("Hall Lamp"), CCString("Porch Light"), CCString("Weather Station"),
            CCString("Porch Light"), CCString("Nobody") }));
    const std::unique_ptr<QMimeData> triggers(MakeElementDragData(3, { CCString("Porch Light") }));

    EXPECT_TRUE(Tree().validateDrop(downstairs, *devices, &source));
    EXPECT_FALSE(Tree().validateDrop(downstairs, *triggers, &source));
    // From another application (no source widget): refused.
    EXPECT_FALSE(Tree().validateDrop(downstairs, *devices, nullptr));

    const std::size_t mark = server->GetPacketCount();
    EXPECT_FALSE(Tree().acceptDrop(downstairs, *devices, nullptr));
    EXPECT_FALSE(Tree().acceptDrop(downstairs, *triggers, &source));
    // The view's own drop, as a foreign drag delivers it: refused, and the drag forgotten.
    Tree().dragEntered(*devices, &source);
    EXPECT_EQ(Tree().draggedItems().size(), 5u);
    MyNSOutlineView* view = Tree().outlineView();
    view->expandAll();
    QDropEvent drop(QPointF(view->visualRect(Tree().filter().indexForNode(downstairs)).center()),
        Qt::MoveAction, devices.get(), Qt::LeftButton, Qt::NoModifier);
    view->dropEvent(&drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_TRUE(Tree().draggedItems().empty());
    // A foreign drag entering names nothing.
    Tree().dragEntered(*devices, nullptr);
    EXPECT_TRUE(Tree().draggedItems().empty());

    EXPECT_TRUE(Tree().acceptDrop(downstairs, *devices, &source));
    EXPECT_EQ(SentSince(mark, "MoveToFolder"),
        (std::vector<std::string> { MoveToFolder(kDownstairsId, 1002), MoveToFolder(kDownstairsId, 1003) }));
    ASSERT_TRUE(RunUntil([&] { return downstairs->childLeafs().size() == 3; }));
}

TEST_F(MainOutlineTest, ExpansionSurvivesAReloadAndCollapsingForgetsIt)
{
    MyNSOutlineView* view = Tree().outlineView();
    const QModelIndex devices = Tree().filter().indexForNode(Base(1));
    view->collapseAll();
    view->expand(devices);
    view->expand(devices); // told once
    const QString key = QStringLiteral("MainOutlineViewExpansion");
    EXPECT_EQ(CUserDefaults::Standard().Value(key).toStringList(), QStringList { QStringLiteral("DEVICES") });

    Outline().reloadTreeData();
    EXPECT_TRUE(view->isExpanded(Tree().filter().indexForNode(Base(1))));
    EXPECT_FALSE(view->isExpanded(Tree().filter().indexForNode(Base(3))));

    view->collapse(Tree().filter().indexForNode(Base(1)));
    EXPECT_TRUE(CUserDefaults::Standard().Value(key).toStringList().isEmpty());
}

TEST_F(MainOutlineTest, RightClickMenusSelectTheirRow)
{
    MyNSOutlineView* view = Tree().outlineView();
    Owner()->ShowWindow();
    view->expandAll();
    // An empty area clears the selection and shows no folder menu.
    Tree().setSelectedNode(Folder(kDownstairsId));
    EXPECT_EQ(view->menuForEvent(QPoint(5, view->viewport()->height() - 2)), nullptr);
    EXPECT_EQ(Tree().firstSelectedNode(), nullptr);
    // A base folder: selected, no folder menu; a folder: selected, the folder menu.
    const QPoint onBase = view->visualRect(Tree().filter().indexForNode(Base(3))).center();
    EXPECT_EQ(view->menuForEvent(onBase), nullptr);
    EXPECT_EQ(Tree().firstSelectedNode(), Base(3));
    const QPoint onFolder = view->visualRect(Tree().filter().indexForNode(Folder(kDownstairsId))).center();
    EXPECT_EQ(view->menuForEvent(onFolder), Tree().actionMenu());
    EXPECT_EQ(Tree().firstSelectedNode(), Folder(kDownstairsId));

    // While its name is edited the new-folder and action buttons are off; both come back after.
    Tree().renameFolder();
    QWidget* editor = view->indexWidget(view->currentIndex());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(Tree().newFolderButton()->isEnabled());
    EXPECT_FALSE(Tree().actionButton()->isEnabled());
    emit view->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    EXPECT_TRUE(Tree().newFolderButton()->isEnabled());
    EXPECT_TRUE(Tree().actionButton()->isEnabled());
}

// However a folder's name edit ends, the new-folder and action buttons
// follow the editor: a reload that drops it mid-rename gives them back, and
// the next rename takes them again.
TEST_F(MainOutlineTest, TheButtonsComeBackWhenAReloadDropsARename)
{
    MyNSOutlineView* view = Tree().outlineView();
    QWidget* window = view->window();
    Owner()->ShowWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->expandAll();
    const auto rowOf = [&](ItemNode* node) {
        return view->viewport()->mapTo(window, view->visualRect(Tree().filter().indexForNode(node)).center());
    };
    // A closed editor lingers, hidden, until the loop deletes it.
    const auto openEditor = [&]() -> QLineEdit* {
        for (QLineEdit* editor : view->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    };
    // The folder menu, opened by `open` as the user does; Rename Folder...
    // chosen in it with Return once it has the keyboard. Then the window has
    // it back, as the window manager gives it (here nothing does).
    const auto rename = [&](const std::function<void()>& open) {
        QMenu* menu = Tree().actionMenu();
        bool chosen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (chosen || !menu->isVisible() || !menu->windowHandle()
                || QGuiApplication::focusWindow() != menu->windowHandle())
                return;
            chosen = true;
            for (QAction* item : menu->actions())
                if (item->text() == QStringLiteral("Rename Folder..."))
                    menu->setActiveAction(item);
            QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
        });
        poll.start(10);
        open();
        ASSERT_TRUE(RunUntil([&] { return chosen && !menu->isVisible(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QLineEdit* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("Lounge"));
    };
    const auto rightClick = [&](std::uint64_t folderId) {
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, rowOf(Folder(folderId)));
    };
    const auto gear = [&] {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
            Tree().actionButton()->mapTo(window, Tree().actionButton()->rect().center()));
    };
    const auto buttons = [&] {
        return std::make_pair(Tree().newFolderButton()->isEnabled(), Tree().actionButton()->isEnabled());
    };
    const auto on = std::make_pair(true, true);
    const auto off = std::make_pair(false, false);

    const struct
    {
        const char* reload;
        std::function<void()> send;
    } reloads[] = {
        { "a switched database",
            [&] {
                const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
                server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
                ASSERT_TRUE(RunUntil(
                    [&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }));
            } },
        { "every device replaced",
            [&] {
                server->SendBroadcast("ReplacedAllDevices", CXmlContainer(server->GetList("Device")));
                ASSERT_TRUE(RunUntil([&] { return openEditor() == nullptr; }));
            } },
    };
    for (const auto& reload : reloads) {
        SCOPED_TRACE(reload.reload);
        rename([&] { rightClick(kDownstairsId); });
        EXPECT_EQ(buttons(), off);
        reload.send();
        RunFor(50ms);
        ASSERT_EQ(openEditor(), nullptr);
        EXPECT_EQ(buttons(), on);
        // Whatever is selected after.
        view->expandAll();
        QTest::mouseClick(
            window->windowHandle(), Qt::LeftButton, Qt::NoModifier, rowOf(Folder(kEmptyFolderId)));
        EXPECT_EQ(Tree().firstSelectedNode(), Folder(kEmptyFolderId));
        EXPECT_EQ(buttons(), on);
        Tree().setSelectedNode(Base(3));
        EXPECT_EQ(buttons(), on);
        // The gear's menu is reachable again, and its rename holds them back until Escape.
        Tree().setSelectedNode(Folder(kEmptyFolderId));
        rename(gear);
        EXPECT_EQ(buttons(), off);
        QLineEdit* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(buttons(), on);
    }
}

// ---- the cell ------------------------------------------------------------------------

TEST(ImageAndTextCell, CutsNamesAtTheirEndWithAnEllipsis)
{
    const QFont font = ImageAndTextCell::smallFont(QApplication::font());
    const QFontMetrics metrics(font);
    const auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
    struct Case
    {
        const char* text;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        { "Front Porch Light", width("Front Porch Light"), "Front Porch Light" },
        { "Hi", 1, "Hi" },
        // The space before the cut goes with it.
        { "Front Porch Light", width("Front Porch") + width("\u2026") + 1, "Front Porch\u2026" },
        { "Kitchen", width("Kit") + width("\u2026"), "Kit\u2026" },
        { "Kitchen", 0, "\u2026" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageAndTextCell::truncateString(QString::fromUtf8(c.text), c.width, metrics),
            QString::fromUtf8(c.expected))
            << c.text << " in " << c.width;
}

TEST(ImageAndTextCell, PlacesTheImageAndTheText)
{
    const QRect bounds(10, 20, 200, 22);
    EXPECT_TRUE(ImageAndTextCell::imageRectForBounds(bounds, QSize()).isNull());
    EXPECT_TRUE(ImageAndTextCell::titleRectForBounds(bounds, QSize()).isNull());
    EXPECT_EQ(ImageAndTextCell::imageRectForBounds(bounds, QSize(16, 16)), QRect(13, 23, 16, 16));
    EXPECT_EQ(ImageAndTextCell::titleRectForBounds(bounds, QSize(16, 16)), QRect(29, 20, 181, 22));
    // A base folder's text sits one lower than a folder's in the same frame.
    EXPECT_EQ(
        ImageAndTextCell::textRect(bounds, true).top(), ImageAndTextCell::textRect(bounds, false).top() + 1);
}

} // namespace
