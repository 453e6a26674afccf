/*
 * Runs the modal dialogs for choosing a remote server and for answering the server's password
 * request, and hands the server settings to a controller of their own. Each controller here copies
 * what it shows from the caller's CClientSettings, binds its fields to those copies by key and
 * writes back only in okHit. stopModal ends a run as accepted and abortModal as given up, which
 * runDialogModalFor returns as true or false after releasing the controller. The settings are
 * borrowed and must outlive the run; they are marked modified, but no save is called here.
 */
#include "ui/shell/ConnectionDialogs.h"

#include "client/AppCore.h"
#include "client/ClientSettings.h"
#include "client/Keychain.h"
#include "client/Keys.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/shell/ServerSettingsDialog.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/Formatters.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// 0 is left out because the settings use it for "no override"; 65535 is the highest number a
// 16-bit port can have.
constexpr qlonglong kLowestPort = 1;
constexpr qlonglong kHighestPort = 65535;

// OK and Cancel at the foot of a dialog, OK the default.
QHBoxLayout* OkCancelRow(QDialog* window, QPushButton*& ok, QPushButton*& cancel)
{
    // Both buttons are handed back through the reference parameters for the caller to connect. The
    // dialog is their parent and deletes them; the row gets its owner once the caller adds it to a
    // layout.
    cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("cancel"));
    ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    return row;
}

// Runs a controller's dialog and ends the controller whatever happens.
template <class T> bool RunAndRelease(std::unique_ptr<T> controller)
{
    // A local object does the release, so it happens on a normal return and on an exception alike.
    // It is destroyed before the controller parameter, so its reference is still good at that
    // point.
    struct StRelease
    {
        T& c;
        ~StRelease() { c.releaseAll(); }
    } release { *controller };
    return controller->runModal();
}

void Wipe(QString& secret)
{
    // clear alone would let go of the buffer with the characters still in it, so they are
    // overwritten first. This works on this string's own text; another QString that shared it
    // keeps its copy.
    secret.fill(QChar(0));
    secret.clear();
}

} // namespace

// ---- remote connection ---------------------------------------------------------------------

RemoteConnectDialogController::RemoteConnectDialogController(CClientSettings* settings)
    : _elem(settings)
{
    // If reading the settings fails, the error is logged and the dialog still opens with the
    // members as far as they were set.
    try {
        if (_elem) {
            mHostName = ToQStringOrNull(_elem->GetRemoteServerAddress());
            // The field shows the port in use; the settings keep 0 while the
            // override is off.
            _overridePortNumEnabled = _elem->GetOverridePortNum() != 0;
            // A stored override of 8000 shows 8000 with the box ticked; a stored 0 shows the
            // default port with the box clear.
            mPort = _overridePortNumEnabled ? _elem->GetOverridePortNum() : _elem->GetDefaultPortNum();
        }
    } catch (...) {
        LogCurrentException(CCString("initFromElem"));
    }

    DefineStoredKey("hostName", mHostName);
    DefineKey(
        "overridePortNumEnabled", [this] { return QVariant(_overridePortNumEnabled); },
        [this](const QVariant& v) {
            // SetStored tells whether the value changed. Setting the same value again must stop
            // here, or it would throw away a port already typed.
            if (!SetStored(_overridePortNumEnabled, v.toBool(), "overridePortNumEnabled"))
                return;
            // Both ticking and clearing the box put the default port back: after typing 8000 and
            // clearing the box, the field shows the default again.
            if (_elem)
                SetStored(mPort, qlonglong(_elem->GetDefaultPortNum()), "overridePortNum");
        });
    // An emptied field arrives as a null value and is stored as 0, which lies below kLowestPort,
    // so okHit refuses it while the override is on.
    DefineKey(
        "overridePortNum", [this] { return QVariant(mPort); },
        [this](const QVariant& v) { SetStored(mPort, v.isNull() ? 0 : v.toLongLong(), "overridePortNum"); });

    QDialog* window = CreateDialogWindow(QStringLiteral("RemoteConnectDialog"));
    window->setWindowTitle(QStringLiteral("Connect to Remote Server"));
    window->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(window);
    auto* intro = new QLabel(
        QStringLiteral("Enter the address of the computer that runs the Orvane Server."), window);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout();
    mHostField = new QLineEdit(window);
    mHostField->setObjectName(QStringLiteral("hostName"));
    mHostField->setMinimumWidth(240);
    form->addRow(QStringLiteral("Server &address:"), mHostField);
    mPortCheck = new QCheckBox(QStringLiteral("Use port:"), window);
    mPortCheck->setObjectName(QStringLiteral("overridePortNumEnabled"));
    mPortField = new QLineEdit(window);
    mPortField->setObjectName(QStringLiteral("overridePortNum"));
    mPortField->setAccessibleName(QStringLiteral("Server port"));
    mPortField->setMaximumWidth(90);
    auto* portRow = new QHBoxLayout();
    portRow->addWidget(mPortCheck);
    portRow->addWidget(mPortField);
    portRow->addStretch(1);
    form->addRow(QString(), portRow);
    layout->addLayout(form);
    layout->addLayout(OkCancelRow(window, mOk, mCancel));

    // Checks the text as the field is edited; okHit tests the range once more on the stored
    // number. The window is its parent and deletes it.
    integerFormatter = new NumFormatter(window);
    integerFormatter->setForceIntegersOnly();
    integerFormatter->setForcePositiveOnly();
    integerFormatter->setMinimum(double(kLowestPort));
    integerFormatter->setMaximum(double(kHighestPort));

    CBindings& b = Bindings();
    b.BindText(mHostField, Key("hostName"));
    b.BindCheck(mPortCheck, Key("overridePortNumEnabled"));
    b.BindText(mPortField, Key("overridePortNum"), integerFormatter);
    b.BindEnabled(mPortField, Key("overridePortNumEnabled"));

    QObject::connect(mOk, &QPushButton::clicked, this, [this] { okHit(); });
    QObject::connect(mCancel, &QPushButton::clicked, this, [this] { cancelHit(); });
}

