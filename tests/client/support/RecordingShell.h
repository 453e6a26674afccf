/*
 * While a CRecordingShell exists it is the process's application shell, and destroying it puts the
 * earlier one back. The client core calls it through IAppShell, and the calls are written to its
 * journal in the order they arrive. The window owners it creates keep a reference to the shell and
 * write to the same journal, so lines from windows and shell interleave as they happened. A test
 * sets answers, hooks and visibility flags first, drives the client, then searches the journal by
 * line prefix. The visibility and selected-folder queries leave no line. The shell has to outlive
 * its windows, because some of them write from their destructors.
 */
#pragma once

// A recording stand-in for the windows above the client core: every call of
// the shell and of the window owners it makes becomes one line in a shared
// journal ("RunAlert ErrIPMismatch text|sub text", "ConnStatus 3", ...), and
// the answers of the modal dialogs are scripted.

#include "client/AppShell.h"
#include "client/ClientSettings.h"
#include "foundation/RunLoop.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell_test {

// Lookups compare the start of a line, so a test can name a call and leave out its arguments, or
// add as many of them as it cares about.
class CJournal
{
public:
    void Add(const std::string& line) { mLines.push_back(line); }
    // This is the live vector, not a copy: a later Add or Clear changes it and can invalidate
    // iterators into it.
    const std::vector<std::string>& Lines() const { return mLines; }
    void Clear() { mLines.clear(); }
    size_t Count(const std::string& prefix) const
    {
        // A line shorter than the prefix does not match, and an empty prefix matches every line.
        // Since only the start is compared, "RunAlert" also counts "RunAlertPanel ..." lines, and
        // "ConnStatus 1" also counts "ConnStatus 10". A trailing space, as in "RunAlert ", keeps
        // the two alert calls apart.
        return static_cast<size_t>(std::count_if(mLines.begin(), mLines.end(),
            [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; }));
    }
    bool Has(const std::string& prefix) const { return Count(prefix) > 0; }
    // Lines that start with the prefix, in order.
    std::vector<std::string> With(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : mLines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }
    // Index of the first line starting with the prefix, or -1.
    int IndexOf(const std::string& prefix) const
    {
        // Comparing two indexes checks the order of two calls. A missing line gives -1, which is
        // less than any real index, so such a check also needs to know that the earlier line
        // exists.
        for (size_t i = 0; i < mLines.size(); ++i)
            if (mLines[i].compare(0, prefix.size(), prefix) == 0)
                return static_cast<int>(i);
        return -1;
    }

private:
    // There is no mutex here, unlike in CRecordingLogSink, so writing and reading must happen on
    // one thread.
    std::vector<std::string> mLines;
};

inline std::string Str(const CCString& text)
{
    return text.GetStdString();
}

inline std::string StyleName(ETextStyle style)
{
    switch (style) {
    case ETextStyle::kPlain:
        return "plain";
    case ETextStyle::kNormal:
        return "normal";
    case ETextStyle::kFailed:
        return "failed";
    case ETextStyle::kDisconnected:
        return "disconnected";
    case ETextStyle::kConnected:
        return "connected";
    case ETextStyle::kDarkGrey:
        return "darkgrey";
    }
    // The switch has no default label; a value outside the listed styles ends up here and shows as
    // "?" in the journal.
    return "?";
}

// "text[style]" for each run, joined.
inline std::string Describe(const CStyledText& text)
{
    // A normal run "Ready" followed by a failed run "no link" gives "Ready[normal]no
    // link[failed]". Text without runs gives an empty string.
    std::string out;
    for (const CStyledRun& run : text.GetRuns())
        out += run.text.GetStdString() + "[" + StyleName(run.style) + "]";
    return out;
}

class CRecordingShell : public IAppShell
{
public:
    CJournal journal;

    // Scripted answers.
    bool alertPanelAnswer = false;
    // RunCreateSelectDbDialog returns this unchanged, so it must be set before the client opens
    // the dialog.
    CCString dbDialogAnswer;
    // Runs inside RunAlert (as if the alert's modal loop ran it).
    std::function<void(const CCString& message)> duringAlert;
    // Runs inside RunAlertPanel, the same way.
    std::function<void(const CCString& title)> duringAlertPanel;
    // The password dialog: with a password it answers like OK.
    std::function<bool(CClientSettings&, bool previousAttemptFailed)> passwordDialog;

