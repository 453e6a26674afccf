/*
 * Answers password requests from the keyring or the dialog, and holds one typed login in two
 * static texts until it is stored or dropped. Both request handlers clear that login first; the
 * dialog may then set a new one, which _StorePendingLogin writes to the keyring under its own user
 * name.
 */
#include "client/Keychain.h"

IKeychainSettings::~IKeychainSettings() = default;
IPasswordHost::~IPasswordHost() = default;

namespace {

// The pending login. Main thread only, as the handlers and the dialog are.
CCString gPendingUserName;
CCString gPendingPassword;

} // namespace

SServerPasswordKey MakeServerPasswordKey(const IKeychainSettings& settings, const CCString& serverName)
{
    SServerPasswordKey key;
    key.server = serverName;
    key.account = settings.GetLastUserName();
    key.path = settings.GetRemoteServerAddress();
    key.port = settings.GetServerPort();
    return key;
}

CCString FindServerPassword(
    const IKeychainSettings& settings, const CCString& serverName, bool* found, IPasswordHost* host)
{
    const SServerPasswordKey key = MakeServerPasswordKey(settings, serverName);
    CCString password;
    bool ok = KeyringLookup(key, EKeyringInteraction::kNone, password);
    if (!ok) {
        if (host)
            host->CloseSplash();
        ok = KeyringLookup(key, EKeyringInteraction::kAllowed, password);
    }
    if (found)
        *found = ok;
    return ok ? password : CCString();
}

void StoreServerPassword(const IKeychainSettings& settings, const CCString& serverName,
    const CCString& userName, const CCString& password)
{
    SServerPasswordKey key = MakeServerPasswordKey(settings, serverName);
    // The item of the account being saved; the last user name in the settings
    // may belong to another account.
    key.account = userName;
    (void)KeyringStore(key, password);
}

void SetPendingLogin(const CCString& userName, const CCString& password)
{
    gPendingUserName = userName;
    gPendingPassword = password;
}

void ForgetPendingLogin()
{
    gPendingUserName = CCString();
    gPendingPassword = CCString();
}

bool HasPendingLogin()
{
    return !gPendingUserName.IsEmpty() || !gPendingPassword.IsEmpty();
}

void _HandleNeedPassword(const IKeychainSettings& settings, const CCString& serverName, IPasswordHost& host)
{
    // This must come before the dialog runs, because the dialog's OK action may set a new login
    // that has to outlive this call.
    ForgetPendingLogin();
    const CCString password = FindServerPassword(settings, serverName, nullptr, &host);
    // The text alone decides, so a stored but empty password leads to the dialog just as a missing
    // one does.
    if (password.IsEmpty())
        host.RunPasswordDialog(false);
    else
        host.SendPassword(settings.GetLastUserName(), password);
}

void _HandlePasswordFailed(IPasswordHost& host)
{
    ForgetPendingLogin();
    host.RunPasswordDialog(true);
}

void _StorePendingLogin(const IKeychainSettings& settings, const CCString& serverName)
{
    // Stricter than HasPendingLogin, which is true when either text is filled.
    if (!gPendingUserName.IsEmpty() && !gPendingPassword.IsEmpty())
        StoreServerPassword(settings, serverName, gPendingUserName, gPendingPassword);
    // Cleared even when nothing was stored, so a later call cannot save an old login.
    ForgetPendingLogin();
}
