#pragma once

// The connection-status window in its least form: the state text, a server
// address and port, and buttons to connect or quit. It is what a first
// launch shows, and what comes forward when a connection fails or is lost.

#include "client/AppShell.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

class CQtConnStatusWindow : public CConnStatusWindow
{
public:
    // quit: what the Quit button does.
    explicit CQtConnStatusWindow(std::function<void()> quit);
    ~CQtConnStatusWindow() override;

    void HandleConnStatusChange(int code) override;
    void ScheduleAutoReconnect() override;

    // The user's connect: stores the address and port in the client
    // settings (an empty address means this machine) and connects.
    void ConnectToServer(const CCString& address, int port);

    // Called by the destructor.
    void SetDestroyedCallback(std::function<void()> callback) { mDestroyed = std::move(callback); }

    int GetLastState() const { return mLastState; }
    QWidget* GetWindow() const { return mWindow; }
    CCString GetStatusText() const;
    QPushButton* GetConnectButton() const { return mConnectButton; }
    QPushButton* GetQuitButton() const { return mQuitButton; }
    QLineEdit* GetAddressField() const { return mAddress; }
    QSpinBox* GetPortField() const { return mPort; }

private:
    void _DelayedAutoReconnect();
    // The address and port of the client settings, once, when first shown:
    // by then the core logs what reading the file finds.
    void _FillServerFields();

    QPointer<QWidget> mWindow;
    QLabel* mStatus = nullptr;
    QLineEdit* mAddress = nullptr;
    QSpinBox* mPort = nullptr;
    QPushButton* mConnectButton = nullptr;
    QPushButton* mQuitButton = nullptr;
    int mLastState = -1;
    bool mFieldsFilled = false;
    std::function<void()> mQuit;
    std::function<void()> mDestroyed;
};
