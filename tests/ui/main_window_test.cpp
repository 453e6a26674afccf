// The main window: its placement from the client preferences and back, its
// least size from the split, the split kept in the user defaults, the active
// list, the panes refreshed after the list clients' replaces, and the panes
// narrowed to the outline's folder.

#include "client/AppEdge.h"
#include "client/Keys.h"
#include "client/PrefMgr.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/ListPaneTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/MainWindow.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/browser/OutlineModel.h"
#include "ui/kit/UserDefaults.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Initialising this at namespace scope registers the Qt environment before main runs the tests;
// googletest owns the object and deletes it, so the pointer is never used or freed here.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Launched on a first run: the preferences exist, nothing connects, so the
// test makes its own main windows over the application's outline.
class MainWindowTest : public UiFixture
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in here makes googletest skip the test body, so the tests use prefs
        // without checking it for null.
        UiFixture::SetUp();
        // Both halves of the split are forgotten first, as the defaults outlive one test: a width
        // left by an earlier one would change the layout measured here.
        CUserDefaults::Standard().RemoveValue(QStringLiteral("MainOutlineViewRect"));
        CUserDefaults::Standard().RemoveValue(QStringLiteral("MainTabViewRect"));
        Launch();
        prefs = CPrefMgr::GetInstance();
        ASSERT_NE(prefs, nullptr);
    }

    // Sets the placement that the next window opened will read, so call it before Open(). The
    // values go in unclamped: it is the window that corrects a size too small or a position off
    // the screen.
    void Store(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h)
    {
        prefs->SetPrefPoint(CCString(kPrefMainWindowPos2), x, y, false);
        prefs->SetPrefPoint(CCString(kPrefMainWindowSize), w, h, false);
    }
    // Decides whether the next window opened shows: it does when main is true, or when log and var
    // are both false. Tests that only measure pass (false, true, false), which keeps the window
    // hidden.
    void StoreVisibility(bool main, bool log, bool var)
    {
        prefs->SetPrefBool(CCString(kPrefMainWindowVis), main, false);
        prefs->SetPrefBool(CCString(kPrefLogWindowVis), log, false);
        prefs->SetPrefBool(CCString(kPrefVarWindowVis), var, false);
    }
    // The caller owns the window. Written as Open()->..., it is destroyed at the end of that
    // statement, so keep only values from it, never the controller or a reference into it.
    std::unique_ptr<CQtMainWindow> Open(TPaneFactory panes = TPaneFactory())
    {
        return std::make_unique<CQtMainWindow>(app->GetOutline(), std::move(panes));
    }

    // Borrowed from the preference manager once Launch() has run; not deleted here.
    CPrefMgr* prefs = nullptr;
};

TEST_F(MainWindowTest, NeverSmallerThanItsSplitAllows)
{
    StoreVisibility(false, true, false);
    // Copied by value because the window that answers is gone after this line. The least size is
    // asked of the window itself, and the constants below only bound it from beneath.
    const QSize least = Open()->GetController()->minimumWindowSize();
    EXPECT_GE(least.width(), MainWindowController::kMinOutlineWidth + MainWindowController::kMinPaneWidth);
    EXPECT_GE(least.height(), MainWindowController::kMinWindowSide);

    struct Case
    {
        int w, h;
        QSize expected;
    };
    // Each side is raised on its own. In the second case the width is one too small and comes back
    // as the least width, while the height, one above the least, is kept as stored.
    const Case cases[] = {
        { 120, 90, least },
        { least.width() - 1, least.height() + 1, QSize(least.width(), least.height() + 1) },
        { least.width() + 1, least.height() + 1, least + QSize(1, 1) },
    };
    for (const Case& c : cases) {
        Store(0, 0, c.w, c.h);
        const auto owner = Open();
        const SWindowFrame frame = owner->GetController()->getWindowFrame();
        EXPECT_EQ(QSize(frame.width, frame.height), c.expected) << c.w << " x " << c.h;
        // The user cannot make it smaller either.
        owner->GetWindow()->resize(300, 200);
        // expandedTo takes the larger of the two for each side, so the result equals the window's
        // own size only if neither side is below the least. A window left at 300 x 200 with a
        // least size of 600 x 400 would give 600 x 400 and fail.
        EXPECT_EQ(owner->GetWindow()->size().expandedTo(least), owner->GetWindow()->size());
    }
}

