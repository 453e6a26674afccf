// Runs inside a private D-Bus session with an unlocked GNOME keyring
// (tests/support/with-keyring.sh, which sets ORVANE_PRIVATE_KEYRING), so a
// real Secret Service answers and the user's own keyring is never touched.

#include "client/Keychain.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// The fields are public so that a test can change the address or port and see which item is looked
// up afterwards.
class CSettings : public IKeychainSettings
{
public:
    CSettings(CCString user, CCString address, int32_t port)
        : mUser(std::move(user))
        , mAddress(std::move(address))
        , mPort(port)
    {
    }
    CCString GetLastUserName() const override { return mUser; }
    CCString GetRemoteServerAddress() const override { return mAddress; }
    int32_t GetServerPort() const override { return mPort; }

    CCString mUser, mAddress;
    int32_t mPort;
};

// Records what the handlers ask of the application.
class CHost : public IPasswordHost
{
public:
    void CloseSplash() override { ++splashCloses; }
    bool RunPasswordDialog(bool previousAttemptFailed) override
    {
        dialogs.push_back(previousAttemptFailed);
        // Answers true, so a test that sees nothing sent shows that the handler itself sends
        // nothing after the dialog.
        return true;
    }
    void SendPassword(const CCString& userName, const CCString& password) override
    {
        sent.emplace_back(userName.GetStdString(), password.GetStdString());
    }

    int splashCloses = 0;
    std::vector<bool> dialogs;
    std::vector<std::pair<std::string, std::string>> sent;
};

class CRecordingSink : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        // Write may be called from more than one thread; the lock makes the lines go in one at a
        // time.
        std::lock_guard<std::mutex> hold(mLock);
        lines.push_back(line.GetStdString());
    }
    std::mutex mLock;
    std::vector<std::string> lines;
};

const char kServer[] = "OrvaneServer";

// The pending login belongs to no object and would leak from one test into the next, so it is
// forgotten both before and after. Items in the keyring outlast a test as well: each key a test
// may write is noted in mUsedKeys, and TearDown removes it and then searches the log for the
// passwords used.
class KeychainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so nothing is written to a
        // keyring outside the private session. TearDown still runs, but no keys have been noted by
        // then.
        ASSERT_NE(std::getenv("ORVANE_PRIVATE_KEYRING"), nullptr)
            << "run through tests/support/with-keyring.sh, never against a real keyring";
        ForgetPendingLogin();
    }
    void TearDown() override
    {
        ForgetPendingLogin();
        for (const SServerPasswordKey& key : mUsedKeys)
            KeyringRemove(key);
        // No line ever shows a password.
        for (const std::string& line : mSink.lines)
            for (const char* secret : { "s3cret-old", "s3cret-new", "pä ss\"wörd <&>" })
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    void Store(const CSettings& settings, const CCString& user, const CCString& password)
    {
        // Noted before the write, so the item is cleaned up even if storing fails partway.
        Remember(settings, user);
        StoreServerPassword(settings, kServer, user, password);
    }
    void Remember(const CSettings& settings, const CCString& user)
    {
        SServerPasswordKey key = MakeServerPasswordKey(settings, kServer);
        // The key is made from the settings, which may name another user than the one being
        // stored, so the account is replaced.
        key.account = user;
        mUsedKeys.push_back(key);
    }
    std::string Lookup(const CCString& user, const CCString& address, int32_t port)
    {
        CCString password;
        SServerPasswordKey key { kServer, user, address, port };
        return KeyringLookup(key, EKeyringInteraction::kNone, password) ? password.GetStdString() : "<none>";
    }

    CRecordingSink mSink;
    // Declared after mSink because it takes that sink's address, and so it is also destroyed
    // first.
    StLogSinkOverride mUseSink { &mSink };
    std::vector<SServerPasswordKey> mUsedKeys;
};

TEST_F(KeychainTest, AStoredPasswordIsFoundOnlyByAllFourAttributes)
{
    const CSettings settings("alice", "home.example.net", 8176);
    Store(settings, "alice", "s3cret-old");

    bool found = false;
    CHost host;
    EXPECT_EQ(FindServerPassword(settings, kServer, &found, &host), CCString("s3cret-old"));
    EXPECT_TRUE(found);
    EXPECT_EQ(host.splashCloses, 0); // found without asking

    // Each row differs from the stored key in exactly one attribute, so a lookup that ignored that
    // attribute would find the password.
    const struct
    {
        const char* server;
        const char* user;
        const char* address;
        int32_t port;
    } misses[] = {
        { "OtherServer", "alice", "home.example.net", 8176 },
        { kServer, "bob", "home.example.net", 8176 },
        { kServer, "alice", "office.example.net", 8176 },
        { kServer, "alice", "home.example.net", 8177 },
    };
    for (const auto& miss : misses) {
        CCString password;
        SServerPasswordKey key { miss.server, miss.user, miss.address, miss.port };
        // Asking the user is allowed here, and the miss must still be a miss with the password
        // left empty.
        EXPECT_FALSE(KeyringLookup(key, EKeyringInteraction::kAllowed, password))
            << miss.server << " " << miss.user << " " << miss.address << " " << miss.port;
        EXPECT_TRUE(password.IsEmpty());
    }
}

TEST_F(KeychainTest, PasswordBytesSurviveTheRoundTrip)
{
    // The account has letters outside ASCII and the address is empty, so the key is tested along
    // with the password, which holds a space, a quote and markup characters.
    const CSettings settings("ünïcode user", "", 8176);
    Store(settings, "ünïcode user", "pä ss\"wörd <&>");
    EXPECT_EQ(Lookup("ünïcode user", "", 8176), "pä ss\"wörd <&>");
}

