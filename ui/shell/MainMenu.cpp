/*
 * Holds the client's menus as a model of plain items, then draws that model into a QMenuBar for
 * each window that asks for one. CMainMenu fills the model and a table of handlers when it is
 * constructed. Validation writes titles and enabled states into the model, FillMenu copies them
 * into QActions, and a chosen action comes back through Choose, which validates again before the
 * handler runs. Plugin menus change the model and tell the observers, and the bars are then
 * rebuilt from the event loop. Windows without a bar get the same shortcuts from an event filter,
 * and these end in Choose too.
 */
#include "ui/shell/MainMenu.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/Folders.h"
#include "client/PluginStatusSink.h"
#include "client/PrefClient.h"
#include "client/ProcessMgr.h"
#include "foundation/CCError.h"
#include "foundation/FileRef.h"
#include "foundation/Log.h"
#include "platform/Desktop.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModels.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/InterfaceSettingsDialogs.h"
#include "ui/devices/UploadSettingsDialogController.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/EditCommands.h"
#include "ui/kit/Menus.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/AppShellQt.h"
#include "ui/shell/DialogBridges.h"
#include "ui/shell/WindowOpeners.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// What GetInstance returns; null until a CMainMenu exists. Each constructor saves the earlier
// value and the destructor puts it back, so a second instance stands in front of the first while
// it lives.
CMainMenu* gMainMenu = nullptr;

// addMenuToInterfacesMenu compares a plugin's id with these three and ignores a menu that comes
// under another id. A further plugin with its own place in the Interfaces menu needs an id here
// and a branch there.
const CCString kZwaveId("com.halvernsystems.orvaneplugin.zwave");
const CCString kInsteonCommandsId("com.halvernsystems.orvaneplugin.InsteonCommands");
const CCString kDeviceCollectionId("com.halvernsystems.orvaneplugin.devicecollection");

// Extensions menu tags.
constexpr std::int32_t kTagPluginItem = 2;
// addMenuToExtensionsMenu reads the tags as an order: 0 and 1 lead the menu, 2 marks the plugin
// items, 3 the separator after them, and 4 and up the fixed items below. A fixed item given tag 2
// or 3 would be removed by resetExtensionsMenu.
constexpr std::int32_t kTagPluginSeparator = 3;
// The INSTEON plugin's own items from this tag on are taken over.
constexpr std::int32_t kFirstInsteonPluginTag = 11;

// The names serve twice: Item stores them as item names, which FillMenu turns into QAction object
// names, and LogContext passes them on when a handler throws. An action left out of the table
// still runs, but its name is empty in both places.
const struct
{
    EMenuAction action;
    const char* name;
} kActionNames[] = {
    { EMenuAction::kNone, "" },
    { EMenuAction::showAboutWindow, "showAboutWindow" },
    { EMenuAction::checkForUpdates, "checkForUpdates" },
    { EMenuAction::databaseNew, "databaseNew" },
    { EMenuAction::databaseSelect, "databaseSelect" },
    { EMenuAction::goBrowserDevicesPage, "goBrowserDevicesPage" },
    { EMenuAction::goBrowserControlPages, "goBrowserControlPages" },
    { EMenuAction::goBrowserActionsPage, "goBrowserActionsPage" },
    { EMenuAction::goBrowserVariablesPage, "goBrowserVariablesPage" },
    { EMenuAction::goEventLogsFolder, "goEventLogsFolder" },
    { EMenuAction::goScriptsFolder, "goScriptsFolder" },
    { EMenuAction::goScriptingShell, "goScriptingShell" },
    { EMenuAction::goOnlineSupportForum, "goOnlineSupportForum" },
    { EMenuAction::goPurchaseHardware, "goPurchaseHardware" },
    { EMenuAction::goScriptsLibrary, "goScriptsLibrary" },
    { EMenuAction::goDeviceList, "goDeviceList" },
    { EMenuAction::goPluginList, "goPluginList" },
    { EMenuAction::goHowToWiki, "goHowToWiki" },
    { EMenuAction::goPluginStore, "goPluginStore" },
    { EMenuAction::goMainHelp, "goMainHelp" },
    { EMenuAction::goTopicHelp, "goTopicHelp" },
    { EMenuAction::goGettingStarted, "goGettingStarted" },
    { EMenuAction::goManagingZwaveNetwork, "goManagingZwaveNetwork" },
    { EMenuAction::goManagingInsteonNetwork, "goManagingInsteonNetwork" },
    { EMenuAction::goX10RFInterface, "goX10RFInterface" },
    { EMenuAction::interfaceChooseType, "interfaceChooseType" },
    { EMenuAction::configureInsteonX10PLInterface, "configureInsteonX10PLInterface" },
    { EMenuAction::configureX10RFInterface, "configureX10RFInterface" },
    { EMenuAction::interfaceUploadSettings, "interfaceUploadSettings" },
    { EMenuAction::interfaceManageDeviceLinks, "interfaceManageDeviceLinks" },
    { EMenuAction::interfaceManagePowerLincLinks, "interfaceManagePowerLincLinks" },
    { EMenuAction::interfaceStartSyncAllLinks, "interfaceStartSyncAllLinks" },
    { EMenuAction::interfaceStopSyncAllLinks, "interfaceStopSyncAllLinks" },
    { EMenuAction::managePlugins, "managePlugins" },
    { EMenuAction::newActionGroup, "newActionGroup" },
    { EMenuAction::newDevice, "newDevice" },
    { EMenuAction::newTimeDateAction, "newTimeDateAction" },
    { EMenuAction::newTriggerAction, "newTriggerAction" },
    { EMenuAction::prefsShowDialog, "prefsShowDialog" },
    { EMenuAction::startClientConnection, "startClientConnection" },
    { EMenuAction::startLocalServer, "startLocalServer" },
    { EMenuAction::stopClientConnection, "stopClientConnection" },
    { EMenuAction::stopLocalServer, "stopLocalServer" },
    { EMenuAction::toggleInsteonX10PLInterface, "toggleInsteonX10PLInterface" },
    { EMenuAction::toggleX10RFInterface, "toggleX10RFInterface" },
    { EMenuAction::viewDeviceList, "viewDeviceList" },
    { EMenuAction::viewTriggerActionList, "viewTriggerActionList" },
    { EMenuAction::viewTimeDateActionList, "viewTimeDateActionList" },
    { EMenuAction::viewActionGroupList, "viewActionGroupList" },
    { EMenuAction::viewControlPageList, "viewControlPageList" },
    { EMenuAction::windowShowDatabase, "windowShowDatabase" },
    { EMenuAction::windowShowEventLog, "windowShowEventLog" },
    { EMenuAction::windowShowVarList, "windowShowVarList" },
    { EMenuAction::reloadUserAdditions, "reloadUserAdditions" },
    { EMenuAction::doCutMenu, "doCutMenu" },
    { EMenuAction::doCopyMenu, "doCopyMenu" },
    { EMenuAction::doPasteMenu, "doPasteMenu" },
    { EMenuAction::doDeleteMenu, "doDeleteMenu" },
    { EMenuAction::doDuplicateMenu, "doDuplicateMenu" },
    { EMenuAction::doSelectAllMenu, "doSelectAllMenu" },
    { EMenuAction::executeHelpMenuItem, "executeHelpMenuItem" },
    { EMenuAction::quit, "quit" },
};

// The Edit items act on what has the keyboard (EditCommands.h).
EEditCommand EditCommandOf(EMenuAction action)
{
    // Pass only the six Edit actions. The default answers kDuplicate, for doDuplicateMenu but
    // equally for an action that has nothing to do with editing. validateMenuItem keeps to this by
    // calling it from its edit cases alone.
    switch (action) {
    case EMenuAction::doCutMenu:
        return EEditCommand::kCut;
    case EMenuAction::doCopyMenu:
        return EEditCommand::kCopy;
    case EMenuAction::doPasteMenu:
        return EEditCommand::kPaste;
    case EMenuAction::doDeleteMenu:
        return EEditCommand::kDelete;
    case EMenuAction::doSelectAllMenu:
        return EEditCommand::kSelectAll;
    default:
        return EEditCommand::kDuplicate;
    }
}

// The context an action logs its exception under, where it is not the name.
CCString LogContext(EMenuAction action)
{
    // Perform hands the result to AlertCaughtError. For example, a failure in goBrowserActionsPage
    // goes out under "goActionsPage", while one in newDevice keeps the name from kActionNames.
    switch (action) {
    case EMenuAction::goBrowserActionsPage:
        return CCString("goActionsPage");
    case EMenuAction::goBrowserVariablesPage:
        return CCString("goVariablesPage");
    case EMenuAction::configureInsteonX10PLInterface:
        return CCString("showDebugINSTEONDialog");
    default:
        return CCString(MenuActionName(action));
    }
}