    // The windows read these flags at the moment they are asked. ShowWindow only writes a line and
    // does not set them, so a test that needs a window to count as visible sets the flag itself.
    struct Visibility
    {
        bool main = false;
        bool log = false;
        bool var = false;
    } visible;

    // SetAppShell hands back the shell it replaces, which the destructor reinstalls. Nested
    // recording shells therefore have to be destroyed in the reverse order of their creation.
    CRecordingShell() { mPrevious = SetAppShell(this); }
    ~CRecordingShell() override { SetAppShell(mPrevious); }

    // The caller owns the returned window, which refers back to this shell and must be destroyed
    // first. AppFixture declares its shell ahead of the edge, so the edge is destroyed before the
    // shell.
    std::unique_ptr<CConnStatusWindow> CreateConnStatusWindow() override
    {
        journal.Add("CreateConnStatusWindow");
        return std::make_unique<ConnStatus>(*this);
    }
    std::unique_ptr<CServerBusyWindow> CreateServerBusyWindow() override
    {
        journal.Add("CreateServerBusyWindow");
        return std::make_unique<Busy>(*this);
    }
    std::unique_ptr<CMainWindow> CreateMainWindow() override
    {
        journal.Add("CreateMainWindow");
        return std::make_unique<Main>(*this);
    }
    std::unique_ptr<CLogWindow> CreateLogWindow() override
    {
        journal.Add("CreateLogWindow");
        return std::make_unique<Log>(*this);
    }
    std::unique_ptr<CVarWindow> CreateVarWindow() override
    {
        journal.Add("CreateVarWindow");
        return std::make_unique<Var>(*this);
    }
    std::unique_ptr<CAboutWindow> CreateAboutWindow() override
    {
        journal.Add("CreateAboutWindow");
        return std::make_unique<About>(*this);
    }
    void CloseSplash() override { journal.Add("CloseSplash"); }

    void RunAlert(const CCString& message, const CCString& information) override
    {
        // The line is written before the hook runs, so whatever the hook causes appears after the
        // alert in the journal.
        journal.Add("RunAlert " + Str(message) + "|" + Str(information));
        // The modal scope lasts until the function returns, so the hook runs inside it. The hook
        // is tested first because calling an empty std::function throws.
        StModalLoop modal;
        if (duringAlert)
            duringAlert(message);
    }
    bool RunAlertPanel(const CCString& title, const CCString& message, const CCString& defaultButton,
        const CCString& alternateButton) override
    {
        // The parts are joined by bars in the order title, message, default button, alternate
        // button; a prefix that stops after the title matches whatever the buttons say.
        journal.Add("RunAlertPanel " + Str(title) + "|" + Str(message) + "|" + Str(defaultButton) + "|"
            + Str(alternateButton));
        StModalLoop modal;
        if (duringAlertPanel)
            duringAlertPanel(title);
        // The answer is read after the hook has run, so duringAlertPanel can still choose it for
        // this very call, for example according to the title.
        return alertPanelAnswer;
    }
    void AbortModalUnlessServerSettings() override { journal.Add("AbortModal"); }
    void SendCancelToAll() override { journal.Add("SendCancelToAll"); }
    void TellLeavingConnection() override { journal.Add("TellLeavingConnection"); }
    CCString RunCreateSelectDbDialog() override
    {
        journal.Add("RunCreateSelectDbDialog");
        return dbDialogAnswer;
    }
    void RunSyncAllInsteonDialog(bool powerLincChanged, bool deviceChanged) override
    {
        // The two words are joined without a separator: both flags give "powerlincdevice", which
        // the prefix "RunSyncAllInsteonDialog device" does not match. With neither flag the line
        // ends in a space.
        journal.Add(std::string("RunSyncAllInsteonDialog ") + (powerLincChanged ? "powerlinc" : "")
            + (deviceChanged ? "device" : ""));
    }
    void OpenPrefsDialog(const CCString& panel) override { journal.Add("OpenPrefsDialog " + Str(panel)); }
    bool RunPasswordDialog(CClientSettings& settings, bool previousAttemptFailed) override
    {
        journal.Add(std::string("RunPasswordDialog ") + (previousAttemptFailed ? "failed" : "first"));
        // Without a script the dialog answers false. The script gets the caller's settings by
        // reference, so it can fill them in before it returns true.
        return passwordDialog ? passwordDialog(settings, previousAttemptFailed) : false;
    }
    void OpenURL(const CCString& url) override { journal.Add("OpenURL " + Str(url)); }
    // Nothing is stopped here; the test keeps running and finds the request in the journal.
    void Terminate() override { journal.Add("Terminate"); }

