/*
 * Carries the core's requests to the Qt user interface, and registers itself as the application
 * shell for as long as it lives. Windows are made on request and handed to the caller as owning
 * pointers, while the shell keeps plain pointers that a destroyed callback clears. Status texts
 * are stored here first, then passed to gTheApp if it exists, and those the main window shows are
 * pushed to it again as one set. Reload requests find their model through the sink registered for
 * that kind of element, and do nothing when there is none. Menu, plugin and Insteon calls are
 * passed straight on to the objects that handle them.
 */
#include "ui/plugins/PluginListsUpdated.h"
#include "ui/shell/AppShellQt.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientSettings.h"
#include "client/Folders.h"
#include "client/Keychain.h"
#include "client/PrefMgr.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/LogStream.h"
#include "foundation/Mutex.h"
#include "foundation/RunLoop.h"
#include "platform/Desktop.h"
#include "platform/StringBridge.h"
#include "ui/devices/InsteonWizards.h"
#include "ui/devices/PreferencesDialog.h"
#include "ui/shell/AboutWindow.h"
#include "ui/shell/ApplicationController.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/ConnectionDialogs.h"
#include "ui/shell/DialogBridges.h"
#include "ui/shell/LogWindow.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ServerBusyWindow.h"
#include "ui/shell/ServerSettingsDialog.h"
#include "ui/shell/VariableWindow.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/CloseWatcher.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/PluginDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// ---- main window -------------------------------------------------------------------------

namespace {
// Joins the two times for the status line: "10:42" and "5:00" give "10:42   next trigger in 5:00",
// while an empty nextTrigger leaves "10:42" alone.
CCString _TimesText(const CCString& currentTime, const CCString& nextTrigger)
{
    CCString times(currentTime);
    if (!nextTrigger.IsEmpty()) {
        times += CCString("   next trigger in ");
        times += nextTrigger;
    }
    return times;
}
} // namespace

// ---- the shell -----------------------------------------------------------------------------

CQtAppShell::CQtAppShell(std::function<void()> quit)
    : mQuit(std::move(quit))
    , mPasswordDialog(RunPasswordRequestDialog)
{
    // The shell registered until now is kept so that the destructor can put it back. Nested shells
    // must therefore be destroyed in reverse order of creation, or a pointer to a dead shell would
    // be registered again.
    mPrevious = SetAppShell(this);
    mMainMenu = std::make_unique<CMainMenu>();
    // The shortcuts are built on the menu, so the menu has to exist first. Their member is
    // declared after mMainMenu and is thus destroyed before it.
    mMenuShortcuts = ShareMenuShortcuts(*mMainMenu);
}

CQtAppShell::~CQtAppShell()
{
    // A launch window nobody took over is destroyed here, while this shell is still the registered
    // one and the members its destroyed callback writes to are still alive.
    mLaunchConnStatus.reset();
    SetAppShell(mPrevious);
}

QWidget* CQtAppShell::GetMainWidget() const
{
    return mMainWindow ? mMainWindow->GetWindow() : nullptr;
}

void CQtAppShell::_UpdateMainWindow()
{
    // Does nothing until the main window and its controller exist. The setters can therefore be
    // called at any time, since the stored texts are shown once CreateMainWindow calls this.
    if (mMainWindow && mMainWindow->GetController())
        mMainWindow->GetController()->setStatusTexts(
            mDatabaseName, mInterfaceName, mProgressText, _TimesText(mCurrentTime, mNextTrigger));
}

QWidget* CQtAppShell::ShowConnStatusWindowAtLaunch(const QString& connectingText)
{
    // A repeated call before the hand-over reuses the window and only changes its text.
    if (!mLaunchConnStatus) {
        mLaunchConnStatus = std::make_unique<CQtConnStatusWindow>(mQuit);
        mConnStatus = mLaunchConnStatus.get();
        // The callback writes through this, so the shell must outlive the window even after
        // ownership has moved to the caller. The same holds for the other windows given such a
        // callback.
        mLaunchConnStatus->SetDestroyedCallback([this] { mConnStatus = nullptr; });
    }
    mLaunchConnStatus->GetController().showConnecting(connectingText);
    return mLaunchConnStatus->GetWindow();
}

std::unique_ptr<CConnStatusWindow> CQtAppShell::CreateConnStatusWindow()
{
    // The move leaves mLaunchConnStatus null, so the launch window is handed over once and the
    // next call builds a fresh one. mConnStatus and the destroyed callback were set at launch and
    // stay valid, because the window itself does not move.
    if (mLaunchConnStatus)
        return std::move(mLaunchConnStatus);
    auto window = std::make_unique<CQtConnStatusWindow>(mQuit);
    mConnStatus = window.get();
    window->SetDestroyedCallback([this] { mConnStatus = nullptr; });
    return window;
}