TEST_F(MainWindowTest, PlacementFromThePreferences)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    StoreVisibility(false, true, false);

    // y -1000: the top 5 below the top of the main screen's visible area.
    Store(20, kPlaceAtTopY, 900, 500);
    SWindowFrame frame = Open()->GetController()->getWindowFrame();
    // The 500 must be the height stored above, since the expected y is worked out from it.
    EXPECT_EQ(frame.y, TopOfMainScreenY(500));

    // A frame stored for a screen since unplugged comes back onto the main one.
    Store(-9000, 9000, 900, 500);
    // Far off on both axes, so the stored frame touches no part of the main screen's area.
    const auto owner = Open();
    const QRect geometry(owner->GetWindow()->pos(), owner->GetWindow()->size());
    EXPECT_TRUE(screen->availableGeometry().intersects(geometry));
    // Intersecting alone would pass with a sliver of the window showing; the top left corner has
    // to be on the screen as well.
    EXPECT_TRUE(screen->availableGeometry().contains(geometry.topLeft()));
}

TEST_F(MainWindowTest, PlacementRoundTrip)
{
    StoreVisibility(true, false, false);
    Store(30, 40, 980, 620);
    SWindowFrame saved;
    {
        // The window lives only in this block: it is hidden and destroyed before the preferences
        // are read, and before a second window is opened from them.
        const auto owner = Open();
        ASSERT_TRUE(owner->IsWindowVisible());
        owner->SetOutlineViewSelection(2);
        // Taken while the window still shows, so the stored values are compared with the frame the
        // user last saw.
        saved = owner->GetController()->getWindowFrame();
        owner->GetWindow()->hide();
    }
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    prefs->GetPrefPoint(CCString(kPrefMainWindowPos2), x, y);
    prefs->GetPrefPoint(CCString(kPrefMainWindowSize), w, h);
    EXPECT_EQ(SWindowFrame({ int(x), int(y), int(w), int(h) }), saved);
    EXPECT_EQ(QSize(int(w), int(h)), QSize(980, 620));
    EXPECT_EQ(prefs->GetPrefInteger(CCString(kPrefMainWindowActiveList)), 2);
    // False because the window was hidden before it was destroyed; this is also what makes the
    // reopening below a test of the fallback.
    EXPECT_FALSE(prefs->GetPrefBool(CCString(kPrefMainWindowVis)));

    // Hidden when saved, but neither the log nor the variables show: shown.
    const auto reopened = Open();
    EXPECT_EQ(reopened->GetController()->getWindowFrame(), saved);
    EXPECT_EQ(reopened->GetController()->selViewIndex(), 2);
    EXPECT_EQ(reopened->GetController()->tabView()->currentIndex(), 2);
    EXPECT_TRUE(reopened->IsWindowVisible());
}

TEST_F(MainWindowTest, ShownWhenSavedVisibleOrWhenNoOtherWindowShows)
{
    struct Case
    {
        bool main, log, var, shown;
    };
    // Only the last two rows stay hidden: main is false and one other window shows. In the second
    // row nothing else would show, so the main window does despite its preference.
    const Case cases[] = {
        { true, true, true, true },
        { false, false, false, true },
        { false, false, true, false },
        { false, true, false, false },
    };
    for (const Case& c : cases) {
        StoreVisibility(c.main, c.log, c.var);
        EXPECT_EQ(Open()->IsWindowVisible(), c.shown) << c.main << c.log << c.var;
    }
}

