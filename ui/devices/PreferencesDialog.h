#pragma once

// The server preferences window: general settings, the e-mail account the
// server checks and sends with, the location of its sunrise and sunset, the
// built-in interfaces and the plugins that can be switched on and off. Every
// value lives on the server ("GetPref" when the window opens); the window
// edits its own copy and closing it (OK or the close box) is the commit.
//
// The commit writes only what differs from what the window opened with, in
// a fixed order, each "SetPref" waiting for the server's answer without
// blocking; meanwhile the window takes no edit (the kit's "isSaving"). A
// refusal keeps the window open with the server's message and the values not
// yet written, and pressing OK again writes only those.
// The window belongs to the connection it opened on: a disconnect, a new
// synchronisation or a switched database closes it without writing, so one
// server's values (its e-mail passwords among them) never reach another.
// The sunrise and sunset preview asks the server for its time settings and
// never writes the stored location. Passwords are masked and never logged.
//
// One window at most (the window registry: "PrefsDialog", kMainWindowKey).
// Main thread only.

#include "foundation/CCString.h"
#include "ui/devices/PreferencesDialogQueue.h"
#include "ui/kit/WindowController.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CCError;
class CXmlContainer;
class Interface;
class OrvanePlugin;
class NumFormatter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// Opens the settings dialog of a built-in interface (0 the INSTEON/X10
// interface, 1 the X10 RF interface); registered by the interface dialogs.
// While none is registered the window's Configure button stays disabled.
using TInterfaceDialogOpener = std::function<void(int interfaceType)>;
TInterfaceDialogOpener SetInterfaceDialogOpener(TInterfaceDialogOpener opener);

class PrefsDialogController : public CWindowController
{
    Q_OBJECT

public:
    static constexpr char kWindowName[] = "PrefsDialog";

    // The panel path: "interface", "interface/<index>" or "plugin" choose the
    // panel shown first; anything else the general panel. When the window is
    // open it only comes forward. Always true; failures are logged.
    static bool openDialogFor(const CCString& panelPath);
    static PrefsDialogController* openController();

    // Reads every preference from the server (a failed read throws, no window).
    explicit PrefsDialogController(const CCString& panelPath);
    ~PrefsDialogController() override;

    // The values the window edits, as they were read and as they are now.
    struct SValues
    {
        bool showLLIO = false;
        bool enableDebuggingUI = false;
        int debuggerType = 0;
        int maxNumLogFiles = 0;
        int nestedActionLimit = 0;
        bool autoUpdateCheck = false;
        bool includeBetasInUpdateCheck = false;
        bool includeSystemInformation = false;
        bool overrideSystemLocation = false;
        double absLatitude = 0;
        bool latitudeIsNorth = true;
        double absLongitude = 0;
        bool longitudeIsEast = true;
        bool emailDoCheck = false;
        bool emailDeleteIfTrigger = false;
        bool emailDeleteAll = false;
        int emailCheckIntervalNum = 0;
        QString emailPopServerStr;
        QString emailSmtpServerStr;
        QString emailPopUserStr;
        QString emailSmtpUserStr;
        QString emailPopPasswordStr;
        QString emailSmtpPasswordStr;
        QString emailReplyToStr;
        int emailPopServerPortNum = 0;
        int emailSmtpServerPortNum = 0;
        bool emailPopServerUseSSL = false;
        bool emailSmtpServerUseSSL = false;
    };
    const SValues& values() const { return mValues; }

    // The panel shown: 0 general, 1 e-mail, 2 sunrise/sunset, 3 interfaces,
    // 4 plugins (those the client shows).
    QTabWidget* tabs() const { return mTabs; }
    void showPanel(const QString& panelName);
    // Debug settings show only when Shift and Alt were held as it opened.
    bool hideDebugUI() const { return mHideDebugUI; }
    // The preview's texts, as the server reported them.
    QString previewText(const char* which) const;

    // The interface and plugin rows.
    int interfaceRowCount() const { return static_cast<int>(mInterfaceRows.size()); }
    int selectedInterfaceRow() const;
    void selectInterfaceRow(int row);
    int pluginRowCount() const { return static_cast<int>(mPluginRows.size()); }
    int selectedPluginRow() const;
    void selectPluginRow(int row);
    bool pluginEnabled(int row) const;
    void setPluginEnabled(int row, bool enabled);

    // ---- actions -------------------------------------------------------------------------
    void okHit();
    void helpHit();
    void showLogFolder();
    void configureInterface();
    void configurePlugin();
    void windowShouldClose() override;
    bool HasUnsavedEdits() const override;
    // Its close box is its OK.
    bool CloseBoxKeepsEdits() const override { return true; }

protected:
    void ReleaseParts() override;

private:
    struct SInterfaceRow
    {
        std::shared_ptr<OrvanePlugin> plugin; // a plugin row, or
        Interface* interface = nullptr; // a built-in interface
        bool openedEnabled = false;
    };
    struct SPluginRow
    {
        std::shared_ptr<OrvanePlugin> plugin;
        bool enabled = false;
        bool openedEnabled = false;
    };
    // One part of the commit: a command and what the window takes as
    // written once the server has run it.
    using SWrite = CWaitedCommandQueue::SCommand;

    void _ReadValues();
    void _DefineKeys();
    void _BuildWindow();
    QWidget* _BuildGeneral();
    QWidget* _BuildEmail();
    QWidget* _BuildLocation();
    QWidget* _BuildInterfaces();
    QWidget* _BuildPlugins();
    void _FillInterfaceTable();
    void _FillPluginTable();
    void _UpdateButtons();
    void _RequestPreview();
    void _SetPreview(const CXmlContainer& reply);
    void _ApplyClamps();
    // The formatter's refusals show under the panels until the field is good again.
    NumFormatter* _ShowingErrors(QLineEdit* field, NumFormatter* formatter);
    // What a commit sends now, in order; nothing changes until it is sent.
    std::vector<SWrite> _PendingWrites();
    void _Failed(const CCError& error);
    void _SetSSL(bool& flag, int& port, bool on, int offPort, int onPort, const char* flagKey,
        const char* portKey);
    void _SetDeleteWarning(bool& flag, bool on, const char* flagKey, const char* alertKey);

    SValues mValues;
    SValues mOpened;
    QString mActivePanelName;
    int mRequestedInterface = -1;
    bool mHideDebugUI = true;
    bool mRebuildPluginMenus = false;
    bool mSaving = false;
    std::vector<SInterfaceRow> mInterfaceRows;
    std::vector<SPluginRow> mPluginRows;
    CWaitedCommandQueue mQueue { this };
    QString mPreview[5];

    QTabWidget* mTabs = nullptr;
    QWidget* mInterfacePanel = nullptr;
    QWidget* mPluginPanel = nullptr;
    QTableWidget* mInterfacesTable = nullptr;
    QTableWidget* mPluginsTable = nullptr;
    QPushButton* mConfigureInterfaceButton = nullptr;
    QPushButton* mConfigurePluginButton = nullptr;
    QPushButton* mOkButton = nullptr;
    QLabel* mFieldErrors = nullptr;
};