// Rule 9's list: enabled once synchronised and connected.
bool EnabledWhenSynchronised(EMenuAction action)
{
    // validateMenuItem asks this in its default branch, after it has checked the core, the enabled
    // state and the connection. Apart from the two toggle actions, an action with neither a case
    // of its own there nor a line here stays disabled, so a new menu action needs one or the
    // other.
    switch (action) {
    case EMenuAction::databaseNew:
    case EMenuAction::databaseSelect:
    case EMenuAction::goBrowserDevicesPage:
    case EMenuAction::goBrowserControlPages:
    case EMenuAction::goBrowserActionsPage:
    case EMenuAction::goBrowserVariablesPage:
    case EMenuAction::goEventLogsFolder:
    case EMenuAction::goManagingInsteonNetwork:
    case EMenuAction::goManagingZwaveNetwork:
    case EMenuAction::goX10RFInterface:
    case EMenuAction::goPluginList:
    case EMenuAction::goScriptsFolder:
    case EMenuAction::goDeviceList:
    case EMenuAction::interfaceChooseType:
    case EMenuAction::interfaceUploadSettings:
    case EMenuAction::interfaceManageDeviceLinks:
    case EMenuAction::interfaceManagePowerLincLinks:
    case EMenuAction::interfaceStartSyncAllLinks:
    case EMenuAction::interfaceStopSyncAllLinks:
    case EMenuAction::newActionGroup:
    case EMenuAction::newDevice:
    case EMenuAction::newTimeDateAction:
    case EMenuAction::newTriggerAction:
    case EMenuAction::prefsShowDialog:
    case EMenuAction::viewActionGroupList:
    case EMenuAction::viewControlPageList:
    case EMenuAction::viewDeviceList:
    case EMenuAction::viewTimeDateActionList:
    case EMenuAction::viewTriggerActionList:
    case EMenuAction::windowShowDatabase:
    case EMenuAction::windowShowEventLog:
    case EMenuAction::windowShowVarList:
    case EMenuAction::checkForUpdates:
    case EMenuAction::configureInsteonX10PLInterface:
    case EMenuAction::configureX10RFInterface:
    case EMenuAction::reloadUserAdditions:
    case EMenuAction::managePlugins:
        return true;
    default:
        return false;
    }
}

// The window the action opens, for the actions that open one.
bool WindowOfAction(EMenuAction action, EWindow& window)
{
    // Writes window only when it returns true; on false the caller's variable is left as it was.
    // Actions that share a window share its fate: if kPreferencesDialog does not exist,
    // interfaceChooseType, prefsShowDialog and managePlugins are all disabled.
    switch (action) {
    case EMenuAction::newDevice:
        window = EWindow::kDeviceDialog;
        return true;
    case EMenuAction::newTriggerAction:
        window = EWindow::kTriggerDialog;
        return true;
    case EMenuAction::newTimeDateAction:
        window = EWindow::kScheduleDialog;
        return true;
    case EMenuAction::newActionGroup:
        window = EWindow::kActionGroupDialog;
        return true;
    case EMenuAction::interfaceChooseType:
    case EMenuAction::prefsShowDialog:
    case EMenuAction::managePlugins:
        window = EWindow::kPreferencesDialog;
        return true;
    case EMenuAction::configureInsteonX10PLInterface:
    case EMenuAction::configureX10RFInterface:
        window = EWindow::kInterfaceDialogs;
        return true;
    case EMenuAction::interfaceUploadSettings:
        window = EWindow::kUploadSettingsDialog;
        return true;
    case EMenuAction::interfaceManageDeviceLinks:
    case EMenuAction::interfaceManagePowerLincLinks:
        window = EWindow::kInsteonLinksWindow;
        return true;
    case EMenuAction::interfaceStartSyncAllLinks:
        window = EWindow::kInsteonSyncAllDialog;
        return true;
    default:
        return false;
    }
}

QString StringText(const char* key)
{
    return ToQString(CAppCore::GetString(key));
}

// The context used when the constructor is given none. Each answer is read from the application's
// singletons at the moment of the call, so validation sees the present state. IsAppEnabled does
// not look for the core itself, unlike IsConnected; validateMenuItem therefore asks HasCore before
// it.
class CAppMenuContext : public IMainMenuContext
{
public:
    bool HasCore() override { return CAppCore::GetInstance() != nullptr; }
    bool HasEdge() override { return CAppEdge::GetInstance() != nullptr; }
    bool IsConnected() override { return HasCore() && CAppCore::IsConnected(); }
    bool IsAppEnabled() override { return CAppCore::IsAppEnabled(); }
    bool IsLocalConnection() override { return HasCore() && CAppCore::IsLocalConnection(); }
    bool IsServerProcessRunning() override { return CServerControl::IsServerRunning(); }
    bool HasMainWindow() override
    {
        CAppEdge* edge = CAppEdge::GetInstance();
        return edge && edge->GetMainWindow();
    }
    QString KeyWindowTitle() override
    {
        const QWidget* window = QApplication::activeWindow();
        return window ? window->windowTitle() : QString();
    }
    QString KeyWindowHelpTopic() override { return WindowHelpTopic(QApplication::activeWindow()); }
    // The leading :: picks the free function. The bare name would find this method first and call
    // itself without end.
    bool ModifierKeysDown(bool shift, bool option) override { return ::ModifierKeysDown(shift, option); }
    Interface* InterfaceOfType(int type) override
    {
        // The application's own interface list goes first. Without gTheApp the plugin status sink
        // is asked, if it is a CPluginModels; a null sink or one of another class gives null here,
        // since dynamic_cast answers null for both. Callers read null as an interface that is off.
        if (gTheApp)
            return gTheApp->interfaceList().interfaceForType(type);
        auto* models = dynamic_cast<CPluginModels*>(GetPluginStatusSink());
        return models ? models->GetInterfaceList().interfaceForType(type) : nullptr;
    }
};

// Passed to StopServer so that its alerts are shown and cleared by key through the client's alert
// functions.
class CServerStopAlerts : public IServerControlAlerts
{
public:
    void PostAlert(const CCString& key) override { PostAlertKey(key); }
    void ClearAlerts() override { ClearAlertKeys(); }
};

// The name is derived from the action, so it follows kActionNames. The shortcut must be in Qt's
// portable form, such as "Ctrl+Alt+T", because FillMenu parses it as PortableText. A null shortcut
// leaves the text empty, which ShortcutStaysLive takes to mean none.
TMenuItemPtr Item(const char* title, EMenuAction action, const char* shortcut = nullptr, std::int32_t tag = 0)
{
    auto item = std::make_shared<SMenuItem>();
    item->title = QString::fromUtf8(title);
    item->action = action;
    item->tag = tag;
    if (shortcut)
        item->shortcut = QString::fromLatin1(shortcut);
    item->name = MenuActionName(action);
    return item;
}

// The tag decides what happens to a separator when plugin menus change: -5 keeps the one in the
// INSTEON submenu through the erase in addMenuToInterfacesMenu, and 3 has the one in the
// Extensions menu removed by resetExtensionsMenu.
TMenuItemPtr Separator(std::int32_t tag = 0, const char* name = "")
{
    auto item = std::make_shared<SMenuItem>();
    item->separator = true;
    item->tag = tag;
    item->name = name;
    return item;
}

// The item starts with an empty submenu rather than a null one, so code that fills it need not
// test for null. The name goes on both: on the item for FindName, and on the submenu for the
// property FillMenu sets on its QMenu.
TMenuItemPtr Submenu(const char* title, const char* name, std::int32_t tag = 0)
{
    auto item = std::make_shared<SMenuItem>();
    item->title = QString::fromUtf8(title);
    item->submenu = std::make_shared<SMenu>();
    item->submenu->title = item->title;
    item->submenu->name = name;
    item->tag = tag;
    item->name = name;
    return item;
}

TMenuPtr Menu(const char* title, const char* name, std::vector<TMenuItemPtr> items)
{
    auto menu = std::make_shared<SMenu>();
    menu->title = QString::fromUtf8(title);
    menu->name = name;
    menu->items = std::move(items);
    return menu;
}

// A plugin's item as the menu keeps it: the title as given, the handler the
// plugin model stored.
TMenuItemPtr FromModel(const CMenuItemModel& model)
{
    auto item = std::make_shared<SMenuItem>();
    item->title = ToQString(model.title);
    item->tag = model.tag;
    item->separator = model.separator;
    item->enabled = model.enabled;
    // Separators and items without a handler get no perform. Choose tests for that, so choosing
    // such an item does nothing.
    if (!model.separator && model.perform) {
        // A copy, so that the handler outlives the model it came in.
        CMenuItemModel copy = model;
        item->perform = [copy] { copy.Perform(); };
    }
    return item;
}

TMenuPtr FromModel(const CMenuModel& model)
{
    // The menu's name stays unset, so a caller that needs one sets it after the conversion, as
    // addMenuToInterfacesMenu does. A model with no items gives an empty menu, not null.
    auto menu = std::make_shared<SMenu>();
    menu->title = ToQString(model.GetTitle());
    for (const CMenuItemModel& item : model.GetItems())
        menu->items.push_back(FromModel(item));
    return menu;
}

} // namespace

const char* MenuActionName(EMenuAction action)
{
    // A linear search that ends in an empty string for an action the table lacks. The names are
    // string literals, so the pointer stays valid for the whole run and the caller frees nothing.
    for (const auto& entry : kActionNames)
        if (entry.action == action)
            return entry.name;
    return "";
}

IMainMenuContext::~IMainMenuContext() = default;

// ---- SMenu ----------------------------------------------------------------------------------