TEST_F(MainWindowTest, SplitIsKeptInTheUserDefaultsAfterTheFirstResize)
{
    StoreVisibility(true, false, false);
    Store(0, 0, 1000, 600);
    CUserDefaults& defaults = CUserDefaults::Standard();
    const QString outlineKey = QStringLiteral("MainOutlineViewRect");
    // Has to be stored before Open(), which takes the outline's width of 210 from it.
    defaults.SetValue(outlineKey, QStringLiteral("{{0, 0}, {210, 480}}"));
    const auto owner = Open();
    MainWindowController& window = *owner->GetController();
    // Lets the layout events of the opening run, so the widths are settled and the next resize
    // counts as a later one.
    QApplication::processEvents();
    EXPECT_EQ(window.outlineViewRect().width(), 210);
    // The opening placement leaves the stored split alone ...
    EXPECT_EQ(defaults.StringValue(outlineKey), QStringLiteral("{{0, 0}, {210, 480}}"));
    EXPECT_FALSE(window.initialSizeChange());
    // ... a later resize writes both sides; growing widens the panes only.
    owner->GetWindow()->resize(1100, 650);
    QApplication::processEvents();
    // The window grew from 1000 to 1100, yet the outline still has its 210; the panes took the
    // difference.
    EXPECT_EQ(MainWindowController::RectFromString(defaults.StringValue(outlineKey)).width(), 210);
    EXPECT_EQ(MainWindowController::RectFromString(defaults.StringValue(QStringLiteral("MainTabViewRect"))),
        window.tabViewRect());

    // Shrinking takes from the panes down to their minimum, then from the outline.
    const int paneWidth = window.tabViewRect().width();
    // Narrows the window by all the panes can give plus 40 more. The panes stop at their minimum
    // and the outline gives up the remaining 40, from 210 to 170.
    owner->GetWindow()->resize(1100 - (paneWidth - MainWindowController::kMinPaneWidth) - 40, 650);
    QApplication::processEvents();
    EXPECT_EQ(window.tabViewRect().width(), MainWindowController::kMinPaneWidth);
    EXPECT_EQ(window.outlineViewRect().width(), 170);

    struct Case
    {
        const char* text;
        QRect rect;
    };
    // Fractions are cut towards zero, so -3.5 reads as -3 and 20.7 as 20. Text without the braces
    // gives a null rectangle.
    for (const Case& c : { Case { "{{159, 0}, {591, 501}}", QRect(159, 0, 591, 501) },
             Case { "{{-3.5, 2}, {10, 20.7}}", QRect(-3, 2, 10, 20) }, Case { "159 0 591 501", QRect() } })
        EXPECT_EQ(MainWindowController::RectFromString(QString::fromLatin1(c.text)), c.rect) << c.text;
    EXPECT_EQ(MainWindowController::StringFromRect(QRect(159, 0, 591, 501)),
        QStringLiteral("{{159, 0}, {591, 501}}"));
}