bool RemoteConnectDialogController::runDialogModalFor(CClientSettings* settings)
{
    return RunAndRelease(std::make_unique<RemoteConnectDialogController>(settings));
}

void RemoteConnectDialogController::okHit()
{
    try {
        if (!_elem)
            return;
        // commitEditing must come first, as it moves text still being edited into mHostName and
        // mPort, which are read after it. With the override on, 70000 brings the alert and the
        // dialog stays open; with it off, the stored port is not tested.
        if (!commitEditing() || (_overridePortNumEnabled && (mPort < kLowestPort || mPort > kHighestPort))) {
            RunAlertForKey(CCString(kStrErrPortOutOfRange));
            return;
        }
        _elem->SetRemoteServerAddress(FromQString(mHostName));
        // Storing 0 is how the override is switched off. The cast loses nothing, because the test
        // above has limited the port to 65535 when it is used.
        _elem->SetOverridePortNum(_overridePortNumEnabled ? static_cast<int32_t>(mPort) : 0);
        _elem->SetConnectToRemoteServer(true);
        _elem->ClearFirstLaunch();
        _elem->SetModified(true);
        // Last on purpose: if one of the setters throws, the error is logged and the dialog stays
        // open.
        stopModal();
    } catch (...) {
        LogCurrentException(CCString("okHit"));
    }
}

