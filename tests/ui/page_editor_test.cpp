// The control-page editor against the test server: the preview page added on
// opening and removed by OK or Cancel (only the editor's own), the names of
// new pages, OK waiting for the server, a background image that does not load,
// the canvas' gestures mirrored to the preview page, and a refusal told while
// the editor goes.

#include "client/Folders.h"
#include "client/ProcessMgr.h"
#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/FileChooser.h"
#include "tests/ui/support/MenuTestSupport.h"
#include "tests/ui/support/PageEditorFixture.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/OutlineModel.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageEditorController.h"
#include "ui/shell/ApplicationController.h"
#include "ui/shell/ConnectionDialogs.h"
#include "ui/shell/CreateSelectDbDialog.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/WindowOpeners.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

constexpr std::uint64_t kHall = 7001; // 800 x 600 on garden.png, two elements
constexpr std::uint64_t kBroken = 7002; // names a background the server lacks

CXmlDict ElemDict(std::int32_t type, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
    const char* caption)
{
    CXmlDict d(CCString("PageElem"));
    d["ControlType"].SetULong(static_cast<std::uint64_t>(type));
    d["Position"].SetLongPair(x, y);
    d["Size"].SetLongPair(w, h);
    d["ShowStateImage"].SetBool(type == kPageControl_Image);
    d["ShowStateText"].SetBool(type != kPageControl_Image);
    if (type == kPageControl_Image)
        d["ImageFileName"].SetString(CCString("static/logo.png"));
    if (caption)
        d["CaptionName"].SetString(CCString(caption));
    CXmlDict group(CCString("ActionGroup"));
    group.Add(CXmlVector(CActionGroup::kActionSteps()));
    d.Add(group);
    return d;
}

CXmlDict PageDict(std::uint64_t id, const char* name, const char* background, std::int64_t w, std::int64_t h)
{
    CControlPage page(CCString(name), CCString("notes"), CCPoint { w, h });
    page.SetID(id);
    page.SetImageFileName(CCString(background));
    CXmlDict dict = page.WriteElemDict(kElemDictForm_Server);
    CXmlVector elems(CCString("PageElemList"));
    CPageElem logo;
    logo.SED(ElemDict(kPageControl_Image, 100, 100, 64, 64, nullptr));
    elems.Append(logo.WriteElemDict(kElemDictForm_Server, false));
    CPageElem text;
    text.SED(ElemDict(kPageControl_Variable, 300, 200, 120, 20, "Outside"));
    elems.Append(text.WriteElemDict(kElemDictForm_Server, false));
    dict.Remove("PageElemList");
    dict.Add(elems);
    return dict;
}

using menu_test::ChooseInTheOpenMenu;

class PageEditorTest : public PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        RegisterDatabaseClientFactory();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        server->AddElement("ControlPage", CXmlContainer(PageDict(kHall, "Hall", "garden.png", 800, 600)));
        server->AddElement("ControlPage", CXmlContainer(PageDict(kBroken, "Attic", "gone.png", 700, 500)));
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    void TearDown() override
    {
        PageCanvasView::SetDragStarter({});
        PageEditorFixture::TearDown();
    }

    PageEditorController* Open(std::uint64_t id) { return OpenEditor(id); }
    CDatabaseClient& Database() { return *CDatabaseClient::GetCurrent(); }
    bool Mirrored(const char* name) { return Database().ControlPageNameExists(CCString(name)); }
    static bool Closed(PageEditorController* editor)
    {
        QPointer<PageEditorController> watched(editor);
        return RunUntil([&] { return !watched || watched->IsReleased(); }, 5s);
    }
    // The editor of the hall, shown, once its preview is mirrored.
    PageEditorController* OpenShownHall()
    {
        PageEditorController* editor = Open(kHall);
        editor->showWindow();
        EXPECT_TRUE(RunUntil([&] { return Mirrored("_preview_Hall"); }, 5s));
        return editor;
    }
    // The first "RemoveControlPage" from the mark on names the hall's preview, as it was written.
    void ExpectThePreviewRemovedFrom(std::size_t from)
    {
        const auto removed = server->WaitForPacket("RemoveControlPage", 5s, from);
        ASSERT_TRUE(removed);
        EXPECT_NE(removed->bytes.find("<Name type=\"string\">_preview_Hall</Name>"), std::string::npos)
            << removed->bytes;
    }
    // What the user's lists show of the page of that name: its row, its leaf in the outline.
    bool Listed(const char* name)
    {
        const std::uint64_t id = Database().GetControlPageByName(CCString(name)).GID();
        return app->GetControlPageList().modelForName(CCString(name)) != nullptr
            || app->GetControlPageList().indexOfElemId(id) >= 0
            || (OutlineModel::instance() && OutlineModel::instance()->findLeaf(5, id) != nullptr);
    }
    // The "Name" of every packet of the kind from the mark on.
    std::vector<std::string> NamesSent(const std::string& kind, std::size_t from)
    {
        std::vector<std::string> names;
        for (const auto& packet : server->GetPackets(kind))
            if (packet.index >= from && packet.data.IsDict())
                names.push_back(packet.data.GetDict().GetValue(CCString("Name")).GetStdString());
        return names;
    }
};