TEST_F(KeychainTest, NeedPasswordIsAnsweredFromTheKeyringWithoutADialog)
{
    const CSettings settings("alice", "home.example.net", 8176);
    Store(settings, "alice", "s3cret-old");
    // A login left from an earlier attempt. Answering from the keyring must forget it, or a later
    // _StorePendingLogin could save a password that was not the one used.
    SetPendingLogin("stale", "stale-password");

    CHost host;
    _HandleNeedPassword(settings, kServer, host);
    EXPECT_TRUE(host.dialogs.empty());
    ASSERT_EQ(host.sent.size(), 1u);
    // The name sent is the one from the settings, not that of the stale login.
    EXPECT_EQ(host.sent[0], std::make_pair(std::string("alice"), std::string("s3cret-old")));
    EXPECT_FALSE(HasPendingLogin());
}

TEST_F(KeychainTest, NeedPasswordWithoutAStoredItemOpensTheDialog)
{
    // Nothing stored for this address: after the quiet try the splash closes
    // before the keyring may ask the user, then the dialog opens.
    const CSettings settings("alice", "nowhere.example.net", 8176);
    CHost host;
    _HandleNeedPassword(settings, kServer, host);
    EXPECT_EQ(host.splashCloses, 1);
    EXPECT_EQ(host.dialogs, std::vector<bool> { false });
    // The dialog answered true and still nothing is sent from here.
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(KeychainTest, MovingTheServerMakesTheLookupMiss)
{
    CSettings settings("alice", "home.example.net", 8176);
    Store(settings, "alice", "s3cret-old");
    // The unary plus turns both lambdas into plain function pointers of one type, which the list
    // needs for its element type to be deduced.
    for (auto change :
        { +[](CSettings& s) { s.mAddress = "new.example.net"; }, +[](CSettings& s) { s.mPort = 9000; } }) {
        // A fresh copy each time, so the address and the port are changed separately. The item
        // stays stored under the old address and port, and the handler must not fall back to it.
        CSettings moved = settings;
        change(moved);
        CHost host;
        _HandleNeedPassword(moved, kServer, host);
        EXPECT_EQ(host.dialogs, std::vector<bool> { false });
        EXPECT_TRUE(host.sent.empty());
    }
}

TEST_F(KeychainTest, PasswordFailedOpensTheDialogEvenWithAStoredItem)
{
    const CSettings settings("alice", "home.example.net", 8176);
    Store(settings, "alice", "s3cret-old");
    SetPendingLogin("alice", "s3cret-new");
    CHost host;
    // Takes no settings, so it has nothing to look up with. The flag passed to the dialog is true,
    // which tells it that the last attempt failed.
    _HandlePasswordFailed(host);
    EXPECT_EQ(host.dialogs, std::vector<bool> { true });
    EXPECT_FALSE(HasPendingLogin());
    // The refused password is neither stored nor allowed to remove the old item.
    EXPECT_EQ(Lookup("alice", "home.example.net", 8176), "s3cret-old");
}

TEST_F(KeychainTest, AnAcceptedPendingLoginReplacesTheStoredPassword)
{
    const CSettings settings("alice", "home.example.net", 8176);
    Store(settings, "alice", "s3cret-old");

    // Without a pending login nothing changes.
    _StorePendingLogin(settings, kServer);
    EXPECT_EQ(Lookup("alice", "home.example.net", 8176), "s3cret-old");

    SetPendingLogin("alice", "s3cret-new");
    _StorePendingLogin(settings, kServer);
    // Storing uses the pending login up, so a second call would change nothing.
    EXPECT_FALSE(HasPendingLogin());
    EXPECT_EQ(Lookup("alice", "home.example.net", 8176), "s3cret-new");
}

TEST_F(KeychainTest, StoringFindsTheItemOfTheAccountBeingSaved)
{
    // The settings still name alice; bob logged in. Bob's item is written and
    // alice's keeps her password.
    const CSettings settings("alice", "home.example.net", 8176);
    Store(settings, "alice", "s3cret-old");
    // _StorePendingLogin writes bob's item without going through Store, so his key has to be noted
    // here for the cleanup.
    Remember(settings, "bob");
    SetPendingLogin("bob", "s3cret-new");
    _StorePendingLogin(settings, kServer);
    EXPECT_EQ(Lookup("alice", "home.example.net", 8176), "s3cret-old");
    EXPECT_EQ(Lookup("bob", "home.example.net", 8176), "s3cret-new");

    // Saving bob again replaces his item rather than adding a second one.
    StoreServerPassword(settings, kServer, "bob", "s3cret-old");
    EXPECT_EQ(Lookup("bob", "home.example.net", 8176), "s3cret-old");
    SServerPasswordKey bob { kServer, "bob", "home.example.net", 8176 };
    // One removal must be enough. Had the second save added another item, the lookup below would
    // still find a password. TearDown removes this key again and ignores the result.
    EXPECT_TRUE(KeyringRemove(bob));
    EXPECT_EQ(Lookup("bob", "home.example.net", 8176), "<none>");
}

TEST_F(KeychainTest, AnIncompletePendingLoginIsForgottenNotStored)
{
    const CSettings settings("alice", "home.example.net", 8176);
    // Nothing should be stored for carol; noting the key cleans up in case something is.
    Remember(settings, "carol");
    SetPendingLogin("carol", "");
    // The empty password makes the login incomplete. It is dropped, so it can't be saved by a
    // later call either.
    _StorePendingLogin(settings, kServer);
    EXPECT_FALSE(HasPendingLogin());
    EXPECT_EQ(Lookup("carol", "home.example.net", 8176), "<none>");
}

} // namespace
