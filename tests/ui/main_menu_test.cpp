// The main menu: which items are enabled in which state, the titles that
// follow the state, the plugin parts of the Extensions, Interfaces and Help
// menus, the menu bars built from the one model, and, against the test
// server, the interface toggles and the update check.

#include "client/AppCore.h"
#include "client/ConnectionEpoch.h"
#include "client/PrefClient.h"
#include "platform/QtRunLoop.h"
#include "plugins/PluginModels.h"
#include "tests/client/support/SettingsTestSupport.h"
#include "tests/ui/support/MenuTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/editors/TriggerDialogController.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/FileChooser.h"
#include "ui/kit/Menus.h"
#include "ui/kit/WindowController.h"
#include "ui/pages/PageEditorController.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/VariableWindow.h"
#include "ui/shell/WindowOpeners.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_test::RunFor;
using app_test::RunUntil;
using A = EMenuAction;

// Registering through a static initialiser puts the environment in place before the tests start.
// GoogleTest takes ownership of the pointer, so it must not be deleted here.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

using menu_test::ChooseInTheOpenMenu;
using menu_test::EChosenBy;

// Answers the menu's questions about the client from a plain SState. It reads the struct at the
// moment of the call, so a test changes the answer by writing to its state, without building a new
// menu. The help topic, the modifier keys and the interface lookup have fixed answers.
class CScriptedContext : public IMainMenuContext
{
public:
    // The tests fill this by position: { true, true, true, true } is a core, an edge, connected
    // and synchronised, and a sixth true is serverRunning. A flag put between two others would
    // shift those lists without a compile error, so the order is part of the contract.
    struct SState
    {
        bool core = false;
        bool edge = false;
        bool connected = false;
        bool synchronised = false;
        bool local = false;
        bool serverRunning = false;
        bool mainWindow = false;
        QString keyWindow {};
    };
    // Keeps a reference, not a copy, so the state has to outlive the context and the menu that
    // owns it.
    explicit CScriptedContext(SState& state)
        : mState(state)
    {
    }
    bool HasCore() override { return mState.core; }
    bool HasEdge() override { return mState.edge; }
    bool IsConnected() override { return mState.connected; }
    bool IsAppEnabled() override { return mState.synchronised; }
    bool IsLocalConnection() override { return mState.local; }
    bool IsServerProcessRunning() override { return mState.serverRunning; }
    bool HasMainWindow() override { return mState.mainWindow; }
    QString KeyWindowTitle() override { return mState.keyWindow; }
    QString KeyWindowHelpTopic() override { return QString(); }
    bool ModifierKeysDown(bool, bool) override { return false; }
    Interface* InterfaceOfType(int) override { return nullptr; }

private:
    SState& mState;
};

// Holds one menu model whose context reads `state`, so the tests here need neither a server nor a
// shell. Writing `state` and validating again is the whole cycle.
class MainMenuTest : public ::testing::Test
{
protected:
    MainMenuTest()
        : menu(std::make_unique<CScriptedContext>(state))
    {
    }

    // The actions of the enabled items, every menu and submenu.
    std::set<A> EnabledActions()
    {
        // A set, because the tests compare the whole result: an item enabled by mistake fails as
        // surely as a missing one, and two items with the same action count once.
        std::set<A> enabled;
        // A lambda cannot call itself by name unless it is held in something already declared, so
        // the recursion goes through std::function. An item with a submenu is only descended into;
        // it is not validated itself. Separators are left out.
        std::function<void(SMenu&)> walk = [&](SMenu& m) {
            for (const TMenuItemPtr& item : m.items) {
                if (item->submenu)
                    walk(*item->submenu);
                else if (!item->separator && menu.validateMenuItem(*item))
                    enabled.insert(item->action);
            }
        };
        for (const TMenuPtr& m : menu.GetMenus())
            walk(*m);
        return enabled;
    }

    // A plugin's menu reduced to its first item, the toggle. Its text says what choosing it would
    // do, so an enabled plugin gets "Disable". The Extensions test reads the result back as a
    // check state: "Disable" gives kOn, "Enable" gives kMixed.
    static CMenuModel PluginMenu(const char* name, bool enabled)
    {
        // The menu title treats an ampersand as a mnemonic mark, so the plain plugin name is
        // escaped first: "Tom & Jerry" becomes "Tom && Jerry".
        CMenuModel model(EscapeMenuTitle(CCString(name)));
        CMenuItemModel toggle;
        toggle.text = CCString(enabled ? "Disable" : "Enable");
        toggle.title = toggle.text;
        toggle.tag = 0;
        model.AddItem(toggle);
        return model;
    }

    // Writes a menu as a list of strings for one comparison. A separator shows as three dashes and
    // its tag, so tag 3 reads "---3" and tag -5 reads "----5", with the minus sign as the fourth
    // dash.
    std::vector<std::string> Titles(const SMenu& m) const
    {
        std::vector<std::string> titles;
        for (const TMenuItemPtr& item : m.items)
            titles.push_back(item->separator ? "---" + std::to_string(item->tag) : item->title.toStdString());
        return titles;
    }

    // Declared before `menu` on purpose: members are built in this order and destroyed in reverse,
    // so the state exists for as long as the menu's context refers to it.
    CScriptedContext::SState state;
    CMainMenu menu;
};