std::unique_ptr<CServerBusyWindow> CQtAppShell::CreateServerBusyWindow()
{
    auto window = std::make_unique<CQtServerBusyWindow>();
    mServerBusy = window.get();
    window->SetDestroyedCallback([this] { mServerBusy = nullptr; });
    return window;
}

std::unique_ptr<CMainWindow> CQtAppShell::CreateMainWindow()
{
    // The application object's tree comes first, and the shared OutlineModel instance serves when
    // there is no application object. The window takes the model by reference, so having neither
    // is an error rather than an empty window.
    OutlineModel* outline = gTheApp ? &gTheApp->dataTree() : OutlineModel::instance();
    if (!outline)
        ThrowError("UnexpectedNullError", CCString());
    auto window = std::make_unique<CQtMainWindow>(*outline);
    mMainWindow = window.get();
    window->SetDestroyedCallback([this] { mMainWindow = nullptr; });
    // Closing the main window quits the application, once the user agreed to
    // lose what open windows hold unsaved.
    new CCloseWatcher(window->GetWindow(), [this] {
        // Declining the question leaves the application running, as Terminate is the only thing
        // that ends it here.
        if (ConfirmQuitWithUnsavedEdits())
            Terminate();
    });
    // Database name, interface, progress and times may have arrived before the window did, so they
    // are shown now instead of at the next change.
    _UpdateMainWindow();
    return window;
}

std::unique_ptr<CLogWindow> CQtAppShell::CreateLogWindow()
{
    return std::make_unique<CQtLogWindow>();
}

std::unique_ptr<CVarWindow> CQtAppShell::CreateVarWindow()
{
    return std::make_unique<CVarWindowQt>();
}

std::unique_ptr<CAboutWindow> CQtAppShell::CreateAboutWindow()
{
    // False asks for the normal window, not the splash that closes by itself.
    return std::make_unique<CAboutWindowQt>(false);
}

void CQtAppShell::CloseSplash()
{
    CAboutWindowQt::CloseSplash();
}

void CQtAppShell::RunAlert(const CCString& message, const CCString& information)
{
    SAlert alert;
    alert.message = message;
    alert.information = information;
    GetAlertService().RunAlert(alert);
}

// The panel's title becomes the alert's main message and its message the smaller information text.
// The order of the buttons matters: index 0 is the default and index 1 the alternate, which
// escapeButton and RunAlertPanel both rely on.
SAlert CorePanelQuestion(const CCString& title, const CCString& message, const CCString& defaultButton,
    const CCString& alternateButton)
{
    SAlert alert;
    alert.message = title;
    alert.information = message;
    alert.buttons = { defaultButton, alternateButton };
    alert.escapeButton = 1; // the alternate declines
    alert.warning = false;
    alert.outlivesConnection = true;
    return alert;
}

bool CQtAppShell::RunAlertPanel(const CCString& title, const CCString& message, const CCString& defaultButton,
    const CCString& alternateButton)
{
    // True only for the default button, index 0. The alternate and the Escape key both give 1,
    // hence false.
    return GetAlertService().RunAlert(CorePanelQuestion(title, message, defaultButton, alternateButton)) == 0;
}

void CQtAppShell::AbortModalUnlessServerSettings()
{
    // The server-settings dialog may stop the server it is connected to.
    ServerSettingsDialogController* settings = ServerSettingsDialogController::instance();
    // The dialog's window is passed as the one to spare, or null when no such dialog exists.
    AbortModalDialog(settings ? settings->window() : nullptr);
}

void CQtAppShell::SendCancelToAll()
{
    ::SendCancelToAll();
}

void CQtAppShell::TellLeavingConnection()
{
    ::TellLeavingConnection();
}

CCString CQtAppShell::RunCreateSelectDbDialog()
{
    return ::RunCreateSelectDbDialog();
}

void CQtAppShell::RunSyncAllInsteonDialog(bool powerLincChanged, bool deviceChanged)
{
    DeviceSyncAllInsteonDialogController::runDialogModalFor(true, powerLincChanged, deviceChanged);
}

void CQtAppShell::OpenPrefsDialog(const CCString& panel)
{
    PrefsDialogController::openDialogFor(panel);
}

bool CQtAppShell::RunPasswordDialog(CClientSettings& settings, bool previousAttemptFailed)
{
    // An emptied function answers false here, where calling it would throw std::bad_function_call.
    return mPasswordDialog ? mPasswordDialog(settings, previousAttemptFailed) : false;
}

void CQtAppShell::OpenURL(const CCString& url)
{
    ::OpenURL(url);
}

void CQtAppShell::Terminate()
{
    // Without a quit function this does nothing.
    if (mQuit)
        mQuit();
}

