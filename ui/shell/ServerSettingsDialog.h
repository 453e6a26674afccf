#pragma once

// The settings of the server on this machine: how it runs, which kinds of
// access it offers, its two ports and the administrator's login, with the
// server process's state and Start (or Restart) and Stop.
//
// The dialog edits its own copy of the settings. The caller's settings
// objects are written only by Start (which ends the dialog with OK), Stop and
// "Continue Unprotected", and only after every value was checked, so Cancel
// leaves both files as they were.
//
// The stored password is unknown (the file holds digests), so a placeholder
// stands in the field; the digests are recomputed only when the user edited
// the password, whatever it holds.

#include "ui/kit/WindowController.h"

#include <QString>

#include <cstdint>

class CClientSettings;
class CServerSettings;
class NumFormatter;
class QLineEdit;
class QPushButton;
class QTimer;

// What the dialog shows of the server process and does to it. Tests put a
// stand-in in place; the default watches the real processes.
class IServerProcess
{
public:
    virtual ~IServerProcess();
    // A process named "OrvaneServer" or "OrvaneServer_d" runs.
    virtual bool IsServerRunning() = 0;
    // Stops the running server processes without waiting.
    virtual void StopServer() = 0;
};

// The strength of a password in bits: the size of the alphabet its
// characters come from and a length that discounts repeated characters and
// repeated steps between neighbours ("abc" 12, "aaaa" 9, "" 0).
std::uint16_t CalcPasswordStrength(const QString& password);

struct SAlert;
// The question before a server starts without authentication: Add
// Authentication (the default) or Continue Unprotected.
SAlert StartUnprotectedQuestion();

class ServerSettingsDialogController : public CWindowController, public ICancelHit
{
public:
    // What stands in the password field while the stored password is kept.
    static const char* const kPasswordPlaceholder;

    // The process null: the real server processes.
    ServerSettingsDialogController(
        CClientSettings* clientSettings, CServerSettings* serverSettings, IServerProcess* process = nullptr);
    ~ServerSettingsDialogController() override;

    // Runs the dialog application-modal; true when Start ended it.
    static bool runDialogModalForClientSettings(
        CClientSettings* clientSettings, CServerSettings* serverSettings, IServerProcess* process = nullptr);
    // The dialog that runs, or null: a lost connection does not abort it.
    static ServerSettingsDialogController* instance();

    static std::uint16_t calcPasswordStrength(const QString& password)
    {
        return CalcPasswordStrength(password);
    }

    void startServerHit();
    void stopServerHit();
    void cancelHit() override;
    // Polls the server process (every 0.75 s while the dialog is open).
    void serverRunningCheck();

    QPushButton* startButton() const { return mStart; }
    QPushButton* stopButton() const { return mStop; }
    QPushButton* cancelButton() const { return mCancel; }
    QLineEdit* userNameField() const { return mUserNameField; }
    QLineEdit* passwordField() const { return mPasswordField; }
    QLineEdit* portField() const { return mPortField; }
    QLineEdit* httpPortField() const { return mHttpPortField; }

protected:
    const KeyDependencies& DependentKeys() const override;
    void ReleaseParts() override;

private:
    // The dialog's copy of the server settings.
    struct SDraft
    {
        int mode = 0;
        bool launchOnLogin = false;
        bool allowRemoteAccess = false;
        bool enableNativeClients = false;
        bool portOverrideEnabled = false;
        qlonglong port = 0; // the field's port
        bool enableHttpControl = false;
        bool enableRssFeeds = false;
        bool httpPortOverrideEnabled = false;
        qlonglong httpPort = 0;
        int reflectorPortIndex = 0;
        bool enableCorvoReflector = false;
        bool enableSQLClient = false;
        bool requireAuthen = false;
        QString userName;
        bool operator==(const SDraft& other) const;
        bool operator!=(const SDraft& other) const { return !(*this == other); }
    };

    void _BuildWindow();
    void _DefineKeys();
    void _LoadDraft();
    QString _Text(const char* key) const;

    void _SetMode(int mode);
    void _SetPassword(const QString& password);
    void _SetEnableCorvoReflector(bool on);
    bool _NeedsRestart() const;
    bool _StartOrChangeEnabled() const;

    // Checks every value; false (the user told why) when one cannot be saved.
    bool _CheckDraft();
    // Writes the copy into the caller's server settings and saves them.
    void _ApplyAndSave();
    bool _MayStartUnprotected() const;
    void _FinishStart();
    void _EndServerStartSheet(int answer);

    CClientSettings* _clientSettings;
    CServerSettings* _serverSettings;
    IServerProcess* mProcess;

    SDraft mDraft;
    SDraft mSaved; // what the caller's settings hold
    bool mHasCredentials = false; // stored digests stand behind the placeholder
    bool mPasswordEdited = false;
    QString _password;
    QString _reflectorStatusLabel;
    bool _serverIsRunning = false;
    bool mStrengthShown = false;
    std::uint16_t mStrength = 0;

    NumFormatter* integerFormatter = nullptr;
    NumFormatter* httpFormatter = nullptr;
    QTimer* _serverCheckTimer = nullptr;
    QLineEdit* mUserNameField = nullptr;
    QLineEdit* mPasswordField = nullptr;
    QLineEdit* mPortField = nullptr;
    QLineEdit* mHttpPortField = nullptr;
    QPushButton* mStart = nullptr;
    QPushButton* mStop = nullptr;
    QPushButton* mCancel = nullptr;
};