TEST_F(MainMenuTest, BeforeSynchronisationOnlyTheirOwnItemsAreEnabled)
{
    // The items that need no state at all: they are expected in the first case, where each flag is
    // false, and the later cases only add to them.
    const std::set<A> always { A::quit, A::showAboutWindow, A::startClientConnection, A::startLocalServer,
        A::goOnlineSupportForum, A::goPurchaseHardware, A::goMainHelp, A::goGettingStarted, A::goTopicHelp,
        A::goScriptsLibrary, A::goPluginStore };
    // Takes the additions by value, merges the common items in and returns the copy, so `always`
    // stays untouched for the next case.
    const auto with = [&](std::set<A> more) {
        more.insert(always.begin(), always.end());
        return more;
    };
    // Each case sets the flags by position and gives the full expected set. The last one has
    // synchronised set but connected clear, and gains only the scripting shell: the synchronised
    // flag enables no database item without a connection.
    struct Case
    {
        const char* name;
        CScriptedContext::SState state;
        std::set<A> enabled;
    } cases[] = {
        { "no core", {}, always },
        { "a core", { true }, with({ A::goScriptingShell }) },
        { "connected, not synchronised", { true, true, true },
            with({ A::goScriptingShell, A::stopClientConnection }) },
        { "a server process runs", { false, false, false, false, false, true },
            with({ A::stopLocalServer }) },
        { "a main window", { false, true, false, false, false, false, true }, with({ A::goHowToWiki }) },
        { "synchronised but the connection lost", { true, true, false, true },
            with({ A::goScriptingShell }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written into the fixture's state, which the context refers to; the same menu then
        // answers for the new case.
        state = c.state;
        EXPECT_EQ(EnabledActions(), c.enabled);
    }
}

TEST_F(MainMenuTest, OnceSynchronisedTheEditItemsStayDisabled)
{
    // Core, edge, connected and synchronised, the four flags the database items wait for.
    state = { true, true, true, true };
    const std::set<A> enabled = EnabledActions();
    // A sample from different menus rather than the full set, so a new item does not need to be
    // added here.
    for (A action : { A::viewControlPageList, A::windowShowEventLog, A::interfaceStopSyncAllLinks,
             A::checkForUpdates, A::databaseSelect })
        EXPECT_EQ(enabled.count(action), 1u) << MenuActionName(action);
    // These depend on the field that has the keyboard, not on the connection, and no field was
    // given the focus in this test.
    for (A action : { A::doCutMenu, A::doCopyMenu, A::doPasteMenu, A::doDeleteMenu })
        EXPECT_EQ(enabled.count(action), 0u) << MenuActionName(action);
}

TEST_F(MainMenuTest, AnItemOfAWindowTheClientLacksIsDisabledAndDoesNothing)
{
    state = { true, true, true, true };
    // Pairs an action with the window it opens. Several actions can share one window, as the three
    // that lead to the preferences dialog do.
    const struct
    {
        A action;
        EWindow window;
    } items[] = {
        { A::newDevice, EWindow::kDeviceDialog },
        { A::newTriggerAction, EWindow::kTriggerDialog },
        { A::newTimeDateAction, EWindow::kScheduleDialog },
        { A::newActionGroup, EWindow::kActionGroupDialog },
        { A::interfaceChooseType, EWindow::kPreferencesDialog },
        { A::prefsShowDialog, EWindow::kPreferencesDialog },
        { A::managePlugins, EWindow::kPreferencesDialog },
        { A::configureInsteonX10PLInterface, EWindow::kInterfaceDialogs },
        { A::configureX10RFInterface, EWindow::kInterfaceDialogs },
        { A::interfaceUploadSettings, EWindow::kUploadSettingsDialog },
        { A::interfaceManageDeviceLinks, EWindow::kInsteonLinksWindow },
        { A::interfaceManagePowerLincLinks, EWindow::kInsteonLinksWindow },
        { A::interfaceStartSyncAllLinks, EWindow::kInsteonSyncAllDialog },
    };
    for (const auto& entry : items) {
        SCOPED_TRACE(MenuActionName(entry.action));
        const TMenuItemPtr item = menu.FindItem(entry.action);
        ASSERT_NE(item, nullptr);
        // The expected value comes from WindowExists, not from a fixed true or false, so the test
        // holds for a window the client has as well as for one it lacks.
        EXPECT_EQ(menu.validateMenuItem(*item), WindowExists(entry.window));
        // Its key or a stale menu cannot run it either.
        bool ran = false;
        // The counting handler stands in for the real one, so choosing an item whose window exists
        // opens nothing during the test. Choose must validate again by itself, since a shortcut
        // does not pass through an open menu.
        menu.SetHandler(entry.action, [&] { ran = true; });
        menu.Choose(*item);
        EXPECT_EQ(ran, WindowExists(entry.window));
    }
}

// The Edit items a field with the keyboard enables are those its own keys
// would act on: nothing of a password is copied, a read-only text is only
// copied, and a spin box selects its value without its suffix.
TEST_F(MainMenuTest, AFieldEnablesTheEditItemsItsOwnKeysWould)
{
    QWidget window;
    // The layout belongs to the window, and addWidget below gives the fields the same parent. They
    // are therefore freed with the window on the stack, and need no delete.
    auto* column = new QVBoxLayout(&window);
    auto* readOnly = new QLineEdit(QStringLiteral("Porch"));
    readOnly->setReadOnly(true);
    auto* password = new QLineEdit(QStringLiteral("secret"));
    password->setEchoMode(QLineEdit::Password);
    auto* empty = new QLineEdit;
    auto* spin = new QSpinBox;
    // With the suffix the box shows "42 s". The end of the test relies on this to tell a selection
    // of the value from a selection of the whole text.
    spin->setSuffix(QStringLiteral(" s"));
    spin->setValue(42);
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->setEditText(QStringLiteral("Den"));
    auto* log = new QPlainTextEdit(QStringLiteral("log"));
    log->setReadOnly(true);
    for (QWidget* field : std::initializer_list<QWidget*> { readOnly, password, empty, spin, combo, log })
        column->addWidget(field);
    window.show();
    window.activateWindow();
    // Keyboard focus is only given inside the active window, so without this wait the focus checks
    // below could time out.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Selects directly on the widget, so the state to be tested does not come from the menu under
    // test. An editable combo box has its text in an inner line edit. The spin box is not handled
    // here, as its case asks for no selection.
    const auto selectAll = [](QWidget* field) {
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->selectAll();
        else if (auto* text = qobject_cast<QPlainTextEdit*>(field))
            text->selectAll();
        else if (auto* box = qobject_cast<QComboBox*>(field))
            box->lineEdit()->selectAll();
    };
    // The three things that decide the outcome are the kind of field, whether its text is selected
    // and what the clipboard holds. The empty field with an empty clipboard has nothing to cut,
    // copy, paste, delete or select, so its set is empty.
    struct SCase
    {
        const char* field;
        QWidget* widget;
        bool allSelected;
        const char* clipboard;
        std::set<A> enabled;
    } cases[] = {
        { "read-only", readOnly, true, "x", { A::doCopyMenu, A::doSelectAllMenu } },
        { "password", password, true, "x", { A::doPasteMenu, A::doDeleteMenu, A::doSelectAllMenu } },
        { "empty, nothing to paste", empty, false, "", {} },
        { "spin box", spin, false, "7", { A::doPasteMenu, A::doSelectAllMenu } },
        { "editable combo box", combo, true, "x",
            { A::doCutMenu, A::doCopyMenu, A::doPasteMenu, A::doDeleteMenu, A::doSelectAllMenu } },
        { "read-only text editor", log, true, "x", { A::doCopyMenu, A::doSelectAllMenu } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.field);
        c.widget->setFocus();
        // A spin box or combo box may pass the focus to its inner line edit, so a focus on a child
        // counts too. isAncestorOf is false for the widget itself, which is why the second
        // comparison is needed.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return c.widget->isAncestorOf(QApplication::focusWidget())
                || QApplication::focusWidget() == c.widget;
        }));
        // Selected only after the focus has arrived, so that a change of focus cannot alter the
        // selection under test.
        if (c.allSelected)
            selectAll(c.widget);
        QApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        // Collected as item names rather than actions, so that a failure prints words instead of
        // enum numbers. Both sets are filled from the same pass over the Edit menu.
        std::set<std::string> enabled;
        std::set<std::string> expected;
        for (const TMenuItemPtr& item : menu.GetMenu("edit")->items) {
            if (!item->separator && menu.validateMenuItem(*item))
                enabled.insert(item->name);
            if (c.enabled.count(item->action))
                expected.insert(item->name);
        }
        EXPECT_EQ(enabled, expected);
    }

    // The item acts on the widget with the keyboard, so the focus has to return to the spin box
    // before Select All is chosen.
    spin->setFocus();
    menu.Choose(*menu.FindItem(A::doSelectAllMenu));
    EXPECT_EQ(spin->findChild<QLineEdit*>()->selectedText().toStdString(), "42");
}

TEST_F(MainMenuTest, TopicHelpFollowsTheKeyWindowAndTheOutline)
{
    // The hook below captures this string by reference, so assigning to it stands for a new
    // selection in the main window's outline.
    std::string outline;
    // Only the last of the four hooks is needed, the one that names the outline's selected
    // section. The others stay empty.
    menu.SetMainWindowHooks({ nullptr, nullptr, nullptr, [&] { return CCString(outline); } });
    // A key window with its own help wins over the outline: "Event Log" gives event_log although
    // SCHEDULES is selected. For the title "Orvane" the outline decides, but only while there is a
    // main window; without one, TRIGGERS is ignored and the topic falls back to Devices.
    struct Case
    {
        const char* keyWindow;
        bool mainWindow;
        const char* outline;
        const char* title;
        const char* topic;
    } cases[] = {
        { "Event Log", true, "SCHEDULES", "Help for the Event Log", "event_log" },
        { "Variable List", true, "", "Help for Variables", "variables" },
        { "Orvane", true, "SCHEDULES", "Help for Schedules", "schedule_edit" },
        { "Orvane", true, "CONTROL PAGES", "Help for Control Pages", "control_pages" },
        { "Orvane", true, "DEVICES", "Help for Devices", "device_edit" },
        { "Orvane", false, "TRIGGERS", "Help for Devices", "device_edit" },
    };
    const TMenuItemPtr item = menu.FindItem(A::goTopicHelp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        state.edge = true;
        state.mainWindow = c.mainWindow;
        state.keyWindow = QString::fromUtf8(c.keyWindow);
        outline = c.outline;
        // Validation also writes the item's title, so it has to run before the title is read.
        EXPECT_TRUE(menu.validateMenuItem(*item));
        EXPECT_EQ(item->title.toStdString(), c.title);
        EXPECT_EQ(menu.helpTopic().toStdString(), c.topic);
    }
}

TEST_F(MainMenuTest, HowToWikiNamesTheSelectedType)
{
    // Captured by reference in the hook, so the test can change the selected type between two
    // validations of the same item.
    CCString type;
    menu.SetMainWindowHooks({ nullptr, [&] { return type; }, nullptr, nullptr });
    // The item needs both flags: the main window must exist for a selection to be asked for, and
    // an edge must exist for it to belong to.
    state.edge = state.mainWindow = true;
    const TMenuItemPtr item = menu.FindItem(A::goHowToWiki);
    EXPECT_TRUE(menu.validateMenuItem(*item));
    EXPECT_EQ(item->title.toStdString(), "How-To Wiki");
    type = CCString("Lamp & Dimmer");
    EXPECT_TRUE(menu.validateMenuItem(*item));
    // The ampersand of the type name is doubled, because a single one would be taken as a mnemonic
    // mark and vanish from the shown title.
    EXPECT_EQ(item->title.toStdString(), "How-To Wiki for Lamp && Dimmer");
}