    void SetDatabaseName(const CCString& name) override { journal.Add("SetDatabaseName " + Str(name)); }
    void SetDatabasePath(const CCString& path) override { journal.Add("SetDatabasePath " + Str(path)); }
    void ClearAppCaches() override { journal.Add("ClearAppCaches"); }
    void SetProgressText(const CStyledText& text) override
    {
        journal.Add("SetProgressText " + Describe(text));
    }
    void SetCurrentTimeStr(const CCString& text) override { journal.Add("SetCurrentTimeStr " + Str(text)); }
    void SetNextSunriseTimeStr(const CCString& text) override
    {
        journal.Add("SetNextSunriseTimeStr " + Str(text));
    }
    void SetNextSunsetTimeStr(const CCString& text) override
    {
        journal.Add("SetNextSunsetTimeStr " + Str(text));
    }
    void SetNextTriggerTimeStr(const CCString& text, bool hasText) override
    {
        // The flag decides, not the text: with hasText false the line says "(nil)" even if text
        // holds something, which keeps "no text" apart from an empty one.
        journal.Add("SetNextTriggerTimeStr " + (hasText ? Str(text) : std::string("(nil)")));
    }
    void SetInterfaceName(const CStyledText& text) override
    {
        journal.Add("SetInterfaceName " + Describe(text));
    }

    void ReloadListData(EListModel list) override
    {
        journal.Add("ReloadListData " + std::to_string(static_cast<int>(list)));
    }
    void ReloadTreeData() override { journal.Add("ReloadTreeData"); }
    void InterfaceEnabledChanged() override { journal.Add("InterfaceEnabledChanged"); }
    void PluginStatesChangedForItem(
        EListModel list, const CCString& elemName, bool running, bool enabled, bool isInterface) override
    {
        // The state is three fixed places, with a dash for false. A device "lamp" that is running,
        // not enabled and an interface gives "PluginStates device lamp R-I". A list other than
        // kDevices is written as "trigger".
        journal.Add(std::string("PluginStates ") + (list == EListModel::kDevices ? "device " : "trigger ")
            + Str(elemName) + " " + (running ? "R" : "-") + (enabled ? "E" : "-")
            + (isInterface ? "I" : "-"));
    }
    void ProcessFileQueue() override { journal.Add("ProcessFileQueue"); }

    void ResetExtensionsMenu() override { journal.Add("ResetExtensionsMenu"); }
    void RemoveExtensionsMenuItemNamed(const CCString& title) override
    {
        journal.Add("RemoveExtensionsMenuItemNamed " + Str(title));
    }
    void RemoveItemFromHelpMenuNamed(const CCString& title) override
    {
        journal.Add("RemoveItemFromHelpMenuNamed " + Str(title));
    }
    void AddMenuToInterfacesMenu(const CMenuModel& menu, const CCString& pluginId) override
    {
        journal.Add("AddMenuToInterfacesMenu " + Str(pluginId) + " " + MenuText(menu));
    }
    void AddMenuToExtensionsMenu(const CMenuModel& menu, const CCString& title) override
    {
        journal.Add("AddMenuToExtensionsMenu " + Str(title) + " " + MenuText(menu));
    }
    void AddItemToHelpMenu(const CMenuItemModel& item) override
    {
        journal.Add("AddItemToHelpMenu " + Str(item.title));
    }
    void PostPluginListsUpdated(const CCString& pluginId) override
    {
        journal.Add("PostPluginListsUpdated " + Str(pluginId));
    }
    void RunPluginConfigDialog(const CCString& pluginId) override
    {
        journal.Add("RunPluginConfigDialog " + Str(pluginId));
    }

    void InsteonSyncStateChanged(std::uint16_t state, const CCString& deviceName) override
    {
        journal.Add("InsteonSyncStateChanged " + std::to_string(state) + " " + Str(deviceName));
    }
    void InsteonEnrollmentAddressReceived(std::uint64_t address) override
    {
        journal.Add("InsteonEnrollmentAddressReceived " + std::to_string(address));
    }
    // The XML passed to this and the next three calls is not recorded; the journal shows only that
    // they were made.
    void InsteonEnrollmentIdRequestReply(const CXmlContainer&) override
    {
        journal.Add("InsteonEnrollmentIdRequestReply");
    }
    void InsteonDeviceInitialized(const CXmlContainer&) override { journal.Add("InsteonDeviceInitialized"); }
    void InsteonRawReadState(const CXmlContainer&) override { journal.Add("InsteonRawReadState"); }
    void InsteonRawWriteState(const CXmlContainer&) override { journal.Add("InsteonRawWriteState"); }

