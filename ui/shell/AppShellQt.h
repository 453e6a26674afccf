#pragma once

// The application shell on Qt Widgets: the connection-status window and
// the server-busy panel (ConnStatusWindow.h, ServerBusyWindow.h) and, in
// their least form until the real windows come, an event-log window; the
// main window (MainWindow.h); alerts through the alert service. The rest of the shell's
// operations keep what they are told or do nothing.

#include "client/AppShell.h"
#include "foundation/CCString.h"

#include <functional>
#include <memory>

class CMainMenu;
class CQtConnStatusWindow;
class CQtMainWindow;
class CQtServerBusyWindow;
class QObject;
class QString;
class QWidget;
struct SAlert;

// The core's two-button panel (RunAlertPanel), and every question of the
// same kind asked elsewhere (the menu's new-version question): the
// alternate declines, and it outlives the connection, acting on nothing of
// the database.
SAlert CorePanelQuestion(const CCString& title, const CCString& message, const CCString& defaultButton,
    const CCString& alternateButton);

class CQtAppShell : public IAppShell
{
public:
    // Registers itself as the shell; quit ends the application.
    explicit CQtAppShell(std::function<void()> quit);
    ~CQtAppShell() override;

    // What the application object holds.
    const CCString& GetDatabaseName() const { return mDatabaseName; }
    const CCString& GetDatabasePath() const { return mDatabasePath; }
    const CStyledText& GetProgressText() const { return mProgressText; }
    const CStyledText& GetInterfaceName() const { return mInterfaceName; }
    const CCString& GetCurrentTimeStr() const { return mCurrentTime; }
    const CCString& GetNextTriggerTimeStr() const { return mNextTrigger; }

    // The password dialog; tests put a scripted one in place.
    using TPasswordDialog = std::function<bool(CClientSettings&, bool previousAttemptFailed)>;
    void SetPasswordDialog(TPasswordDialog dialog) { mPasswordDialog = std::move(dialog); }

    // The windows that exist (null otherwise), for tests.
    CQtConnStatusWindow* GetConnStatusWindow() const { return mConnStatus; }
    CQtServerBusyWindow* GetServerBusyWindow() const { return mServerBusy; }
    QWidget* GetMainWidget() const;
    // The application's menu, which every window's menu bar shows.
    CMainMenu& GetMainMenu() const { return *mMainMenu; }

    // At launch, before the edge asks for it: the connection window, shown
    // as connecting with the text given; CreateConnStatusWindow then hands
    // this one over. Answers its widget.
    QWidget* ShowConnStatusWindowAtLaunch(const QString& connectingText);
    std::unique_ptr<CConnStatusWindow> CreateConnStatusWindow() override;
    std::unique_ptr<CServerBusyWindow> CreateServerBusyWindow() override;
    std::unique_ptr<CMainWindow> CreateMainWindow() override;
    std::unique_ptr<CLogWindow> CreateLogWindow() override;
    std::unique_ptr<CVarWindow> CreateVarWindow() override;
    std::unique_ptr<CAboutWindow> CreateAboutWindow() override;
    void CloseSplash() override;

    void RunAlert(const CCString& message, const CCString& information) override;
    bool RunAlertPanel(const CCString& title, const CCString& message, const CCString& defaultButton,
        const CCString& alternateButton) override;
    void AbortModalUnlessServerSettings() override;
    void SendCancelToAll() override;
    void TellLeavingConnection() override;
    CCString RunCreateSelectDbDialog() override;
    void RunSyncAllInsteonDialog(bool powerLincChanged, bool deviceChanged) override;
    void OpenPrefsDialog(const CCString& panel) override;
    bool RunPasswordDialog(CClientSettings& settings, bool previousAttemptFailed) override;
    void OpenURL(const CCString& url) override;
    void Terminate() override;

    void SetDatabaseName(const CCString& name) override;
    void SetDatabasePath(const CCString& path) override;
    void ClearAppCaches() override;
    void SetProgressText(const CStyledText& text) override;
    void SetCurrentTimeStr(const CCString& text) override;
    void SetNextSunriseTimeStr(const CCString& text) override;
    void SetNextSunsetTimeStr(const CCString& text) override;
    void SetNextTriggerTimeStr(const CCString& text, bool hasText) override;
    void SetInterfaceName(const CStyledText& text) override;

    void ReloadListData(EListModel list) override;
    void ReloadTreeData() override;
    void InterfaceEnabledChanged() override;
    void PluginStatesChangedForItem(
        EListModel list, const CCString& elemName, bool running, bool enabled, bool isInterface) override;
    void ProcessFileQueue() override;

    void ResetExtensionsMenu() override;
    void RemoveExtensionsMenuItemNamed(const CCString& title) override;
    void RemoveItemFromHelpMenuNamed(const CCString& title) override;
    void AddMenuToInterfacesMenu(const CMenuModel& menu, const CCString& pluginId) override;
    void AddMenuToExtensionsMenu(const CMenuModel& menu, const CCString& title) override;
    void AddItemToHelpMenu(const CMenuItemModel& item) override;
    void PostPluginListsUpdated(const CCString& pluginId) override;
    void RunPluginConfigDialog(const CCString& pluginId) override;

    void InsteonSyncStateChanged(std::uint16_t state, const CCString& deviceName) override;
    void InsteonEnrollmentAddressReceived(std::uint64_t address) override;
    void InsteonEnrollmentIdRequestReply(const CXmlContainer& payload) override;
    void InsteonDeviceInitialized(const CXmlContainer& payload) override;
    void InsteonRawReadState(const CXmlContainer& payload) override;
    void InsteonRawWriteState(const CXmlContainer& payload) override;

private:
    void _UpdateMainWindow();

    std::function<void()> mQuit;
    TPasswordDialog mPasswordDialog;
    IAppShell* mPrevious = nullptr;
    std::unique_ptr<CMainMenu> mMainMenu;
    // The menu's shortcuts in the windows without a menu bar.
    std::unique_ptr<QObject> mMenuShortcuts;

    CQtConnStatusWindow* mConnStatus = nullptr; // owned by the edge
    std::unique_ptr<CQtConnStatusWindow> mLaunchConnStatus; // until the edge takes it
    CQtServerBusyWindow* mServerBusy = nullptr; // owned by the edge
    CQtMainWindow* mMainWindow = nullptr; // owned by the edge

    CCString mDatabaseName;
    CCString mDatabasePath;
    CStyledText mProgressText;
    CStyledText mInterfaceName;
    CCString mCurrentTime;
    CCString mNextSunrise;
    CCString mNextSunset;
    CCString mNextTrigger;
};

// The password dialog (PasswordRequestDialogController): user name, password
// and "add to keychain". OK stores the user name in the settings, remembers the login for the
// keychain when asked, and answers the server; Cancel disconnects.
bool RunPasswordRequestDialog(CClientSettings& settings, bool previousAttemptFailed);