TEST_F(PageEditorTest, OpeningAddsThePreviewAndOkReplacesThePageThenRemovesThePreview)
{
    const std::size_t from = server->GetPacketCount();
    PageEditorController* editor = Open(kHall);
    const auto added = server->WaitForPacket("AddControlPage", 5s, from);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->data.GetDict().Get("ControlPage").GetDict().GetValue(CCString("Name")), CCString("_preview_Hall"));
    ASSERT_TRUE(RunUntil([&] { return Mirrored("_preview_Hall"); }, 5s));
    EXPECT_FALSE(editor->useOverrideForPageSize()); // garden.png is 800 x 600, as the page

    // A second open of the page brings this editor forward.
    OpenControlPageEditor(kHall);
    EXPECT_EQ(server->CountPackets("AddControlPage"), 1u);

    editor->SetValueForKey("newDescStr", QStringLiteral("the hall"));
    const std::size_t ok = server->GetPacketCount();
    editor->updateHit();
    const auto replaced = server->WaitForPacket("ReplaceControlPage", 5s, ok);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->data.GetDict().Get("ID").GetULong(), kHall);
    const CXmlDict& sent = replaced->data.GetDict().Get("ControlPage").GetDict();
    EXPECT_EQ(sent.GetValue(CCString("Name")), CCString("Hall"));
    EXPECT_EQ(sent.GetValue(CCString("Description")), CCString("the hall"));
    EXPECT_TRUE(Closed(editor));
    EXPECT_EQ(NamesSent("RemoveControlPage", ok), std::vector<std::string> { "_preview_Hall" });
    EXPECT_TRUE(RunUntil([&] { return !Mirrored("_preview_Hall"); }, 5s));
    EXPECT_EQ(Database().GetControlPageByID(kHall).GetDescription(), CCString("the hall"));
}

