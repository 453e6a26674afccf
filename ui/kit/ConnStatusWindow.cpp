/*
 * Turns the connection states it is told into a small window, and the user's answer back into a
 * connection attempt. HandleConnStatusChange is the way in: a state with a text fills the server
 * fields, shows the text and brings the window forward, while a good state hides it. The Connect
 * button and the delayed automatic attempt both end in CAppCore::Reconnect, but only the button
 * changes the client settings first. The last state links the two: a timer started after a loss
 * looks at it again before it acts.
 */
#include "ui/kit/ConnStatusWindow.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/ServerSettings.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/kit/CloseWatcher.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The string-table key of the text each state shows; null for the states
// that only mark the connection good.
const char* _StateKey(int code)
{
    switch (code) {
    case 0:
        return "ConnState_WaitingForUser";
    case kConnStateConnecting:
        return "ConnState_Connecting";
    case kConnStateClosed:
        return "ConnState_ConnectionClosed";
    case kConnStateConnectFailed:
        return "ConnState_FailedToConnect";
    case kConnStateHeartbeatLost:
        return "ConnState_LostHeartbeat";
    case kConnStateConnectionLost:
        return "ConnState_LostConnection";
    // Takes unknown codes too: HandleConnStatusChange then records the code and leaves the window
    // as it is.
    default:
        return nullptr;
    }
}

constexpr int kAutoReconnectDelayMs = 3500;

} // namespace

// The button handlers capture this but have mWindow as their context. The destructor deletes the
// window, which drops them, so none can run after this object.
CQtConnStatusWindow::CQtConnStatusWindow(std::function<void()> quit)
    : mQuit(std::move(quit))
{
    mWindow = new QWidget(nullptr, Qt::Window);
    mWindow->setWindowTitle(QStringLiteral("Orvane Server Connection"));
    mWindow->setObjectName(QStringLiteral("ConnStatusWindow"));
    auto* layout = new QVBoxLayout(mWindow);
    mStatus = new QLabel(mWindow);
    mStatus->setObjectName(QStringLiteral("StatusText"));
    mStatus->setTextFormat(Qt::PlainText);
    mStatus->setWordWrap(true);
    layout->addWidget(mStatus);

    auto* form = new QFormLayout();
    mAddress = new QLineEdit(mWindow);
    mAddress->setPlaceholderText(QStringLiteral("this computer"));
    mPort = new QSpinBox(mWindow);
    mPort->setRange(1, 65535);
    form->addRow(QStringLiteral("Server address:"), mAddress);
    form->addRow(QStringLiteral("Port:"), mPort);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout();
    mQuitButton = new QPushButton(QStringLiteral("Quit"), mWindow);
    mConnectButton = new QPushButton(QStringLiteral("Connect"), mWindow);
    mConnectButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(mQuitButton);
    buttons->addWidget(mConnectButton);
    layout->addLayout(buttons);

    // Trimmed, so an address of nothing but blanks counts as empty.
    QObject::connect(mConnectButton, &QPushButton::clicked, mWindow,
        [this] { ConnectToServer(FromQString(mAddress->text().trimmed()), mPort->value()); });
    QObject::connect(mQuitButton, &QPushButton::clicked, mWindow, [this] {
        if (mQuit)
            mQuit();
    });
    // Closing the window quits while nothing else is open; once connected it
    // only goes out of the way.
    new CCloseWatcher(mWindow, [this] {
        if (CAppCore::IsAppEnabled())
            mWindow->hide();
        else if (mQuit)
            mQuit();
    });
}

CQtConnStatusWindow::~CQtConnStatusWindow()
{
    // Runs while the window and its fields still exist, so the callback can still read them.
    if (mDestroyed)
        mDestroyed();
    delete mWindow.data();
}

CCString CQtConnStatusWindow::GetStatusText() const
{
    return FromQString(mStatus->text());
}

void CQtConnStatusWindow::_FillServerFields()
{
    if (mFieldsFilled)
        return;
    // From here on the fields belong to the user: a later state change must not overwrite an
    // address typed but not yet connected with.
    mFieldsFilled = true;
    CClientSettings settings(true);
    mAddress->setText(
        settings.GetConnectToRemoteServer() ? ToQString(settings.GetRemoteServerAddress()) : QString());
    // A stored port of 0 or less counts as unset and shows 8176; the spin box holds a larger one
    // to its maximum, 65535.
    mPort->setValue(settings.GetServerPort() > 0 ? settings.GetServerPort() : 8176);
}

void CQtConnStatusWindow::HandleConnStatusChange(int code)
{
    // Kept for every code, with or without a text, because _DelayedAutoReconnect decides by it.
    mLastState = code;
    if (const char* key = _StateKey(code)) {
        _FillServerFields();
        mStatus->setText(ToQString(CAppCore::GetString(key)));
        mConnectButton->setEnabled(code != kConnStateConnecting);
        mWindow->show();
        mWindow->raise();
        mWindow->activateWindow();
    } else if (code == kConnStateConnected || code == kConnStateHeartbeatBack) {
        mConnectButton->setEnabled(true);
        mWindow->hide();
    }
}

void CQtConnStatusWindow::ScheduleAutoReconnect()
{
    // With the window as context the timer dies with it. Each call starts a timer of its own, and
    // each checks the state when it fires.
    QTimer::singleShot(kAutoReconnectDelayMs, mWindow, [this] { _DelayedAutoReconnect(); });
}

void CQtConnStatusWindow::_DelayedAutoReconnect()
{
    // Only a loss that still stands is acted on. If the user presses Connect one second after the
    // loss and the state becomes kConnStateConnecting, the timer firing at 3.5 seconds finds that
    // state and leaves the attempt alone.
    if (mLastState != kConnStateHeartbeatLost && mLastState != kConnStateConnectionLost)
        return;
    try {
        CClientSettings clientSettings(true);
        CServerSettings serverSettings(true);
        CAppCore::Reconnect(clientSettings, serverSettings);
    } catch (...) {
        // Called from a timer, so an exception must end here and not pass through Qt's event loop.
        LogCurrentException(CCString("delayedAutoReconnect"));
    }
}

void CQtConnStatusWindow::ConnectToServer(const CCString& address, int port)
{
    try {
        CClientSettings clientSettings(false);
        clientSettings.ClearFirstLaunch();
        clientSettings.SetConnectToRemoteServer(!address.IsEmpty());
        // The port counts only together with an address: "attic" with 9000 stores both, while an
        // empty address with 9000 only turns the remote server off.
        if (!address.IsEmpty()) {
            clientSettings.SetRemoteServerAddress(address);
            clientSettings.SetOverridePortNum(port);
        }
        clientSettings.SetModified(true);
        CServerSettings serverSettings(true);
        CAppCore::Reconnect(clientSettings, serverSettings);
    } catch (...) {
        LogCurrentException(CCString("ConnectToServer"));
    }
}
