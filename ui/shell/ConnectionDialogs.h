#pragma once

// The two small dialogs of the connection: the remote server's address and
// port, and the user name and password a server asks for; and the
// connection dialogs the openers (ui/shell/WindowOpeners.h) run.

#include "foundation/CCString.h"
#include "ui/shell/WindowOpeners.h"
#include "ui/kit/WindowController.h"

#include <QString>

class CClientSettings;
class NumFormatter;
class QCheckBox;
class QLineEdit;
class QPushButton;

// Edits its own copy of the address and port; OK checks the port, writes
// them into the settings, switches the client to the remote server and saves
// the settings. Cancel leaves the settings as they were.
class RemoteConnectDialogController : public CWindowController, public ICancelHit
{
public:
    explicit RemoteConnectDialogController(CClientSettings* settings);

    // Runs the dialog application-modal; true when OK ended it.
    static bool runDialogModalFor(CClientSettings* settings);

    void okHit();
    void cancelHit() override;

    QLineEdit* hostField() const { return mHostField; }
    QLineEdit* portField() const { return mPortField; }
    QCheckBox* portOverrideCheck() const { return mPortCheck; }
    QPushButton* okButton() const { return mOk; }
    QPushButton* cancelButton() const { return mCancel; }

protected:
    void ReleaseParts() override { _elem = nullptr; }

private:
    CClientSettings* _elem;
    QString mHostName;
    bool _overridePortNumEnabled = false;
    qlonglong mPort = 0; // the field's port

    NumFormatter* integerFormatter = nullptr;
    QLineEdit* mHostField = nullptr;
    QLineEdit* mPortField = nullptr;
    QCheckBox* mPortCheck = nullptr;
    QPushButton* mOk = nullptr;
    QPushButton* mCancel = nullptr;
};

// Asks for the login a server wants. OK stores the user name in the
// settings, remembers the login for the keyring when asked (stored only once
// the server accepted it) and answers the server; Cancel disconnects. The
// password is held only while the dialog is open and never logged.
class PasswordRequestDialogController : public CWindowController, public ICancelHit
{
public:
    PasswordRequestDialogController(CClientSettings* settings, bool previousAttemptFailed);

    static bool runDialogModalFor(CClientSettings* settings, bool previousAttemptFailed);

    void okHit();
    void cancelHit() override;

    QLineEdit* userNameField() const { return mUserNameField; }
    QLineEdit* passwordField() const { return mPasswordField; }
    QCheckBox* addToKeychainCheck() const { return mKeychainCheck; }
    QPushButton* okButton() const { return mOk; }
    QPushButton* cancelButton() const { return mCancel; }

protected:
    void ReleaseParts() override;

private:
    CClientSettings* _elem;
    QString _serverMessage;
    QString _userName;
    QString _password;
    bool _addtoKeychain = false;

    QLineEdit* mUserNameField = nullptr;
    QLineEdit* mPasswordField = nullptr;
    QCheckBox* mKeychainCheck = nullptr;
    QPushButton* mOk = nullptr;
    QPushButton* mCancel = nullptr;
};

// The connection dialogs of the openers; COrvaneApp registers one.
class CQtConnectionDialogs : public IConnectionDialogs
{
public:
    bool RunServerSettingsDialog(CClientSettings& clientSettings, CServerSettings& serverSettings) override;
    bool RunRemoteConnectDialog(CClientSettings& clientSettings) override;
};
