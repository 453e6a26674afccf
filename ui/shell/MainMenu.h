#pragma once

// The main menu: one model of every menu and item, shared by every window's
// menu bar, and the application's handling of it: the validation of each
// item (enabled state, and the titles that follow the state), the actions,
// the plugin parts of the Interfaces, Extensions and Help menus, the View
// check marks and the update check.
//
// Items name their action by a value of EMenuAction, and each action runs a
// handler stored in the menu; plugin items carry their own handler. No item
// ever names a method by text. The model holds no widgets: a test validates
// and chooses items without a menu bar. Main thread only.

#include "client/AppShell.h"
#include "foundation/CCString.h"
#include "plugins/PluginLists.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMainWindow;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

// The titles of the windows whose help the topic item offers: the windows
// take them from here, so the title and the menu's test cannot differ.
inline constexpr char kVariableWindowTitle[] = "Variable List";
inline constexpr char kEventLogWindowTitle[] = "Event Log";

enum class EMenuAction : int {
    kNone, // a submenu's item, a separator, a plugin's item
    showAboutWindow,
    checkForUpdates,
    databaseNew,
    databaseSelect,
    goBrowserDevicesPage,
    goBrowserControlPages,
    goBrowserActionsPage,
    goBrowserVariablesPage,
    goEventLogsFolder,
    goScriptsFolder,
    goScriptingShell,
    goOnlineSupportForum,
    goPurchaseHardware,
    goScriptsLibrary,
    goDeviceList,
    goPluginList,
    goHowToWiki,
    goPluginStore,
    goMainHelp,
    goTopicHelp,
    goGettingStarted,
    goManagingZwaveNetwork,
    goManagingInsteonNetwork,
    goX10RFInterface,
    interfaceChooseType,
    configureInsteonX10PLInterface,
    configureX10RFInterface,
    interfaceUploadSettings,
    interfaceManageDeviceLinks,
    interfaceManagePowerLincLinks,
    interfaceStartSyncAllLinks,
    interfaceStopSyncAllLinks,
    managePlugins,
    newActionGroup,
    newDevice,
    newTimeDateAction,
    newTriggerAction,
    prefsShowDialog,
    startClientConnection,
    startLocalServer,
    stopClientConnection,
    stopLocalServer,
    toggleInsteonX10PLInterface,
    toggleX10RFInterface,
    viewDeviceList,
    viewTriggerActionList,
    viewTimeDateActionList,
    viewActionGroupList,
    viewControlPageList,
    windowShowDatabase,
    windowShowEventLog,
    windowShowVarList,
    reloadUserAdditions,
    doCutMenu,
    doCopyMenu,
    doPasteMenu,
    doDeleteMenu,
    doDuplicateMenu,
    doSelectAllMenu,
    executeHelpMenuItem,
    // Not the delegate's: always enabled.
    quit,
};

// The method name of the action, as log contexts and tests name it.
const char* MenuActionName(EMenuAction action);

enum class EMenuItemState : int { kOff, kOn, kMixed };

struct SMenu;

struct SMenuItem
{
    EMenuAction action = EMenuAction::kNone;
    // As shown: outside texts come with "&" doubled.
    QString title;
    std::int32_t tag = 0;
    bool separator = false;
    QString shortcut; // portable text ("Ctrl+1")
    bool enabled = true; // the last validation's answer
    EMenuItemState state = EMenuItemState::kOff;
    bool checkable = false;
    QString onStateImage;
    QString mixedStateImage;
    std::shared_ptr<SMenu> submenu;
    // A plugin's item: what choosing it does.
    std::function<void()> perform;
    // The item's name in the layout, for tests and accessibility ("helpDocSeparator").
    std::string name;
};
using TMenuItemPtr = std::shared_ptr<SMenuItem>;

struct SMenu
{
    QString title;
    std::string name;
    std::vector<TMenuItemPtr> items;

    // The index of the item, or -1.
    int IndexOf(const SMenuItem* item) const;
    TMenuItemPtr FindTag(std::int32_t tag) const;
    TMenuItemPtr FindTitle(const QString& title) const;
    TMenuItemPtr FindAction(EMenuAction action) const;
    TMenuItemPtr FindName(const std::string& name) const;
    void Insert(int index, TMenuItemPtr item);
    void Remove(const SMenuItem* item);
};
using TMenuPtr = std::shared_ptr<SMenu>;

// What validation and the actions ask of the application around them;
// tests put a scripted one in place.
class IMainMenuContext
{
public:
    virtual ~IMainMenuContext();
    virtual bool HasCore() = 0;
    virtual bool HasEdge() = 0;
    virtual bool IsConnected() = 0;
    // Synchronised: a core with a database client.
    virtual bool IsAppEnabled() = 0;
    virtual bool IsLocalConnection() = 0;
    // "OrvaneServer" or "OrvaneServer_d" runs, for any user.
    virtual bool IsServerProcessRunning() = 0;
    virtual bool HasMainWindow() = 0;
    virtual QString KeyWindowTitle() = 0;
    // The help topic of the window in front (WindowHelpTopic); empty when none.
    virtual QString KeyWindowHelpTopic() = 0;
    virtual bool ModifierKeysDown(bool shift, bool option) = 0;
    // The built-in interface of the type (0 power line, 1 X10 RF), or null.
    virtual Interface* InterfaceOfType(int type) = 0;
};

