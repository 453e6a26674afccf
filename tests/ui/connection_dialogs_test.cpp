// The remote connection and password dialogs: the remote dialog edits a copy
// of the client settings (Cancel writes nothing, OK switches to the remote
// server and connects through the opener), and the password dialog answers
// the test server's challenge, keeps nothing for the keyring unless asked,
// and closes the connection when cancelled.

#include "client/ClientSettings.h"
#include "client/Folders.h"
#include "client/Keychain.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/ConnectionDialogs.h"
#include "ui/shell/WindowOpeners.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

std::string ClientFile()
{
    std::ifstream in(GetClientSettingsFile().GetPath().GetStdString(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

// Drives the dialog of controller type T inside the modal run.
template <class T> void Answer(CScriptedAlertService& alerts, std::function<void(T&)> drive)
{
    alerts.dialogHandler = [drive](QDialog& dialog) {
        auto* c = CWindowController::ControllerOf<T>(&dialog);
        EXPECT_NE(c, nullptr);
        if (c)
            drive(*c);
        return dialog.result();
    };
}

class RemoteConnectDialogTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        port = StartServer();
        app_test::WriteRemoteSettings(port);
    }

    // Runs the dialog on freshly read settings, gone (saved when dirty) afterwards.
    bool Run(std::function<void(RemoteConnectDialogController&)> drive)
    {
        Answer(alerts, std::move(drive));
        CClientSettings settings(false);
        const bool ok = RemoteConnectDialogController::runDialogModalFor(&settings);
        FlushReleasedControllers();
        return ok;
    }

    uint16_t port = 0;
};

TEST_F(RemoteConnectDialogTest, EditsACopyAndOkSwitchesToTheRemoteServer)
{
    {
        CClientSettings settings(false);
        settings.SetOverridePortNum(0);
        settings.SetConnectToRemoteServer(false);
        settings.SetModified(true);
    }
    // The refusals' texts come from the application's string table.
    Launch();
    const std::string before = ClientFile();

    // Cancel and Escape: the file stays as it was, although the default port
    // was shown and everything edited.
    for (const bool escape : { false, true }) {
        std::vector<std::string> faults;
        EXPECT_FALSE(Run([&](RemoteConnectDialogController& c) {
            faults = kit_test::InaccessibleControls(c.window());
            EXPECT_EQ(c.hostField()->text(), "127.0.0.1");
            EXPECT_FALSE(c.portOverrideCheck()->isChecked());
            EXPECT_FALSE(c.portField()->isEnabled());
            EXPECT_EQ(c.portField()->text(), "9176");
            Type(c.hostField(), "hub.example");
            c.portOverrideCheck()->click();
            Type(c.portField(), "9300");
            if (escape)
                c.windowShouldClose();
            else
                c.cancelButton()->click();
        }));
        EXPECT_TRUE(faults.empty()) << faults.front();
        EXPECT_EQ(ClientFile(), before);
    }

    // Ports outside 1 to 65535 are refused; the dialog stays open.
    for (const char* typed : { "70000", "0" }) {
        alerts.Clear();
        EXPECT_FALSE(Run([&](RemoteConnectDialogController& c) {
            c.portOverrideCheck()->click();
            Type(c.portField(), typed);
            c.okButton()->click();
            EXPECT_TRUE(c.IsRunningModal());
            c.cancelButton()->click();
        }));
        EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "The port number is not valid." }) << typed;
        EXPECT_EQ(ClientFile(), before);
    }

    // Ticking and unticking the box shows the default port; OK with it off
    // keeps 0 stored.
    EXPECT_TRUE(Run([](RemoteConnectDialogController& c) {
        c.portOverrideCheck()->click();
        Type(c.portField(), "9300");
        c.portOverrideCheck()->click();
        EXPECT_EQ(c.portField()->text(), "9176");
        Type(c.hostField(), "hub.example");
        c.okButton()->click();
    }));
    CClientSettings settings(true);
    EXPECT_EQ(settings.GetRemoteServerAddress(), "hub.example");
    EXPECT_EQ(settings.GetOverridePortNum(), 0);
    EXPECT_TRUE(settings.GetConnectToRemoteServer());
    EXPECT_FALSE(settings.IsFirstLaunch());
}

