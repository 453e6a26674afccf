// The server settings dialog, driven through its controls and keys inside
// the scripted modal run: what reaches the two settings files (nothing on
// Cancel), ports, the stored password behind the placeholder, the warning
// before an unprotected server anyone can reach, and the server process.

#include "client/ClientSettings.h"
#include "client/Folders.h"
#include "client/ServerSettings.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/ServerSettingsDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace ui_test;

// Registered while statics are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it, so nothing here may.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

using Controller = ServerSettingsDialogController;

// The server process that Run hands to the dialog. Stopping counts the call and also clears
// running, so the dialog's next look sees a stopped server, while stops stays 0 when a refused or
// cancelled dialog never got that far.
class FakeServerProcess : public IServerProcess
{
public:
    bool IsServerRunning() override { return running; }
    void StopServer() override
    {
        ++stops;
        running = false;
    }
    bool running = false;
    int stops = 0;
};

// Reads in binary so that comparisons are byte for byte. A file that can't be opened gives an
// empty string, the same as an empty file, so equality here also covers a settings file that was
// absent before and is still absent.
std::string Bytes(const CFileRef& file)
{
    std::ifstream in(file.GetPath().GetStdString(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Selecting everything first makes the typed text replace the old one, and Tab leaves the field as
// a user would, ending the edit. An empty text types nothing, so the old content stays: this
// helper can't clear a field.
void Type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

// Looks the control up by its Qt object name, which must match exactly. A miss is recorded with
// the name, but null still goes back to the caller, and the callers click the result at once.
QAbstractButton* CheckNamed(Controller& c, const char* name)
{
    auto* check = c.window()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    EXPECT_NE(check, nullptr) << name;
    return check;
}

class ServerSettingsDialogTest : public UiFixture
{
protected:
    void SetUp() override
    {
        // Each test starts from the built-in server settings.
        std::remove(GetServerSettingsFile().GetPath().GetCString());
        UiFixture::SetUp();
        // The client reads where to connect when it starts, so the fake server must be up and its
        // port written before Launch. Waiting for the sync then gives each test a connected
        // client.
        app_test::WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    // The mode is written back before the base class shuts the client down, because a test may
    // have saved another one through the dialog.
    void TearDown() override
    {
        // Quitting never stops a local server.
        app_test::WriteServerConnectionMode(1);
        UiFixture::TearDown();
    }

    // Opens the dialog on freshly read settings, lets drive work inside the
    // modal run, and answers whether it ended with Start; the settings
    // objects are gone (saved when dirty) afterwards.
    bool Run(const std::function<void(Controller&)>& drive)
    {
        alerts.dialogHandler = [&](QDialog& dialog) {
            auto* c = CWindowController::ControllerOf<Controller>(&dialog);
            EXPECT_NE(c, nullptr);
            if (c) {
                EXPECT_EQ(Controller::instance(), c);
                drive(*c);
            }
            // Hands back whatever the clicked buttons left in the dialog, not a code chosen here,
            // so Run's answer is the dialog's own. A drive that ends without closing the dialog
            // counts as not started, since a QDialog's result begins at 0.
            return dialog.result();
        };
        bool result = false;
        {
            // In these tests false goes with settings that will be changed and true with those
            // only read back. The inner scope ends before the checks below, so both files are
            // final when Run returns.
            CClientSettings clientSettings(false);
            CServerSettings serverSettings(false);
            result = Controller::runDialogModalForClientSettings(&clientSettings, &serverSettings, &process);
        }
        EXPECT_EQ(Controller::instance(), nullptr);
        FlushReleasedControllers();
        return result;
    }

    std::string ServerFile() { return Bytes(GetServerSettingsFile()); }
    std::string ClientFile() { return Bytes(GetClientSettingsFile()); }

    FakeServerProcess process;
};

TEST_F(ServerSettingsDialogTest, CancelLeavesBothFilesByteIdentical)
{
    {
        // A stored password is needed for the placeholder to show later. The block ends before the
        // snapshots are taken, so the save made by the destructor is already part of them.
        CServerSettings settings(false);
        settings.SetAdminPassword(CCString("admin"), CCString("old secret"));
        settings.SetModified(true);
    }
    const std::string server = ServerFile();
    const std::string client = ClientFile();
    // Two ways out, closing the window and the Cancel button, each after the same edits. The
    // second round opens on the files the first one had to leave alone.
    for (const bool escape : { false, true }) {
        std::vector<std::string> faults;
        EXPECT_FALSE(Run([&](Controller& c) {
            faults = kit_test::InaccessibleControls(c.window());
            // Opening shows the default port without copying it anywhere.
            EXPECT_FALSE(c.ValueForKey("portOverrideEnabled").toBool());
            EXPECT_EQ(c.portField()->text(), "9176");
            EXPECT_FALSE(c.portField()->isEnabled());
            EXPECT_EQ(c.httpPortField()->text(), "9180");
            EXPECT_EQ(c.userNameField()->text(), "admin");
            EXPECT_EQ(c.passwordField()->text(), Controller::kPasswordPlaceholder);

            CheckNamed(c, "portOverrideEnabled")->click();
            Type(c.portField(), "9300");
            CheckNamed(c, "allowRemoteAccess")->click();
            CheckNamed(c, "enableHttpAccess")->click();
            CheckNamed(c, "runTogether")->click();
            Type(c.userNameField(), "root");
            Type(c.passwordField(), "new secret");
            // Proves the edits reached the dialog's keys; otherwise unchanged files would also be
            // the result of clicks that did nothing.
            EXPECT_EQ(c.ValueForKey("portOverride").toLongLong(), 9300);
            if (escape)
                c.windowShouldClose();
            else
                c.cancelButton()->click();
        }));
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(faults.empty()) << faults.front();
        EXPECT_EQ(ServerFile(), server);
        EXPECT_EQ(ClientFile(), client);
        EXPECT_EQ(process.stops, 0);
    }
}

TEST_F(ServerSettingsDialogTest, StartWritesTheDialogsCopy)
{
    const std::string client = ClientFile();
    EXPECT_TRUE(Run([&](Controller& c) {
        EXPECT_EQ(c.startButton()->text(), "Start Server");
        EXPECT_TRUE(c.startButton()->isEnabled());
        // Ticking the override shows the default port; unticking keeps 0 stored.
        CheckNamed(c, "httpPortOverrideEnabled")->click();
        EXPECT_EQ(c.httpPortField()->text(), "9180");
        Type(c.httpPortField(), "8080");
        // Unticking drops the typed 8080: the field shows the default 9180 again, and the saved
        // override is expected to be 0, not 8080 or 9180.
        CheckNamed(c, "httpPortOverrideEnabled")->click();
        EXPECT_EQ(c.httpPortField()->text(), "9180");
        CheckNamed(c, "portOverrideEnabled")->click();
        Type(c.portField(), "9300");
        CheckNamed(c, "enableSQLClient")->click();
        c.startButton()->click();
    }));
    // New objects read from disk after Run has saved, so these checks cover what was written and
    // not what the dialog held in memory.
    CServerSettings server(true);
    EXPECT_EQ(server.GetOverridePortNum(), 9300);
    EXPECT_EQ(server.GetOverrideHttpPortNum(), 0);
    EXPECT_TRUE(server.GetEnableSQLClient());
    EXPECT_EQ(server.GetServerConnectionMode(), 1);
    EXPECT_FALSE(server.IsAuthenticationRequired());
    CClientSettings settings(true);
    // Start also changes the client's own settings: it no longer connects to a remote server, and
    // the first launch is over.
    EXPECT_FALSE(settings.GetConnectToRemoteServer());
    EXPECT_FALSE(settings.IsFirstLaunch());
    EXPECT_NE(ClientFile(), client);
}

// Each case is refused twice, once by Start and once by Stop, hence the two equal messages. Stop
// saves before it stops the server, so a bad port must hold it back too: stops stays 0 and the
// file is unchanged.
TEST_F(ServerSettingsDialogTest, PortsOutsideOneTo65535AreRefused)
{
    // A case uses one of two ways in. With typed set, the override is ticked and the text entered;
    // with typed empty, the bad number is already on disk, as with 70000, and the dialog opens
    // with the override ticked.
    struct Case
    {
        const char* typed; // empty: the stored port
        std::int32_t stored;
    };
    const std::vector<Case> cases { { "70000", 0 }, { "0", 0 }, { "", 70000 }, { "", -5 } };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.typed) + " " + std::to_string(k.stored));
        if (k.stored != 0) {
            CServerSettings settings(false);
            settings.SetOverridePortNum(k.stored);
            settings.SetModified(true);
        }
        const std::string server = ServerFile();
        alerts.Clear();
        EXPECT_FALSE(Run([&](Controller& c) {
            if (*k.typed) {
                CheckNamed(c, "portOverrideEnabled")->click();
                Type(c.portField(), k.typed);
            } else {
                EXPECT_TRUE(c.ValueForKey("portOverrideEnabled").toBool());
            }
            c.startButton()->click();
            // No server is running, which leaves this button disabled, and a click on a disabled
            // button does nothing. It is enabled by hand to reach the port check behind it.
            c.stopButton()->setEnabled(true);
            c.stopButton()->click();
            EXPECT_TRUE(c.IsRunningModal());
            c.cancelButton()->click();
        }));
        EXPECT_EQ(alerts.Messages(),
            (std::vector<std::string> { "The port number is not valid.", "The port number is not valid." }));
        EXPECT_EQ(ServerFile(), server);
        EXPECT_EQ(process.stops, 0);
        // Back to no override for the next case. A port left on disk would open the dialog already
        // ticked, and the click in a typed case would then untick it.
        CServerSettings settings(false);
        settings.SetOverridePortNum(0);
        settings.SetModified(true);
    }
}

TEST_F(ServerSettingsDialogTest, PlaceholderKeepsTheStoredPasswordUntilEdited)
{
    // The settings object dies with the call, which writes the file, so a dialog opened afterwards
    // sees the new name and password.
    auto store = [](const char* user, const char* password) {
        CServerSettings settings(false);
        settings.SetAdminPassword(CCString(user), CCString(password));
        settings.SetModified(true);
    };
    // Joins the user name and both stored hashes with single spaces, so one comparison covers all
    // three. With nothing stored the result is just the two spaces.
    auto digests = [] {
        CServerSettings settings(true);
        const CXmlDict& d = settings.GetSettings();
        return settings.GetAdminUserName().GetStdString() + " "
            + d.Get(kSvStAdminOrvaneHash).GetValue().GetStdString() + " "
            + d.Get(kSvStAdminWebHash).GetValue().GetStdString();
    };
    // Gets the expected digests by storing the password directly, without the dialog. It
    // overwrites what was stored before.
    auto digestsOf = [&](const char* user, const char* password) {
        store(user, password);
        return digests();
    };
    // The order matters: the placeholder's digests are taken first, so that "old secret" is what
    // remains on disk for the first run below.
    const std::string placeholderDigests = digestsOf("admin", Controller::kPasswordPlaceholder);
    const std::string oldDigests = digestsOf("admin", "old secret");

    // Left alone: the stored digests stay.
    EXPECT_TRUE(Run([](Controller& c) { c.startButton()->click(); }));
    EXPECT_EQ(digests(), oldDigests);

    // The placeholder typed as a real password is a real password.
    EXPECT_TRUE(Run([](Controller& c) {
        Type(c.passwordField(), Controller::kPasswordPlaceholder);
        c.startButton()->click();
    }));
    EXPECT_EQ(digests(), placeholderDigests);

    // A new name clears the password and shows it as very bad.
    store("admin", "old secret");
    alerts.Clear();
    EXPECT_FALSE(Run([](Controller& c) {
        Type(c.userNameField(), "root");
        EXPECT_EQ(c.passwordField()->text(), "");
        EXPECT_EQ(c.ValueForKey("passwordStrength").toString(), "very bad");
        EXPECT_EQ(c.passwordField()->palette().color(QPalette::Base), QColor(Qt::red));
        // Empty while required: refused, the dialog stays.
        c.startButton()->click();
        EXPECT_TRUE(c.IsRunningModal());
        c.cancelButton()->click();
    }));
    EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "Enter a user name and a password." });
    // The refused Start wrote nothing, and Cancel dropped the new name, so the old name and
    // digests are still there.
    EXPECT_EQ(digests(), oldDigests);

    // Turning authentication off removes the name and the digests.
    EXPECT_TRUE(Run([](Controller& c) {
        CheckNamed(c, "requireAuthen")->click();
        c.startButton()->click();
    }));
    EXPECT_EQ(digests(), "  ");

    // Newly required without a password: refused.
    alerts.Clear();
    EXPECT_FALSE(Run([](Controller& c) {
        CheckNamed(c, "requireAuthen")->click();
        Type(c.userNameField(), "admin");
        c.startButton()->click();
        c.cancelButton()->click();
    }));
    EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "Enter a user name and a password." });
    EXPECT_EQ(digests(), "  ");
}