TEST_F(MainMenuTest, ExtensionsKeepPluginsInOrderAfterTheFixedItems)
{
    // The pointer is fetched once and kept: the additions, the removal and the reset below change
    // this same menu in place.
    const TMenuPtr extensions = menu.GetMenu("extensions");
    menu.addMenuToExtensionsMenu(PluginMenu("beta", true), CCString("beta"));
    menu.addMenuToExtensionsMenu(PluginMenu("Alpha", false), CCString("Alpha"));
    menu.addMenuToExtensionsMenu(PluginMenu("gamma", true), CCString("gamma"));
    // Added as beta, Alpha, gamma, the plugins appear sorted by title between the two fixed
    // groups. The separator with tag 3 comes with them; it is missing from the list expected after
    // the reset.
    EXPECT_EQ(Titles(*extensions),
        (std::vector<std::string> { "Manage Plugins...", "Reload Plugins and Scripts", "Alpha", "beta",
            "gamma", "---3", "Plugin Store...", "Plugin List...", "Scripts Library..." }));
    // The check state shows whether a plugin runs: Alpha was added with an "Enable" toggle and is
    // mixed, beta with a "Disable" toggle and is on.
    EXPECT_EQ(extensions->items[2]->state, EMenuItemState::kMixed);
    EXPECT_EQ(extensions->items[3]->state, EMenuItemState::kOn);
    EXPECT_EQ(extensions->items[3]->tag, 2);

    // The same plugin again replaces its item; a reset takes every plugin out.
    menu.addMenuToExtensionsMenu(PluginMenu("beta", false), CCString("beta"));
    // Still nine: two fixed items, three plugins, the separator and three more fixed items. A
    // second entry for beta would make ten.
    EXPECT_EQ(Titles(*extensions).size(), 9u);
    EXPECT_EQ(extensions->FindTitle(QStringLiteral("beta"))->state, EMenuItemState::kMixed);
    menu.removeExtensionsMenuItemNamed(CCString("gamma"));
    EXPECT_EQ(extensions->FindTitle(QStringLiteral("gamma")), nullptr);
    menu.resetExtensionsMenu();
    EXPECT_EQ(Titles(*extensions),
        (std::vector<std::string> { "Manage Plugins...", "Reload Plugins and Scripts", "Plugin Store...",
            "Plugin List...", "Scripts Library..." }));
}

TEST_F(MainMenuTest, PluginHelpItemsComeAndGoWithTheirSeparator)
{
    const TMenuPtr help = menu.GetMenu("help");
    // Looked up anew at each use, since adding or removing a plugin item moves the items after it.
    // The same holds for the documentation separator.
    const auto wiki = [&] { return help->IndexOf(menu.FindItem(A::goHowToWiki).get()); };
    const auto docSeparator = [&] { return help->IndexOf(help->FindName("helpDocSeparator").get()); };
    CMenuItemModel item;
    item.title = item.text = CCString("Email Log...");
    // The second round shows that removing the last plugin item leaves the menu as it was, so that
    // the separator is made again for the next one and not lost or doubled.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        menu.addItemToHelpMenu(item);
        const TMenuItemPtr separator = help->FindName("helpExtensionsSeparator");
        ASSERT_NE(separator, nullptr);
        // With the item in place the order is wiki item, plugin separator, "Email Log...",
        // documentation separator. After the removal the documentation separator follows the wiki
        // item directly again.
        EXPECT_EQ(help->IndexOf(separator.get()), wiki() + 1);
        EXPECT_EQ(
            help->items[static_cast<std::size_t>(docSeparator() - 1)]->title.toStdString(), "Email Log...");
        menu.removeItemFromHelpMenuNamed(CCString("Email Log..."));
        EXPECT_EQ(help->FindName("helpExtensionsSeparator"), nullptr);
        EXPECT_EQ(docSeparator(), wiki() + 1);
    }
}

// A plugin's help item runs the handler it came with, a moment later; the
// texts in its options never name anything to run.
TEST_F(MainMenuTest, PluginHelpItemsRunTheirStoredHandler)
{
    // The handler runs after a delay, and the run loop installed here is what carries it out. It
    // is taken down again at the end, so later tests start without it.
    InstallQtRunLoop();
    int runs = 0;
    CMenuItemModel model;
    model.title = model.text = CCString("Email Log...");
    // Options that look like a command to quit the application. Only `perform` may be run, so the
    // proof is that `runs` rises to one and the test goes on.
    model.options[CCString("Action")] = CCString("terminate:");
    model.options[CCString("Target")] = CCString("NSApp");
    model.perform = [&](const CMenuItemModel&) { ++runs; };
    menu.addItemToHelpMenu(model);
    const TMenuItemPtr item = menu.GetMenu("help")->FindTitle(QStringLiteral("Email Log..."));
    ASSERT_NE(item, nullptr);
    // Plugin items share this one action, so the action cannot tell them apart; the handler has to
    // be stored with the item.
    EXPECT_EQ(item->action, A::executeHelpMenuItem);
    menu.Choose(*item);
    // Still zero, as Choose only schedules the handler and returns. The wait below is the menu's
    // own delay plus 200 ms of margin.
    EXPECT_EQ(runs, 0);
    app_test::RunFor(std::chrono::milliseconds(CMainMenu::kHelpItemDelayMs + 200));
    EXPECT_EQ(runs, 1);
    UninstallQtRunLoop();
}

TEST_F(MainMenuTest, InterfacePluginMenusGoToTheirPlaces)
{
    CMenuModel insteon(CCString("INSTEON Commands"));
    // The tags decide what is shown: of 0, 5, 11 and 12, only 11 and 12 appear in the expected
    // list, after the four fixed items and a separator whose tag is -5.
    for (std::int32_t tag : { 0, 5, 11, 12 }) {
        CMenuItemModel item;
        item.title = item.text = CCString("tag ") + CCString(std::to_string(tag));
        item.tag = tag;
        insteon.AddItem(item);
    }
    // Added twice with the same identifier to show that the second call replaces the first one's
    // items instead of appending them again.
    menu.addMenuToInterfacesMenu(insteon, CCString("com.halvernsystems.orvaneplugin.InsteonCommands"));
    menu.addMenuToInterfacesMenu(insteon, CCString("com.halvernsystems.orvaneplugin.InsteonCommands"));
    const TMenuPtr interfaces = menu.GetMenu("interfaces");
    EXPECT_EQ(Titles(*interfaces->FindName("insteon")->submenu),
        (std::vector<std::string> { "Manage Device Links...", "Manage PowerLinc Links...",
            "Sync All Links...", "Stop Syncing Links", "----5", "tag 11", "tag 12" }));

    menu.addMenuToInterfacesMenu(
        PluginMenu("Z-Wave", true), CCString("com.halvernsystems.orvaneplugin.zwave"));
    // Unlike the INSTEON submenu, this one has no fixed items, so it holds just what the plugin
    // brought, here its toggle.
    EXPECT_EQ(Titles(*interfaces->FindName("zwave")->submenu), std::vector<std::string> { "Disable" });
    // A plugin with an identifier the menu has no place for must change nothing, which the equal
    // item count shows. The submenu for virtual devices stays present but empty, as no plugin
    // filled it.
    const std::size_t before = interfaces->items.size();
    menu.addMenuToInterfacesMenu(PluginMenu("Other", true), CCString("com.example.other"));
    EXPECT_EQ(interfaces->items.size(), before);
    EXPECT_TRUE(interfaces->FindName("virtualDevices")->submenu->items.empty());
}

TEST_F(MainMenuTest, ViewCheckMarksFollowTheShownList)
{
    // The index counts from zero, so 2 marks the third of the five items and clears the others.
    menu.updateSelViewIndex(2);
    std::vector<EMenuItemState> states;
    for (const TMenuItemPtr& item : menu.GetMenu("view")->items)
        states.push_back(item->state);
    using S = EMenuItemState;
    EXPECT_EQ(states, (std::vector<S> { S::kOff, S::kOff, S::kOn, S::kOff, S::kOff }));
}