void RemoteConnectDialogController::cancelHit()
{
    try {
        abortModal();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

// ---- password ------------------------------------------------------------------------------

PasswordRequestDialogController::PasswordRequestDialogController(
    CClientSettings* settings, bool previousAttemptFailed)
    : _elem(settings)
{
    try {
        // The text comes from the core's string table, so without a core the message stays empty.
        if (CAppCore::GetInstance())
            _serverMessage = ToQStringOrNull(
                CAppCore::GetString(previousAttemptFailed ? "PasswordFailedText" : "NeedPasswordText"));
        if (_elem)
            _userName = ToQStringOrNull(_elem->GetLastUserName());
    } catch (...) {
        LogCurrentException(CCString("initFromElem"));
    }

    DefineKey("serverMessage", [this] { return QVariant(_serverMessage); });
    DefineStoredKey("userName", _userName);
    DefineStoredKey("password", _password);
    DefineStoredKey("addToKeychain", _addtoKeychain);

    QDialog* window = CreateDialogWindow(QStringLiteral("PasswordRequestDialog"));
    window->setWindowTitle(QStringLiteral("Orvane Server Password"));
    window->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(window);
    auto* message = new QLabel(window);
    message->setObjectName(QStringLiteral("serverMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* form = new QFormLayout();
    mUserNameField = new QLineEdit(window);
    mUserNameField->setObjectName(QStringLiteral("UserName"));
    mUserNameField->setMinimumWidth(220);
    mPasswordField = new QLineEdit(window);
    mPasswordField->setObjectName(QStringLiteral("Password"));
    mPasswordField->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&User name:"), mUserNameField);
    form->addRow(QStringLiteral("&Password:"), mPasswordField);
    layout->addLayout(form);
    mKeychainCheck = new QCheckBox(QStringLiteral("Remember this password in the keyring"), window);
    mKeychainCheck->setObjectName(QStringLiteral("AddToKeychain"));
    layout->addWidget(mKeychainCheck);
    layout->addLayout(OkCancelRow(window, mOk, mCancel));

    CBindings& b = Bindings();
    b.BindText(message, Key("serverMessage"));
    b.BindText(mUserNameField, Key("userName"));
    b.BindText(mPasswordField, Key("password"));
    b.BindCheck(mKeychainCheck, Key("addToKeychain"));
    // With the last user name already filled in, only the password is left to type.
    if (!_userName.isEmpty())
        mPasswordField->setFocus();

    QObject::connect(mOk, &QPushButton::clicked, this, [this] { okHit(); });
    QObject::connect(mCancel, &QPushButton::clicked, this, [this] { cancelHit(); });
}

bool PasswordRequestDialogController::runDialogModalFor(CClientSettings* settings, bool previousAttemptFailed)
{
    // True comes only from okHit. By the time the connection is closed below, RunAndRelease has
    // already destroyed the controller.
    if (RunAndRelease(std::make_unique<PasswordRequestDialogController>(settings, previousAttemptFailed)))
        return true;
    // Every end but OK (Cancel, Escape, an aborted run) closes the connection,
    // so the server's challenge is not left waiting.
    try {
        CAppCore::Disconnect();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
    return false;
}

void PasswordRequestDialogController::okHit()
{
    try {
        // Needed when Enter is pressed with the cursor still in a field: without it the text just
        // typed might not be in _password yet. The result is not used, as these fields have no
        // formatter that could refuse a value.
        commitEditing();
        const CCString user = FromQString(_userName);
        const CCString secret = FromQString(_password);
        if (_elem) {
            _elem->SetLastUserName(user);
            _elem->SetModified(true);
        }
        // Kept in the keyring only once the server accepted it.
        if (_addtoKeychain)
            SetPendingLogin(user, secret);
        // Sent after SetPendingLogin, so the login to be kept is already noted when the server's
        // answer arrives.
        CAppCore::SendPassword(user, secret);
        // Wiped only after sending. If sending throws, the dialog stays open with the password
        // still there for another try, and ReleaseParts wipes it at the end.
        Wipe(_password);
        stopModal();
    } catch (...) {
        LogCurrentException(CCString("okHit"));
    }
}

void PasswordRequestDialogController::cancelHit()
{
    // The run's end closes the connection.
    abortModal();
}

// Covers the ends that never reach the wipe in okHit, such as Cancel. The line edit holds text of
// its own and is cleared separately.
void PasswordRequestDialogController::ReleaseParts()
{
    Wipe(_password);
    if (mPasswordField)
        mPasswordField->clear();
    // The settings belong to the caller, so the pointer is dropped and not deleted; okHit tests it
    // before use.
    _elem = nullptr;
}

// ---- the openers' dialogs ------------------------------------------------------------------

bool CQtConnectionDialogs::RunServerSettingsDialog(
    CClientSettings& clientSettings, CServerSettings& serverSettings)
{
    // Passing the addresses on is enough, as the call returns only when the dialog has closed, and
    // the caller's objects live at least that long.
    return ServerSettingsDialogController::runDialogModalForClientSettings(&clientSettings, &serverSettings);
}

bool CQtConnectionDialogs::RunRemoteConnectDialog(CClientSettings& clientSettings)
{
    return RemoteConnectDialogController::runDialogModalFor(&clientSettings);
}
