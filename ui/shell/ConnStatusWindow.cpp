/*
 * Turns the connection's state codes into a status text and three flags, which the widgets follow
 * through bindings. handleConnStatusChange records each code, then stores text and flags under
 * their keys; the bindings in turn run the progress bar, offer or withhold the buttons and hide
 * the window once the connection is good. The buttons lead to the connection dialogs, to
 * CAppCore::Disconnect or to the quit action. The owner at the end forwards the codes and starts a
 * delayed reconnect, which goes by the last code recorded when the delay ends.
 */
#include "ui/shell/ConnStatusWindow.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/CutOffBySilence.h"
#include "client/ServerSettings.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/shell/WindowOpeners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

// Either function may be empty; both are tested before they are called.
ConnStatusWindowController::ConnStatusWindowController(
    std::function<void()> quit, std::function<void()> reconnect)
    : mQuitAction(std::move(quit))
    , mReconnect(std::move(reconnect))
{
    // The keys come before the widgets because the bindings below look them up by name. They have
    // getters only: the values change through SetStored in this class and not from a widget.
    DefineKey("statusMessage", [this] { return QVariant(_statusMessage); });
    DefineKey("waitingForAnyResponse", [this] { return QVariant(_waitingForAnyResponse); });
    DefineKey("waitingForConnResponse", [this] { return QVariant(_waitingForConnResponse); });
    DefineKey("connectionGood", [this] { return QVariant(_connectionGood); });
    DefineKey("lastConnState", [this] { return QVariant(_lastConnState); });

    QWidget* window = CreateWindow(QStringLiteral("ConnStatusWindow"));
    window->setWindowTitle(QStringLiteral("Orvane Server Connection"));
    window->setMinimumWidth(460);
    auto* layout = new QVBoxLayout(window);

    mStatus = new QLabel(window);
    mStatus->setObjectName(QStringLiteral("statusMessage"));
    mStatus->setWordWrap(true);
    QFont bold = mStatus->font();
    bold.setBold(true);
    mStatus->setFont(bold);
    layout->addWidget(mStatus);

    mProgress = new QProgressBar(window);
    mProgress->setObjectName(QStringLiteral("progressIndicator"));
    mProgress->setAccessibleName(QStringLiteral("Waiting for the server"));
    // An equal minimum and maximum make a QProgressBar a busy indicator without a percentage, as
    // the length of the wait is unknown.
    mProgress->setRange(0, 0);
    mProgress->setTextVisible(false);
    layout->addWidget(mProgress);
    layout->addStretch(1);

    mServerSettings = new QPushButton(QStringLiteral("Server Settings…"), window);
    mServerSettings->setObjectName(QStringLiteral("serverSettings"));
    mConnectToRemote = new QPushButton(QStringLiteral("Connect to Remote Server…"), window);
    mConnectToRemote->setObjectName(QStringLiteral("connectToRemote"));
    mConnectToRemote->setDefault(true);
    mQuit = new QPushButton(QStringLiteral("Quit"), window);
    mQuit->setObjectName(QStringLiteral("quit"));
    mCancel = new QPushButton(QStringLiteral("Cancel"), window);
    mCancel->setObjectName(QStringLiteral("cancelConnect"));
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(mQuit);
    buttons->addStretch(1);
    buttons->addWidget(mCancel);
    buttons->addWidget(mServerSettings);
    buttons->addWidget(mConnectToRemote);
    layout->addLayout(buttons);

    Bindings().BindText(mStatus, Key("statusMessage"));
    // "NegateBoolean" turns the flag round: the bar is hidden while nothing is awaited.
    Bindings().BindHidden(mProgress, Key("waitingForAnyResponse"), "NegateBoolean");
    // A second connection is not started while the first is still being made.
    Bindings().BindEnabled(mServerSettings, Key("waitingForConnResponse"), "NegateBoolean");
    Bindings().BindEnabled(mConnectToRemote, Key("waitingForConnResponse"), "NegateBoolean");
    // A server that takes the connection and never answers must not hold the user there.
    Bindings().BindHidden(mCancel, Key("waitingForConnResponse"), "NegateBoolean");
    // Storing connectionGood as true is thus all it takes to hide the window;
    // handleConnStatusChange does not hide it itself. The call is written this->window() because
    // the constructor's local variable of that name hides the method.
    Bindings().BindValue(Key("connectionGood"), [this](const QVariant& good) {
        if (good.toBool() && this->window())
            this->window()->hide();
    });

    // The controller is the context object of each connection, so Qt drops them when it is
    // destroyed and no late click reaches a dead object.
    QObject::connect(mServerSettings, &QPushButton::clicked, this, [this] { doServerSettings(); });
    QObject::connect(mConnectToRemote, &QPushButton::clicked, this, [this] { doConnectToRemote(); });
    QObject::connect(mQuit, &QPushButton::clicked, this, [this] { quitHit(); });
    QObject::connect(mCancel, &QPushButton::clicked, this, [this] { cancelConnect(); });
}

