#pragma once

// The connection-status window: what the one server connection is doing,
// with the ways to choose a server (the server settings dialog, the remote
// connect dialog) and to quit. It comes forward whenever the connection
// fails or is lost, and goes out of the way once the connection is good.
//
// CQtConnStatusWindow is the owner the edge holds; the controller keeps the
// window's state in observable keys ("statusMessage", "waitingForAnyResponse",
// "waitingForConnResponse", "connectionGood", "lastConnState") that the
// widgets bind to and tests read without showing anything.

#include "client/AppShell.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class ConnStatusWindowController : public CWindowController
{
public:
    // quit: what the Quit button does, and the close box while the client
    // is not connected. reconnect: connects again with the saved settings.
    ConnStatusWindowController(std::function<void()> quit, std::function<void()> reconnect);

    void handleConnStatusChange(int code);
    // Shows the window as a connection being made, as handleConnStatusChange
    // does, with the text given: at launch the string table comes only with
    // the core, which starts once this window is on the screen.
    void showConnecting(const QString& message);
    // Reconnects when the last state was a lost heartbeat or connection.
    void delayedAutoReconnect();
    void doServerSettings();
    void doConnectToRemote();
    // Gives up the connection being made (the button shows only then).
    void cancelConnect();
    void quitHit();
    void windowShouldClose() override;
    // The first time in the middle of the screen; after that where the user left it.
    void showWindow() override;

    const QString& statusMessage() const { return _statusMessage; }
    bool waitingForAnyResponse() const { return _waitingForAnyResponse; }
    bool waitingForConnResponse() const { return _waitingForConnResponse; }
    bool connectionGood() const { return _connectionGood; }
    int lastConnState() const { return _lastConnState; }

    QLabel* statusLabel() const { return mStatus; }
    QProgressBar* progressIndicator() const { return mProgress; }
    QPushButton* serverSettingsButton() const { return mServerSettings; }
    QPushButton* connectToRemoteButton() const { return mConnectToRemote; }
    QPushButton* quitButton() const { return mQuit; }
    QPushButton* cancelButton() const { return mCancel; }

private:
    void _Show(const char* textKey, bool waitingForAny, bool waitingForConn);
    void _SetFlags(bool good, bool waitingForAny, bool waitingForConn);

    QString _statusMessage;
    bool _waitingForAnyResponse = false;
    bool _waitingForConnResponse = false;
    bool _connectionGood = true;
    int _lastConnState = 0;
    bool mPlaced = false;

    std::function<void()> mQuitAction;
    std::function<void()> mReconnect;
    QLabel* mStatus = nullptr;
    QProgressBar* mProgress = nullptr;
    QPushButton* mServerSettings = nullptr;
    QPushButton* mConnectToRemote = nullptr;
    QPushButton* mQuit = nullptr;
    QPushButton* mCancel = nullptr;
};

class CQtConnStatusWindow : public CConnStatusWindow
{
public:
    // Reading both settings files and CAppCore::Reconnect with them.
    static void ReconnectWithSavedSettings();
    static constexpr int kAutoReconnectDelayMs = 3500;

    explicit CQtConnStatusWindow(
        std::function<void()> quit, std::function<void()> reconnect = &ReconnectWithSavedSettings);
    ~CQtConnStatusWindow() override;

    void HandleConnStatusChange(int code) override;
    void ScheduleAutoReconnect() override;

    // Called by the destructor.
    void SetDestroyedCallback(std::function<void()> callback) { mDestroyed = std::move(callback); }

    ConnStatusWindowController& GetController() const { return *mController; }
    QWidget* GetWindow() const { return mController->window(); }
    int GetLastState() const { return mController->lastConnState(); }
    CCString GetStatusText() const;
    QPushButton* GetQuitButton() const { return mController->quitButton(); }

private:
    TDeliveredPtr<ConnStatusWindowController> mController;
    std::function<void()> mDestroyed;
};