int SMenu::IndexOf(const SMenuItem* item) const
{
    // Compares addresses, not contents, so two items with equal titles are still told apart. The
    // answer is -1 for an item that is not in this menu.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

TMenuItemPtr SMenu::FindTag(std::int32_t tag) const
{
    // Looks in this menu only and returns the first match. Tags need not be unique: Item and
    // Separator both default to 0, so asking for 0 gives whichever such entry stands first.
    for (const TMenuItemPtr& item : items)
        if (item->tag == tag)
            return item;
    return nullptr;
}

TMenuItemPtr SMenu::FindTitle(const QString& title) const
{
    // The comparison is exact, case included, whereas addMenuToExtensionsMenu ignores case when it
    // sorts. Two plugins whose names differ only in case are therefore separate entries that sort
    // as equals.
    for (const TMenuItemPtr& item : items)
        if (!item->separator && item->title == title)
            return item;
    return nullptr;
}

TMenuItemPtr SMenu::FindAction(EMenuAction action) const
{
    // Depth first: an item is tested before its own submenu, and that submenu before the next
    // item. kNone is refused because it marks separators, submenus and plugin items alike, and a
    // search for it would return whichever came first.
    for (const TMenuItemPtr& item : items) {
        if (item->action == action && action != EMenuAction::kNone)
            return item;
        if (item->submenu)
            if (TMenuItemPtr found = item->submenu->FindAction(action))
                return found;
    }
    return nullptr;
}

TMenuItemPtr SMenu::FindName(const std::string& name) const
{
    // Looks in this menu only, but does not pass over separators, so "helpDocSeparator" can be
    // found by its name.
    for (const TMenuItemPtr& item : items)
        if (item->name == name)
            return item;
    return nullptr;
}

void SMenu::Insert(int index, TMenuItemPtr item)
{
    const int size = static_cast<int>(items.size());
    // The index is forced into 0 to size: a -1 from IndexOf puts the item at the front, and a
    // value past the end appends it.
    items.insert(items.begin() + std::clamp(index, 0, size), std::move(item));
}

void SMenu::Remove(const SMenuItem* item)
{
    // Takes the pointer out of the list and nothing more. The item itself lives on while someone
    // else holds it, as callers do with the TMenuItemPtr that FindTitle returned. An item that is
    // not in the list changes nothing.
    items.erase(
        std::remove_if(items.begin(), items.end(), [item](const TMenuItemPtr& i) { return i.get() == item; }),
        items.end());
}

// ---- CMainMenu ------------------------------------------------------------------------------

CMainMenu::CMainMenu(std::unique_ptr<IMainMenuContext> context)
    : mContext(context ? std::move(context) : std::make_unique<CAppMenuContext>())
{
    // The layout and the handlers come first, and only then is the object made known as the
    // interface enabler and as the instance. The other way round, either route could reach a menu
    // that is not yet built.
    _BuildLayout();
    _InstallHandlers();
    mPreviousEnabler = SetInterfaceEnabler(this);
    mPreviousInstance = gMainMenu;
    gMainMenu = this;
}

CMainMenu::~CMainMenu()
{
    // Each pointer is put back only if it still names this object, so an enabler or instance that
    // was set later is left in place.
    if (GetInterfaceEnabler() == this)
        SetInterfaceEnabler(mPreviousEnabler);
    if (gMainMenu == this)
        gMainMenu = mPreviousInstance;
}

CMainMenu* CMainMenu::GetInstance() noexcept
{
    return gMainMenu;
}

// The layout. Command becomes Ctrl and Option Alt.
void CMainMenu::_BuildLayout()
{
    using A = EMenuAction;
    // The order of the push_back calls is the order on the bar, since FillBar walks mMenus from
    // the front. GetMenu and FindTopMenu search by the second argument, such as "file"; the title
    // can't serve for that, as it carries the & of the keyboard mnemonic.
    mMenus.push_back(Menu("&File", "file",
        { Item("New Device...", A::newDevice, "Ctrl+N"),
            Item("New Trigger...", A::newTriggerAction, "Ctrl+Alt+T"),
            Item("New Schedule...", A::newTimeDateAction, "Ctrl+Alt+S"),
            Item("New Action Group...", A::newActionGroup, "Ctrl+Alt+G"), Separator(),
            Item("New Database...", A::databaseNew), Item("Open Database...", A::databaseSelect, "Ctrl+O"),
            Separator(), Item("Start Local Server...", A::startLocalServer),
            Item("Stop Local Server", A::stopLocalServer),
            Item("Connect to Remote Server...", A::startClientConnection),
            Item("Disconnect", A::stopClientConnection), Separator(),
            Item("Preferences...", A::prefsShowDialog, "Ctrl+,"), Separator(),
            Item("Quit", A::quit, "Ctrl+Q") }));
    mMenus.push_back(Menu("&Edit", "edit",
        { Item("Cut", A::doCutMenu, "Ctrl+X"), Item("Copy", A::doCopyMenu, "Ctrl+C"),
            Item("Paste", A::doPasteMenu, "Ctrl+V"), Item("Delete", A::doDeleteMenu),
            Item("Duplicate", A::doDuplicateMenu, "Ctrl+D"), Separator(),
            Item("Select All", A::doSelectAllMenu, "Ctrl+A") }));
    mMenus.push_back(Menu("&View", "view",
        { Item("Devices", A::viewDeviceList, "Ctrl+1"), Item("Triggers", A::viewTriggerActionList, "Ctrl+2"),
            Item("Schedules", A::viewTimeDateActionList, "Ctrl+3"),
            Item("Action Groups", A::viewActionGroupList, "Ctrl+4"),
            Item("Control Pages", A::viewControlPageList, "Ctrl+5") }));
    // A reference into mMenus, to be used before the next push_back, which may move the elements.
    // The items' positions are the list indexes that _ViewList and updateSelViewIndex work with: 0
    // Devices, 1 Triggers, 2 Schedules, 3 Action Groups, 4 Control Pages. Putting the View items
    // in another order would mark and open the wrong lists.
    const TMenuPtr& view = mMenus.back();
    for (int i = 0; i < 5; ++i) {
        mViewItems[i] = view->items[static_cast<std::size_t>(i)];
        mViewItems[i]->checkable = true;
    }
    mMenus.push_back(Menu("&Go", "go",
        { Item("Devices Web Page", A::goBrowserDevicesPage),
            Item("Control Pages Web Page", A::goBrowserControlPages),
            Item("Actions Web Page", A::goBrowserActionsPage),
            Item("Variables Web Page", A::goBrowserVariablesPage), Separator(),
            Item("Event Logs Folder", A::goEventLogsFolder), Item("Scripts Folder", A::goScriptsFolder),
            Item("Scripting Shell", A::goScriptingShell) }));

    // The negative tags mark these entries as the menu's own. addMenuToInterfacesMenu erases
    // everything tagged 0 or higher before it adds the plugin's items, so an entry made here with
    // the default tag would vanish at the plugin's first update.
    mInsteonMenuItem = Submenu("INSTEON", "insteon");
    mInsteonMenuItem->submenu->items
        = { Item("Manage Device Links...", A::interfaceManageDeviceLinks, nullptr, -1),
              Item("Manage PowerLinc Links...", A::interfaceManagePowerLincLinks, nullptr, -2),
              Item("Sync All Links...", A::interfaceStartSyncAllLinks, nullptr, -3),
              Item("Stop Syncing Links", A::interfaceStopSyncAllLinks, nullptr, -4), Separator(-5) };
    // This and the next submenu are empty until their plugin delivers a menu. The items are kept
    // as members so that the submenu can be exchanged later without searching for them by title.
    mZwaveMenuItem = Submenu("Z-Wave", "zwave");
    mVirtualDevicesMenuItem = Submenu("Virtual Devices", "virtualDevices");
    mMenus.push_back(Menu("&Interfaces", "interfaces",
        { Item("Interface Settings...", A::interfaceChooseType), Separator(),
            Item("Enable INSTEON/X10 Interface", A::toggleInsteonX10PLInterface),
            Item("Configure INSTEON/X10 Interface...", A::configureInsteonX10PLInterface),
            Item("Enable X10 RF Interface", A::toggleX10RFInterface),
            Item("Configure X10 RF Interface...", A::configureX10RFInterface), Separator(), mInsteonMenuItem,
            mZwaveMenuItem, mVirtualDevicesMenuItem, Separator(),
            Item("Upload Settings...", A::interfaceUploadSettings) }));

    mExtensionsMenu = Menu("E&xtensions", "extensions",
        { Item("Manage Plugins...", A::managePlugins, nullptr, 0),
            Item("Reload Plugins and Scripts", A::reloadUserAdditions, nullptr, 1),
            Item("Plugin Store...", A::goPluginStore, nullptr, 4),
            Item("Plugin List...", A::goPluginList, nullptr, 5),
            Item("Scripts Library...", A::goScriptsLibrary, nullptr, 6) });
    mMenus.push_back(mExtensionsMenu);

    mMenus.push_back(Menu("&Window", "window",
        { Item("Main Window", A::windowShowDatabase, "Ctrl+Alt+M"),
            Item("Event Log", A::windowShowEventLog, "Ctrl+Alt+L"),
            Item("Variable List", A::windowShowVarList, "Ctrl+Alt+V") }));

    // Kept as members because plugin help items go between these two. addItemToHelpMenu finds both
    // by pointer, so fixed items can be added elsewhere in the Help menu without touching that
    // code.
    mHowToWikiItem = Item("How-To Wiki", A::goHowToWiki);
    mHelpDocSeparator = Separator(0, "helpDocSeparator");
    mHelpMenu = Menu("&Help", "help",
        { Item("Orvane Help", A::goMainHelp, "F1"), Item("Getting Started", A::goGettingStarted),
            Item("Help for Devices", A::goTopicHelp, "Shift+F1"), mHowToWikiItem, mHelpDocSeparator,
            Item("Managing INSTEON Networks", A::goManagingInsteonNetwork),
            Item("Managing Z-Wave Networks", A::goManagingZwaveNetwork),
            Item("X10 RF Interface", A::goX10RFInterface), Separator(),
            Item("Online Support Forum", A::goOnlineSupportForum),
            Item("Purchase Hardware", A::goPurchaseHardware), Item("Supported Devices", A::goDeviceList),
            Separator(), Item("Check for Updates...", A::checkForUpdates),
            Item("About Orvane", A::showAboutWindow) });
    mMenus.push_back(mHelpMenu);
}

void CMainMenu::_InstallHandlers()
{
    using A = EMenuAction;
    // The edge is looked up when an action runs, not when the table is built, so no handler holds
    // on to one that has since gone. With no edge it throws, and Perform turns the exception into
    // an alert.
    const auto edge = [] {
        CAppEdge* edge = CAppEdge::GetInstance();
        if (!edge)
            ThrowError(kUnexpectedNullError);
        return edge;
    };
    // A reference to a file that does not exist leaves the current database alone. Both the New
    // and the Open handler pass their dialog's result through this test.
    const auto switchTo = [](CFileRef file) {
        if (file.Exists())
            CAppCore::SwitchDatabase(file.GetAliasData());
    };
    // The handlers do not ask whether their item is enabled; Choose has settled that before it
    // calls Perform. They may throw, because Perform catches. Those that capture this are kept in
    // a member of the same object and so go with it.
    mHandlers = {
        { A::showAboutWindow, [edge] { edge()->ShowAboutWindow(); } },
        { A::checkForUpdates, [this] { checkForUpdates(); } },
        { A::databaseNew,
            [switchTo] {
                if (_RequireLocal())
                    switchTo(CreateNewDatabaseFile(CAppCore::GetFolderDialogHost()));
            } },
        { A::databaseSelect,
            [switchTo] {
                if (_RequireLocal())
                    switchTo(ChooseDatabaseFile(CAppCore::GetFolderDialogHost()));
            } },
        { A::goBrowserDevicesPage, [] { _WebPage("WebDevicesPageURL"); } },
        { A::goBrowserControlPages, [] { _WebPage("WebControlPagesURL"); } },
        { A::goBrowserActionsPage, [] { _WebPage("WebActionsPageURL"); } },
        { A::goBrowserVariablesPage, [] { _WebPage("WebVariablesPageURL"); } },
        { A::goEventLogsFolder,
            [] {
                if (_RequireLocal())
                    CAppCore::SendCommand("ShowLogFolder", CCString(), false, 10);
            } },
        { A::goScriptsFolder,
            [] {
                if (_RequireLocal())
                    CAppCore::SendCommand("ShowScriptsFolder", CCString(), false, 10);
            } },
        { A::goScriptingShell,
            [] {
                if (_RequireLocal())
                    GetPluginHostLauncher().OpenWithDefaultApp();
            } },
        { A::goOnlineSupportForum, [] { _OpenStringURL("SupportForumURL"); } },
        { A::goPurchaseHardware, [] { _OpenStringURL("PurchaseHardwareURL"); } },
        { A::goScriptsLibrary, [] { _OpenStringURL("ScriptLibraryURL"); } },
        { A::goDeviceList, [] { _OpenStringURL("DeviceListURL"); } },
        { A::goPluginList, [] { _OpenStringURL("PluginListURL"); } },
        { A::goHowToWiki,
            [this] {
                // The page of the selected item goes first. If the main window has set no hook, or
                // the hook returns an empty text, the general landing page is opened instead.
                CCString url;
                if (mMainWindow.selectedItemWikiString)
                    url = mMainWindow.selectedItemWikiString();
                if (url.IsEmpty())
                    url = CAppCore::GetString("WikiLandingURL");
                OpenURL(url);
            } },
        { A::goPluginStore, [] { _OpenDocPage(QStringLiteral("plugin_store")); } },
        { A::goMainHelp, [] { _OpenDocPage(QStringLiteral("index")); } },
        { A::goTopicHelp, [this] { _OpenDocPage(mHelpTopic); } },
        { A::goGettingStarted, [] { _OpenDocPage(QStringLiteral("getting_started")); } },
        { A::goManagingZwaveNetwork, [] { _OpenDocPage(QStringLiteral("managing_zwave_network")); } },
        { A::goManagingInsteonNetwork, [] { _OpenDocPage(QStringLiteral("managing_insteon_network")); } },
        { A::goX10RFInterface, [] { _OpenDocPage(QStringLiteral("x10_rf_interface")); } },
        { A::interfaceChooseType,
            [this, edge] {
                // Asks for Shift and Option together, and then opens the debug window in place of
                // the settings. The configure item for the INSTEON/X10 interface does the same, so
                // a change to the key combination belongs in both.
                if (mContext->ModifierKeysDown(true, true))
                    ShowInsteonDebugWindow();
                else
                    edge()->OpenInterfacePrefs();
            } },
        { A::configureInsteonX10PLInterface,
            [this] {
                if (mContext->ModifierKeysDown(true, true))
                    ShowInsteonDebugWindow();
                else
                    InsteonX10DialogController::openDialog(false, false);
            } },
        { A::configureX10RFInterface, [] { X10RFDialogController::openDialog(false); } },
        { A::interfaceUploadSettings, [] { UploadSettingsDialogController::openDialogFor(); } },
        { A::interfaceManageDeviceLinks, [] { ShowInsteonLinksWindow(CCString(), 0, -1); } },
        { A::interfaceManagePowerLincLinks,
            [] { ShowInsteonLinksWindow(CCString("PowerLinc Interface"), 1, -1); } },
        { A::interfaceStartSyncAllLinks,
            [] {
                if (IAppShell* shell = GetAppShell())
                    shell->RunSyncAllInsteonDialog(false, false);
            } },
        { A::interfaceStopSyncAllLinks,
            [] { CAppCore::SendCommand("InsteonStopSync", CCString("Batch"), false, 10); } },
        { A::managePlugins,
            [] {
                if (IAppShell* shell = GetAppShell())
                    shell->OpenPrefsDialog(CCString("plugin"));
            } },
        { A::newActionGroup,
            [this] {
                // The list is selected before the dialog opens. _ViewList throws when there is no
                // edge, and then the dialog is not reached. The other three New items follow the
                // same order, each with its own list index.
                _ViewList(3);
                OpenNewActionGroupDialog();
            } },
        { A::newDevice,
            [this] {
                _ViewList(0);
                OpenNewDeviceDialog();
            } },
        { A::newTimeDateAction,
            [this] {
                _ViewList(2);
                OpenNewScheduleDialog();
            } },
        { A::newTriggerAction,
            [this] {
                _ViewList(1);
                OpenNewTriggerDialog();
            } },
        { A::prefsShowDialog, [edge] { edge()->OpenInterfacePrefs(); } },
        { A::startClientConnection, [] { RunRemoteConnectDialog(); } },
        { A::startLocalServer, [] { RunServerSettingsDialog(); } },
        { A::stopClientConnection,
            [] {
                // The end of the connection closes its windows: asked first, as Quit is.
                if (!ConfirmQuitWithUnsavedEdits(ELeaving::kDisconnect))
                    return;
                CAppCore::Disconnect();
            } },
        { A::stopLocalServer,
            [] {
                CServerStopAlerts alerts;
                CServerControl::StopServer(alerts, false, false);
            } },
        { A::toggleInsteonX10PLInterface, [this] { _ToggleInterface(0); } },
        { A::toggleX10RFInterface, [this] { _ToggleInterface(1); } },
        { A::viewDeviceList, [this] { _ViewList(0); } },
        { A::viewTriggerActionList, [this] { _ViewList(1); } },
        { A::viewTimeDateActionList, [this] { _ViewList(2); } },
        { A::viewActionGroupList, [this] { _ViewList(3); } },
        { A::viewControlPageList, [this] { _ViewList(4); } },
        { A::windowShowDatabase, [edge] { edge()->ShowMainWindow(); } },
        { A::windowShowEventLog, [edge] { edge()->ShowLogWindow(); } },
        { A::windowShowVarList, [edge] { edge()->ShowVarWindow(); } },
        { A::reloadUserAdditions, [] {} },
        { A::doCutMenu, [] { PerformEditCommand(EEditCommand::kCut); } },
        { A::doCopyMenu, [] { PerformEditCommand(EEditCommand::kCopy); } },
        { A::doPasteMenu, [] { PerformEditCommand(EEditCommand::kPaste); } },
        { A::doDeleteMenu, [] { PerformEditCommand(EEditCommand::kDelete); } },
        { A::doDuplicateMenu, [] { PerformEditCommand(EEditCommand::kDuplicate); } },
        { A::doSelectAllMenu, [] { PerformEditCommand(EEditCommand::kSelectAll); } },
        { A::quit,
            [] {
                // The same question as the main window's close box.
                if (!ConfirmQuitWithUnsavedEdits())
                    return;
                if (IAppShell* shell = GetAppShell())
                    shell->Terminate();
            } },
    };
}

TMenuPtr CMainMenu::GetMenu(const std::string& name) const
{
    for (const TMenuPtr& menu : mMenus)
        if (menu->name == name)
            return menu;
    return nullptr;
}

TMenuItemPtr CMainMenu::FindItem(EMenuAction action) const
{
    for (const TMenuPtr& menu : mMenus)
        if (TMenuItemPtr item = menu->FindAction(action))
            return item;
    return nullptr;
}

// ---- validation -----------------------------------------------------------------------------

bool CMainMenu::validateMenuItem(SMenuItem& item)
{
    using A = EMenuAction;
    // Separators, submenus and plugin items keep what they were given.
    if (item.separator || item.action == A::kNone)
        return item.enabled;
    // Starting from false means that a branch which breaks out early disables the item. The cases
    // above the default decide for themselves which parts of the client they need; the default
    // asks for a connected, enabled core. The result is both stored and returned: SyncAction reads
    // the stored state, Choose the returned one.
    bool answer = false;
    try {
        switch (item.action) {
        case A::quit:
        case A::showAboutWindow:
        case A::startClientConnection:
        case A::startLocalServer:
            answer = true;
            break;
        case A::stopClientConnection:
            answer = mContext->HasCore() && mContext->IsConnected();
            break;
        case A::stopLocalServer:
            answer = mContext->IsServerProcessRunning();
            break;
        case A::goOnlineSupportForum:
        case A::goPurchaseHardware:
        case A::goMainHelp:
        case A::goGettingStarted:
            answer = true;
            break;
        case A::goTopicHelp:
            // This check has a side effect the action depends on: it sets mHelpTopic, which the
            // goTopicHelp handler reads. Since Choose validates just before it performs, Shift+F1
            // opens help for the window in front at that moment, even if the menu has not been
            // opened.
            _ChooseTopic(item);
            answer = true;
            break;
        case A::doCutMenu:
        case A::doCopyMenu:
        case A::doPasteMenu:
        case A::doDeleteMenu:
        case A::doDuplicateMenu:
        case A::doSelectAllMenu:
            answer = ValidateEditCommand(EditCommandOf(item.action));
            break;
        case A::goHowToWiki:
            // Without an edge or a main window the item is disabled and keeps the title it last
            // had. Otherwise the title follows the selection: a type name is added after "How-To
            // Wiki for", and an empty one gives the plain title.
            if (mContext->HasEdge() && mContext->HasMainWindow()) {
                const CCString type
                    = mMainWindow.selectedItemTypeName ? mMainWindow.selectedItemTypeName() : CCString();
                item.title = type.IsEmpty()
                    ? QStringLiteral("How-To Wiki")
                    : QStringLiteral("How-To Wiki for ") + ToQString(EscapeMenuTitle(type));
                answer = true;
            }
            break;
        case A::executeHelpMenuItem:
        case A::goScriptsLibrary:
        case A::goPluginStore:
            answer = true;
            break;
        case A::goScriptingShell:
            answer = mContext->HasCore();
            break;
        default:
            // HasCore must be asked first, because the context's IsAppEnabled has no test of its
            // own for the core. If one of the three fails, the toggle items also keep their last
            // title.
            if (!mContext->HasCore() || !mContext->IsAppEnabled() || !mContext->IsConnected())
                break;
            if (item.action == A::toggleInsteonX10PLInterface || item.action == A::toggleX10RFInterface) {
                const bool powerLine = item.action == A::toggleInsteonX10PLInterface;
                // Type 0 is the power line interface and type 1 the X10 RF one. The key is chosen
                // by the present state: the one ending in Disabled while the interface is on, the
                // one ending in Enabled while it is off or has no object. _ToggleInterface reads
                // the state in the same way, so title and action agree.
                const Interface* interface = mContext->InterfaceOfType(powerLine ? 0 : 1);
                const bool enabled = interface && interface->enabled();
                const char* key = powerLine
                    ? (enabled ? "MenuItem_InsteonX10InterfaceDisabled"
                               : "MenuItem_InsteonX10InterfaceEnabled")
                    : (enabled ? "MenuItem_X10RFInterfaceDisabled" : "MenuItem_X10RFInterfaceEnabled");
                item.title = StringText(key);
                answer = true;
            } else {
                answer = EnabledWhenSynchronised(item.action);
            }
            break;
        }
    } catch (...) {
        // A check that throws disables its item and is logged. FillMenu calls this from menu
        // signals, where an exception must not escape into Qt.
        LogCurrentException(CCString("validateMenuItem"));
        answer = false;
    }
    // An item never stands in for a window the client does not have.
    EWindow window;
    // The order of the tests matters: window has no value until WindowOfAction returns true, so
    // WindowExists may only be asked after it.
    if (answer && WindowOfAction(item.action, window) && !WindowExists(window))
        answer = false;
    item.enabled = answer;
    return answer;
}

void CMainMenu::_ChooseTopic(SMenuItem& item)
{
    QString subject;
    mHelpTopic = QStringLiteral("index");
    // The variable list and the event log are recognised by their window titles and settled here.
    // Every other window, and the case of no active window at all, goes to the last branch, which
    // starts from the Devices topic.
    const QString keyTitle = mContext->KeyWindowTitle();
    if (keyTitle == QLatin1String(kVariableWindowTitle)) {
        mHelpTopic = QStringLiteral("variables");
        subject = QStringLiteral("Variables");
    } else if (keyTitle == QLatin1String(kEventLogWindowTitle)) {
        mHelpTopic = QStringLiteral("event_log");
        subject = QStringLiteral("the Event Log");
    } else {
        mHelpTopic = QStringLiteral("device_edit");
        subject = QStringLiteral("Devices");
        item.title = QStringLiteral("%1 %2").arg(QStringLiteral("Help for"), subject);
        static const struct
        {
            const char* name;
            const char* topic;
            const char* subject;
        } kTopics[] = {
            { "DEVICES", "device_edit", "Devices" },
            { "CONTROL PAGES", "control_pages", "Control Pages" },
            { "ACTION GROUPS", "action_group_edit", "Action Groups" },
            { "SCHEDULES", "schedule_edit", "Schedules" },
            { "TRIGGERS", "trigger_edit", "Triggers" },
        };
        // An editor in front, or a sheet of its, names its own; the main
        // window names what its outline shows.
        const QString own = mContext->KeyWindowHelpTopic();
        const bool outline = own.isEmpty() && mContext->HasEdge() && mContext->HasMainWindow()
            && mMainWindow.outlineSelectionName;
        const CCString name = outline ? mMainWindow.outlineSelectionName() : CCString();
        // Two ways to match one table. If the window names a topic of its own, that is compared
        // with the topic column: "trigger_edit" gives the title "Help for Triggers". If not, the
        // outline's selection is compared with the name column: "SCHEDULES" gives schedule_edit.
        // Without a match the Devices values set above remain.
        for (const auto& topic : kTopics)
            if (own.isEmpty() ? name == topic.name : own == QLatin1String(topic.topic)) {
                mHelpTopic = QString::fromLatin1(topic.topic);
                subject = QString::fromLatin1(topic.subject);
            }
    }
    item.title = QStringLiteral("%1 %2").arg(QStringLiteral("Help for"), subject);
}

void CMainMenu::ValidateMenu(SMenu& menu)
{
    // Goes through this menu's own entries and not into submenus. In a drawn menu each submenu
    // validates its entries when it opens, through the connections FillMenu makes for it.
    for (const TMenuItemPtr& item : menu.items)
        validateMenuItem(*item);
}

void CMainMenu::Choose(SMenuItem& item)
{
    // Validated here once more because a shortcut can fire while its menu is closed, when the
    // QAction is kept enabled whatever the real state is. This is what stops Ctrl+N from opening
    // the device dialog without a connection.
    if (!validateMenuItem(item))
        return;
    if (item.action == EMenuAction::executeHelpMenuItem) {
        // The plugin's handler, a moment later, as help items always ran.
        if (!item.perform)
            return;
        // Copied out of the item because the plugin may take its item away before the delay is
        // over. The bare QObject exists for this one call, as the object the delayed call is tied
        // to. It asks for its own deletion before the handler runs, so it also goes when the
        // handler throws.
        std::function<void()> perform = item.perform;
        auto* guard = new QObject();
        PerformAfterDelay(guard, kHelpItemDelayMs, [perform, guard] {
            guard->deleteLater();
            try {
                perform();
            } catch (...) {
                LogCurrentException(CCString("executeHelpMenuItem"));
            }
        });
        return;
    }
    if (item.action == EMenuAction::kNone) {
        // Plugin items made by FromModel end up here and run at once. What they throw is only
        // logged, while Perform shows the user what the menu's own handlers throw.
        if (item.perform) {
            try {
                item.perform();
            } catch (...) {
                LogCurrentException(CCString("pluginMenuItem"));
            }
        }
        return;
    }
    Perform(item.action);
}

void CMainMenu::SetHandler(EMenuAction action, std::function<void()> handler)
{
    // Takes the place of the handler that _InstallHandlers set. An empty function is allowed and
    // makes the action do nothing, since Perform tests for it.
    mHandlers[action] = std::move(handler);
}

void CMainMenu::Perform(EMenuAction action)
{
    // Nothing is validated here: a caller that comes straight to Perform runs the handler even
    // where the item would be disabled. User input should come in through Choose.
    const auto found = mHandlers.find(action);
    if (found == mHandlers.end() || !found->second)
        return;
    try {
        found->second();
    } catch (...) {
        // The user chose it: a refusal or a failed request is theirs to see.
        AlertCaughtError(LogContext(action));
    }
}

// ---- actions --------------------------------------------------------------------------------

bool CMainMenu::_RequireLocal()
{
    // Tells the user as well as the caller, so a handler that gets false has only to return.
    if (CAppCore::IsLocalConnection())
        return true;
    PostAlertKey(CCString("ErrRestrictedToLocal"));
    return false;
}

void CMainMenu::_WebPage(const char* key)
{
    CClientMgr::OpenServerWebPage(CAppCore::GetString(key));
}

void CMainMenu::_OpenStringURL(const char* key)
{
    OpenURL(CAppCore::GetString(key));
}

void CMainMenu::_OpenDocPage(const QString& page)
{
    // Without the application object no page is opened and no alert appears.
    if (gTheApp)
        gTheApp->openUrlForPage(FromQString(page));
}

void CMainMenu::_ViewList(int listIndex)
{
    CAppEdge* edge = CAppEdge::GetInstance();
    if (!edge)
        ThrowError(kUnexpectedNullError);
    // The window is shown before the selection is set, because the outline belongs to it. A
    // missing window or hook only skips the selection, while a missing edge has already thrown
    // above.
    edge->ShowMainWindow();
    if (edge->GetMainWindow() && mMainWindow.setOutlineViewSelection)
        mMainWindow.setOutlineViewSelection(listIndex);
}

void CMainMenu::_ToggleInterface(int type)
{
    // Asks for the opposite of the present state, with a missing interface counted as off.
    // Example: type 0 is off and its saved port name is empty, so enable is true,
    // enableDisableInterface returns false, and the settings dialog opens. With Option held the
    // command carries debug mode.
    const Interface* interface = mContext->InterfaceOfType(type);
    const bool enable = !(interface && interface->enabled());
    if (!enableDisableInterface(type, enable, mContext->ModifierKeysDown(false, true)))
        OpenInterfaceSettings(type);
}

bool CMainMenu::enableDisableInterface(int type, bool enabled, bool debugMode)
{
    if (!mContext->HasCore())
        return false;
    // Only switching on is checked; switching off goes straight to the command. The checks use the
    // saved preferences, so they find a port clash between the two interfaces without asking the
    // server to open anything.
    if (enabled && (type == 0 || type == 1)) {
        CPrefClient* prefs = CAppCore::GetPrefClient();
        bool test = true;
        CCString port, otherPort;
        bool otherEnabled = false;
        if (type == 0) {
            // Kinds 5 and 7 are not tested for a port. For them port stays empty, which makes
            // unusable true further down, and only test being false lets the command through. The
            // two flags must therefore stay separate.
            const long kind = prefs->GetPrefInteger(CCString("InsteonX10InterfaceType"));
            test = kind != 5 && kind != 7;
            if (test) {
                port = prefs->GetPrefString(CCString("InsteonX10PortName"));
                otherPort = prefs->GetPrefString(CCString("X10RFPortName"));
                otherEnabled = prefs->GetPrefBool(CCString("X10RFIsEnabled"));
            }
        } else {
            port = prefs->GetPrefString(CCString("X10RFPortName"));
            otherPort = prefs->GetPrefString(CCString("InsteonX10PortName"));
            otherEnabled = prefs->GetPrefBool(CCString("InsteonX10IsEnabled"));
        }
        const std::string& text = port.GetStdString();
        // Refused when no port is saved, when the name holds one of the two placeholder texts, or
        // when the other interface is on and has the same port. With "ttyUSB0" saved for both,
        // type 0 is refused while X10 RF is enabled and passes while it is off.
        const bool unusable = port.IsEmpty() || text.find("- no port selected -") != std::string::npos
            || text.find("- port not found") != std::string::npos || (otherEnabled && port == otherPort);
        if (test && unusable) {
            LogError(CCString(type == 0
                    ? "Can't enable INSTEON/X10 Power Line Interface - selected serial port already in use."
                    : "Can't enable X10 RF Interface - selected serial port already in use."));
            return false;
        }
    }
    // From here on the answer is true once SendCommand has returned. It does not say that the
    // interface is running; a failure to send leaves as an exception.
    CXmlContainer data(kXmlDict, CCString("Data"));
    data.GetDict()["InterfaceType"].SetShort(static_cast<std::int16_t>(type));
    data.GetDict()["Enabled"].SetBool(enabled);
    data.GetDict()["DebugMode"].SetBool(debugMode);
    CAppCore::SendCommand("EnableDisableInterface", data, false, 10);
    return true;
}

bool CMainMenu::DebugModifierDown()
{
    return mContext->ModifierKeysDown(false, true);
}

bool CMainMenu::EnableDisableInterface(std::int32_t type, bool enabled, bool debugMode)
{
    // The way in for callers that use this object as the interface enabler. They get false for a
    // refusal and for an exception alike, the latter logged. _ToggleInterface calls the method
    // with the small first letter instead, so that its exceptions reach the alert in Perform.
    try {
        return enableDisableInterface(type, enabled, debugMode);
    } catch (...) {
        LogCurrentException(CCString("enableDisableInterface"));
        return false;
    }
}

void CMainMenu::OpenInterfaceSettings(std::int32_t type)
{
    // The server refused the interface: its window opens with the port error.
    if (type == 0)
        InsteonX10DialogController::openDialog(true, true);
    else
        X10RFDialogController::openDialog(true);
}

void CMainMenu::checkForUpdates()
{
    // An empty reply means there is nothing newer. The request may throw; nothing is caught here,
    // since Perform shows the user the failure.
    const CCString version = CAppCore::SendStringRequest("VersionUpdateCheckNow", CCString(), 10);
    SAlert alert;
    alert.warning = false;
    if (version.IsEmpty()) {
        alert.message = CAppCore::GetString("UpdateCheckNoUpdateMsgText");
        alert.information = CAppCore::GetString("UpdateCheckNoUpdateInfoText");
        alert.buttons = { CAppCore::GetString("UpdateCheckNoUpdateButtonText") };
        GetAlertService().RunAlert(alert);
        return;
    }
    // Answer 0 opens the download page, and any other answer leaves things as they are.
    if (GetAlertService().RunAlert(NewVersionQuestion(version)) == 0)
        OpenURL(CAppCore::GetString("DownloadURL"));
}

SAlert NewVersionQuestion(const CCString& version)
{
    const QString versionText = ToQString(version);
    QString message = StringText("UpdateCheckInfoText");
    QString title;
    // A version counts as a beta if it holds the letter b anywhere, in either case: "2.1b3" gets
    // the beta title, "2.1.0" the release title. The version takes the place of %@ in the text.
    // The extra sentence about betas is added only to a release question, and only if the update
    // check includes betas.
    if (versionText.contains(QLatin1Char('b'), Qt::CaseInsensitive)) {
        title = StringText("UpdateCheckBetaMsgText").replace(QLatin1String("%@"), versionText);
    } else {
        title = StringText("UpdateCheckReleaseMsgText").replace(QLatin1String("%@"), versionText);
        if (CAppCore::UpdateCheckIncludesBetas())
            message += StringText("UpdateCheckInfoBetaText");
    }
    // The question the core asks after connecting: the same rule.
    return CorePanelQuestion(FromQString(title), FromQString(message),
        CAppCore::GetString("UpdateCheckDownloadButtonText"),
        CAppCore::GetString("UpdateCheckCancelButtonText"));
}

// ---- the plugin parts -----------------------------------------------------------------------

void CMainMenu::addMenuToInterfacesMenu(const CMenuModel& menu, const CCString& pluginId)
{
    if (pluginId == kZwaveId) {
        // The whole submenu is exchanged, so entries from an earlier delivery go with it. The name
        // has to be set again because FromModel leaves it empty, and FillMenu passes it to the
        // QMenu.
        mZwaveMenuItem->submenu = FromModel(menu);
        mZwaveMenuItem->submenu->name = "zwave";
    } else if (pluginId == kDeviceCollectionId) {
        mVirtualDevicesMenuItem->submenu = FromModel(menu);
        mVirtualDevicesMenuItem->submenu->name = "virtualDevices";
    } else if (pluginId == kInsteonCommandsId) {
        SMenu& insteon = *mInsteonMenuItem->submenu;
        // The menu's own entries, tagged -1 to -5, stay; what the plugin delivered before goes, so
        // a second delivery does not double it. Of the new items, those tagged below 11 are left
        // out: one tagged 10 is dropped, one tagged 11 is appended after the separator.
        insteon.items.erase(std::remove_if(insteon.items.begin(), insteon.items.end(),
                                [](const TMenuItemPtr& item) { return item->tag >= 0; }),
            insteon.items.end());
        for (const CMenuItemModel& item : menu.GetItems())
            if (item.tag >= kFirstInsteonPluginTag)
                insteon.items.push_back(FromModel(item));
    } else {
        // Returns before _Changed, since nothing in the model has changed and the bars need no
        // rebuild.
        return;
    }
    _Changed();
}

void CMainMenu::addMenuToExtensionsMenu(const CMenuModel& menu, const CCString& name)
{
    SMenu& extensions = *mExtensionsMenu;
    const QString title = ToQString(name);
    // An entry of the same title is taken out first, so a plugin that delivers its menu again
    // replaces its entry instead of adding a second one.
    if (TMenuItemPtr old = extensions.FindTitle(title))
        extensions.Remove(old.get());

    auto item = std::make_shared<SMenuItem>();
    item->title = title;
    item->tag = kTagPluginItem;
    item->submenu = FromModel(menu);
    // SyncAction shows the first image while the state is kOn and the second in any other state,
    // so the green dot marks an enabled plugin and the grey one a disabled plugin.
    item->onStateImage = QStringLiteral("IDPNG_Dot_Green");
    item->mixedStateImage = QStringLiteral("IDPNG_Dot_Gray");
    // The plugin's first item is "Disable" exactly when the plugin is enabled.
    const CMenuItemModel* toggle = menu.FindTag(0);
    const bool enabled = toggle && (toggle->text == "Disable" || toggle->title == "Disable");
    item->state = enabled ? EMenuItemState::kOn : EMenuItemState::kMixed;

    // Example with tags 0, 1, 4, 5, 6: "Beta" meets tag 4, goes to index 2, and a separator
    // follows at 3. "Alpha" then meets Beta, which sorts after it, and takes index 2. "Gamma"
    // passes both, reaches position 4, meets the separator with tag 3 and goes in front of it
    // without adding another. Position 2 is the start because tags 0 and 1 hold the first two
    // places.
    int position = 2;
    for (std::size_t i = 0; i < extensions.items.size(); ++i) {
        const TMenuItemPtr existing = extensions.items[i];
        if (existing->tag == 0 || existing->tag == 1)
            continue;
        if (existing->tag == kTagPluginItem) {
            if (existing->title.compare(title, Qt::CaseInsensitive) > 0) {
                extensions.Insert(position, item);
                _Changed();
                return;
            }
            ++position;
            continue;
        }
        if (existing->tag >= kTagPluginSeparator) {
            const bool needSeparator = existing->tag >= 4;
            extensions.Insert(position, item);
            if (needSeparator)
                extensions.Insert(position + 1, Separator(kTagPluginSeparator, "pluginSeparator"));
            break;
        }
    }
    _Changed();
}

void CMainMenu::removeExtensionsMenuItemNamed(const CCString& title)
{
    if (TMenuItemPtr item = mExtensionsMenu->FindTitle(ToQString(title))) {
        mExtensionsMenu->Remove(item.get());
        _Changed();
    }
}

void CMainMenu::resetExtensionsMenu()
{
    auto& items = mExtensionsMenu->items;
    // Takes out the plugin items and their separator together, so that the next plugin item meets
    // tag 4 first and brings a new separator.
    items.erase(std::remove_if(items.begin(), items.end(),
                    [](const TMenuItemPtr& item) { return item->tag == 2 || item->tag == 3; }),
        items.end());
    _Changed();
}

void CMainMenu::addItemToHelpMenu(const CMenuItemModel& model)
{
    TMenuItemPtr item = FromModel(model);
    // The action sends the item through the delayed branch of Choose; with kNone the handler would
    // run at once.
    item->action = EMenuAction::executeHelpMenuItem;
    item->name = "pluginHelpItem";
    SMenu& help = *mHelpMenu;
    // Example: How-To Wiki is at index 3 and the doc separator at 4. The first plugin item goes to
    // 4 and pushes the separator to 5; then the extensions separator goes in at 4, between the
    // wiki item and the plugin item. Later items go in just before the doc separator, so they keep
    // the order in which they came.
    help.Insert(help.IndexOf(mHelpDocSeparator.get()), item);
    if (!mHelpExtensionsSeparator) {
        mHelpExtensionsSeparator = Separator(0, "helpExtensionsSeparator");
        help.Insert(help.IndexOf(mHowToWikiItem.get()) + 1, mHelpExtensionsSeparator);
    }
    _Changed();
}

void CMainMenu::removeItemFromHelpMenuNamed(const CCString& title)
{
    SMenu& help = *mHelpMenu;
    if (TMenuItemPtr item = help.FindTitle(ToQString(title)))
        help.Remove(item.get());
    // A distance of 1 means that nothing is left between the two separators. The extensions
    // separator then goes too, and its pointer is cleared so that the next addItemToHelpMenu makes
    // a new one.
    if (mHelpExtensionsSeparator
        && help.IndexOf(mHelpDocSeparator.get()) - help.IndexOf(mHelpExtensionsSeparator.get()) == 1) {
        help.Remove(mHelpExtensionsSeparator.get());
        mHelpExtensionsSeparator.reset();
    }
    _Changed();
}

void CMainMenu::updateSelViewIndex(int listIndex)
{
    // Exactly one item gets the mark; an index outside 0 to 4 clears all of them.
    for (int i = 0; i < 5; ++i)
        mViewItems[i]->state = i == listIndex ? EMenuItemState::kOn : EMenuItemState::kOff;
    // The bars show the marks as the menu opens; nothing to rebuild.
}

void CMainMenu::AddChangeObserver(const void* owner, std::function<void()> changed)
{
    // One observer for each owner: a second call with the same owner replaces the first. The
    // pointer is only a key and is not followed, so it may be used for removal while the owner is
    // being destroyed.
    mObservers[owner] = std::move(changed);
}

void CMainMenu::RemoveChangeObserver(const void* owner)
{
    mObservers.erase(owner);
}

void CMainMenu::_Changed()
{
    // A copy: an observer may go while it is told.
    const auto observers = mObservers;
    // An observer removed during this loop is still called, because the copy holds it. It must
    // find out for itself whether its owner is alive, as the one in CreateMenuBar does with its
    // QPointer.
    for (const auto& [owner, changed] : observers)
        if (changed)
            changed();
}

// ---- menu bars ------------------------------------------------------------------------------

namespace {

// Carries the model's menu name on the QMenu, where FindTopMenu looks for it.
const char kMenuNameProperty[] = "orvaneMenuName";

void FillMenu(QMenu* menu, const TMenuPtr& model, CMainMenu& mainMenu);

// The plugin's state dot: the built-in image of that name when there is one,
// else a dot drawn in its colour.
QIcon StateIcon(const QString& image)
{
    const QString path = QStringLiteral(":/orvane/images/%1.png").arg(image);
    if (QFile::exists(path))
        return QIcon(path);
    // A circle 8 wide in a 12 by 12 image leaves a margin of 2 on each side. The fill with
    // transparent is needed because a new QPixmap has undefined contents. A name with "Green" in
    // it gives green and any other name grey.
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        image.contains(QLatin1String("Green")) ? QColor(0x2E, 0xB8, 0x4B) : QColor(0x9A, 0x9A, 0x9A));
    painter.drawEllipse(QRectF(2, 2, 8, 8));
    return QIcon(dot);
}

void SyncAction(QAction* action, const SMenuItem& item)
{
    action->setText(item.title);
    action->setEnabled(item.enabled);
    // An item with a dot shows its state through the icon alone and gets no check mark, even if it
    // is checkable. Setting the check again at each opening also undoes the toggle Qt makes when a
    // checkable action is triggered.
    if (!item.onStateImage.isEmpty()) {
        action->setIcon(
            StateIcon(item.state == EMenuItemState::kOn ? item.onStateImage : item.mixedStateImage));
    } else if (item.checkable) {
        action->setCheckable(true);
        action->setChecked(item.state == EMenuItemState::kOn);
    }
}

bool ShortcutStaysLive(const SMenuItem& item)
{
    // Used for both kinds of window: FillMenu keeps such actions enabled while the menu is closed,
    // and ForEachLiveItem picks them for windows without a bar. False can mean an edit item or an
    // item with no shortcut, so FillMenu tests the shortcut again to tell them apart.
    switch (item.action) {
    case EMenuAction::doCutMenu:
    case EMenuAction::doCopyMenu:
    case EMenuAction::doPasteMenu:
    case EMenuAction::doDeleteMenu:
    case EMenuAction::doDuplicateMenu:
    case EMenuAction::doSelectAllMenu:
        return false;
    default:
        return !item.shortcut.isEmpty();
    }
}

void FillMenu(QMenu* menu, const TMenuPtr& model, CMainMenu& mainMenu)
{
    // Draws one model menu and, by calling itself, the submenus below it. Clearing first allows a
    // QMenu to be filled again. The connections below have the menu or the action as their
    // receiver, so they end when that object is deleted.
    menu->clear();
    menu->setTitle(model->title);
    menu->setProperty(kMenuNameProperty, QString::fromStdString(model->name));
    QPointer<QMenu> guard(menu);
    std::weak_ptr<SMenu> weakModel = model;
    for (const TMenuItemPtr& item : model->items) {
        if (item->separator) {
            menu->addSeparator();
            continue;
        }
        if (item->submenu) {
            auto* sub = new QMenu(menu);
            FillMenu(sub, item->submenu, mainMenu);
            // Has to follow FillMenu, which sets the title from the submenu's model. For a plugin
            // that is the title of its own menu, while the entry should show the item's title,
            // such as the plugin's name in the Extensions menu.
            sub->setTitle(item->title);
            QAction* holder = menu->addMenu(sub);
            SyncAction(holder, *item);
            // Overrides the state SyncAction has just set, so that a submenu can always be opened
            // and its entries show their own states.
            holder->setEnabled(true);
            continue;
        }
        QAction* action = menu->addAction(item->title);
        action->setObjectName(QString::fromStdString(item->name));
        if (!item->shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(item->shortcut, QKeySequence::PortableText));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Held weakly because a plugin can remove or replace the item while this QAction still
        // exists, until the bar has been rebuilt. A click in between finds no item and does
        // nothing.
        std::weak_ptr<SMenuItem> weakItem = item;
        QObject::connect(action, &QAction::triggered, menu, [weakItem, &mainMenu] {
            if (TMenuItemPtr chosen = weakItem.lock())
                mainMenu.Choose(*chosen);
        });
        // Validates once while the menu is built, so that the actions start with the right titles
        // and states; the connection below repeats it at each opening.
        mainMenu.validateMenuItem(*item);
        SyncAction(action, *item);
        // Validation changes titles and states as the menu opens.
        QObject::connect(menu, &QMenu::aboutToShow, action, [action, weakItem, &mainMenu] {
            if (TMenuItemPtr shown = weakItem.lock()) {
                mainMenu.validateMenuItem(*shown);
                SyncAction(action, *shown);
            }
        });
        // A closed menu's shortcuts stay live, since the state may change
        // before the next opening; choosing validates first. The edit items
        // never take their keys from the text fields.
        if (ShortcutStaysLive(*item)) {
            action->setEnabled(true);
            QObject::connect(menu, &QMenu::aboutToHide, action, [action] { action->setEnabled(true); });
        } else if (!item->shortcut.isEmpty()) {
            // The edit items' keys belong to the focused widget while the menu
            // is closed (a window's own shortcut for the same keys would make
            // both ambiguous); disabled after the item chosen has run.
            action->setEnabled(false);
            // A QMenu hides before the chosen action is triggered, and a disabled QAction does not
            // trigger. Disabling it directly in aboutToHide would lose the choice, so it waits for
            // the next turn of the event loop.
            QObject::connect(menu, &QMenu::aboutToHide, action, [action] {
                QTimer::singleShot(0, action, [action] { action->setEnabled(false); });
            });
        }
    }
}

void FillBar(QMenuBar* bar, CMainMenu& mainMenu)
{
    // clear() only takes the menus off the bar: the menus themselves, its
    // children, would stay until the window goes, one more set per rebuild.
    // One whose item runs goes once that delivery has returned (EventDelivery.h).
    for (QAction* action : bar->actions())
        if (QMenu* menu = action->menu(); menu && menu->parent() == bar)
            menu->deleteLater();
    bar->clear();
    for (const TMenuPtr& model : mainMenu.GetMenus()) {
        auto* menu = new QMenu(bar);
        FillMenu(menu, model, mainMenu);
        bar->addMenu(menu);
    }
}

} // namespace