TEST_F(RemoteConnectDialogTest, TheOpenerConnectsToTheChosenServer)
{
    Launch();
    ASSERT_TRUE(WaitForSync());
    fakeserver::CFakeServer other;
    const uint16_t otherPort = other.Start();
    Answer<RemoteConnectDialogController>(alerts, [&](RemoteConnectDialogController& c) {
        // An override in use shows as it is.
        EXPECT_TRUE(c.portOverrideCheck()->isChecked());
        EXPECT_EQ(c.portField()->text(), QString::number(port));
        Type(c.portField(), QString::number(otherPort));
        c.okButton()->click();
    });
    EXPECT_TRUE(RunRemoteConnectDialog());
    ASSERT_TRUE(RunUntil([&] { return other.IsLoggedIn(); }));
    EXPECT_EQ(CClientSettings(true).GetOverridePortNum(), otherPort);
    const auto knock = other.WaitForPacket("KnockKnock", 1s);
    ASSERT_TRUE(knock);
    EXPECT_EQ(knock->type, "Authenticate");
}

class PasswordDialogTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        fakeserver::CFakeServerConfig config;
        config.password = "s3cret";
        config.userName = "alice";
        app_test::WriteRemoteSettings(StartServer(config), "alice");
    }
};

TEST_F(PasswordDialogTest, AnswersTheChallengeAndRemembersOnlyWhenAsked)
{
    struct Run
    {
        std::string message;
        std::string userName;
        bool pendingLogin;
    };
    std::vector<Run> runs;
    std::vector<std::string> faults;
    Answer<PasswordRequestDialogController>(alerts, [&](PasswordRequestDialogController& c) {
        faults = kit_test::InaccessibleControls(c.window());
        runs.push_back(
            { c.window()->findChild<QLabel*>(QStringLiteral("serverMessage"))->text().toStdString(),
                c.userNameField()->text().toStdString(), HasPendingLogin() });
        if (runs.size() == 1) {
            // Kept for the keyring, but the server refuses it.
            Type(c.passwordField(), "wrong");
            c.addToKeychainCheck()->click();
        } else {
            Type(c.passwordField(), "s3cret");
        }
        c.okButton()->click();
    });
    Launch();
    ASSERT_TRUE(WaitForSync());
    EXPECT_TRUE(faults.empty()) << faults.front();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].message, "The Orvane Server asks for a user name and password.");
    EXPECT_EQ(runs[1].message, "The user name or password was not accepted. Please try again.");
    EXPECT_EQ(runs[0].userName, "alice");
    EXPECT_EQ(runs[1].userName, "alice");
    // The refused login was never kept; the second was not to be kept.
    EXPECT_FALSE(runs[1].pendingLogin);
    EXPECT_FALSE(HasPendingLogin());

    const auto attempts = server->GetPackets("AttemptAuthentication");
    ASSERT_EQ(attempts.size(), 2u);
    for (const auto& attempt : attempts) {
        EXPECT_EQ(attempt.type, "Authenticate");
        EXPECT_NE(attempt.bytes.find("<UserName type=\"string\">alice</UserName>"), std::string::npos);
        EXPECT_EQ(attempt.bytes.find("s3cret"), std::string::npos);
        EXPECT_EQ(attempt.bytes.find("wrong"), std::string::npos);
    }
    EXPECT_EQ(CClientSettings(true).GetLastUserName(), "alice");
}

TEST_F(PasswordDialogTest, CancelClosesTheConnection)
{
    for (const bool escape : { false, true }) {
        Answer<PasswordRequestDialogController>(alerts, [&](PasswordRequestDialogController& c) {
            Type(c.passwordField(), "typed");
            if (escape)
                c.windowShouldClose();
            else
                c.cancelButton()->click();
        });
        Launch();
        ASSERT_TRUE(RunUntil([&] { return StatusWindow()->GetLastState() == 4; }));
        EXPECT_FALSE(server->IsLoggedIn());
        EXPECT_EQ(server->CountPackets("AttemptAuthentication"), 0u);
        Quit();
    }
}

} // namespace