TEST_F(PageEditorTest, NewPagesGetTheirOwnNamesAndCancelRemovesOnlyItsOwnPreview)
{
    PageEditorController* first = Open(0);
    PageEditorController* second = Open(0);
    EXPECT_EQ(first->origName(), CCString("New Control Page"));
    EXPECT_NE(second->origName(), first->origName());
    // A new page starts with the server icon and the status text beside it.
    ASSERT_EQ(first->page().GetCount(), 2u);
    EXPECT_EQ(first->page().GetPageElem(0).GetControlType(), kPageControl_ServerIcon);
    EXPECT_EQ(first->page().GetPageElem(0).GetPosition(), (CCPoint { 2, 2 }));
    EXPECT_EQ(first->page().GetPageElem(1).GetCaptionName(), CCString("status:"));
    EXPECT_EQ(first->page().GetPageElem(1).GetPosition().y, 4);

    // Cancelled before the mirror has its preview: it is removed all the same.
    const std::size_t from = server->GetPacketCount();
    second->cancelHit();
    Settle();
    EXPECT_EQ(NamesSent("RemoveControlPage", from),
        std::vector<std::string> { "_preview_" + second->origName().GetStdString() });
    ASSERT_TRUE(RunUntil([&] { return Mirrored("_preview_New Control Page"); }, 5s));

    // A page named like a preview is refused before anything is sent.
    first->SetValueForKey("newNameStr", QStringLiteral("_preview_Sneaky"));
    const std::size_t ok = server->GetPacketCount();
    first->updateHit();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Another control page already has this name.");
    alerts.AnswerSheet(0);
    first->SetValueForKey("newNameStr", QStringLiteral("Porch"));
    first->updateHit();
    const auto add = server->WaitForPacket("AddControlPage", 5s, ok);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->data.GetDict().Get("ControlPage").GetDict().GetValue(CCString("Name")), CCString("Porch"));
    EXPECT_TRUE(Closed(first));
    EXPECT_TRUE(RunUntil([&] { return Mirrored("Porch") && !Mirrored("_preview_New Control Page"); }, 5s));
}

TEST_F(PageEditorTest, ANewPagesProposedNameIsCheckedAgainAtOk)
{
    PageEditorController* editor = Open(0);
    ASSERT_EQ(editor->origName(), CCString("New Control Page"));
    // Meanwhile a page of that name is made (here, or by another client).
    Database().AddControlPage(CControlPage(CCString("New Control Page"), CCString(), CCPoint { 100, 100 }),
        CElemID(std::uint64_t(0)), false, false);
    ASSERT_TRUE(RunUntil([&] { return Mirrored("New Control Page"); }, 5s));

    const std::size_t ok = server->GetPacketCount();
    editor->updateHit();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Another control page already has this name.");
    alerts.AnswerSheet(0);
    Settle();
    EXPECT_EQ(server->CountPackets("AddControlPage"), 2u); // the preview and the other page, no more
    EXPECT_TRUE(NamesSent("RemoveControlPage", ok).empty());
    EXPECT_FALSE(editor->IsReleased());
}

TEST_F(PageEditorTest, ANewPageSkipsAProposedNameWhosePreviewAnotherEditorHolds)
{
    // Another client's editor of a new page holds "_preview_Den"; the server
    // proposes "Den" all the same.
    Database().AddControlPage(CControlPage(CCString("_preview_Den"), CCString(), CCPoint { 100, 100 }),
        CElemID(std::uint64_t(0)), false, false);
    ASSERT_TRUE(RunUntil([&] { return Mirrored("_preview_Den"); }, 5s));
    server->ScriptReplyOnce("FindControlPageUniqueName", fakeserver::CFakeReply::String("Den"));
    const std::size_t from = server->GetPacketCount();
    PageEditorController* editor = Open(0);
    EXPECT_NE(editor->origName(), CCString("Den"));
    EXPECT_NE(editor->previewPageName(), CCString("_preview_Den"));
    editor->cancelHit();
    Settle();
    const std::vector<std::string> removed = NamesSent("RemoveControlPage", from);
    EXPECT_EQ(std::count(removed.begin(), removed.end(), "_preview_Den"), 0);
    EXPECT_TRUE(Mirrored("_preview_Den"));
}

// File > Quit in the editor's window, with the application's loop running as
// main runs it: the preview reaches the server before the client leaves, and
// the next start finds none.
TEST_F(PageEditorTest, QuitWithAnEditorOpenRemovesItsPreviewBeforeTheClientLeaves)
{
    PageEditorController* editor = OpenShownHall();
    const std::size_t from = server->GetPacketCount();
    QTimer::singleShot(0, [&] { ChooseInTheOpenMenu(*editor->window(), "file", "quit"); });
    EXPECT_EQ(RunApplication(), 0);
    Quit();
    ExpectThePreviewRemovedFrom(from);

    Launch();
    ASSERT_TRUE(WaitForSync());
    EXPECT_FALSE(Mirrored("_preview_Hall"));
}