QMenuBar* CreateMenuBar(QWidget* parent)
{
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("mainMenu"));
    bar->setAccessibleName(QStringLiteral("Main menu"));
    CMainMenu* mainMenu = CMainMenu::GetInstance();
    // Without the application (a window made on its own) the bar stays empty.
    if (!mainMenu)
        return bar;
    FillBar(bar, *mainMenu);
    // The observer and the queued rebuild can both run after the bar has gone; this pointer is
    // null by then and they return.
    QPointer<QMenuBar> guard(bar);
    // Rebuilt on the next turn of the loop, so that a change made from an
    // item's own handler does not delete that item while it runs.
    auto pending = std::make_shared<bool>(false);
    // The menu is captured as a plain pointer, so it may only be used while this token has not
    // expired. The bar and the CMainMenu can go in either order.
    std::weak_ptr<bool> alive = mainMenu->AliveToken();
    mainMenu->AddChangeObserver(bar, [guard, mainMenu, alive, pending] {
        if (!guard || *pending)
            return;
        *pending = true;
        // Several changes in a row give one rebuild: while pending is true, further calls return
        // at once. The flag is cleared before FillBar runs, so a change made during the rebuild
        // queues another. Qt drops the queued call if the bar is deleted first.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, mainMenu, alive, pending] {
                *pending = false;
                if (guard && !alive.expired())
                    FillBar(guard.data(), *mainMenu);
            },
            Qt::QueuedConnection);
    });
    // By the time destroyed is emitted the bar is no longer a QMenuBar, so only its address is
    // kept, as the key the observer was added under.
    QObject::connect(bar, &QObject::destroyed, [mainMenu, alive, raw = static_cast<const void*>(bar)] {
        if (!alive.expired())
            mainMenu->RemoveChangeObserver(raw);
    });
    return bar;
}