// Each window's menu bar shows the one model: shortcuts with Ctrl for
// Command, plugin names as plain text, and changes as they come.
TEST_F(MainMenuTest, MenuBarsShowTheModel)
{
    // Changes to the model reach the menu bars through the run loop, so it must be installed
    // before the plugin menu is added below.
    InstallQtRunLoop();
    QMainWindow window;
    InstallMainMenu(window);
    QMenuBar* bar = window.menuBar();
    std::vector<std::string> titles;
    for (QAction* action : bar->actions())
        titles.push_back(action->text().toStdString());
    // The single ampersands are wanted here: they mark the mnemonic letters. "E&xtensions" uses x
    // because "&Edit" already has the E.
    EXPECT_EQ(titles,
        (std::vector<std::string> {
            "&File", "&Edit", "&View", "&Go", "&Interfaces", "E&xtensions", "&Window", "&Help" }));
    QMenu* view = FindTopMenu(bar, "view");
    ASSERT_NE(view, nullptr);
    QAction* devices = view->actions().front();
    EXPECT_EQ(devices->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    // Emitting the signal does what opening the menu would do, the validation of its items,
    // without a popup that would have to be closed again.
    emit view->aboutToShow();
    EXPECT_FALSE(devices->isEnabled()); // not synchronised
    // Closing the menu must enable the actions again. Qt does not fire the shortcut of a disabled
    // action, so an item left disabled here would ignore its key even after the state had changed.
    emit view->aboutToHide();
    // The shortcut stays live for a later state, and is validated when used.
    int shown = 0;
    menu.SetHandler(A::viewDeviceList, [&] { ++shown; });
    EXPECT_TRUE(devices->isEnabled());
    // The action looks enabled but the state is not synchronised, so the trigger reaches the
    // model, is validated there and runs no handler.
    devices->trigger();
    EXPECT_EQ(shown, 0);
    state = { true, true, true, true };
    devices->trigger();
    EXPECT_EQ(shown, 1);

    menu.addMenuToExtensionsMenu(PluginMenu("Tom & Jerry", true), EscapeMenuTitle(CCString("Tom & Jerry")));
    // The bar is brought up to date from the event loop, not within the call that added the
    // plugin.
    app_test::RunFor(50ms);
    // Fetched after the wait, because an update of the bar may replace its menus, and a pointer
    // from before would then be stale.
    QMenu* extensions = FindTopMenu(bar, "extensions");
    ASSERT_NE(extensions, nullptr);
    bool found = false;
    // Both parts matter: the text has the doubled ampersand that Qt shows as one, and the item
    // carries a submenu.
    for (QAction* action : extensions->actions())
        found = found || (action->text() == QStringLiteral("Tom && Jerry") && action->menu());
    EXPECT_TRUE(found);
    for (QMenu* top : bar->findChildren<QMenu*>())
        for (QAction* action : top->actions())
            EXPECT_TRUE(action->isSeparator() || !action->text().isEmpty());
    UninstallQtRunLoop();
}

// A window without a menu bar takes the menu's shortcuts, validated as choosing
// them is; a window's own shortcut for the same keys and a modal window in
// front keep theirs, and a window with the bar runs each item once.
TEST_F(MainMenuTest, ShortcutsReachEveryWindowAndLeaveTheWindowsOwnKeys)
{
    InstallQtRunLoop();
    // The sharing is held by the returned object, so it is kept in a variable for the length of
    // the test and not dropped at once.
    const std::unique_ptr<QObject> keys = ShareMenuShortcuts(menu);
    std::map<A, int> performed;
    // The handlers only count, which keeps Ctrl+Q from ending the test program.
    for (A action : { A::quit, A::viewDeviceList })
        menu.SetHandler(action, [&performed, action] { ++performed[action]; });
    // Returns whether the window became active, for the caller to assert. The steps below each
    // need their own window in front, or the key would be judged against the wrong one.
    const auto show = [](QWidget& window) {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    };
    CScriptedContext::SState synchronised;
    synchronised.core = synchronised.edge = synchronised.connected = synchronised.synchronised = true;

    QDialog editor;
    auto* field = new QLineEdit(&editor);
    ASSERT_TRUE(show(editor));
    field->setFocus();
    // The dialog has no menu bar, and the key goes to its text field, so a count of one shows that
    // the shared shortcut was used.
    QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(performed[A::quit], 1);
    QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(performed[A::viewDeviceList], 0); // not enabled yet
    // Only the state changes between the two presses of Ctrl+1, so the different result comes from
    // validation at the time of the press.
    state = synchronised;
    QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(performed[A::viewDeviceList], 1);
    editor.hide();

    // A window's own shortcut for a key of the menu stays its own.
    performed.clear();
    QWidget own(nullptr, Qt::Window);
    int ownKey = 0;
    // The shortcut is a child of the window and is freed with it. It uses the key that has just
    // run viewDeviceList from the editor, so the two would compete if the menu did not step back.
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_1), &own), &QShortcut::activated,
        [&ownKey] { ++ownKey; });
    ASSERT_TRUE(show(own));
    QTest::keySequence(&own, QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(ownKey, 1);
    EXPECT_TRUE(performed.empty());
    own.hide();

    // A modal window in front takes none.
    QDialog question;
    question.setWindowModality(Qt::ApplicationModal);
    ASSERT_TRUE(show(question));
    QTest::keySequence(&question, QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(performed.empty());
    question.hide();

    // A sheet blocks only its window: a dialog sheet takes them, a question
    // as a sheet waits for its answer.
    QWidget behind(nullptr, Qt::Window);
    behind.show();
    QDialog sheet(&behind);
    sheet.setWindowModality(Qt::WindowModal);
    auto* sheetField = new QLineEdit(&sheet);
    ASSERT_TRUE(show(sheet));
    sheetField->setFocus();
    QTest::keySequence(sheetField, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The counts were cleared before the window with its own shortcut, and neither that window nor
    // the modal question added one, so this single run belongs to the sheet.
    EXPECT_EQ(performed[A::quit], 1);
    sheet.hide();
    performed.clear();
    // Window-modal like the dialog sheet above, with the same parent. What differs is that it is a
    // message box, and that alone must hold the key back.
    QMessageBox alertSheet(QMessageBox::Warning, QStringLiteral("Orvane"), QStringLiteral("Delete?"),
        QMessageBox::Cancel, &behind);
    alertSheet.setWindowModality(Qt::WindowModal);
    ASSERT_TRUE(show(alertSheet));
    QTest::keySequence(&alertSheet, QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(performed.empty());
    alertSheet.hide();
    behind.hide();

    // The window with the bar: once.
    QMainWindow main;
    InstallMainMenu(main);
    ASSERT_TRUE(show(main));
    QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_1));
    // One and not two: the bar's own action and the shared shortcut both know this key, and only
    // one of them may run the item.
    EXPECT_EQ(performed[A::viewDeviceList], 1);
    UninstallQtRunLoop();
}

// An item's handler may run a modal loop (a file panel) in which the menus
// change (a synchronisation): its menu, still under the mouse, stays until
// the handler has returned, and goes then.
TEST_F(MainMenuTest, AMenuStaysWhileItsItemRunsThoughTheBarIsRebuilt)
{
    QMainWindow main;
    InstallMainMenu(main);
    // A guarded pointer, which turns null when the menu is deleted. That makes the moment of
    // deletion visible without touching freed memory.
    const QPointer<QMenu> help = FindTopMenu(main.menuBar(), "help");
    ASSERT_FALSE(help.isNull());
    bool ran = false;
    bool stayed = false;
    menu.SetHandler(A::showAboutWindow, [&] {
        // Changes the model while the handler is still running, which makes the bar due for a
        // rebuild with new menus.
        menu.resetExtensionsMenu();
        // The nested loop stands for a file panel. For 100 ms it handles pending events, so a
        // rebuild that deleted the open menu at once would do so here, before `stayed` is
        // recorded.
        QEventLoop run;
        QTimer::singleShot(100, &run, &QEventLoop::quit);
        run.exec();
        ran = true;
        stayed = !help.isNull();
    });
    // Wide enough for every title of the bar.
    main.resize(1200, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ChooseInTheOpenMenu(main, "help", "showAboutWindow", EChosenBy::kClick);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(stayed);
    // The old menu must still go: being kept during the handler is a delay, not a leak. The next
    // line checks that the rebuilt bar has a Help menu of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return help.isNull(); }, 1000));
    EXPECT_NE(FindTopMenu(main.menuBar(), "help"), nullptr);
}

// A window modal to the whole client runs over every other: while one is up,
// no window takes the menu's keys, its own sheets included (Start Linking
// over the link editor over the modal action editor).
TEST_F(MainMenuTest, NoWindowTakesTheMenusKeysWhileOneIsModalToTheWholeClient)
{
    InstallQtRunLoop();
    const std::unique_ptr<QObject> keys = ShareMenuShortcuts(menu);
    // Everything the three items need is given, so a key without effect can only be due to the
    // modal windows and not to validation.
    state.core = state.edge = state.connected = state.synchronised = true;
    std::map<A, int> performed;
    for (A action : { A::quit, A::viewDeviceList, A::databaseSelect })
        menu.SetHandler(action, [&performed, action] { ++performed[action]; });
    // Three windows, each the parent of the next: two modal to the whole client and on top a sheet
    // modal only to its parent. The sheet alone would let the keys through, as the previous
    // shortcut test shows; the windows below it must decide.
    QDialog actions;
    actions.setWindowModality(Qt::ApplicationModal);
    actions.show();
    QDialog scene(&actions);
    scene.setWindowModality(Qt::ApplicationModal);
    scene.show();
    QDialog linking(&scene);
    linking.setWindowModality(Qt::WindowModal);
    auto* field = new QLineEdit(&linking);
    linking.show();
    linking.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&linking));
    field->setFocus();
    // One key for each of the three counting handlers. The keys go to a field in the active
    // window, the place where a shared shortcut would otherwise be taken.
    for (const QKeySequence& key : { QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_1),
             QKeySequence(Qt::CTRL | Qt::Key_O) })
        QTest::keySequence(field, key);
    EXPECT_TRUE(performed.empty());
    UninstallQtRunLoop();
}