void CQtAppShell::SetDatabaseName(const CCString& name)
{
    // The copy is kept even without an application object, and it is this copy that the getters
    // and the main window read.
    mDatabaseName = name;
    if (gTheApp)
        gTheApp->setDatabaseName(name);
    _UpdateMainWindow();
}

void CQtAppShell::SetDatabasePath(const CCString& path)
{
    // The path is not among the main window's status texts, so no update follows.
    mDatabasePath = path;
    if (gTheApp)
        gTheApp->setDatabasePath(path);
}

void CQtAppShell::ClearAppCaches()
{
    if (gTheApp)
        gTheApp->clearAppCaches();
    // The style caches what it draws under each window's own palette, and
    // every synchronisation builds new windows: what it drew for the earlier
    // ones can never be found again, yet would fill the cache to its limit.
    QPixmapCache::clear();
}

void CQtAppShell::SetProgressText(const CStyledText& text)
{
    mProgressText = text;
    if (gTheApp)
        gTheApp->setProgressText(text);
    _UpdateMainWindow();
}

void CQtAppShell::SetCurrentTimeStr(const CCString& text)
{
    mCurrentTime = text;
    if (gTheApp)
        gTheApp->setCurrentTimeStr(text);
    _UpdateMainWindow();
}

void CQtAppShell::SetNextSunriseTimeStr(const CCString& text)
{
    // Sunrise and sunset are stored and passed on only, as the status line shows neither.
    mNextSunrise = text;
    if (gTheApp)
        gTheApp->setNextSunriseTimeStr(text);
}

void CQtAppShell::SetNextSunsetTimeStr(const CCString& text)
{
    mNextSunset = text;
    if (gTheApp)
        gTheApp->setNextSunsetTimeStr(text);
}

void CQtAppShell::SetNextTriggerTimeStr(const CCString& text, bool hasText)
{
    // Without hasText whatever text holds is dropped. The empty string then reaches both the
    // application object and _TimesText, which leaves out the "next trigger in" part.
    mNextTrigger = hasText ? text : CCString();
    if (gTheApp)
        gTheApp->setNextTriggerTimeStr(mNextTrigger);
    _UpdateMainWindow();
}

void CQtAppShell::SetInterfaceName(const CStyledText& text)
{
    mInterfaceName = text;
    if (gTheApp)
        gTheApp->setInterfaceName(text);
    _UpdateMainWindow();
}