TEST_F(PageEditorTest, DisconnectWithAnEditorOpenRemovesItsPreviewBeforeTheConnectionEnds)
{
    PageEditorController* editor = OpenShownHall();
    const std::size_t from = server->GetPacketCount();
    ChooseInTheOpenMenu(*editor->window(), "file", "stopClientConnection");
    EXPECT_TRUE(Closed(editor));
    EXPECT_FALSE(CAppCore::IsConnected());
    ExpectThePreviewRemovedFrom(from);
}

// The file panel of File > Open Database... and of the database chooser.
class CChosenDatabase : public IFileChooser
{
public:
    explicit CChosenDatabase(std::string path)
        : mPath(std::move(path))
    {
        mPrevious = SetFileChooser(this);
    }
    ~CChosenDatabase() override { SetFileChooser(mPrevious); }
    std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions&) override { return { CCString(mPath) }; }
    CCString ChooseFileToSave(const SSavePanelOptions&) override { return CCString(); }

private:
    std::string mPath;
    IFileChooser* mPrevious = nullptr;
};

// A process of this installation's server, as the client's Stop Local Server stops it: a copy of sleep.
class COwnLocalServer
{
public:
    COwnLocalServer()
    {
        const std::filesystem::path path(GetServerAppPath(true).GetStdString());
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
        mPid = CProcessMgr::LaunchProcess(CCString(path.string()), { CCString("60") });
    }
    ~COwnLocalServer()
    {
        if (mPid > 0)
            ::kill(mPid, SIGKILL);
        CProcessMgr::ReapStartedChildren();
    }

private:
    pid_t mPid = -1;
};

// Every road by which the client itself leaves a connection that still stands
// tells the windows first: the editor's preview is removed from the database
// that holds it ahead of what leaves (the switch asked for, the close).
TEST_F(PageEditorTest, EveryRoadOfLeavingTheConnectionRemovesThePreviewFirst)
{
    namespace fs = std::filesystem;
    const fs::path database = fs::path(std::getenv("HOME")) / "leaving" / "Cabin.orvaDb";
    fs::create_directories(database.parent_path());
    std::ofstream(database) << "<Database type=\"dict\"></Database>";
    fakeserver::CFakeServer other;
    const std::uint16_t otherPort = other.Start();
    const std::uint16_t port = server->GetPort();

    struct Road
    {
        const char* name;
        const char* leaving; // the packet that leaves after the removal; empty: the connection closes
        std::function<void(PageEditorController&)> take;
    };
    const std::vector<Road> roads {
        { "File > Connect to Remote Server...", "",
            [&](PageEditorController& editor) {
                alerts.dialogHandler = [&](QDialog& dialog) {
                    auto* c = CWindowController::ControllerOf<RemoteConnectDialogController>(&dialog);
                    EXPECT_NE(c, nullptr);
                    if (c) {
                        c->portField()->setFocus();
                        c->portField()->selectAll();
                        QTest::keyClicks(c->portField(), QString::number(otherPort));
                        QTest::mouseClick(c->okButton(), Qt::LeftButton);
                    }
                    return dialog.result();
                };
                ChooseInTheOpenMenu(*editor.window(), "file", "startClientConnection");
                EXPECT_TRUE(other.WaitForLogin(10s));
            } },
        { "File > Stop Local Server", "",
            [&](PageEditorController& editor) {
                COwnLocalServer localServer;
                ChooseInTheOpenMenu(*editor.window(), "file", "stopLocalServer");
            } },
        { "File > Open Database...", "SwitchDatabase",
            [&](PageEditorController& editor) {
                CChosenDatabase chosen(database.string());
                ChooseInTheOpenMenu(*editor.window(), "file", "databaseSelect");
            } },
        { "a database file opened", "SwitchDatabase",
            [&](PageEditorController&) { app->GetDelegate().openFiles({ CCString(database.string()) }); } },
        { "the server cannot open its database: another chosen", "SwitchDatabase",
            [&](PageEditorController&) {
                CChosenDatabase chosen(database.string());
                alerts.dialogHandler = [](QDialog& dialog) {
                    auto* c = CWindowController::ControllerOf<CreateSelectDbDialogController>(&dialog);
                    EXPECT_NE(c, nullptr);
                    if (c)
                        QTest::mouseClick(c->selectExistingButton(), Qt::LeftButton);
                    return dialog.result();
                };
                const std::size_t switches = server->CountPackets("SwitchDatabase");
                server->SendBroadcast("DisplayErrorDialog",
                    CXmlContainer(kXmlString, CCString("Data"), "ErrUnableToLoadDbFile"));
                EXPECT_TRUE(RunUntil([&] { return server->CountPackets("SwitchDatabase") > switches; }));
            } },
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Quit();
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
        const std::size_t leaves = server->CountPackets(road.leaving);
        PageEditorController* editor = OpenShownHall();
        const std::size_t from = server->GetPacketCount();
        road.take(*editor);
        ExpectThePreviewRemovedFrom(from);
        if (*road.leaving) {
            const auto removed = server->WaitForPacket("RemoveControlPage", 5s, from);
            const auto left = server->WaitForPacket(road.leaving, 5s, from);
            EXPECT_TRUE(left);
            if (removed && left) {
                EXPECT_LT(removed->index, left->index);
            }
            EXPECT_EQ(server->CountPackets(road.leaving), leaves + 1);
        }
        alerts.dialogHandler = nullptr;
    }
}