// ---- against the test server ----------------------------------------------------------------

class MainMenuWireTest : public ui_test::DatabaseUiFixture
{
protected:
    // Here the menu is the one the shell owns, with the real context behind it, in contrast to the
    // scripted one above.
    CMainMenu& Menu() { return Shell().GetMainMenu(); }
    void Synchronise()
    {
        // The server's address has to be in the settings before the launch, since the client reads
        // it from there to connect. The function returns void because the ASSERT macros need that.
        app_test::WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
};

TEST_F(MainMenuWireTest, TogglingAnInterfaceTestsItsPortFirst)
{
    Synchronise();
    // The exact bytes of the command. Comparing the whole packet also fixes the order of the keys
    // and the types, which a check of single values would miss.
    const std::string enableRf
        = "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
          "<Name type=\"string\">EnableDisableInterface</Name><Data type=\"dict\"><DebugMode "
          "type=\"bool\">false</DebugMode><Enabled type=\"bool\">true</Enabled><InterfaceType "
          "type=\"integer\">1</InterfaceType></Data></Packet>";
    // A port is refused when it is marked as not found, when it is empty, or when the other
    // interface uses it and is enabled. The same name on a disabled interface does not count, so
    // only the last case sends the command.
    struct Case
    {
        const char* port;
        const char* otherPort;
        bool otherEnabled;
        bool sent;
    } cases[] = {
        { "- port not found", "", false, false },
        { "", "", false, false },
        { "/dev/ttyUSB0", "/dev/ttyUSB0", true, false },
        { "/dev/ttyUSB0", "/dev/ttyUSB0", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        CPrefClient* prefs = CAppCore::GetPrefClient();
        prefs->SetPrefString(CCString("X10RFPortName"), CCString(c.port), true);
        prefs->SetPrefString(CCString("InsteonX10PortName"), CCString(c.otherPort), true);
        prefs->SetPrefBool(CCString("InsteonX10IsEnabled"), c.otherEnabled, true);
        // The number of packets so far. The wait below looks only past this mark, so a command
        // from an earlier moment cannot satisfy the case.
        const std::size_t mark = server->GetPacketCount();
        settings_test::StRecordLog log;
        Menu().Choose(*Menu().FindItem(A::toggleX10RFInterface));
        // An expected packet may take up to 5 s but ends the wait as soon as it arrives. An
        // expected absence always costs its full time, so that is kept to 300 ms.
        const auto sent = server->WaitForPacket("EnableDisableInterface", c.sent ? 5s : 300ms, mark);
        EXPECT_EQ(sent.has_value(), c.sent);
        if (sent) {
            EXPECT_EQ(sent->bytes, enableRf);
        }
        // The same message is logged for the three refused cases, also where the port is empty or
        // not found. It must be absent when the command was sent.
        EXPECT_EQ(
            log.Contains("Can't enable X10 RF Interface - selected serial port already in use."), !c.sent);
    }
}

TEST_F(MainMenuWireTest, TheToggleTitlesFollowTheInterfaces)
{
    Synchronise();
    const TMenuItemPtr powerLine = Menu().FindItem(A::toggleInsteonX10PLInterface);
    EXPECT_TRUE(Menu().validateMenuItem(*powerLine));
    EXPECT_EQ(powerLine->title.toStdString(), "Enable INSTEON/X10 Interface");
    // Changes the client's model of the interface directly. The menu title does not follow until
    // the item is validated again on the next line.
    app->GetPluginModels().GetInterfaceList().insteonX10Interface()->setEnabled(true);
    EXPECT_TRUE(Menu().validateMenuItem(*powerLine));
    EXPECT_EQ(powerLine->title.toStdString(), "Disable INSTEON/X10 Interface");
}

TEST_F(MainMenuWireTest, TheUpdateCheckTellsBetaFromRelease)
{
    Synchronise();
    // The server replies with a bare version text and the client derives the message from it: the
    // b in "7.1b2" makes it a beta, "7.1" is a release, and an empty text means there is nothing
    // newer.
    struct Case
    {
        const char* version;
        const char* title;
    } cases[] = {
        { "7.1b2", "Orvane 7.1b2 (beta) is available." },
        { "7.1", "Orvane 7.1 is available." },
        { "", "You are up to date." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Scripted before the item is chosen, because Choose asks the server and has shown the
        // alert by the time it returns.
        server->ScriptReply("VersionUpdateCheckNow", fakeserver::CFakeReply::String(c.version));
        alerts.Clear();
        alerts.ScriptAnswers({ 1 }); // not now
        Menu().Choose(*Menu().FindItem(A::checkForUpdates));
        // Fatal, because the next line reads the first alert, which must exist.
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts().front().message, c.title);
    }
    // Without a mark this finds a request from the loop above. The three requests have the same
    // content, so it does not matter which one is compared.
    const auto asked = server->WaitForPacket("VersionUpdateCheckNow", 1s);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">VersionUpdateCheckNow</Name><Data type=\"string\"></Data></Packet>");
}

// The editors have no menu bar: with one in front the menu's shortcuts run
// their items as the application validates them, and its fields keep their
// own edit keys.
TEST_F(MainMenuWireTest, AnEditorInFrontTakesTheMenusShortcutsAndItsFieldsKeepTheirs)
{
    Synchronise();
    auto* editor = new TriggerDialogController(0, CCString("New Trigger"), 0);
    editor->SetSelfOwned();
    QWidget* window = editor->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A new trigger first gets its name from the server. Only after that is the name field
    // expected to have the focus, which the following lines rely on.
    ASSERT_TRUE(app_test::RunUntil([&] { return !editor->isNaming(); }));
    auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(name, nullptr);

    std::map<A, int> performed;
    // Replaces the real handler of an action, so the shortcuts in the table are counted without
    // opening their windows.
    const auto count = [&](A action) { Menu().SetHandler(action, [&performed, action] { ++performed[action]; }); };
    const struct
    {
        QKeySequence keys;
        A action;
    } cases[] = {
        { QKeySequence(Qt::CTRL | Qt::Key_2), A::viewTriggerActionList },
        { QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V), A::windowShowVarList },
        { QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), A::newTimeDateAction },
        { QKeySequence(Qt::Key_F1), A::goMainHelp },
        { QKeySequence(Qt::SHIFT | Qt::Key_F1), A::goTopicHelp },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.toString().toStdString());
        count(c.action);
        performed.clear();
        QTest::keySequence(name, c.keys);
        // The whole map is compared, so the test also fails if the key ran another action counted
        // so far or ran its own one twice.
        EXPECT_EQ(performed, (std::map<A, int> { { c.action, 1 } }));
    }
    // The Event Log opens over the editor.
    QTest::keySequence(name, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
    // This action was given no counting handler, so the shortcut runs the real one and the log
    // window must exist afterwards.
    ASSERT_NE(app->GetEdge()->GetLogWindow(), nullptr);
    EXPECT_TRUE(app->GetEdge()->GetLogWindow()->IsWindowVisible());

    // The log window has come to the front, so the editor must be made active again before its
    // field can receive keys.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    name->setFocus();
    // Counting handlers on the Edit items would notice if the menu took these keys from the field.
    // The map must still be empty at the end.
    for (A action : { A::doCutMenu, A::doCopyMenu, A::doPasteMenu, A::doSelectAllMenu })
        count(action);
    performed.clear();
    QTest::keySequence(name, QKeySequence::SelectAll);
    QTest::keySequence(name, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), editor->nameStr());
    // End drops the selection and puts the cursor behind the text. Pasting then appends, so a name
    // N becomes NN; with the selection still in place the paste would replace N by itself and
    // prove nothing.
    QTest::keyClick(name, Qt::Key_End);
    QTest::keySequence(name, QKeySequence::Paste);
    EXPECT_EQ(name->text(), QApplication::clipboard()->text() + QApplication::clipboard()->text());
    EXPECT_TRUE(performed.empty());
    // The editor owns itself and is not on the stack, so it is released explicitly here.
    editor->releaseAll();
}