TEST_F(ServerSettingsDialogTest, PasswordStrength)
{
    struct Case
    {
        const char* password;
        int strength;
    };
    // Steps repeat ("abc": 1 + 1 + 1/2), letters repeat ("aaaa": 1 + 1/2 + 1/6 + 1/12).
    const std::vector<Case> cases { { "", 0 }, { "abc", 12 }, { "aaaa", 9 }, { "abcdefgh", 17 },
        { "Tr0ub4dor", 51 } };
    // The figures fit that sum times log2 of the alphabet, rounded up. For 26 small letters log2
    // is about 4.70: "abc" gives 2.5 x 4.70 = 11.75, so 12, and "aaaa" 1.75 x 4.70 = 8.2, so 9.
    // "Tr0ub4dor" draws on 62 letters and digits, about 5.95 each, and its second r counts half:
    // 8.5 x 5.95 = 50.6, so 51.
    for (const Case& k : cases)
        EXPECT_EQ(Controller::calcPasswordStrength(QString::fromUtf8(k.password)), k.strength) << k.password;
    // Above ASCII and control characters widen the alphabet.
    EXPECT_EQ(CalcPasswordStrength(QStringLiteral("\u00e9")), 7); // log2(112)
    EXPECT_EQ(CalcPasswordStrength(QStringLiteral("\t")), 6); // log2(60)

    // The rating is hidden until authentication is required, so the tick comes before any typing.
    // The passwords go from weakest to strongest; the green background checked at the end
    // therefore belongs to "very good".
    Run([](Controller& c) {
        EXPECT_TRUE(c.window()->findChild<QLabel*>(QStringLiteral("passwordStrength"))->isHidden());
        CheckNamed(c, "requireAuthen")->click();
        const std::vector<std::pair<QString, QString>> words { { "abc", "very bad" }, { "Abcdefgh1", "bad" },
            { "Xk3#pQ9w", "average" }, { "Xk3#pQ9w!Lm", "good" }, { "Xk3#pQ9w!Lm2$Vb", "very good" } };
        for (const auto& [password, word] : words) {
            Type(c.passwordField(), password);
            EXPECT_EQ(c.ValueForKey("passwordStrength").toString(), word) << password.toStdString();
        }
        EXPECT_FALSE(c.window()->findChild<QLabel*>(QStringLiteral("passwordStrength"))->isHidden());
        EXPECT_EQ(c.passwordField()->palette().color(QPalette::Base), QColor(Qt::green));
        c.cancelButton()->click();
    });
}