// A switch is told once the server has the other database: a remove by name
// would reach that database's page of the name (another client's live
// preview, say), so the editor closes and sends nothing. What stays is no
// page of the user's: no list shows it, as none did while the editor was open.
TEST_F(PageEditorTest, ASwitchRemovesNothingAndNoListShowsAPreview)
{
    PageEditorController* editor = OpenShownHall();
    EXPECT_FALSE(Listed("_preview_Hall"));
    EXPECT_TRUE(Listed("Hall"));
    const std::size_t from = server->GetPacketCount();
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    EXPECT_TRUE(Closed(editor));
    ASSERT_TRUE(RunUntil(
        [&] { return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") == 2; }, 10s));
    Settle();
    EXPECT_TRUE(NamesSent("RemoveControlPage", from).empty());
    // The test server keeps one database: the preview left there is loaded again.
    ASSERT_TRUE(Mirrored("_preview_Hall"));
    EXPECT_FALSE(Listed("_preview_Hall"));
    EXPECT_TRUE(Listed("Hall"));
}

// Reached by its ID (the dependency window lists what the server names), a
// preview page opens no editor, and no preview of a preview is made.
TEST_F(PageEditorTest, APreviewPageOpensNoEditor)
{
    OpenShownHall();
    const std::uint64_t preview = Database().GetControlPageByName(CCString("_preview_Hall")).GID();
    const std::size_t from = server->GetPacketCount();
    OpenControlPageEditor(preview);
    Settle();
    for (const auto& packet : server->GetPackets("AddControlPage"))
        EXPECT_LT(packet.index, from) << packet.bytes;
    EXPECT_EQ(
        FindWindowController(PageEditorController::WindowName(), CCString(std::to_string(preview))), nullptr);
}

TEST_F(PageEditorTest, ARenameAloneIsAnUnsavedEdit)
{
    PageEditorController* editor = Open(kHall);
    EXPECT_FALSE(editor->HasUnsavedEdits());
    editor->SetValueForKey("newNameStr", QStringLiteral("Foyer"));
    EXPECT_TRUE(editor->HasUnsavedEdits());
    editor->SetValueForKey("newNameStr", QStringLiteral("Hall"));
    EXPECT_FALSE(editor->HasUnsavedEdits());
}

TEST_F(PageEditorTest, LettersInThePageSizeAreRefusedWithTheFieldsMessage)
{
    PageEditorController* editor = Open(kBroken); // its size is the override: 700 x 500
    ASSERT_TRUE(editor->useOverrideForPageSize());
    auto* width = editor->window()->findChild<QLineEdit*>(QStringLiteral("pageWidthOverride"));
    auto* message = editor->window()->findChild<QLabel*>(QStringLiteral("pageSizeError"));
    ASSERT_NE(width, nullptr);
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(width->text(), QStringLiteral("700"));

    width->setFocus();
    width->end(false);
    QTest::keyClicks(width, QStringLiteral("x"));
    EXPECT_EQ(width->text(), QStringLiteral("700"));
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(), QStringLiteral("Only integer numbers allowed."));
    // Not through the key either.
    editor->SetValueForKey("pageWidthOverride", QStringLiteral("12a"));
    EXPECT_EQ(editor->pageWidthOverride(), 700);
    EXPECT_EQ(editor->page().GetSize(), (CCPoint { 700, 500 }));

    // A number is taken; an empty field gives the least width.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("640"));
    emit width->editingFinished(); // Return would also press OK
    EXPECT_TRUE(message->isHidden());
    EXPECT_EQ(editor->page().GetSize(), (CCPoint { 640, 500 }));
    width->selectAll();
    QTest::keyClick(width, Qt::Key_Backspace);
    emit width->editingFinished();
    EXPECT_EQ(editor->pageWidthOverride(), 5);
    EXPECT_EQ(width->text(), QStringLiteral("5"));
    EXPECT_EQ(editor->page().GetSize(), (CCPoint { 5, 500 }));
}

TEST_F(PageEditorTest, APageSideOutOfRangeStopsOkWithTheFieldNamedAndSendsNothing)
{
    struct SCase
    {
        const char* field;
        const char* typed;
        const char* named;
    } cases[] = {
        { "pageWidthOverride", "40000", "\u201cPage width\u201d holds a value that cannot be used." },
        { "pageHeightOverride", "30001", "\u201cPage height\u201d holds a value that cannot be used." },
        { "pageWidthOverride", "2", "\u201cPage width\u201d holds a value that cannot be used." },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        alerts.Clear();
        PageEditorController* editor = Open(kBroken); // its size is the override: 700 x 500
        editor->showWindow();
        QApplication::setActiveWindow(editor->window());
        auto* field = editor->window()->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        const std::size_t from = server->GetPacketCount();
        editor->updateHit();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, c.named);
        EXPECT_EQ(alerts.Alerts()[0].information,
            "Value entered is not within range. Enter a whole number from 5 to 30000.");
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(editor->page().GetSize(), (CCPoint { 700, 500 }));
        alerts.AnswerSheet(0);
        Settle();
        EXPECT_TRUE(NamesSent("ReplaceControlPage", from).empty());
        EXPECT_FALSE(editor->IsReleased());
        editor->cancelHit();
    }
}

TEST_F(PageEditorTest, ThePageSizeMessageMovesNoRowAndGoesOnceTheValueIsGoodAgain)
{
    PageEditorController* editor = Open(kBroken);
    editor->showWindow();
    QApplication::setActiveWindow(editor->window());
    QWidget* window = editor->window();
    auto* width = window->findChild<QLineEdit*>(QStringLiteral("pageWidthOverride"));
    auto* presets = window->findChild<QComboBox*>(QStringLiteral("presets"));
    auto* message = window->findChild<QLabel*>(QStringLiteral("pageSizeError"));
    ASSERT_NE(width, nullptr);
    ASSERT_NE(presets, nullptr);
    ASSERT_NE(message, nullptr);
    const auto rows = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return std::vector<QRect> { QRect(width->mapTo(window, QPoint()), width->size()),
            QRect(presets->mapTo(window, QPoint()), presets->size()) };
    };
    const std::vector<QRect> before = rows();

    // A refused keystroke, then the field left with its good value.
    width->setFocus();
    width->end(false);
    QTest::keyClicks(width, QStringLiteral("x"));
    ASSERT_FALSE(message->isHidden());
    EXPECT_EQ(rows(), before);
    emit width->editingFinished();
    EXPECT_TRUE(message->isHidden());

    // A side out of range, then a preset puts a good one in.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("40000"));
    emit width->editingFinished();
    ASSERT_FALSE(message->isHidden());
    EXPECT_EQ(rows(), before);
    presets->setCurrentIndex(1);
    emit presets->activated(1);
    EXPECT_EQ(width->text(), QStringLiteral("320"));
    EXPECT_TRUE(message->isHidden());
}

