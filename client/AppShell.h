#pragma once

// What the application edge and core need of the windows above them. The
// client layer only declares these; the user interface implements them and
// registers one IAppShell at start-up (SetAppShell). Tests register a
// recording fake. Every call is made on the main thread.
//
// The window owners keep the names the rest of the program knows them by;
// each is made by the shell and owned by the edge.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CClientSettings;

// ---- text with attributes (the progress text, the interface summary) ---------------

enum class ETextStyle : int {
    kPlain, // no attributes
    kNormal, // black
    kFailed, // red
    kDisconnected, // red, struck through once
    kConnected, // device green (red 0, green 0.5, blue 0)
    kDarkGrey,
};

struct CStyledRun
{
    CCString text;
    ETextStyle style = ETextStyle::kPlain;
    bool operator==(const CStyledRun& other) const { return text == other.text && style == other.style; }
};

class CStyledText
{
public:
    CStyledText() = default;
    CStyledText(const CCString& text, ETextStyle style) { Append(text, style); }
    void Append(const CCString& text, ETextStyle style) { mRuns.push_back(CStyledRun { text, style }); }
    bool IsEmpty() const;
    // The text without attributes.
    CCString GetText() const;
    const std::vector<CStyledRun>& GetRuns() const { return mRuns; }
    bool operator==(const CStyledText& other) const { return mRuns == other.mRuns; }

private:
    std::vector<CStyledRun> mRuns;
};

// ---- window owners -----------------------------------------------------------------

// Codes 0, 2, 4, 6, 7 and 9 show their text and bring the window forward; 3
// and 8 mark the connection good; every code is remembered.
class CConnStatusWindow
{
public:
    virtual ~CConnStatusWindow();
    virtual void HandleConnStatusChange(int code) = 0;
    // Reconnects 3.5 s later, when the last state was a lost heartbeat or a
    // lost connection.
    virtual void ScheduleAutoReconnect() = 0;
};

class CServerBusyWindow
{
public:
    virtual ~CServerBusyWindow();
    virtual void SetStatusMessage(const CCString& text) = 0;
    virtual void SetWindowTitle(const CCString& text) = 0;
    // Empty or "ProgressCancelHidden" hides the cancel button.
    virtual void SetCancelButtonKey(const CCString& key) = 0;
    virtual void SetUrgent(bool urgent) = 0;
};

class CMainWindow
{
public:
    virtual ~CMainWindow();
    virtual void ShowWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    virtual std::uint64_t GetSelectedFolderIdForType(int elemType) const = 0;
    virtual void SaveWindowPrefs() = 0;
    // Selects the list of the index (0 devices, 1 triggers, 2 schedules, 3
    // action groups, 4 control pages) through the outline.
    virtual void SetOutlineViewSelection(unsigned listIndex) { (void)listIndex; }
};

class CLogWindow
{
public:
    virtual ~CLogWindow();
    // Clears the view; with loadHistory drops queued entries and fetches the
    // last 500 lines of the server's event log.
    virtual void ResetLog(bool loadHistory) = 0;
    virtual void ShowWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    virtual void SaveWindowPrefs() = 0;
};

class CVarWindow
{
public:
    virtual ~CVarWindow();
    // Lets the variable outline drop its list and bind again.
    virtual void ResetBindings() = 0;
    virtual void ShowWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    virtual void SaveWindowPrefs() = 0;
};

class CAboutWindow
{
public:
    virtual ~CAboutWindow();
    virtual void ShowWindow() = 0;
};

// ---- menus -------------------------------------------------------------------------

// A plugin's menu: a model of items, each with its title, tag, action and
// the object it represents. Titles are plain text with "&" doubled, so that a
// plugin's name never becomes a keyboard shortcut.
struct CMenuItemModel
{
    static constexpr std::int32_t kNoTag = -1;

    CCString title;
    CCString alias; // the script's file alias; empty for an item that is no script
    std::int32_t tag = kNoTag;
    bool separator = false;
    bool enabled = true;
    // The represented option dictionary (a plugin's own menu items).
    std::map<CCString, CCString> options;
    // The title as plain text, before the "&" were doubled.
    CCString text;
    // The item's target and action; empty for a separator.
    std::function<void(const CMenuItemModel&)> perform;

    // Chooses the item (nothing for a separator or a disabled item).
    void Perform() const
    {
        if (perform && enabled && !separator)
            perform(*this);
    }
};

// "&" doubled: a plain text as a menu or button title.
CCString EscapeMenuTitle(const CCString& text);

class CMenuModel
{
public:
    explicit CMenuModel(const CCString& title = CCString())
        : mTitle(title)
    {
    }
    const CCString& GetTitle() const { return mTitle; }
    void SetTitle(const CCString& title) { mTitle = title; }
    void AddItem(const CCString& title, const CCString& alias = CCString())
    {
        CMenuItemModel item;
        item.title = title;
        item.alias = alias;
        mItems.push_back(std::move(item));
    }
    void AddItem(CMenuItemModel item) { mItems.push_back(std::move(item)); }
    void AddSeparator(std::int32_t tag = CMenuItemModel::kNoTag)
    {
        CMenuItemModel item;
        item.separator = true;
        item.tag = tag;
        mItems.push_back(std::move(item));
    }
    // Takes the item out; false when there is none of that title.
    bool TakeItem(const CCString& title, CMenuItemModel& item);
    void Clear() { mItems.clear(); }
    const std::vector<CMenuItemModel>& GetItems() const { return mItems; }
    // The first item of the tag, or null.
    const CMenuItemModel* FindTag(std::int32_t tag) const;

private:
    CCString mTitle;
    std::vector<CMenuItemModel> mItems;
};