TEST_F(MainMenuWireTest, TheMainWindowHasTheMenuBarAndTheEventLogOpensFromIt)
{
    Synchronise();
    auto* window = qobject_cast<QMainWindow*>(Shell().GetMainWidget());
    ASSERT_NE(window, nullptr);
    QMenu* windows = FindTopMenu(window->menuBar(), "window");
    ASSERT_NE(windows, nullptr);
    // Has the items validated as on opening, so the enabled state read below is the current one.
    emit windows->aboutToShow();
    QAction* eventLog = nullptr;
    // The action carries the name of its menu item as its object name, which is a steadier key
    // than a title that may change with the state.
    for (QAction* action : windows->actions())
        if (action->objectName() == QStringLiteral("windowShowEventLog"))
            eventLog = action;
    ASSERT_NE(eventLog, nullptr);
    EXPECT_TRUE(eventLog->isEnabled());
    eventLog->trigger();
    ASSERT_NE(app->GetEdge()->GetLogWindow(), nullptr);
    EXPECT_TRUE(app->GetEdge()->GetLogWindow()->IsWindowVisible());
}

TEST_F(MainMenuWireTest, TheVariableWindowHasTheMenuBarAndItsOwnHelp)
{
    Synchronise();
    auto* variables = dynamic_cast<CVarWindowQt*>(app->GetEdge()->GetVarWindow());
    ASSERT_NE(variables, nullptr);
    QWidget* window = variables->controller()->window();
    window->show();
    // The help title depends on which window is active. It is set directly and then asserted, as
    // the checks below would otherwise speak of another window.
    QApplication::setActiveWindow(window);
    ASSERT_EQ(QApplication::activeWindow(), window);
    QMenuBar* bar = window->findChild<QMenuBar*>(QStringLiteral("mainMenu"));
    ASSERT_NE(bar, nullptr);
    QMenu* help = FindTopMenu(bar, "help");
    ASSERT_NE(help, nullptr);
    emit help->aboutToShow();
    QAction* topic = nullptr;
    for (QAction* action : help->actions())
        if (action->objectName() == QStringLiteral("goTopicHelp"))
            topic = action;
    ASSERT_NE(topic, nullptr);
    EXPECT_TRUE(topic->isEnabled());
    // The title comes from the validation at opening, while helpTopic is asked of the model
    // afterwards. Both have to name the same subject.
    EXPECT_EQ(topic->text(), QStringLiteral("Help for Variables"));
    EXPECT_EQ(Menu().helpTopic(), QStringLiteral("variables"));
}

// Help for… names the window in front: an editor's own help, also from a
// sheet of its, whatever the main window's outline shows.
TEST_F(MainMenuWireTest, TopicHelpFollowsTheEditorInFrontAndItsSheets)
{
    Synchronise();
    // Puts the trigger list in the main window's outline first. An editor that fell back to the
    // outline would then report triggers, which three of the four cases would expose.
    Menu().Choose(*Menu().FindItem(A::viewTriggerActionList));
    QString topic;
    // Records the topic at the moment the shortcut runs, when the window in front is still the one
    // under test, and keeps the help itself from opening.
    Menu().SetHandler(A::goTopicHelp, [&] { topic = Menu().helpTopic(); });
    const TMenuItemPtr item = Menu().FindItem(A::goTopicHelp);
    const struct
    {
        const char* editor;
        void (*open)();
        const char* topic;
        const char* title;
    } cases[] = {
        { "device", OpenNewDeviceDialog, "device_edit", "Help for Devices" },
        { "trigger", OpenNewTriggerDialog, "trigger_edit", "Help for Triggers" },
        { "schedule", OpenNewScheduleDialog, "schedule_edit", "Help for Schedules" },
        { "action group", OpenNewActionGroupDialog, "action_group_edit", "Help for Action Groups" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        // The windows that exist before the editor opens. The new editor is recognised as the
        // visible dialog that is not in this list.
        const QWidgetList before = QApplication::topLevelWidgets();
        c.open();
        QWidget* editor = nullptr;
        ASSERT_TRUE(RunUntil([&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && qobject_cast<QDialog*>(window) && !before.contains(window))
                    editor = window;
            return editor != nullptr;
        }));
        RunFor(300ms); // named by the server, the editor takes its name field
        auto* sheet = new QDialog(editor);
        sheet->setWindowModality(Qt::WindowModal);
        new QLineEdit(sheet);
        // The same expectations are checked twice, first with the editor in front, then with its
        // sheet, which has no help of its own and must lead back to its parent.
        for (QWidget* front : { editor, static_cast<QWidget*>(sheet) }) {
            front->show();
            QApplication::setActiveWindow(front);
            ASSERT_EQ(QApplication::activeWindow(), front);
            // Cleared first, so that a shortcut that does nothing cannot pass with the topic left
            // by the previous round.
            topic.clear();
            QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
            EXPECT_EQ(topic.toStdString(), c.topic);
            EXPECT_EQ(item->title.toStdString(), c.title);
        }
        // The sheet is a child of the editor, so it is deleted while its parent still exists.
        delete sheet;
        if (auto* controller = CWindowController::ControllerOf(editor))
            controller->releaseAll();
        // Carries out the pending release now, so that the editor of this case is gone before the
        // next case lists the open windows.
        FlushReleasedControllers();
    }
}

// File > Disconnect asks first, as Quit does, while a window holds edits; its
// default keeps the window and the connection.
TEST_F(MainMenuWireTest, DisconnectAsksFirstWhileAWindowHoldsEditsAndItsDefaultKeepsAll)
{
    Synchronise();
    auto* editor = new TriggerDialogController(0, CCString("New Trigger"), 0);
    editor->SetSelfOwned();
    const QPointer<QWidget> window = editor->window();
    window->show();
    ASSERT_TRUE(RunUntil([&] { return !editor->isNaming(); }));
    // An edit made through the controller, which leaves the window with a change that was not
    // saved. Without it the question would have no reason to appear.
    editor->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));

    // No answer was scripted, so the alert service gives the default, button 0, which is "Cancel".
    Menu().Choose(*Menu().FindItem(A::stopClientConnection));
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Some windows hold changes that were not saved.");
    EXPECT_EQ(alerts.Alerts()[0].information, "If you disconnect now, these changes are lost.");
    EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Cancel", "Disconnect" }));
    EXPECT_EQ(alerts.Alerts()[0].defaultButton, 0);
    // A disconnection might follow only from the event loop, so the loop gets time to run before
    // the connection is found intact.
    RunFor(200ms);
    EXPECT_TRUE(CAppCore::IsConnected());
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(editor->nameStr(), QStringLiteral("Leak Mail"));

    // Answer 1 is the second button, "Disconnect". This time both must follow: the connection ends
    // and the window with the edits is deleted.
    alerts.ScriptAnswers({ 1 });
    Menu().Choose(*Menu().FindItem(A::stopClientConnection));
    EXPECT_TRUE(RunUntil([&] { return !CAppCore::IsConnected() && window.isNull(); }));
}