void ConnStatusWindowController::showWindow()
{
    // Left to itself the window manager puts it wherever it finds room, at
    // another place each time.
    if (QWidget* w = window(); w && !mPlaced) {
        mPlaced = true;
        // The size has to be settled before centring, which works from it.
        w->adjustSize();
        CentreOnWindow(w, nullptr);
    }
    CWindowController::showWindow();
}

void ConnStatusWindowController::_SetFlags(bool good, bool waitingForAny, bool waitingForConn)
{
    // Each name must match the one given to DefineKey, as the bindings listen by that name.
    SetStored(_connectionGood, good, "connectionGood");
    SetStored(_waitingForAnyResponse, waitingForAny, "waitingForAnyResponse");
    SetStored(_waitingForConnResponse, waitingForConn, "waitingForConnResponse");
}

// Always stores connectionGood as false, since a state that needs a text needs the window too. The
// window comes last, so it appears with its text and buttons already right.
void ConnStatusWindowController::_Show(const char* textKey, bool waitingForAny, bool waitingForConn)
{
    SetStored(_statusMessage, ToQString(CAppCore::GetString(textKey)), "statusMessage");
    _SetFlags(false, waitingForAny, waitingForConn);
    showWindow();
}

void ConnStatusWindowController::showConnecting(const QString& message)
{
    // Stores the same flags as kConnStateConnecting but leaves the last state code alone, so
    // delayedAutoReconnect still judges by what was really reported.
    SetStored(_statusMessage, message, "statusMessage");
    _SetFlags(false, true, true);
    showWindow();
}

void ConnStatusWindowController::handleConnStatusChange(int code)
{
    // Stored before the switch, so codes that change nothing on the window are recorded too and
    // replace the earlier one that delayedAutoReconnect would have seen.
    SetStored(_lastConnState, code, "lastConnState");
    switch (code) {
    case 0:
        _Show("ConnState_WaitingForUser", false, false);
        break;
    case kConnStateConnecting:
        _Show("ConnState_Connecting", true, true);
        break;
    case kConnStateConnected:
    case kConnStateHeartbeatBack:
        // The status text is left as it was, as the window disappears with this. The cut-off
        // request is asked about only for a heartbeat that came back: for a plain connect the &&
        // stops before TakeRequestCutOffBySilence is called.
        _SetFlags(true, false, false);
        // This window told the silence and goes: a change the silence cut off
        // may have been done or not, and is told once, as the silence's,
        // never as a refusal (the error alerts show nothing for it). A read
        // cut off changed nothing and is not told.
        if (code == kConnStateHeartbeatBack && TakeRequestCutOffBySilence())
            QTimer::singleShot(0, this, [] {
                // Runs from the event loop after this handler has returned, so the alert does not
                // hold up whoever reported the state. If the controller is destroyed first, the
                // timer's call is dropped.
                RunAlert(CCString("The server stopped answering before your action was confirmed."),
                    CCString("It may or may not have been done: look before you do it again."));
            });
        break;
    case kConnStateClosed:
        _Show("ConnState_ConnectionClosed", false, false);
        break;
    case kConnStateConnectFailed:
        _Show("ConnState_FailedToConnect", false, false);
        break;
    case kConnStateHeartbeatLost:
        // The one state with the two waits apart: the bar runs because the server may yet answer,
        // while the connect buttons stay enabled and Cancel stays hidden, as no connection is
        // being made.
        _Show("ConnState_LostHeartbeat", true, false);
        break;
    case kConnStateConnectionLost:
        _Show("ConnState_LostConnection", false, false);
        break;
    default:
        // A timed-out command (5) or a code of a later server: remembered only.
        break;
    }
}

