#pragma once

// The remote server's password in the user's keyring (the Secret Service,
// through libsecret), and the answers to the server's password requests.
//
// An item is found by four attributes: the server name constant, the account
// (user name), the server address and the port. Without a Secret Service
// nothing is stored anywhere: no plain file ever holds a password. Passwords
// are never logged.
//
// Seams for the application core: the client settings are read through
// IKeychainSettings (the client settings object implements it or is wrapped),
// and the password dialog, the splash window and the answer to the server are
// reached through IPasswordHost.

#include "foundation/CCString.h"

#include <cstdint>

// What the keychain reads from the client settings.
class IKeychainSettings
{
public:
    virtual ~IKeychainSettings();
    virtual CCString GetLastUserName() const = 0; // "LastUserName"
    virtual CCString GetRemoteServerAddress() const = 0; // "RemoteServerAddress"
    // "OverridePortNum" when not 0, else "DefaultPortNum".
    virtual int32_t GetServerPort() const = 0;
};

// What the password handlers need of the application.
class IPasswordHost
{
public:
    virtual ~IPasswordHost();
    // Closes the splash window when one is shown (before the keyring may ask
    // the user to unlock it).
    virtual void CloseSplash() = 0;
    // Runs the password dialog modally for the settings the handler was
    // called with; true when it ended with OK. Its OK action calls
    // SetPendingLogin when the user asked to remember the password.
    virtual bool RunPasswordDialog(bool previousAttemptFailed) = 0;
    // Answers the server's challenge.
    virtual void SendPassword(const CCString& userName, const CCString& password) = 0;
};

// The attributes an item is found by.
struct SServerPasswordKey
{
    CCString server;
    CCString account;
    CCString path;
    int32_t port = 0;
};

// ---- the keyring itself (libsecret) ----------------------------------------------

// How far a lookup may go: without interaction only unlocked items are read;
// with it the keyring may ask the user to unlock it.
enum class EKeyringInteraction { kNone, kAllowed };

// True and the password when an item with exactly these attributes was
// found and could be read; false when none, when it stays locked, or when no
// Secret Service answers.
bool KeyringLookup(const SServerPasswordKey& key, EKeyringInteraction interaction, CCString& password);
// Stores the password in the default collection, replacing the password of
// an item with the same attributes. False when no Secret Service answers or
// it refused; nothing is stored elsewhere then.
bool KeyringStore(const SServerPasswordKey& key, const CCString& password);
// Removes the items with these attributes; false when none was removed.
bool KeyringRemove(const SServerPasswordKey& key);

// ---- the password handlers -----------------------------------------------------

// The key of a lookup: the server name, the settings' "LastUserName",
// "RemoteServerAddress" and port.
SServerPasswordKey MakeServerPasswordKey(const IKeychainSettings& settings, const CCString& serverName);

// The stored password for the settings' last user name, address and port, or
// the empty text (found tells which). Tries without interaction first; when
// that fails, closes the splash window (host may be null) and tries again
// allowing the keyring to ask the user.
CCString FindServerPassword(
    const IKeychainSettings& settings, const CCString& serverName, bool* found, IPasswordHost* host);
// Stores the password for this user name (the account being saved, not the
// settings' last user name), the settings' address and port: replaces the
// password of that item or adds a new one. Failures are ignored.
void StoreServerPassword(const IKeychainSettings& settings, const CCString& serverName,
    const CCString& userName, const CCString& password);

// The login typed into the password dialog with "add to keychain" set,
// remembered until the server accepts it. Main thread only.
void SetPendingLogin(const CCString& userName, const CCString& password);
void ForgetPendingLogin();
bool HasPendingLogin();

// AuthenState 1: forgets any pending login; answers with the stored password
// and the settings' last user name, or runs the dialog when none is stored.
void _HandleNeedPassword(const IKeychainSettings& settings, const CCString& serverName, IPasswordHost& host);
// AuthenState 2: forgets any pending login and runs the dialog with the
// previous-attempt-failed flag set.
void _HandlePasswordFailed(IPasswordHost& host);
// AuthenState 9876: stores a pending login (both texts not empty) and
// forgets it.
void _StorePendingLogin(const IKeychainSettings& settings, const CCString& serverName);