// File > New Database, an existing file chosen: the panel's own question
// "replace it?" is up when the server switches its database. A Yes after
// that replaces nothing and switches to nothing.
TEST_F(MainMenuWireTest, TheSavePanelsReplaceQuestionAnsweredAfterASwitchTouchesNothing)
{
    namespace fs = std::filesystem;
    Synchronise();
    const fs::path folder = fs::path(std::getenv("HOME")) / "new-database";
    fs::create_directories(folder);
    const fs::path existing = folder / "Cabin.orvaDb";
    // Recognisable contents, compared at the end: a file replaced or emptied by the panel would no
    // longer match.
    const std::string kept = "<Database type=\"dict\"><Kept/></Database>";
    std::ofstream(existing) << kept;
    // Opens the file anew at each call, so the comparison sees what is on disk at that time.
    const auto contents = [&] {
        std::ifstream in(existing);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    CQtFileChooser panels;
    bool answered = false;
    alerts.dialogHandler = [&](QDialog& dialog) {
        // The handler is given a plain QDialog, and this test opens only the file panel. The base
        // reference stays in use for accept, which QFileDialog itself declares protected.
        auto& panel = static_cast<QFileDialog&>(dialog);
        // Qt's own panel asks its question in a QMessageBox, which the timer below can find among
        // the top-level widgets. A native panel would not show up there.
        panel.setOption(QFileDialog::DontUseNativeDialog);
        panel.selectFile(QString::fromStdString(existing.string()));
        // Save, then the server switches while the question is up, then Yes.
        QTimer::singleShot(0, &panel, [&dialog] { dialog.accept(); });
        // The question runs its own loop inside accept, so no straight line of code can answer it.
        // This timer goes on firing within that loop and looks for the box.
        auto* poll = new QTimer(&panel);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(window);
                if (!box || !box->isVisible() || !box->button(QMessageBox::Yes))
                    continue;
                // Stopped before anything else, because RunUntil handles events and a further
                // timeout could otherwise send the broadcast again.
                poll->stop();
                // The epoch is noted first so that its change shows when the client has taken in
                // the switch. Only then is Yes clicked, which gives the order the test is about.
                const std::uint64_t epoch = CurrentConnectionEpoch();
                server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
                EXPECT_TRUE(RunUntil([&] { return CurrentConnectionEpoch() != epoch; }));
                answered = true;
                box->button(QMessageBox::Yes)->click();
                return;
            }
        });
        poll->start(5);
        return panel.exec();
    };
    Menu().Choose(*Menu().FindItem(A::databaseNew));
    // Guards against an empty success: without it the test would also pass if the question had
    // never come up.
    EXPECT_TRUE(answered);
    // The switch makes the client synchronise again. Waiting for that, and a little longer, gives
    // a late SwitchDatabase command time to appear before it is counted.
    ASSERT_TRUE(WaitForSync());
    RunFor(300ms);
    EXPECT_EQ(server->CountPackets("SwitchDatabase"), 0u);
    EXPECT_EQ(contents(), kept);
}

// ---- a window that goes while an item of its menu runs ----------------------------------------

class MenuItemRunTest : public MainMenuWireTest
{
protected:
    // File > Start Local Server... runs its dialog for real; while it is up,
    // `end` ends the window, and the dialog is cancelled once `gone` says so.
    // What is seen as the item's handler returns is recorded.
    void ChooseStartLocalServerAndEndTheWindow(
        QWidget& window, EChosenBy by, const std::function<void()>& end, const std::function<bool()>& gone)
    {
        // The item is chosen with real input in an open menu, so the window must be on screen
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        kept = &window;
        fileMenu = FindTopMenu(window.findChild<QMenuBar*>(QStringLiteral("mainMenu")), "file");
        ASSERT_FALSE(fileMenu.isNull());
        Menu().SetHandler(A::startLocalServer, [this] {
            // Blocks until the dialog is closed, and the window is ended in that time. The lines
            // after it therefore see what Qt's menu code would find on return.
            RunServerSettingsDialog();
            ran = true;
            // Results are stored here and checked later, as the moment of interest is inside the
            // handler. The window is asked whether it is visible only if it still exists.
            menuStayed = !fileMenu.isNull();
            windowStayed = !kept.isNull();
            windowHidden = windowStayed && !kept->isVisible();
        });
        // Captures by reference, which is sound because choosing the item below returns only after
        // the dialog has finished, while the arguments are still alive.
        alerts.dialogHandler = [&](QDialog& dialog) {
            end();
            // The limit of 5 s closes the dialog even if the window never goes. The test then
            // fails at the final check of `gone` instead of hanging.
            QElapsedTimer waited;
            waited.start();
            auto* poll = new QTimer(&dialog);
            QObject::connect(poll, &QTimer::timeout, &dialog, [&, poll] {
                if (gone() || waited.elapsed() > 5000) {
                    poll->stop();
                    dialog.reject();
                }
            });
            poll->start(5);
            return dialog.exec();
        };
        ChooseInTheOpenMenu(window, "file", "startLocalServer", by);
        ASSERT_TRUE(ran);
        EXPECT_TRUE(gone());
    }
    void ExpectKeptUntilTheHandlerReturnedThenGone()
    {
        // The order the tests demand: on return from the handler the window is hidden but not
        // deleted, and its menu exists. Both guarded pointers turn null only once control is back
        // in the event loop.
        EXPECT_TRUE(menuStayed);
        EXPECT_TRUE(windowStayed);
        EXPECT_TRUE(windowHidden);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fileMenu.isNull() && kept.isNull(); }, 2000));
    }

    // Guarded pointers, so a deletion can be observed as null. A raw pointer would give no sign of
    // it and must not be used for these checks.
    QPointer<QWidget> kept;
    QPointer<QMenu> fileMenu;
    bool ran = false;
    bool menuStayed = false;
    bool windowStayed = false;
    bool windowHidden = false;
};

// The connection is lost while the item's dialog is up: the client deletes the
// main window, its bar and its menus, but Qt's menu code still uses them once
// the handler returns.
TEST_F(MenuItemRunTest, TheMainWindowLostWithTheConnectionGoesOnceTheItemsHandlerHasReturned)
{
    Synchronise();
    QWidget* window = Shell().GetMainWidget();
    ASSERT_NE(window, nullptr);
    window->show();
    // The end is a connection closed by the server. It counts as done when the edge no longer has
    // a main window, which can be earlier than the deletion of the widget itself.
    ChooseStartLocalServerAndEndTheWindow(
        *window, EChosenBy::kClick, [&] { server->CloseConnection(); },
        [&] { return app->GetEdge()->GetMainWindow() == nullptr; });
    ExpectKeptUntilTheHandlerReturnedThenGone();
    // And the client connects again as before.
    CQtConnStatusWindow::ReconnectWithSavedSettings();
    // Allows 10 s, as a full connection and synchronisation has to complete before the application
    // is enabled and has its main window again.
    EXPECT_TRUE(RunUntil(
        [&] { return app->GetEdge()->GetMainWindow() != nullptr && CAppCore::IsAppEnabled(); }, 10s));
}