// The main window's part in the menu; the main window installs them.
struct SMainWindowMenuHooks
{
    std::function<void(int listIndex)> setOutlineViewSelection;
    std::function<CCString()> selectedItemTypeName;
    std::function<CCString()> selectedItemWikiString;
    // The name of the outline's selection (its base folder's name when the
    // selection is no base folder); empty without a selection.
    std::function<CCString()> outlineSelectionName;
};

class CMainMenu : public IInterfaceEnabler
{
public:
    // Builds the layout and installs itself as the interface enabler. Null
    // context: the application's.
    explicit CMainMenu(std::unique_ptr<IMainMenuContext> context = nullptr);
    ~CMainMenu() override;
    CMainMenu(const CMainMenu&) = delete;
    CMainMenu& operator=(const CMainMenu&) = delete;

    // The newest one that exists (the application's), or null.
    static CMainMenu* GetInstance() noexcept;

    const std::vector<TMenuPtr>& GetMenus() const { return mMenus; }
    TMenuPtr GetMenu(const std::string& name) const;
    // The first item of the action in any menu, or null.
    TMenuItemPtr FindItem(EMenuAction action) const;

    // ---- validation and choosing -----------------------------------------------------------
    // Sets item.enabled (and the titles that follow the state); true when enabled.
    bool validateMenuItem(SMenuItem& item);
    void ValidateMenu(SMenu& menu);
    // Validates, then runs the item's handler when enabled.
    void Choose(SMenuItem& item);
    // The action's handler, replaced (tests) or run.
    void SetHandler(EMenuAction action, std::function<void()> handler);
    void Perform(EMenuAction action);
    const QString& helpTopic() const { return mHelpTopic; }

    // ---- the parts the application changes ---------------------------------------------
    void addMenuToInterfacesMenu(const CMenuModel& menu, const CCString& pluginId);
    void addMenuToExtensionsMenu(const CMenuModel& menu, const CCString& name);
    void removeExtensionsMenuItemNamed(const CCString& title);
    void resetExtensionsMenu();
    void addItemToHelpMenu(const CMenuItemModel& item);
    void removeItemFromHelpMenuNamed(const CCString& title);
    void updateSelViewIndex(int listIndex);
    // False when refused (no core, or the serial port is unusable).
    bool enableDisableInterface(int type, bool enabled, bool debugMode);
    void checkForUpdates();

    void SetMainWindowHooks(SMainWindowMenuHooks hooks) { mMainWindow = std::move(hooks); }

    // ---- IInterfaceEnabler --------------------------------------------------------------
    bool DebugModifierDown() override;
    bool EnableDisableInterface(std::int32_t type, bool enabled, bool debugMode) override;
    void OpenInterfaceSettings(std::int32_t type) override;

    // The menus' structure changed (plugin parts); menu bars rebuild.
    void AddChangeObserver(const void* owner, std::function<void()> changed);
    void RemoveChangeObserver(const void* owner);

    // Expires when the menu goes.
    std::weak_ptr<bool> AliveToken() const { return mAlive; }

    // Help items run this long after they are chosen.
    static constexpr int kHelpItemDelayMs = 300;

private:
    void _BuildLayout();
    void _InstallHandlers();
    void _Changed();
    void _ChooseTopic(SMenuItem& item);
    void _ViewList(int listIndex);
    void _ToggleInterface(int type);
    static void _WebPage(const char* key);
    static void _OpenStringURL(const char* key);
    static void _OpenDocPage(const QString& page);
    static bool _RequireLocal();

    std::unique_ptr<IMainMenuContext> mContext;
    std::vector<TMenuPtr> mMenus;
    std::map<EMenuAction, std::function<void()>> mHandlers;
    std::map<const void*, std::function<void()>> mObservers;
    SMainWindowMenuHooks mMainWindow;
    QString mHelpTopic = QStringLiteral("index");
    IInterfaceEnabler* mPreviousEnabler = nullptr;
    CMainMenu* mPreviousInstance = nullptr;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);

    // Outlets.
    TMenuPtr mExtensionsMenu;
    TMenuPtr mHelpMenu;
    TMenuItemPtr mHelpDocSeparator;
    TMenuItemPtr mHowToWikiItem;
    TMenuItemPtr mHelpExtensionsSeparator;
    TMenuItemPtr mZwaveMenuItem;
    TMenuItemPtr mInsteonMenuItem;
    TMenuItemPtr mVirtualDevicesMenuItem;
    TMenuItemPtr mViewItems[5];
};

struct SAlert;
// What Check for Updates asks when the server names a newer version (a "b"
// in it: a beta): Download or Not Now. Needs the application core.
SAlert NewVersionQuestion(const CCString& version);

// A menu bar over the application's menu, for one window; it follows the
// menu's changes and validates each menu as it opens. Empty without one.
QMenuBar* CreateMenuBar(QWidget* parent);
void InstallMainMenu(QMainWindow& window);
// The QMenu of a bar's top-level menu by its name ("file", "help"), or null.
QMenu* FindTopMenu(QMenuBar* bar, const std::string& name);
// The menu bar serves the window in front: every window shown without a bar
// of its own (the editors, the dialogs) takes the shortcuts the bar keeps
// live, each chosen with the menu's validation, while it is not modal to the
// whole client (a sheet, modal to its window only, takes them; a question
// does not). Keys the window has shortcuts of its own for stay its own.
// Lasts as long as the answer.
std::unique_ptr<QObject> ShareMenuShortcuts(CMainMenu& menu);