TEST_F(MainWindowTest, ReplacesRefreshThePaneOfTheOutlineSelection)
{
    StoreVisibility(false, true, false);
    // Counts the refreshes by pane index. Declared before the window because the panes' callbacks
    // hold a reference to it and must not outlive it.
    std::array<int, MainWindowController::kPaneCount> refreshed {};
    // Stands in for the real panes: each is a bare widget owned by its parent, and its refresh
    // callback copies the pane index, since the parameter is gone by the time it is called.
    const auto owner = Open([&refreshed](int pane, QWidget* parent) {
        SMainPane made;
        made.view = new QWidget(parent);
        made.refresh = [&refreshed, pane] { ++refreshed[static_cast<std::size_t>(pane)]; };
        return made;
    });
    MainWindowController& window = *owner->GetController();
    // The loop below calls through the registered sink, so that has to be this window for the
    // counts to mean anything.
    ASSERT_EQ(GetMainWindowSink(), &window);
    MyTreeController& tree = window.outlineController();
    OutlineModel& outline = app->GetOutline();

    struct Case
    {
        std::vector<int> selectedTypes; // base folders selected
        std::array<int, MainWindowController::kPaneCount> expected;
    };
    // Element type and pane index differ: type 1 is pane 0, type 2 is pane 2 and type 5 is pane 4.
    // With nothing selected, or two base folders at once, no pane is refreshed.
    const Case cases[] = {
        { { 1 }, { 1, 0, 0, 0, 0 } },
        { { 2 }, { 0, 0, 1, 0, 0 } },
        { { 5 }, { 0, 0, 0, 0, 1 } },
        { {}, { 0, 0, 0, 0, 0 } },
        { { 1, 3 }, { 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        // Zeroed before the selection changes, so a refresh set off by the selecting itself would
        // also be counted and make the 1 a 2.
        refreshed = {};
        QItemSelectionModel* selection = tree.outlineView()->selectionModel();
        // The Select flag below adds to what is selected, so the previous case's rows have to go
        // first.
        selection->clearSelection();
        for (int type : c.selectedTypes)
            selection->select(tree.filter().indexForNode(outline.baseFolder(type)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The type told is not read: the refresh follows the selection.
        GetMainWindowSink()->UpdateBindingsFor(0);
        EXPECT_EQ(refreshed, c.expected) << c.selectedTypes.size();
    }

    // An unchanged index tells nothing.
    int told = 0;
    const CObservation watch = window.Observe("selViewIndex", [&told](const std::string&) { ++told; });
    // The first call must be a real change for the count to reach 1; the second repeats the index
    // and must add nothing.
    window.setSelViewIndex(3);
    window.setSelViewIndex(3);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(window.tabView()->currentIndex(), 3);
}

TEST_F(MainWindowTest, TheShellMakesThisWindowAndClosingTheOwnerUnregistersIt)
{
    StoreVisibility(true, false, false);
    std::unique_ptr<CMainWindow> owner = Shell().CreateMainWindow();
    ASSERT_NE(dynamic_cast<CQtMainWindow*>(owner.get()), nullptr);
    EXPECT_EQ(Shell().GetMainWidget(), dynamic_cast<CQtMainWindow*>(owner.get())->GetWindow());
    // A view's scroll bars are parts of the view, named by it.
    std::vector<std::string> faults = kit_test::InaccessibleControls(Shell().GetMainWidget());
    // rfind with position 0 can match only at the start, so only faults that begin with
    // "QScrollBar:" are dropped.
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                     [](const std::string& fault) { return fault.rfind("QScrollBar:", 0) == 0; }),
        faults.end());
    // Compared with an empty list rather than by size, so a failure prints the controls at fault.
    EXPECT_EQ(faults, std::vector<std::string>());
    EXPECT_NE(GetMainWindowSink(), nullptr);
    // Destroying the owner has to clear both the shell's main widget and the sink; otherwise they
    // would point to a deleted window.
    owner.reset();
    EXPECT_EQ(Shell().GetMainWidget(), nullptr);
    EXPECT_EQ(GetMainWindowSink(), nullptr);
}

// Against the sample house, with a control-page folder: the devices are
// "Hall Lamp" (in "Downstairs"), "Porch Light" and "Weather Station".
class MainWindowFolderTest : public DatabaseUiFixture
{
protected:
    static constexpr std::uint64_t kDownstairs = 100;
    // Added to the server by SetUp, unlike the devices' folder, which comes with the sample
    // database.
    static constexpr std::uint64_t kKitchen = 200;

    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        app_test::WriteRemoteSettings(StartServer(config));
        CXmlDict folder(CCString("Folder"));
        folder[CCString("ID")].SetULong(kKitchen);
        folder[CCString("Name")].SetString(CCString("Kitchen"));
        folder[CCString("ObjVers")].SetLong(1);
        // The folder and its pages are added before Launch(), so the first synchronisation already
        // brings them.
        server->AddElement("ControlPageFolder", CXmlContainer(folder, CCString("Folder")));
        server->AddElement("ControlPage", pane_test::PageElement(301, "Oven", kKitchen));
        // Folder 0 means no folder: this page is listed under the base folder but not under
        // "Kitchen".
        server->AddElement("ControlPage", pane_test::PageElement(302, "Porch", 0));
        server->AddElement("ControlPage", pane_test::PageElement(303, "Fridge", kKitchen));
        Launch();
        ASSERT_TRUE(WaitForSync());
        // Owner() is null until the application has made its main window, and Window()
        // dereferences it unchecked.
        ASSERT_TRUE(RunUntil([&] { return Owner() != nullptr; }));
    }

    CQtMainWindow* Owner() { return dynamic_cast<CQtMainWindow*>(app->GetEdge()->GetMainWindow()); }
    MainWindowController& Window() { return *Owner()->GetController(); }
    // Looks only at the direct children of the base folder and gives null if the ID is not there.
    // The outline keeps ownership of the node.
    ItemNode* Folder(int elemType, std::uint64_t id)
    {
        for (const auto& folder : app->GetOutline().baseFolder(elemType)->childFolders())
            if (folder->elemId() == id)
                return folder.get();
        return nullptr;
    }
    // The names the pane lists, sorted.
    std::vector<std::string> Listed(int paneIndex)
    {
        // A pane whose list is not a table gives an empty list, which shows up as a mismatch in
        // the test rather than a crash.
        const auto* table = qobject_cast<QTableView*>(Window().pane(paneIndex).listView());
        std::vector<std::string> names;
        if (!table)
            return names;
        // Reads the model the view itself shows, so rows narrowed away by the folder are not
        // counted.
        const QAbstractItemModel& rows = *table->model();
        for (int row = 0; row < rows.rowCount(); ++row)
            names.push_back(rows.index(row, 0).data().toString().toStdString());
        // Sorted so that the order of the rows does not matter; the expected lists must therefore
        // be written in alphabetical order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MainWindowFolderTest, AFolderNarrowsItsPaneToTheElementsUnderIt)
{
    MyTreeController& tree = Window().outlineController();
    OutlineModel& outline = app->GetOutline();
    struct Case
    {
        const char* name;
        ItemNode* node;
        int pane;
        std::vector<std::string> listed;
    };
    const std::vector<std::string> allDevices { "Hall Lamp", "Porch Light", "Weather Station" };
    // The order matters: the device folder comes first, so the device pane is already narrowed to
    // "Hall Lamp" when the page nodes are selected and must stay that way. The last row shows the
    // base folder widening it again.
    const Case cases[] = {
        { "device folder", Folder(1, kDownstairs), 0, { "Hall Lamp" } },
        { "page folder", Folder(5, kKitchen), 4, { "Fridge", "Oven" } },
        { "page base folder", outline.baseFolder(5), 4, { "Fridge", "Oven", "Porch" } },
        { "device base folder", outline.baseFolder(1), 0, allDevices },
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.node, nullptr) << c.name;
        // Read before the selection changes, for the comparison at the end of the loop.
        const std::vector<std::string> devicesBefore = Listed(0);
        tree.setSelectedNode(c.node);
        EXPECT_EQ(Window().tabView()->currentIndex(), c.pane) << c.name;
        EXPECT_EQ(Listed(c.pane), c.listed) << c.name;
        // A node of another type leaves the device pane as it was.
        if (c.pane != 0) {
            EXPECT_EQ(Listed(0), devicesBefore) << c.name;
        }
    }

    // An element moved into the folder shown joins the list when the server says so.
    tree.setSelectedNode(Folder(1, kDownstairs));
    // One row before the move, so the wait for two below cannot be met by the old list.
    ASSERT_EQ(Listed(0), std::vector<std::string> { "Hall Lamp" });
    outline.moveNode(*app->GetDeviceList().modelForName(CCString("Porch Light")), *Folder(1, kDownstairs));
    EXPECT_TRUE(RunUntil([&] { return Listed(0).size() == 2; }));
    // The wait checks only the number of rows; this checks that the right device joined.
    EXPECT_EQ(Listed(0), (std::vector<std::string> { "Hall Lamp", "Porch Light" }));
}

} // namespace