void InstallMainMenu(QMainWindow& window)
{
    // QMainWindow takes ownership of the bar and disposes of the one it had.
    window.setMenuBar(CreateMenuBar(&window));
}

QMenu* FindTopMenu(QMenuBar* bar, const std::string& name)
{
    if (!bar)
        return nullptr;
    // Searches the top level only; submenus are not looked into. The result should not be kept,
    // because the next FillBar deletes the QMenus and makes new ones.
    for (QAction* action : bar->actions())
        if (QMenu* menu = action->menu())
            if (menu->property(kMenuNameProperty).toString().toStdString() == name)
                return menu;
    return nullptr;
}

// ---- the shortcuts of every window ----------------------------------------------------------

namespace {

// Marks a window that has had its shortcuts, so that showing it again does not add a second set.
const char kMenuKeysProperty[] = "orvaneMenuKeys";

// Popups, tooltips and the like are no windows of the user's.
bool IsUsersWindow(const QWidget& window)
{
    switch (window.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

// A window modal to the whole client, or a question waiting for its answer,
// answers only its own keys; a sheet blocks only its window, and the bar
// still serves it (Quit counts the sheet's edits).
bool TakesNoMenuKeys(const QWidget& window)
{
    return window.windowModality() == Qt::ApplicationModal || qobject_cast<const QMessageBox*>(&window);
}

// A window modal to the whole client runs over every other: the runs below it
// end only in their order, so while one is up no window, not even a sheet
// it opened, answers the menu.
bool AWindowIsModalToTheWholeClient()
{
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowModality() == Qt::ApplicationModal)
            return true;
    return false;
}

bool WindowHasOwnKeys(const QWidget& window, const QKeySequence& keys)
{
    // Looks at both ways a window can claim keys, QShortcut objects and the shortcuts of QActions,
    // anywhere among its children. Either one would clash with a menu shortcut for the same keys.
    for (const QShortcut* shortcut : window.findChildren<QShortcut*>())
        if (shortcut->keys().contains(keys))
            return true;
    for (const QAction* action : window.findChildren<QAction*>())
        if (action->shortcuts().contains(keys))
            return true;
    return false;
}

void ForEachLiveItem(const SMenu& menu, const std::function<void(const TMenuItemPtr&)>& each)
{
    // Goes down into submenus and calls each for the items inside, not for the entry that opens
    // the submenu. Items without a shortcut and the edit items are left out by ShortcutStaysLive.
    for (const TMenuItemPtr& item : menu.items) {
        if (item->submenu)
            ForEachLiveItem(*item->submenu, each);
        else if (!item->separator && ShortcutStaysLive(*item))
            each(item);
    }
}

// Gives each user window without a menu bar its own QShortcut objects for the menu's keys, once,
// at its first suitable show. It sits as an event filter on the application, so windows need not
// register. The shortcuts belong to the windows and can outlive this object; they then do nothing.
class CMenuShortcutSharer : public QObject
{
public:
    explicit CMenuShortcutSharer(CMainMenu& menu)
        : mMenu(menu)
        , mMenuAlive(menu.AliveToken())
    {
        // The application object must exist already, or no filter is installed. QObject takes the
        // filter off again when this object is destroyed.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a widget's events are read: those posted to plain objects come
        // from other threads, handed over under a lock ThreadSanitizer cannot
        // see, and are none of this filter's business.
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow())
                _Share(*window);
        }
        // The answer is false on every path, so the filter only watches and each event still
        // reaches its receiver.
        return false;
    }

private:
    void _Share(QWidget& window)
    {
        // A later show, no longer modal, gets them; a window with the bar has
        // them from its bar.
        if (mMenuAlive.expired() || !IsUsersWindow(window) || TakesNoMenuKeys(window)
            || window.property(kMenuKeysProperty).toBool()
            || window.findChild<QMenuBar*>(QStringLiteral("mainMenu")))
            return;
        // Set before the shortcuts are made, and only for a window that passed the tests above. A
        // window that was refused stays unmarked, so its next show is examined afresh.
        window.setProperty(kMenuKeysProperty, true);
        QPointer<CMenuShortcutSharer> self(this);
        QPointer<QWidget> guard(&window);
        for (const TMenuPtr& menu : mMenu.GetMenus()) {
            ForEachLiveItem(*menu, [&](const TMenuItemPtr& item) {
                const QKeySequence keys(item->shortcut, QKeySequence::PortableText);
                // The window's own use of the keys wins. Two shortcuts for the same keys in one
                // window are ambiguous to Qt, and neither would be activated normally.
                if (WindowHasOwnKeys(window, keys))
                    return;
                auto* shortcut = new QShortcut(keys, &window);
                shortcut->setContext(Qt::WindowShortcut);
                std::weak_ptr<SMenuItem> weakItem = item;
                // The tests are made again when the key is pressed, since the window's modality,
                // the sharer and the menu may all have changed since the show. The expired token
                // must be seen before self->mMenu is touched, because that is a plain reference.
                QObject::connect(shortcut, &QShortcut::activated, &window, [self, guard, weakItem] {
                    // A window run modal later (an editor's modal run) keeps its keys to itself.
                    if (!self || self->mMenuAlive.expired() || !guard || TakesNoMenuKeys(*guard)
                        || AWindowIsModalToTheWholeClient())
                        return;
                    if (TMenuItemPtr chosen = weakItem.lock())
                        self->mMenu.Choose(*chosen);
                });
            });
        }
    }

    CMainMenu& mMenu;
    std::weak_ptr<bool> mMenuAlive;
};

} // namespace

std::unique_ptr<QObject> ShareMenuShortcuts(CMainMenu& menu)
{
    // The caller owns the result and keeps it for as long as windows should get shortcuts.
    // Deleting it stops new windows from getting any and silences those already handed out.
    return std::make_unique<CMenuShortcutSharer>(menu);
}