TEST_F(PageEditorTest, ARefusalKeepsTheWindowTheEditsAndThePreview)
{
    PageEditorController* editor = Open(kHall);
    ASSERT_TRUE(RunUntil([&] { return Mirrored("_preview_Hall"); }, 5s));
    editor->setSingleSelection(0, true);
    editor->dupPageElemHit();
    ASSERT_EQ(editor->page().GetCount(), 3u);
    server->ScriptReply("ReplaceControlPage", fakeserver::CFakeReply::Error("NameNotUniqueError", "the server says no"));
    const std::size_t from = server->GetPacketCount();
    editor->updateHit();
    ASSERT_TRUE(server->WaitForPacket("ReplaceControlPage", 5s, from));
    ASSERT_TRUE(RunUntil([&] { return !editor->isSaving(); }, 5s));
    EXPECT_FALSE(editor->IsReleased());
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_NE(alerts.Alerts()[0].information.find("the server says no"), std::string::npos);
    alerts.AnswerSheet(0);
    EXPECT_EQ(editor->page().GetCount(), 3u);
    EXPECT_TRUE(NamesSent("RemoveControlPage", from).empty());
    EXPECT_TRUE(Mirrored("_preview_Hall"));
}

TEST_F(PageEditorTest, TheWindowDoesNotWaitForTheBackgroundListAndFillsItWhenItComes)
{
    CXmlVector files(CCString("Data"));
    for (const char* name : { "garden.png", "porch.png" }) {
        CXmlDict file(CCString("File"));
        file["FileUIName"].SetString(CCString(name));
        files.Append(file);
    }
    server->ScriptReplyOnce(
        "GetWebBackgroundImageFileList", fakeserver::CFakeReply::Data(CXmlContainer(files)).After(3s));
    PageEditorController* editor = Open(kHall);
    auto* popup = editor->window()->findChild<QComboBox*>(QStringLiteral("backgroundImagesPopup"));
    ASSERT_NE(popup, nullptr);
    // Meanwhile the page's own image is shown and may stay chosen.
    EXPECT_EQ(popup->currentText(), QStringLiteral("garden.png"));
    EXPECT_EQ(popup->findText(QStringLiteral("porch.png")), -1);
    ASSERT_TRUE(RunUntil([&] { return editor->backgroundImageNames().size() == 2u; }, 10s));
    EXPECT_EQ(popup->currentText(), QStringLiteral("garden.png"));
    EXPECT_NE(popup->findText(QStringLiteral("porch.png")), -1);
    EXPECT_EQ(editor->backgroundImageName(), QStringLiteral("garden.png"));
}

