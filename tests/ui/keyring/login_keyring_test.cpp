// Logging in to a server that asks for a password, inside a private D-Bus
// session with an unlocked GNOME keyring (tests/support/with-keyring.sh): the
// password found in the Secret Service answers the server; without one the
// password dialog asks, and the password the user chose to keep is stored
// once the server accepted it.

#include "client/AppCore.h"
#include "client/ClientSettings.h"
#include "client/Keychain.h"
#include "tests/ui/support/UiTestApp.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace ui_test;

// Logs in to a fake server that demands a password, with the keyring and the password dialog as
// the two possible sources. The fixture configures the server and the client settings but does not
// launch, so a test can first put the keyring into the state it needs. The dialog handler then
// plays the user, and the server's count of authentication attempts shows how often a password was
// tried. The keyring outlives a single test, so the tests clear the entry themselves.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class LoginKeyringTest : public UiFixture
{
protected:
    void SetUp() override
    {
        // Checked before anything is started, so that a run outside the private session neither
        // launches the application nor touches the user's own keyring.
        if (std::getenv("ORVANE_PRIVATE_KEYRING") == nullptr)
            GTEST_SKIP() << "needs the private keyring of with-keyring.sh";
        UiFixture::SetUp();
        fakeserver::CFakeServerConfig config;
        config.password = "s3cret";
        config.userName = "alice";
        port = StartServer(config);
        app_test::WriteRemoteSettings(port, "alice");
    }

    // Builds the key from the client settings, so it is usable only after SetUp has written them.
    SServerPasswordKey Key()
    {
        CClientSettings settings(true);
        return MakeServerPasswordKey(settings, CCString(kServerKeychainService));
    }

    uint16_t port = 0;
};

TEST_F(LoginKeyringTest, StoredPasswordAnswersTheServer)
{
    ASSERT_TRUE(KeyringStore(Key(), CCString("s3cret")));
    int dialogs = 0;
    // Rejecting keeps an unexpected dialog from holding up the run; the count then fails the test.
    alerts.dialogHandler = [&](QDialog&) {
        ++dialogs;
        return int(QDialog::Rejected);
    };
    Launch();
    ASSERT_TRUE(WaitForSync());
    EXPECT_TRUE(server->IsLoggedIn());
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(server->CountPackets("AttemptAuthentication"), 1u);
    KeyringRemove(Key());
}

TEST_F(LoginKeyringTest, DialogPasswordIsKeptOnceAccepted)
{
    KeyringRemove(Key());
    std::vector<bool> failedFlags;
    // Called once per dialog. The list's size is the number of the try: 1 types the wrong
    // password, 2 the right one, which gives the two attempts expected below.
    alerts.dialogHandler = [&](QDialog& dialog) {
        auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("UserName"));
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("Password"));
        auto* keep = dialog.findChild<QCheckBox*>(QStringLiteral("AddToKeychain"));
        EXPECT_TRUE(user && password && keep);
        failedFlags.push_back(failedFlags.size() > 0);
        user->setText(QStringLiteral("alice"));
        // A wrong password first, then the right one.
        password->setText(failedFlags.size() == 1 ? QStringLiteral("wrong") : QStringLiteral("s3cret"));
        // A click toggles the box, so one that is already ticked must be left alone.
        if (!keep->isChecked())
            keep->click();
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("ok"));
        EXPECT_TRUE(ok);
        ok->click();
        return dialog.result();
    };
    Launch();
    ASSERT_TRUE(WaitForSync());
    EXPECT_EQ(failedFlags.size(), 2u);
    EXPECT_EQ(server->CountPackets("AttemptAuthentication"), 2u);

    CCString stored;
    ASSERT_TRUE(KeyringLookup(Key(), EKeyringInteraction::kNone, stored));
    EXPECT_EQ(stored, "s3cret");
    EXPECT_FALSE(HasPendingLogin());
    KeyringRemove(Key());
}

TEST_F(LoginKeyringTest, CancelledDialogDisconnects)
{
    KeyringRemove(Key());
    alerts.dialogHandler = [](QDialog&) { return int(QDialog::Rejected); };
    Launch();
    ASSERT_TRUE(RunUntil([&] { return StatusWindow()->GetLastState() == 4; }));
    EXPECT_FALSE(CAppCore::IsAppEnabled());
    EXPECT_FALSE(server->IsLoggedIn());
}

} // namespace