// A switched database releases the page editor while the dialog's loop runs,
// where its deferred delete would otherwise be done.
TEST_F(MenuItemRunTest, APageEditorReleasedByASwitchGoesOnceTheItemsHandlerHasReturned)
{
    Synchronise();
    // Guarded, because the controller owns itself and is deleted by the client; the test must see
    // that without calling a dead object.
    QPointer<PageEditorController> editor = new PageEditorController(0);
    editor->SetSelfOwned();
    editor->showWindow();
    // Chosen with Return here, where the main window's test uses a click, so both ways through
    // Qt's menu code are covered. Released or already deleted both count as gone; testing the
    // pointer first keeps the call valid.
    ChooseStartLocalServerAndEndTheWindow(
        *editor->window(), EChosenBy::kReturn,
        [&] { server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data"))); },
        [&] { return !editor || editor->IsReleased(); });
    ExpectKeptUntilTheHandlerReturnedThenGone();
    EXPECT_TRUE(editor.isNull());
}

// A shortcut the menu shares with an editor runs under the same rule: the
// editor a switched database releases meanwhile goes once the handler has
// returned.
TEST_F(MenuItemRunTest, AnEditorReleasedWhileItsSharedShortcutRunsGoesOnceTheHandlerHasReturned)
{
    Synchronise();
    QPointer<TriggerDialogController> editor = new TriggerDialogController(0, CCString("New Trigger"), 0);
    editor->SetSelfOwned();
    // Set by hand, since this test does not go through the helper that chooses from a menu. The
    // final checks use the same members.
    kept = editor->window();
    kept->show();
    kept->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(kept));
    ASSERT_TRUE(RunUntil([&] { return !editor->isNaming(); }));
    bool released = false;
    // The handler brings about the release itself and runs the event loop until it has happened,
    // taking the part that the dialog's loop has in the tests above.
    Menu().SetHandler(A::viewTriggerActionList, [&] {
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        RunUntil([&] { return editor && editor->IsReleased(); }, 5s);
        ran = true;
        // False if the editor was deleted too early as well as if it was never released, so this
        // one value covers both failures.
        released = editor && editor->IsReleased();
        windowStayed = !kept.isNull();
        windowHidden = windowStayed && !kept->isVisible();
    });
    // Only the press: the window may be gone before a release.
    QTest::keyPress(kept->windowHandle(), Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(released);
    EXPECT_TRUE(windowStayed);
    EXPECT_TRUE(windowHidden);
    EXPECT_TRUE(QTest::qWaitFor([&] { return kept.isNull() && editor.isNull(); }, 2000));
}

// The outline's folder menu, opened by a right click on a folder's row or by
// the gear button below the outline, while the server is silent: the command
// is refused at once and the refusal runs its own modal box, during which the
// connection ends and the client deletes the main window. Qt's menu code,
// under the item's handler, still uses the menu once the handler returns.
enum class EFolderMenuOpenedBy { kRightClick, kGearButton };

// Adds only the parameter, the way the menu is opened. The stored results and their check come
// from MenuItemRunTest.
class FolderMenuRunTest : public MenuItemRunTest, public ::testing::WithParamInterface<EFolderMenuOpenedBy>
{
};

TEST_P(FolderMenuRunTest, TheMainWindowLostInTheRefusalGoesOnceTheItemsHandlerHasReturned)
{
    fakeserver::CFakeServerConfig config;
    config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
    // With short heartbeat intervals the client notices the silent server soon, so the test need
    // not sit through the normal waiting time.
    LaunchWithQuickHeartbeats(config);
    auto* owner = dynamic_cast<CQtMainWindow*>(app->GetEdge()->GetMainWindow());
    ASSERT_NE(owner, nullptr);
    // Belongs to the main window's controller, so it may be used only until the connection is
    // closed below. Later steps go through the guarded pointers.
    MyTreeController& tree = owner->GetController()->outlineController();
    QWidget* window = Shell().GetMainWidget();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    kept = window;
    QPointer<QMenu> folderMenu = tree.actionMenu();
    // Found by its tag, which stays the same whatever the item's title says at the moment.
    QAction* toggle = FindMenuItemWithTag(folderMenu, MyTreeController::kRemoteDisplayTag);
    ASSERT_NE(toggle, nullptr);

    // A folder's row in sight, and where the user opens the menu.
    MyNSOutlineView* view = tree.outlineView();
    QModelIndex folderRow;
    // Looks for the first folder among the children of the top-level rows and stops both loops
    // once it is found. Each parent is expanded so that the folder's row can be seen and clicked.
    for (int row = 0; row < view->model()->rowCount() && !folderRow.isValid(); ++row) {
        const QModelIndex base = view->model()->index(row, 0);
        view->expand(base);
        for (int child = 0; child < view->model()->rowCount(base) && !folderRow.isValid(); ++child) {
            const QModelIndex index = view->model()->index(child, 0, base);
            if (const ItemNode* node = MainOutlineFilter::NodeOf(index); node && node->folder())
                folderRow = index;
        }
    }
    ASSERT_TRUE(folderRow.isValid());
    view->scrollTo(folderRow);
    // In coordinates of the window, because the click is sent to the window as a whole. Hence both
    // branches map the centre of their target to it.
    QPoint at;
    Qt::MouseButton button = Qt::RightButton;
    if (GetParam() == EFolderMenuOpenedBy::kRightClick) {
        at = view->viewport()->mapTo(window, view->visualRect(folderRow).center());
    } else {
        // The gear button acts on the selected node, so the folder is selected first and the
        // button must be enabled by that. A right click needs no such step, as it names its row by
        // position.
        tree.setSelectedNode(MainOutlineFilter::NodeOf(folderRow));
        ASSERT_TRUE(tree.actionButton()->isEnabled());
        at = tree.actionButton()->mapTo(window, tree.actionButton()->rect().center());
        button = Qt::LeftButton;
    }

    // Stops only the heartbeats and leaves the connection open. The main window is still there in
    // this state, yet a command is refused at once, which is the situation the refusal needs.
    server->StopHeartbeats();
    ASSERT_TRUE(RunUntil([&] { return StatusWindow()->GetLastState() == kConnStateHeartbeatLost; }));

    // The refusal in a real message box.
    CMessageBoxAlertService boxes;
    // The scripted service would answer without a loop, so a real one takes its place. It lives on
    // the stack and has to be swapped back before the end; for that reason the lines up to there
    // use no ASSERT that could return early.
    IAlertService* scripted = SetAlertService(&boxes);
    // Connected after the folder menu's own handler: runs once it has returned.
    QObject::connect(toggle, &QAction::triggered, [&] {
        ran = true;
        menuStayed = !folderMenu.isNull();
        windowStayed = !kept.isNull();
        windowHidden = windowStayed && !kept->isVisible();
    });
    // The user, from here on: Return on the item in the open menu; the
    // connection ends while the refusal is up; then the refusal is answered.
    bool chosen = false;
    bool closed = false;
    // Plays the user in three steps, driven by `chosen` and `closed`: choose the item, close the
    // connection, answer the box. A timer is needed because the menu and the box each run a loop
    // of their own.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!chosen && folderMenu && folderMenu->isVisible() && folderMenu->windowHandle()) {
            // Set before the key is sent, so a further timeout does not choose the item twice.
            chosen = true;
            // The key press returns only when the refusal has been answered. Sent directly from
            // this slot it would hold up the same timer that has to answer, so it is posted as a
            // separate event.
            QTimer::singleShot(0, [&] {
                folderMenu->setActiveAction(toggle);
                QTest::keyClick(folderMenu->windowHandle(), Qt::Key_Return);
            });
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The connection is closed only while the box is visible, which places the loss of the
        // main window inside the item's handler.
        if (chosen && !closed && box && box->isVisible()) {
            closed = true;
            server->CloseConnection();
            return;
        }
        // Answered only after the client has let go of its main window. Otherwise the handler
        // could return first, and the case under test would not arise.
        if (closed && app->GetEdge()->GetMainWindow() == nullptr && box)
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
    });
    // Started before the click, because the click may not return until the menu it opens has been
    // dealt with.
    user.start(5);
    QTest::mouseClick(window->windowHandle(), button, Qt::NoModifier, at);
    // Covers the case where the click returns while the menu is still open: the wait then keeps
    // the events going until the handler has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
    // Stopped before the service is restored, so the simulated user cannot act on a later window.
    user.stop();
    SetAlertService(scripted);
    // Shows that the connection really ended during the box; the checks on the kept window mean
    // little without it.
    EXPECT_TRUE(closed);
    ExpectKeptUntilTheHandlerReturnedThenGone();
    // The folder menu is separate from the bar's File menu, whose pointer stays null in this test,
    // so its deletion is checked on its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return folderMenu.isNull(); }, 2000));

    // And the client connects again as before.
    server->StartHeartbeats();
    // The heartbeats run again by now; without them the new connection would soon count as lost
    // too.
    CQtConnStatusWindow::ReconnectWithSavedSettings();
    EXPECT_TRUE(RunUntil(
        [&] { return app->GetEdge()->GetMainWindow() != nullptr && CAppCore::IsAppEnabled(); }, 10s));
}

// Runs the test once for each way of opening, with a readable suffix in place of an index.
INSTANTIATE_TEST_SUITE_P(OpenedBy, FolderMenuRunTest,
    ::testing::Values(EFolderMenuOpenedBy::kRightClick, EFolderMenuOpenedBy::kGearButton),
    [](const ::testing::TestParamInfo<EFolderMenuOpenedBy>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, hence no spaces.
        return info.param == EFolderMenuOpenedBy::kRightClick ? "RightClick" : "GearButton";
    });

} // namespace