// ---- the shell ---------------------------------------------------------------------

enum class EListModel : int {
    kDevices,
    kTriggers,
    kSchedules,
    kActionGroups,
    kControlPages,
    kVariables,
};

class IAppShell
{
public:
    virtual ~IAppShell();

    // Window owners.
    virtual std::unique_ptr<CConnStatusWindow> CreateConnStatusWindow() = 0;
    virtual std::unique_ptr<CServerBusyWindow> CreateServerBusyWindow() = 0;
    virtual std::unique_ptr<CMainWindow> CreateMainWindow() = 0;
    virtual std::unique_ptr<CLogWindow> CreateLogWindow() = 0;
    virtual std::unique_ptr<CVarWindow> CreateVarWindow() = 0;
    // Shows the window at once.
    virtual std::unique_ptr<CAboutWindow> CreateAboutWindow() = 0;
    // Closes the splash window when one is shown.
    virtual void CloseSplash() = 0;

    // Alerts and modal sessions. Texts from the server are plain text.
    // Message, information (none when empty), one "OK" button; modal.
    virtual void RunAlert(const CCString& message, const CCString& information) = 0;
    // Two buttons; true for the default one.
    virtual bool RunAlertPanel(const CCString& title, const CCString& message, const CCString& defaultButton,
        const CCString& alternateButton)
        = 0;
    // A modal session runs whose window is not the server-settings dialog's:
    // abort it.
    virtual void AbortModalUnlessServerSettings() = 0;
    // Cancels every registered dialog.
    virtual void SendCancelToAll() = 0;
    // The client is about to leave a connection that still stands: every
    // registered window takes back what it keeps on the server only while it
    // is open (CAppCore::LeavingConnection).
    virtual void TellLeavingConnection() = 0;
    // The create-or-select database dialog; the chosen file's alias text, empty
    // when nothing was chosen.
    virtual CCString RunCreateSelectDbDialog() = 0;
    // The prompt to sync every INSTEON device.
    virtual void RunSyncAllInsteonDialog(bool powerLincChanged, bool deviceChanged) = 0;
    // The preferences window on the panel ("interface").
    virtual void OpenPrefsDialog(const CCString& panel) = 0;
    // The password dialog for the settings; true when it ended with OK (then
    // it has stored the user name and answered the server).
    virtual bool RunPasswordDialog(CClientSettings& settings, bool previousAttemptFailed) = 0;
    virtual void OpenURL(const CCString& url) = 0;
    // Ends the application (its event loop), which then deletes the edge.
    virtual void Terminate() = 0;

    // What the application object shows.
    virtual void SetDatabaseName(const CCString& name) = 0;
    virtual void SetDatabasePath(const CCString& path) = 0;
    virtual void ClearAppCaches() = 0;
    virtual void SetProgressText(const CStyledText& text) = 0;
    virtual void SetCurrentTimeStr(const CCString& text) = 0;
    virtual void SetNextSunriseTimeStr(const CCString& text) = 0;
    virtual void SetNextSunsetTimeStr(const CCString& text) = 0;
    // hasText false: no next trigger (nil).
    virtual void SetNextTriggerTimeStr(const CCString& text, bool hasText) = 0;
    virtual void SetInterfaceName(const CStyledText& text) = 0;

    // The list models and the outline.
    virtual void ReloadListData(EListModel list) = 0;
    virtual void ReloadTreeData() = 0;
    virtual void InterfaceEnabledChanged() = 0;
    virtual void PluginStatesChangedForItem(
        EListModel list, const CCString& elemName, bool running, bool enabled, bool isInterface)
        = 0;
    // Opens the files handed over before the connection existed.
    virtual void ProcessFileQueue() = 0;

    // Menus of the application controller.
    virtual void ResetExtensionsMenu() = 0;
    virtual void RemoveExtensionsMenuItemNamed(const CCString& title) = 0;
    virtual void RemoveItemFromHelpMenuNamed(const CCString& title) = 0;
    virtual void AddMenuToInterfacesMenu(const CMenuModel& menu, const CCString& pluginId) = 0;
    virtual void AddMenuToExtensionsMenu(const CMenuModel& menu, const CCString& title) = 0;
    virtual void AddItemToHelpMenu(const CMenuItemModel& item) = 0;
    // The notification "pluginListsUpdated" for the plugin.
    virtual void PostPluginListsUpdated(const CCString& pluginId) = 0;
    // The plugin's configuration dialog.
    virtual void RunPluginConfigDialog(const CCString& pluginId) = 0;

    // INSTEON wizards and dialogs; each does nothing when its window is not open.
    virtual void InsteonSyncStateChanged(std::uint16_t state, const CCString& deviceName) = 0;
    virtual void InsteonEnrollmentAddressReceived(std::uint64_t address) = 0;
    virtual void InsteonEnrollmentIdRequestReply(const CXmlContainer& payload) = 0;
    virtual void InsteonDeviceInitialized(const CXmlContainer& payload) = 0;
    virtual void InsteonRawReadState(const CXmlContainer& payload) = 0;
    virtual void InsteonRawWriteState(const CXmlContainer& payload) = 0;
};

// Registers the shell (null unregisters) and returns the previous one; the
// caller keeps ownership.
IAppShell* SetAppShell(IAppShell* shell);
IAppShell* GetAppShell();