namespace {
// The device list model behind the registered device sink, or null.
DeviceList* RegisteredDeviceList()
{
    // The cast gives null both when no sink is registered and when the registered one is of
    // another type, so callers must test the result.
    auto* sink = dynamic_cast<CDeviceViewSink*>(GetListModelSink<CDeviceWrapper>());
    return sink ? &sink->GetList() : nullptr;
}
// The list model behind the registered sink of T, or null.
template <typename TSink, typename T> auto* RegisteredList()
{
    // TSink is the sink class expected to be registered for elements of type T. The result is a
    // pointer to whatever list type that sink's GetList returns.
    auto* sink = dynamic_cast<TSink*>(GetListModelSink<T>());
    return sink ? &sink->GetList() : nullptr;
}
TriggerActionList* RegisteredTriggerList()
{
    return RegisteredList<CTriggerViewSink, CEventWrapper>();
}

// Reloads a list if there is one. An exception from the reload is logged under context and goes no
// further, so one failing list does not break off the caller's work.
template <typename TList> void Reload(TList* list, const char* context)
{
    try {
        if (list)
            list->reloadListData();
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}
} // namespace

void CQtAppShell::ReloadListData(EListModel list)
{
    switch (list) {
    case EListModel::kDevices:
        Reload(RegisteredDeviceList(), "reloadListData - DeviceModel");
        break;
    case EListModel::kTriggers:
        Reload(RegisteredTriggerList(), "reloadListData - TriggerActionModel");
        break;
    case EListModel::kSchedules:
        Reload(RegisteredList<CScheduleViewSink, CEventSchedule>(), "reloadListData - TimeDateActionModel");
        break;
    case EListModel::kActionGroups:
        Reload(RegisteredList<CActionGroupViewSink, CActionGroup>(), "reloadListData - ActionGroupModel");
        break;
    case EListModel::kControlPages: {
        // Control pages have their own sink getter instead of the one keyed by element type, so
        // RegisteredList cannot serve here.
        auto* sink = dynamic_cast<CControlPageListSink*>(GetControlPageViewSink());
        Reload(sink ? &sink->GetList() : nullptr, "reloadListData - ControlPageModel");
        break;
    }
    case EListModel::kVariables:
        Reload(RegisteredList<CVariableViewSink, CVariableElem>(), "reloadListData - VarModel");
        break;
    }
}
void CQtAppShell::ReloadTreeData()
{
    try {
        // The lookup is inside the try as well, so a failure in it is logged like one in the
        // reload. A sink that is not an OutlineModel is passed over.
        if (auto* outline = dynamic_cast<OutlineModel*>(GetDataTreeSink()))
            outline->reloadTreeData();
    } catch (...) {
        LogCurrentException(CCString("reloadTreeData"));
    }
}
void CQtAppShell::InterfaceEnabledChanged()
{
    // Devices and triggers are the two lists told of this, each independently of whether the other
    // is registered.
    if (DeviceList* devices = RegisteredDeviceList())
        devices->interfaceEnabledChanged();
    if (TriggerActionList* triggers = RegisteredTriggerList())
        triggers->interfaceEnabledChanged();
}
void CQtAppShell::PluginStatesChangedForItem(
    EListModel list, const CCString& elemName, bool running, bool enabled, bool isInterface)
{
    // Plugin states concern the device and trigger lists alone; a call for another list has no
    // effect.
    if (list == EListModel::kDevices)
        if (DeviceList* devices = RegisteredDeviceList())
            devices->pluginRunningAndEnabledChangedForItem(elemName, running, enabled, isInterface);
    if (list == EListModel::kTriggers)
        if (TriggerActionList* triggers = RegisteredTriggerList())
            triggers->pluginRunningAndEnabledChangedForItem(elemName, running, enabled, isInterface);
}
void CQtAppShell::ProcessFileQueue()
{
    // Without a controller the call does nothing.
    if (ApplicationController* delegate = ApplicationController::sharedController())
        delegate->processFileQueue();
}
void CQtAppShell::ResetExtensionsMenu()
{
    // The menu is made in the constructor and lives as long as the shell, so the menu calls need
    // no null check.
    mMainMenu->resetExtensionsMenu();
}
void CQtAppShell::RemoveExtensionsMenuItemNamed(const CCString& title)
{
    mMainMenu->removeExtensionsMenuItemNamed(title);
}
void CQtAppShell::RemoveItemFromHelpMenuNamed(const CCString& title)
{
    mMainMenu->removeItemFromHelpMenuNamed(title);
}
void CQtAppShell::AddMenuToInterfacesMenu(const CMenuModel& menu, const CCString& pluginId)
{
    mMainMenu->addMenuToInterfacesMenu(menu, pluginId);
}
void CQtAppShell::AddMenuToExtensionsMenu(const CMenuModel& menu, const CCString& title)
{
    mMainMenu->addMenuToExtensionsMenu(menu, title);
}
void CQtAppShell::AddItemToHelpMenu(const CMenuItemModel& item)
{
    mMainMenu->addItemToHelpMenu(item);
}
void CQtAppShell::PostPluginListsUpdated(const CCString& pluginId)
{
    NotifyPluginListsUpdated(pluginId);
}
void CQtAppShell::RunPluginConfigDialog(const CCString& pluginId)
{
    RunPluginConfigDialogForId(pluginId);
}
void CQtAppShell::InsteonSyncStateChanged(std::uint16_t state, const CCString& deviceName)
{
    // All three receivers get every state change, with the same arguments and in this order.
    CDialogInsteonDefine::HandleSyncStateChange(state, deviceName);
    CDialogInsteonLinkSync::HandleSyncStateChange(state, deviceName);
    InsteonLinksHandleSyncStateChange(state, deviceName);
}

void CQtAppShell::InsteonEnrollmentAddressReceived(std::uint64_t address)
{
    CDialogInsteonDefine::HandleEnrollmentAddressReceived(address);
}

void CQtAppShell::InsteonEnrollmentIdRequestReply(const CXmlContainer& payload)
{
    CDialogInsteonDefine::HandleEnrollmentIdRequestReply(payload);
}

void CQtAppShell::InsteonDeviceInitialized(const CXmlContainer& payload)
{
    // Both the define and the link-sync dialogs are told, unlike the two enrollment replies above,
    // which go to the define dialog alone.
    CDialogInsteonDefine::HandleDeviceInitialized(payload);
    CDialogInsteonLinkSync::HandleDeviceInitialized(payload);
}

void CQtAppShell::InsteonRawReadState(const CXmlContainer& payload)
{
    InsteonDebugHandleRawReadState(payload);
}

void CQtAppShell::InsteonRawWriteState(const CXmlContainer& payload)
{
    InsteonDebugHandleRawWriteState(payload);
}

// ---- password dialog ---------------------------------------------------------------------

bool RunPasswordRequestDialog(CClientSettings& settings, bool previousAttemptFailed)
{
    // The default behind RunPasswordDialog, until SetPasswordDialog replaces it. The dialog works
    // on the caller's settings through the pointer, not on a copy.
    return PasswordRequestDialogController::runDialogModalFor(&settings, previousAttemptFailed);
}