    static std::string MenuText(const CMenuModel& menu)
    {
        std::string text = "[";
        // Items "Open", a separator and "Quit" give "[Open,-,Quit]". The size test is how the
        // first item is recognised: while the text is just the opening bracket, no comma is put in
        // front.
        for (const CMenuItemModel& item : menu.GetItems())
            text += (text.size() > 1 ? "," : "") + (item.separator ? std::string("-") : Str(item.title));
        return text + "]";
    }

private:
    struct ConnStatus : CConnStatusWindow
    {
        explicit ConnStatus(CRecordingShell& shell)
            : mShell(shell)
        {
        }
        void HandleConnStatusChange(int code) override
        {
            mShell.journal.Add("ConnStatus " + std::to_string(code));
        }
        void ScheduleAutoReconnect() override { mShell.journal.Add("ScheduleAutoReconnect"); }
        CRecordingShell& mShell;
    };
    // This window has no destructor line, so its closing cannot be seen in the journal, unlike
    // that of the main, log and variable windows.
    struct Busy : CServerBusyWindow
    {
        explicit Busy(CRecordingShell& shell)
            : mShell(shell)
        {
        }
        void SetStatusMessage(const CCString& text) override
        {
            mShell.journal.Add("Busy message " + Str(text));
        }
        void SetWindowTitle(const CCString& text) override { mShell.journal.Add("Busy title " + Str(text)); }
        void SetCancelButtonKey(const CCString& key) override
        {
            mShell.journal.Add("Busy cancel " + Str(key));
        }
        void SetUrgent(bool urgent) override
        {
            mShell.journal.Add(std::string("Busy urgent ") + (urgent ? "1" : "0"));
        }
        CRecordingShell& mShell;
    };
    struct Main : CMainWindow
    {
        explicit Main(CRecordingShell& shell)
            : mShell(shell)
        {
        }
        // Writing here lets a test see when the window was released relative to other calls, and
        // it is why the shell must still be alive at that point.
        ~Main() override { mShell.journal.Add("DeleteMainWindow"); }
        void ShowWindow() override { mShell.journal.Add("ShowMainWindow"); }
        bool IsWindowVisible() const override { return mShell.visible.main; }
        // A made-up folder that depends on the type, so that a test can tell which type was asked
        // for: type 3 gives 103.
        std::uint64_t GetSelectedFolderIdForType(int elemType) const override { return 100 + elemType; }
        void SaveWindowPrefs() override { mShell.journal.Add("SaveWindowPrefs main"); }
        CRecordingShell& mShell;
    };
    struct Log : CLogWindow
    {
        explicit Log(CRecordingShell& shell)
            : mShell(shell)
        {
        }
        ~Log() override { mShell.journal.Add("DeleteLogWindow"); }
        void ResetLog(bool loadHistory) override
        {
            // The flag is spelled out, so a test can look for "ResetLog history" or "ResetLog
            // clear".
            mShell.journal.Add(std::string("ResetLog ") + (loadHistory ? "history" : "clear"));
        }
        void ShowWindow() override { mShell.journal.Add("ShowLogWindow"); }
        bool IsWindowVisible() const override { return mShell.visible.log; }
        void SaveWindowPrefs() override { mShell.journal.Add("SaveWindowPrefs log"); }
        CRecordingShell& mShell;
    };
    struct Var : CVarWindow
    {
        explicit Var(CRecordingShell& shell)
            : mShell(shell)
        {
        }
        ~Var() override { mShell.journal.Add("DeleteVarWindow"); }
        void ResetBindings() override { mShell.journal.Add("ResetBindings"); }
        void ShowWindow() override { mShell.journal.Add("ShowVarWindow"); }
        bool IsWindowVisible() const override { return mShell.visible.var; }
        void SaveWindowPrefs() override { mShell.journal.Add("SaveWindowPrefs var"); }
        CRecordingShell& mShell;
    };
    struct About : CAboutWindow
    {
        explicit About(CRecordingShell& shell)
            : mShell(shell)
        {
        }
        void ShowWindow() override { mShell.journal.Add("ShowAboutWindow"); }
        CRecordingShell& mShell;
    };

    // Not owned; whoever installed the previous shell keeps it alive until this one has put it
    // back.
    IAppShell* mPrevious = nullptr;
};

} // namespace shell_test