void ConnStatusWindowController::delayedAutoReconnect()
{
    // The state is read when the delay is over. If the heartbeat came back in the meantime, the
    // last code is kConnStateHeartbeatBack and the working connection is not touched.
    try {
        // A clean close, a failed connection or a good one is left alone.
        if (_lastConnState != kConnStateConnectionLost && _lastConnState != kConnStateHeartbeatLost)
            return;
        if (mReconnect)
            mReconnect();
    } catch (...) {
        LogCurrentException(CCString("delayedAutoReconnect"));
    }
}

void ConnStatusWindowController::doServerSettings()
{
    try {
        RunServerSettingsDialog();
    } catch (...) {
        LogCurrentException(CCString("doServerSettings"));
    }
}

void ConnStatusWindowController::doConnectToRemote()
{
    try {
        RunRemoteConnectDialog();
    } catch (...) {
        LogCurrentException(CCString("doConnectToRemote"));
    }
}

void ConnStatusWindowController::cancelConnect()
{
    try {
        // The flag is tested again although the button shows only while it is set: a click handled
        // after the state changed would otherwise close a connection just made. The flags are not
        // changed here; the window follows the next code reported.
        if (_waitingForConnResponse && CAppCore::GetInstance())
            CAppCore::Disconnect();
    } catch (...) {
        LogCurrentException(CCString("cancelConnect"));
    }
}

void ConnStatusWindowController::quitHit()
{
    try {
        if (mQuitAction)
            mQuitAction();
    } catch (...) {
        LogCurrentException(CCString("quitHit"));
    }
}

void ConnStatusWindowController::windowShouldClose()
{
    // Closing quits while no other window is there; once synchronised the
    // window only goes out of the way.
    if (CAppCore::IsAppEnabled()) {
        if (window())
            window()->hide();
    } else {
        // Goes the same way as the Quit button, so an exception from the quit action is logged
        // there.
        quitHit();
    }
}

// ---- the owner -----------------------------------------------------------------------

void CQtConnStatusWindow::ReconnectWithSavedSettings()
{
    // Both settings are read anew on each call, so a reconnect uses what was saved last and not
    // what the lost connection was made with.
    CClientSettings clientSettings(true);
    CServerSettings serverSettings(true);
    CAppCore::Reconnect(clientSettings, serverSettings);
}

CQtConnStatusWindow::CQtConnStatusWindow(std::function<void()> quit, std::function<void()> reconnect)
    : mController(MakeDelivered<ConnStatusWindowController>(std::move(quit), std::move(reconnect)))
{
}

CQtConnStatusWindow::~CQtConnStatusWindow()
{
    // The callback runs while the controller is still whole, so it can still ask this object for
    // its state or window. Only then is the controller released.
    if (mDestroyed)
        mDestroyed();
    mController->releaseAll();
}

CCString CQtConnStatusWindow::GetStatusText() const
{
    return FromQString(mController->statusMessage());
}

void CQtConnStatusWindow::HandleConnStatusChange(int code)
{
    mController->handleConnStatusChange(code);
}

void CQtConnStatusWindow::ScheduleAutoReconnect()
{
    // The network needs a moment after wake before a connection can succeed.
    ConnStatusWindowController* controller = mController.get();
    // The delayed call works on the controller and does not touch this owner. Nothing is decided
    // here: scheduling for a connection that recovers within the 3500 ms does no harm, because the
    // controller checks the state itself.
    PerformAfterDelay(
        controller, kAutoReconnectDelayMs, [controller] { controller->delayedAutoReconnect(); });
}