TEST_F(PageEditorTest, ABackgroundThatDoesNotLoadKeepsThePageSize)
{
    PageEditorController* editor = Open(kBroken);
    EXPECT_TRUE(editor->useOverrideForPageSize());
    EXPECT_EQ(editor->page().GetSize(), (CCPoint { 700, 500 }));
    editor->setBackgroundImageName(QStringLiteral("also gone.png"));
    EXPECT_EQ(editor->page().GetSize(), (CCPoint { 700, 500 }));
    // One that loads gives its size once the page follows its image.
    editor->setBackgroundImageName(QStringLiteral("garden.png"));
    editor->setUseImageForPageSize(true);
    EXPECT_EQ(editor->page().GetSize(), (CCPoint { 800, 600 }));
    EXPECT_FALSE(editor->useOverrideForPageSize());
    editor->setBackgroundImageName(QStringLiteral("gone again.png"));
    EXPECT_EQ(editor->page().GetSize(), (CCPoint { 800, 600 }));
}

TEST_F(PageEditorTest, ADragSendsOneElementUpdatePerMoveAndDraggingOutPutsItBackOnTheServerToo)
{
    PageEditorController* editor = Open(kHall);
    editor->SetValueForKey("snapGrid", false);
    editor->showWindow();
    PageCanvasView* canvas = editor->canvas();
    ASSERT_TRUE(RunUntil([&] { return Mirrored("_preview_Hall"); }, 5s));
    const QPoint logo = canvas->convertFromDbCoords(CCRect { 100, 100, 164, 164 }).center();

    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, logo);
    EXPECT_TRUE(canvas->isHoldingNoDelay());
    QTest::mouseMove(canvas, logo + QPoint(30, 20));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, logo + QPoint(30, 20));
    EXPECT_FALSE(canvas->isHoldingNoDelay());
    EXPECT_EQ(editor->page().GetPageElem(0).GetPosition(), (CCPoint { 130, 120 }));
    Settle();
    const auto updates = server->GetPackets("PreviewControlPageElemChange");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].data.GetDict().GetValue(CCString("Name")), CCString("_preview_Hall"));
    EXPECT_EQ(updates[0].data.GetDict().Get("ControlID").GetULong(), 0u);
    EXPECT_TRUE(RunUntil(
        [&] {
            return Database().GetControlPageByName(CCString("_preview_Hall")).GetPageElem(0).GetPosition()
                == CCPoint { 130, 120 };
        },
        5s));

    // Out of the scroll area and back: the elements return, on the server as well.
    QMimeData* dragged = nullptr;
    PageCanvasView::SetDragStarter([&](PageCanvasView&, QMimeData* data) { dragged = data; });
    const QPoint start = canvas->convertFromDbCoords(CCRect { 130, 120, 194, 184 }).center();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(canvas, start + QPoint(40, 0));
    auto* viewport = editor->window()->findChild<QScrollArea*>()->viewport();
    const QPoint outside = canvas->mapFrom(viewport, QPoint(-30, 10));
    QTest::mouseMove(canvas, outside);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, outside);
    EXPECT_FALSE(canvas->isHoldingNoDelay());
    EXPECT_EQ(editor->page().GetPageElem(0).GetPosition(), (CCPoint { 130, 120 }));
    ASSERT_NE(dragged, nullptr);
    EXPECT_TRUE(dragged->text().startsWith(QStringLiteral("<PageElemList type=\"vector\"><PageElem")));
    delete dragged;
    EXPECT_TRUE(RunUntil(
        [&] {
            return server->CountPackets("PreviewControlPageElemChange") == 3
                && Database().GetControlPageByName(CCString("_preview_Hall")).GetPageElem(0).GetPosition()
                == CCPoint { 130, 120 };
        },
        5s));
}

// The server refuses what a command asked, and switches its database while
// the refusal is told: the editor goes during the alert, and nothing after the
// alert touches it.
TEST_F(PageEditorTest, ARefusalToldWhileTheEditorGoesTouchesNothingAfterIt)
{
    PageEditorController* editor = Open(kHall);
    const QPointer<PageEditorController> watched(editor);
    server->ScriptReplyOnce("GetHttpPortNum", fakeserver::CFakeReply::Error("InvalidParameterError", "refused"));
    bool switched = false;
    alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
        if (std::exchange(switched, true))
            return;
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        EXPECT_TRUE(Closed(editor));
        // What the alert's own loop does once it turns.
        FlushReleasedControllers();
    };
    editor->browserPreviewHit();
    alerts.duringAlert = nullptr;
    EXPECT_TRUE(switched);
    FlushReleasedControllers();
    EXPECT_FALSE(watched);
}

} // namespace