TEST_F(ServerSettingsDialogTest, RemoteAccessWithoutCredentialsAsksInEveryMode)
{
    for (const char* mode : { "runTogether", "runServerIndependently" }) {
        SCOPED_TRACE(mode);
        const std::string server = ServerFile();
        // Add Authentication: the option turns on, nothing is written.
        alerts.Clear();
        EXPECT_FALSE(Run([&](Controller& c) {
            CheckNamed(c, mode)->click();
            CheckNamed(c, "allowRemoteAccess")->click();
            // Remote access turns authentication on; the user turns it off.
            EXPECT_TRUE(c.ValueForKey("requireAuthen").toBool());
            CheckNamed(c, "requireAuthen")->click();
            c.startButton()->click();
            // The question is a sheet that waits while the dialog keeps running, so it is answered
            // by button index: 0 is Add Authentication, 1 is Continue Unprotected. A failing
            // ASSERT leaves only this lambda, not the test.
            ASSERT_EQ(alerts.PendingSheetCount(), 1u);
            alerts.AnswerSheet(0);
            EXPECT_TRUE(c.ValueForKey("requireAuthen").toBool());
            EXPECT_TRUE(c.IsRunningModal());
            c.cancelButton()->click();
        }));
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, "The Orvane Server does not ask for a password.");
        EXPECT_EQ(alerts.Alerts()[0].buttons,
            (std::vector<std::string> { "Add Authentication", "Continue Unprotected" }));
        EXPECT_EQ(ServerFile(), server);
    }

    // Continue Unprotected: saved and ended with Start, also when the server
    // switched its database meanwhile (the question is not the database's).
    EXPECT_TRUE(Run([&](Controller& c) {
        CheckNamed(c, "allowRemoteAccess")->click();
        CheckNamed(c, "requireAuthen")->click();
        c.startButton()->click();
        // Counted before the broadcast, so that the wait below ends on the one new sync that the
        // switch causes and not on an earlier one.
        const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        ASSERT_TRUE(app_test::RunUntil(
            [&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
        EXPECT_FALSE(c.ValueForKey("requireAuthen").toBool());
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        alerts.AnswerSheet(1);
    }));
    EXPECT_TRUE(CServerSettings(true).GetAllowRemoteAccess());

    // Without remote access nobody else can reach it: no question.
    alerts.Clear();
    EXPECT_TRUE(Run([&](Controller& c) {
        // Remote access is still stored as on from the previous run, so this click turns it off.
        CheckNamed(c, "allowRemoteAccess")->click();
        CheckNamed(c, "requireAuthen")->click();
        c.startButton()->click();
    }));
    EXPECT_TRUE(alerts.Alerts().empty());
}

// This warning comes with the tick itself, not with Start. After it is answered, Start goes
// through without a second question, which is why just one message is expected.
TEST_F(ServerSettingsDialogTest, RelayWithoutCredentialsWarns)
{
    alerts.Clear();
    EXPECT_TRUE(Run([&](Controller& c) {
        CheckNamed(c, "enableCorvoReflector")->click();
        EXPECT_EQ(alerts.PendingSheetCount(), 1u);
        alerts.AnswerSheet(0);
        c.startButton()->click();
    }));
    EXPECT_EQ(alerts.Messages(), std::vector<std::string> { "Remote access needs a password." });
    EXPECT_TRUE(CServerSettings(true).GetEnableCorvoReflector());
}

TEST_F(ServerSettingsDialogTest, RunningServerRestartsOnlyAfterAChangeAndStops)
{
    // Must be set before the dialog opens, because the button's title and state are checked first
    // thing.
    process.running = true;
    EXPECT_FALSE(Run([&](Controller& c) {
        EXPECT_EQ(c.startButton()->text(), "Restart Server");
        EXPECT_FALSE(c.startButton()->isEnabled());
        // Restart follows the difference from the opened settings, not the mere fact of a click:
        // the first click enables it, the second restores the old value and disables it. The third
        // leaves a change for Stop to save.
        CheckNamed(c, "enableRssFeeds")->click();
        EXPECT_TRUE(c.startButton()->isEnabled());
        CheckNamed(c, "enableRssFeeds")->click();
        EXPECT_FALSE(c.startButton()->isEnabled());
        CheckNamed(c, "enableRssFeeds")->click();

        // Stop saves first, and the dialog stays; the poll shows the change.
        c.stopButton()->click();
        EXPECT_EQ(process.stops, 1);
        EXPECT_TRUE(CServerSettings(true).GetEnableRssFeeds());
        EXPECT_TRUE(c.IsRunningModal());
        // Called directly instead of waiting for the timer. With the server stopped, Start needs
        // no change to be enabled, and Stop has nothing left to do.
        c.serverRunningCheck();
        EXPECT_EQ(c.startButton()->text(), "Start Server");
        EXPECT_TRUE(c.startButton()->isEnabled());
        EXPECT_FALSE(c.stopButton()->isEnabled());

        // A lost connection does not abort this dialog.
        c.window()->setWindowModality(Qt::ApplicationModal);
        // The window is made modal and visible by hand, so that the call below meets an open modal
        // dialog it has to spare.
        c.window()->show();
        Shell().AbortModalUnlessServerSettings();
        EXPECT_TRUE(c.window()->isVisible());
        c.cancelButton()->click();
    }));
}

} // namespace
