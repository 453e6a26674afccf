// The server preferences window against the test server: opening and
// closing writes nothing, a change writes exactly that preference (clamped),
// several go in their fixed order, a refused commit keeps the window with
// what is left to write, the window closes without writing when its
// connection ends, passwords stay masked and out of the log, the e-mail
// port follows the SSL switch, and the sunrise preview leaves the stored
// location alone. The preferences window and a plugin's configuration
// dialog leave as the editors do: an edit counts, the close box asks (or
// saves), the waited OK takes no edit, and a lost connection names them.

#include "client/AppCore.h"
#include "foundation/FileChooser.h"
#include "foundation/Log.h"
#include "tests/fakeserver/FakeWire.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/PreferencesDialog.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/ConfigDialog.h"
#include "ui/shell/WindowOpeners.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ui_test;

// The initialiser runs before main, so the environment is registered before googletest starts the
// first test. googletest takes ownership of the object and deletes it itself; nothing here may
// delete it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Both passwords are distinctive texts, so a log line that contains one can only have got it from
// the preference itself.
constexpr char kPopPassword[] = "pop-Secret-7731";
constexpr char kSmtpPassword[] = "smtp-Secret-4410";

// Takes the place of the desktop launcher and keeps each URL in the order asked for, so no browser
// starts during a test. OpenURL returns true, which tells the caller that the page was opened.
class RecordingLauncher : public IDesktopLauncher
{
public:
    bool OpenFile(const CCString&) override { return false; }
    bool OpenURL(const CCString& url) override
    {
        urls.push_back(url.GetStdString());
        return true;
    }
    std::vector<std::string> urls;
};

// Keeps each log line in memory for a later search. Write and Contains take the same lock, so a
// line may arrive from another thread while a test is searching.
class RecordingLog : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mLines.push_back(line.GetStdString());
    }
    bool Contains(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(mMutex);
        // Searches for a part of a line, not a whole one, so a password in the middle of a longer
        // message is found too.
        for (const std::string& line : mLines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// Gives the name of the preference a "SetPref" payload carries, as these payloads are a dict with
// the preference's name as key. A payload that is not a dict gives an empty string.
std::string FirstKey(const CXmlContainer& data)
{
    CCString key;
    if (data.IsDict())
        data.GetDict().GetNextKey(key);
    return key.GetStdString();
}

// Runs each test with a fake server holding known preferences and an application already
// synchronised with it. The tests then compare what the window sends with these stored values. A
// test takes the packet count as a mark before it acts and looks only at packets from that mark
// on.
class PreferencesTest : public DatabaseUiFixture
{
protected:
    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        // The server comes first, as Pref writes into it and its port goes into the connection
        // settings. The preferences are stored before Launch, so the first synchronisation already
        // brings them to the client.
        const std::uint16_t port = StartServer(config);
        // These numbers lie inside the limits the tests expect (1 to 1825 log files, nesting 5 to
        // 75), so no commit has a reason to change them by itself.
        Pref("MaxNumLogFiles", kXmlInteger, "30");
        Pref("NestedActionLimit", kXmlInteger, "25");
        Pref("CheckEmailInterval", kXmlInteger, "15");
        Pref("OverrideSystemLocation", kXmlBool, "true");
        Pref("CustomLatitude", kXmlReal, "37.7749");
        // Negative, so west: the window shows it as 122.5 with the east flag off.
        Pref("CustomLongitude", kXmlReal, "-122.5");
        Pref("EmailPopPassword", kXmlString, kPopPassword);
        Pref("EmailSmtpPassword", kXmlString, kSmtpPassword);
        // 110 and 25 are ports the SSL switch may replace. A test that turns SSL on therefore sees
        // the port change with it.
        Pref("EmailPopPortNum", kXmlInteger, "110");
        Pref("EmailSmtpPortNum", kXmlInteger, "25");
        Pref("ShowLLIO", kXmlString, "false");
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT leaves its window open. It is released without a
        // commit, and flushed before the base class takes down what the window still uses.
        if (PrefsDialogController* open = PrefsDialogController::openController())
            open->releaseAll();
        FlushReleasedControllers();
        DatabaseUiFixture::TearDown();
    }

    // Stores one preference in the server from its text form. The type selects the conversion:
    // numbers go through std::stol or std::stod, which throw on text that is no number, and a bool
    // is true only for exactly "true".
    void Pref(const char* key, TXmlValueType type, const char* value)
    {
        CXmlContainer item(type, CCString(key));
        switch (type) {
        case kXmlInteger:
            item.SetLong(std::stol(value));
            break;
        case kXmlReal:
            item.SetDouble(std::stod(value), -1);
            break;
        case kXmlBool:
            item.SetBool(std::string(value) == "true");
            break;
        default:
            item.SetString(CCString(value));
        }
        server->SetPref(item);
    }

    // Opens the window, at a given panel if a path is passed, and returns its controller. The
    // result is null if no window came up, so callers check it before use.
    PrefsDialogController* Open(const char* panel = "")
    {
        PrefsDialogController::openDialogFor(CCString(panel));
        return PrefsDialogController::openController();
    }

    // Presses OK and waits for the window to close.
    static bool Commit(PrefsDialogController* window)
    {
        // okHit only starts the commit; the window closes once the server has answered. The event
        // loop must therefore run here. A refused commit leaves the window open, and the result is
        // false after five seconds.
        window->okHit();
        return RunUntil([] { return PrefsDialogController::openController() == nullptr; }, 5s);
    }

    // The payloads of the "SetPref" packets from the mark on.
    std::vector<std::string> SetPrefs(std::size_t from) const
    {
        // The mark is an earlier GetPacketCount. With 40 packets received by then, those with
        // index 40 and up are returned, in the order the server lists them.
        std::vector<std::string> texts;
        for (const auto& packet : server->GetPackets("SetPref"))
            if (packet.index >= from)
                texts.push_back(fakeserver::FormatPayload(packet.data));
        return texts;
    }
    // Counts the packets of one name from the mark on. Unlike SetPrefs it ignores the payload,
    // which suits requests where only their being sent matters.
    std::size_t CountFrom(const char* name, std::size_t from) const
    {
        std::size_t count = 0;
        for (const auto& packet : server->GetPackets(name))
            count += packet.index >= from ? 1 : 0;
        return count;
    }
};

TEST_F(PreferencesTest, OpeningAndClosingWithoutChangeWritesNothingAndThePreviewLeavesTheLocation)
{
    EXPECT_TRUE(WindowExists(EWindow::kPreferencesDialog));
    // Taken before Open, so a write caused by the opening alone would be caught as well.
    const std::size_t from = server->GetPacketCount();
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(kit_test::InaccessibleControls(window->window()), std::vector<std::string> {});
    // The preview is the server's answer for the stored location.
    ASSERT_TRUE(RunUntil([&] { return !window->previewText("previewLatitude").isEmpty(); }, 5s));
    EXPECT_FALSE(window->previewText("previewNextSunset").isEmpty());
    // The stored signed numbers are split into a size and a hemisphere: -122.5 becomes 122.5 and
    // "not east". The sign is put back only when a location is written.
    EXPECT_EQ(window->values().absLatitude, 37.7749);
    EXPECT_EQ(window->values().absLongitude, 122.5);
    EXPECT_FALSE(window->values().longitudeIsEast);
    // Location edits are the window's until it closes.
    window->SetValueForKey("absLatitude", 12.5);
    // Back to the stored number. The commit has to compare with the stored values: going by the
    // mere fact of two edits, it would write CustomLatitude here.
    window->SetValueForKey("absLatitude", 37.7749);
    // The close box commits, as OK does.
    window->windowShouldClose();
    ASSERT_TRUE(RunUntil([] { return PrefsDialogController::openController() == nullptr; }, 5s));
    // The absence of a packet can be checked only after a late one has had time to arrive.
    RunFor(100ms);
    EXPECT_EQ(SetPrefs(from), std::vector<std::string> {});
    EXPECT_EQ(CountFrom("CallPrefChangeHandlers", from), 0u);
    EXPECT_EQ(CountFrom("UpdatePluginEnableStates", from), 0u);
    EXPECT_EQ(server->GetPref("CustomLatitude").GetDouble(), 37.7749);
}

// Each case changes one value in a freshly opened window and compares the full list of payloads. A
// second, unasked write fails the test just as a wrong number does.
TEST_F(PreferencesTest, OneChangeWritesExactlyThatPreferenceClampedOrSigned)
{
    // Numbers outside a limit are written as the nearest limit: 0 log files becomes 1, 5000
    // becomes 1825, a nesting of 100 becomes 75. Hemisphere 1 turns 37.7749 into -37.7749 without
    // touching the size. The last case shows that markup characters in a text are escaped in the
    // payload.
    const struct
    {
        const char* key;
        QVariant value;
        const char* written;
    } kCases[] = {
        { "maxNumLogFiles", 0, "<Data type=\"dict\"><MaxNumLogFiles type=\"integer\">1</MaxNumLogFiles></Data>" },
        { "maxNumLogFiles", 5000,
            "<Data type=\"dict\"><MaxNumLogFiles type=\"integer\">1825</MaxNumLogFiles></Data>" },
        { "nestedActionLimit", 2,
            "<Data type=\"dict\"><NestedActionLimit type=\"integer\">5</NestedActionLimit></Data>" },
        { "nestedActionLimit", 100,
            "<Data type=\"dict\"><NestedActionLimit type=\"integer\">75</NestedActionLimit></Data>" },
        { "emailCheckIntervalNum", 20000,
            "<Data type=\"dict\"><CheckEmailInterval type=\"integer\">10080</CheckEmailInterval></Data>" },
        { "latitudeHemisphere", 1,
            "<Data type=\"dict\"><CustomLatitude type=\"real\">-37.7749</CustomLatitude></Data>" },
        { "emailSmtpUserStr", QStringLiteral("a&b <c>"),
            "<Data type=\"dict\"><EmailSmtpUser type=\"string\">a&amp;b &lt;c&gt;</EmailSmtpUser></Data>" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toString().toStdString());
        PrefsDialogController* window = Open();
        ASSERT_NE(window, nullptr);
        // Taken after Open, so only what the edit and the commit send is compared.
        const std::size_t from = server->GetPacketCount();
        window->SetValueForKey(c.key, c.value);
        ASSERT_TRUE(Commit(window));
        // This request follows the last write, so once it is in, the list of "SetPref" packets is
        // complete.
        ASSERT_TRUE(server->WaitForPacket("CallPrefChangeHandlers", 5s, from));
        EXPECT_EQ(SetPrefs(from), std::vector<std::string> { c.written });
        // Each case starts from the stored values again.
        Pref("MaxNumLogFiles", kXmlInteger, "30");
        // EmailSmtpUser is not put back, as its case is the last one. A case added after it would
        // start with the changed user name.
        Pref("NestedActionLimit", kXmlInteger, "25");
        Pref("CheckEmailInterval", kXmlInteger, "15");
        Pref("CustomLatitude", kXmlReal, "37.7749");
    }
}

// The text goes into the field itself, so the conversion to a number is tested too. There are two
// outcomes: a number that can be read but exceeds a limit is clamped and written, while one the
// field cannot accept keeps the window open with a message.
TEST_F(PreferencesTest, ANumberTypedBeyondAFieldIsClampedOrRefusedWithItsMessageNeverWrapped)
{
    struct SCase
    {
        const char* field;
        const char* typed;
        const char* written; // empty: refused, the window stays
    };
    // The refused numbers are chosen for where they would wrap. 4294967297 is 2^32 + 1 and would
    // become 1 in 32 bits, a valid count of log files; 65536 would become 0 in 16 bits. The twenty
    // nines do not fit in 64 bits either. 65535 is the highest port and must still pass.
    const SCase cases[] = {
        { "nestedActionLimit", "100",
            "<Data type=\"dict\"><NestedActionLimit type=\"integer\">75</NestedActionLimit></Data>" },
        { "nestedActionLimit", "99999999999999999999", "" },
        { "maxNumLogFiles", "4294967297", "" },
        { "emailPopServerPortNum", "65535",
            "<Data type=\"dict\"><EmailPopPortNum type=\"integer\">65535</EmailPopPortNum></Data>" },
        { "emailPopServerPortNum", "65536", "" },
        { "emailSmtpServerPortNum", "0", "" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        PrefsDialogController* window = Open();
        ASSERT_NE(window, nullptr);
        auto* field = window->window()->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        // setText puts the whole text in at once, past the validator that would stop single keys.
        // The number is therefore still in the field when OK is pressed.
        field->setText(QString::fromLatin1(c.typed));
        const std::size_t from = server->GetPacketCount();
        if (*c.written) {
            ASSERT_TRUE(Commit(window));
            ASSERT_TRUE(server->WaitForPacket("CallPrefChangeHandlers", 5s, from));
            EXPECT_EQ(SetPrefs(from), std::vector<std::string> { c.written });
        } else {
            // Not Commit, which would wait five seconds for a window that is meant to stay.
            window->okHit();
            EXPECT_FALSE(window->IsReleased());
            auto* errors = window->window()->findChild<QLabel*>(QStringLiteral("fieldErrors"));
            ASSERT_NE(errors, nullptr);
            EXPECT_EQ(errors->text(), "Value entered is not within range.");
            EXPECT_FALSE(errors->isHidden());
            // The value read is ignored, and no test here stores a "marker". The call stands
            // between the refused OK and the check that it wrote nothing.
            CAppCore::GetPrefClient()->GetPref(CCString("marker"));
            EXPECT_TRUE(SetPrefs(from).empty());
            // Good again, the field's message goes.
            field->setText(QStringLiteral("12"));
            EXPECT_TRUE(errors->isHidden());
            // Drops the window without a commit, so the 12 is not written and the next case opens
            // a new window.
            window->releaseAll();
            FlushReleasedControllers();
        }
        // The first case leaves 75 in the server; the later ones expect the usual 25.
        Pref("NestedActionLimit", kXmlInteger, "25");
    }
}

TEST_F(PreferencesTest, AKeyAFieldRefusesIsToldUntilTheFieldIsGoodAgain)
{
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    window->showWindow();
    auto* field = window->window()->findChild<QLineEdit*>(QStringLiteral("maxNumLogFiles"));
    auto* errors = window->window()->findChild<QLabel*>(QStringLiteral("fieldErrors"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(errors, nullptr);
    // The first key replaces the selected 30; without the selection the typed digits would be
    // added to it.
    field->selectAll();
    // The 4 is taken and the x refused, so the text stays "4" while the message tells why. The 0
    // typed afterwards makes it "40" and clears the message.
    QTest::keyClicks(field, QStringLiteral("4x"));
    EXPECT_EQ(field->text(), QStringLiteral("4"));
    EXPECT_EQ(errors->text().toStdString(), "Only integer numbers allowed.");
    EXPECT_FALSE(errors->isHidden());
    QTest::keyClicks(field, QStringLiteral("0"));
    EXPECT_TRUE(errors->isHidden()) << errors->text().toStdString();
    window->releaseAll();
    FlushReleasedControllers();
}

// The values are set in another order than they are written in: the SMTP switch is set first here
// and its preferences come last. The order thus belongs to the commit, not to the user's edits.
TEST_F(PreferencesTest, SeveralChangesGoInTheirFixedOrderThenTheChangeHandlers)
{
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    const std::size_t from = server->GetPacketCount();
    // One switch gives two writes. The stored port 25 is a default, so turning SSL on moves it to
    // 587, and EmailSmtpPortNum goes out along with EmailSmtpUseSSL.
    window->SetValueForKey("emailSmtpServerUseSSL", true);
    window->SetValueForKey("maxNumLogFiles", 40);
    // Hemisphere 0 is east, so the stored -122.5 is written as 122.5.
    window->SetValueForKey("longitudeHemisphere", 0);
    window->SetValueForKey("enableDebuggingUI", true);
    // Low-level logging can be switched only with Shift and Alt held at opening.
    window->SetValueForKey("showLLIO", true);
    ASSERT_TRUE(Commit(window));
    ASSERT_TRUE(server->WaitForPacket("CallPrefChangeHandlers", 5s, from));
    std::vector<std::string> names;
    // Builds one list from both kinds of packet, with a write shown by its preference and the
    // handlers call by its own name. Two separate lists could not show that the handlers come
    // last.
    for (const auto& packet : server->GetPackets())
        if (packet.index >= from && (packet.name == "SetPref" || packet.name == "CallPrefChangeHandlers"))
            names.push_back(packet.name == "SetPref" ? FirstKey(packet.data) : packet.name);
    EXPECT_EQ(names,
        (std::vector<std::string> { "CustomLongitude", "EnableDebuggingUI", "MaxNumLogFiles", "EmailSmtpPortNum",
            "EmailSmtpUseSSL", "CallPrefChangeHandlers" }));
    EXPECT_EQ(server->GetPref("CustomLongitude").GetDouble(), 122.5);
    EXPECT_EQ(server->GetPref("EmailSmtpPortNum").GetLong(), 587);
    EXPECT_EQ(server->GetPref("ShowLLIO").GetValue(), CCString("false"));
}

TEST_F(PreferencesTest, ARefusedCommitKeepsTheWindowWithWhatIsLeftToWrite)
{
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    window->SetValueForKey("maxNumLogFiles", 40);
    window->SetValueForKey("nestedActionLimit", 50);
    // Only the next "SetPref" is refused. The second commit below meets the server's normal
    // answers.
    server->ScriptReplyOnce("SetPref", fakeserver::CFakeReply::Error("HandlerError", "the disk is full"));
    std::size_t from = server->GetPacketCount();
    window->okHit();
    // Saving ends on a refusal as well, with the window still open, so this waits for the answer
    // and not for a close.
    ASSERT_TRUE(RunUntil([&] { return !window->IsSaving(); }, 5s));
    RunFor(100ms);
    ASSERT_EQ(PrefsDialogController::openController(), window);
    EXPECT_EQ(SetPrefs(from).size(), 1u); // nothing after the refused one
    EXPECT_EQ(CountFrom("CallPrefChangeHandlers", from), 0u);
    ASSERT_FALSE(alerts.Alerts().empty());
    EXPECT_NE(alerts.Alerts().back().information.find("the disk is full"), std::string::npos);
    // The typed number survives the refusal and does not fall back to the stored 30.
    EXPECT_EQ(window->values().maxNumLogFiles, 40);

    // A new mark leaves out the refused packet. Two writes are then expected: the refused
    // preference again and the one that had not been sent.
    from = server->GetPacketCount();
    ASSERT_TRUE(Commit(window));
    ASSERT_TRUE(server->WaitForPacket("CallPrefChangeHandlers", 5s, from));
    EXPECT_EQ(SetPrefs(from).size(), 2u);
    EXPECT_EQ(server->GetPref("MaxNumLogFiles").GetLong(), 40);
    EXPECT_EQ(server->GetPref("NestedActionLimit").GetLong(), 50);
}

TEST_F(PreferencesTest, TheWindowClosesWithoutWritingWhenItsConnectionEnds)
{
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    window->SetValueForKey("emailPopPasswordStr", QStringLiteral("typed-but-never-sent"));
    window->SetValueForKey("maxNumLogFiles", 40);
    // Taken with the edits made but nothing committed. It also covers the reconnection, so a write
    // sent after the new synchronisation would be found.
    const std::size_t from = server->GetPacketCount();
    // The server drops the client, which connects and synchronises again.
    const std::size_t synced = server->CountPackets("ClientConnectComplete");
    server->CloseConnection();
    EXPECT_TRUE(RunUntil([] { return PrefsDialogController::openController() == nullptr; }, 5s));
    CQtConnStatusWindow::ReconnectWithSavedSettings();
    // The count from before the drop tells the new synchronisation from the first one, which has
    // already sent a "ClientConnectComplete".
    ASSERT_TRUE(RunUntil([&] {
        return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
    }));
    RunFor(200ms);
    EXPECT_EQ(SetPrefs(from), std::vector<std::string> {});
    EXPECT_EQ(server->GetPref("MaxNumLogFiles").GetLong(), 30);
}

// Follows the passwords through loading, a refused write and a successful one, then searches all
// the captured log lines.
TEST_F(PreferencesTest, PasswordsAreMaskedAndNeverLogged)
{
    RecordingLog log;
    // Set before Open, so the loading of the stored passwords is captured too. It points at log,
    // which must be declared first in order to outlive it.
    StLogSinkOverride capture(&log);
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    for (const char* name : { "emailPopPasswordStr", "emailSmtpPasswordStr" }) {
        auto* field = window->window()->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << name;
    }
    const char* typed = "new-Secret-9902";
    window->SetValueForKey("emailPopPasswordStr", QString::fromLatin1(typed));
    window->SetValueForKey("emailSmtpPasswordStr", QString::fromLatin1(typed));
    // The refusal takes the commit through its error path, where a message might quote the
    // payload; the Commit below then covers the normal path.
    server->ScriptReplyOnce("SetPref", fakeserver::CFakeReply::Error("HandlerError", "refused"));
    window->okHit();
    ASSERT_TRUE(RunUntil([&] { return !window->IsSaving(); }, 5s));
    ASSERT_TRUE(Commit(window));
    // Proves that the typed password really went to the server, so its absence from the log means
    // something.
    EXPECT_EQ(server->GetPref("EmailPopPassword").GetValue(), CCString(typed));
    for (const char* secret : { kPopPassword, kSmtpPassword, typed })
        EXPECT_FALSE(log.Contains(secret)) << secret;
}

TEST_F(PreferencesTest, TheMailPortFollowsTheSSLSwitchOnlyFromADefault)
{
    // A default port moves to the other default (110 to 995, 995 to 110, 25 to 587), and 0 counts
    // as a default in both directions. The chosen 2110 stays. In the last case SSL is on already,
    // so setting it again leaves 25 alone.
    const struct
    {
        const char* ssl;
        const char* port;
        int before;
        bool sslBefore;
        bool sslAfter;
        int after;
    } kCases[] = {
        { "emailPopServerUseSSL", "emailPopServerPortNum", 110, false, true, 995 },
        { "emailPopServerUseSSL", "emailPopServerPortNum", 2110, false, true, 2110 },
        { "emailPopServerUseSSL", "emailPopServerPortNum", 995, true, false, 110 },
        { "emailPopServerUseSSL", "emailPopServerPortNum", 0, false, true, 995 },
        { "emailPopServerUseSSL", "emailPopServerPortNum", 0, true, false, 110 },
        { "emailSmtpServerUseSSL", "emailSmtpServerPortNum", 25, false, true, 587 },
        { "emailSmtpServerUseSSL", "emailSmtpServerPortNum", 25, true, true, 25 },
    };
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.ssl) + " " + std::to_string(c.before));
        // The port is set twice because putting the switch in its starting state can itself move a
        // default: 110 becomes 995 if SSL goes on. The second write restores the case's port
        // before the change under test. This also frees each case from what the previous one left
        // in the shared window.
        window->SetValueForKey(c.port, c.before);
        window->SetValueForKey(c.ssl, c.sslBefore);
        window->SetValueForKey(c.port, c.before);
        window->SetValueForKey(c.ssl, c.sslAfter);
        EXPECT_EQ(window->ValueForKey(c.port).toInt(), c.after);
        // The field must show the same port as the value behind it; otherwise the user would see
        // the old one.
        auto* field = window->window()->findChild<QLineEdit*>(QLatin1String(c.port));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text().toInt(), c.after);
    }
}

TEST_F(PreferencesTest, HelpOpensThePageOfThePanelShown)
{
    RecordingLauncher launcher;
    IDesktopLauncher* previous = SetDesktopLauncher(&launcher);
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    // The pages stand in the order of the tabs, as the tab's index selects the page. A new tab
    // needs its entry here, or the loop reads past the end.
    const char* kPages[] = { "configure_general", "configure_email", "configure_sunrise_sunset",
        "configure_interfaces", "configure_plugins" };
    std::vector<std::string> expected;
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        window->helpHit();
        expected.push_back(kPages[i]);
    }
    SetDesktopLauncher(previous);
    // Help must open one page for each tab. The sizes have to agree before both lists are read
    // with the same index.
    ASSERT_EQ(launcher.urls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // rfind with position 0 can match only at the start, so this asks whether the URL begins
        // with https.
        EXPECT_EQ(launcher.urls[i].rfind("https://", 0), 0u) << launcher.urls[i];
        EXPECT_NE(launcher.urls[i].find("document=" + expected[i]), std::string::npos) << launcher.urls[i];
    }
}

TEST_F(PreferencesTest, TabGoesThroughTheGeneralPanelInReadingOrder)
{
    PrefsDialogController* prefs = Open();
    ASSERT_NE(prefs, nullptr);
    QWidget* window = prefs->window();
    window->show();
    window->activateWindow();
    // Keyboard focus works only in the active window, and activation comes from the window system
    // some time after the request.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* general = window->findChild<QWidget*>(QStringLiteral("generalView"));
    ASSERT_NE(general, nullptr);
    // Top to bottom; Tab passes over what is hidden or off.
    std::vector<std::string> expected;
    // The list is the reading order itself, so a control moved on the panel must be moved here
    // too. Those hidden or disabled are left out, as Tab does not stop at them.
    for (const char* name : { "maxNumLogFiles", "nestedActionLimit", "autoUpdateCheck", "includeBetasInUpdateCheck",
             "includeSystemInformation", "enableDebuggingUI", "debuggerType", "showLLIO" }) {
        QWidget* control = general->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(control, nullptr) << name;
        if (control->isVisibleTo(window) && control->isEnabled())
            expected.push_back(name);
    }
    // Keeps the test from passing with next to nothing to visit, and makes the call of front below
    // valid.
    ASSERT_GE(expected.size(), 6u);
    general->findChild<QWidget*>(QString::fromStdString(expected.front()))->setFocus(Qt::TabFocusReason);
    std::vector<std::string> visited;
    // The walk also passes controls outside the panel, such as the window's buttons. Only names
    // found inside the general panel are kept, in the order visited.
    for (const QString& name : kit_test::TabWalk())
        if (!name.isEmpty() && general->findChild<QWidget*>(name))
            visited.push_back(name.toStdString());
    EXPECT_EQ(visited, expected);
}

TEST_F(PreferencesTest, TheInterfacesConfigureButtonWaitsForTheInterfaceDialogs)
{
    // The panel path names the interface to select: 0 the INSTEON/X10 one.
    PrefsDialogController* window = Open("interface/0");
    ASSERT_NE(window, nullptr);
    ASSERT_GE(window->interfaceRowCount(), 1);
    ASSERT_GE(window->selectedInterfaceRow(), 0);
    // The path has to bring up the right panel as well as select the row.
    EXPECT_EQ(window->tabs()->tabText(window->tabs()->currentIndex()), "Interfaces");
    auto* configure = window->window()->findChild<QPushButton*>(QStringLiteral("configureInterface"));
    ASSERT_NE(configure, nullptr);
    // The application registers the interface windows; without them the button waits.
    const TInterfaceDialogOpener previous = SetInterfaceDialogOpener(nullptr);
    // Selecting the same row again makes the window work out the button's state anew, now without
    // an opener.
    window->selectInterfaceRow(window->selectedInterfaceRow());
    EXPECT_FALSE(configure->isEnabled());
    EXPECT_FALSE(configure->toolTip().isEmpty());
    // Called directly, past the disabled button: with no opener set it must simply return.
    window->configureInterface();

    std::vector<int> opened;
    // Records the interface type in place of opening a window. The final check expects one entry,
    // 0, from the second configureInterface call.
    SetInterfaceDialogOpener([&opened](int type) { opened.push_back(type); });
    window->selectInterfaceRow(window->selectedInterfaceRow());
    EXPECT_TRUE(configure->isEnabled());
    window->configureInterface();
    // The lambda holds a reference to the local opened, so the earlier opener goes back before the
    // test returns.
    SetInterfaceDialogOpener(previous);
    EXPECT_EQ(opened, std::vector<int> { 0 });
}

TEST_F(PreferencesTest, AnEditCannotBeMadeWhileOkWaitsSoNoneIsDroppedWhenItSucceeds)
{
    PrefsDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    window->showWindow();
    auto* nested = window->window()->findChild<QLineEdit*>(QStringLiteral("nestedActionLimit"));
    ASSERT_NE(nested, nullptr);
    window->SetValueForKey("maxNumLogFiles", 40);
    // The late answer holds the commit open for 300 ms, long enough to type while OK is waiting.
    server->ScriptReplyOnce("SetPref", fakeserver::CFakeReply::Empty().After(300ms));
    const std::size_t from = server->GetPacketCount();
    window->okHit();
    ASSERT_TRUE(window->IsSaving());
    nested->selectAll();
    QTest::keyClicks(nested, QStringLiteral("50"));
    // The typed 50 does not reach the values. Had it been taken, the window would close after
    // writing only the log file count, and the edit would be lost.
    EXPECT_EQ(window->values().nestedActionLimit, 25);
    ASSERT_TRUE(RunUntil([] { return PrefsDialogController::openController() == nullptr; }, 5s));
    ASSERT_TRUE(server->WaitForPacket("CallPrefChangeHandlers", 5s, from));
    EXPECT_EQ(SetPrefs(from),
        std::vector<std::string> {
            "<Data type=\"dict\"><MaxNumLogFiles type=\"integer\">40</MaxNumLogFiles></Data>" });
}

// ---- leaving, shared with the plugin configuration dialogs ----------------------------------

// A plugin that answers a save only when the test says.
class HeldPlugin : public IKvxCallbackObject
{
public:
    TConfigXmlDoc getXmlDocForType(
        const std::optional<CCString>&, const std::optional<std::uint64_t>&, const CCString&) override
    {
        // The form has a single text field, so the test can find it by its type alone.
        return ParseConfigXml(CCString("<ConfigUI><Field id=\"name\" type=\"textfield\"><Label>Name:</Label>"
                                       "</Field></ConfigUI>"));
    }
    // Keeps the callback without calling it, so the dialog goes on waiting for the answer to its
    // save.
    void validateAndSave(CKvxRequest, TKvxDeliver deliver) override { held.push_back(deliver); }
    void handleButton(CKvxRequest, TKvxDeliver) override { }
    void handleRefreshCallback(CKvxRequest, TKvxDeliver) override { }
    std::vector<KVXListItem> getDynamicList(const CKvxDynamicListRequest&) override { return {}; }
    void getDynamicListsInBackground(std::vector<CKvxDynamicListRequest>, TKvxListsDeliver) override { }
    std::vector<TKvxDeliver> held;
};

// One sequence of checks serves both windows. Each case opens its window and hands it to the
// check, which types an edit, uses the close box, tests the waiting save and then drops the
// connection.
TEST_F(PreferencesTest, ThePreferencesAndAPluginsDialogLeaveAsTheEditorsDo)
{
    // What the check needs from a window of either kind.
    struct SSeen
    {
        CWindowController* window = nullptr;
        QLineEdit* field = nullptr;
        QPushButton* cancel = nullptr; // none: the window always commits
    };
    // run takes the check as an argument because the plugin's dialog and its view live only inside
    // its own function; they would be gone if run returned first.
    struct SCase
    {
        const char* name;
        bool closeBoxAsks; // else the close box is OK
        // Opens the window and runs the checks while it is open.
        std::function<void(const std::function<void(const SSeen&)>&)> run;
    };
    const CKvxFixedMetrics metrics;
    HeldPlugin plugin;
    const SCase cases[] = {
        { "Server Preferences", false,
            [&](const std::function<void(const SSeen&)>& check) {
                PrefsDialogController* window = Open();
                ASSERT_NE(window, nullptr);
                window->showWindow();
                // The commit waits for the first write, which is never answered.
                server->ScriptReplyOnce("SetPref", fakeserver::CFakeReply::None());
                check({ window, window->window()->findChild<QLineEdit*>(QStringLiteral("maxNumLogFiles")),
                    nullptr });
            } },
        { "Configure Weather", true,
            [&](const std::function<void(const SSeen&)>& check) {
                auto weather = std::make_shared<OrvanePlugin>(CCString("com.example.weather"));
                KVXDialogController dialog(std::nullopt, std::nullopt, weather, &plugin,
                    CCString("validatePrefsConfigUi"), 5, metrics);
                dialog.setDialogTitle(CCString("Configure Weather"));
                CConfigDialogQt view(dialog);
                // The handler receives the dialog from within runModalDialogWithFields, so the
                // check runs while the dialog is open. The dialog's result then goes back to that
                // call, which reports false because nothing was saved.
                alerts.dialogHandler = [&](QDialog& shown) {
                    shown.show();
                    check({ &view.controller(), view.fieldArea()->findChild<QLineEdit*>(),
                        view.cancelButton() });
                    return shown.result();
                };
                EXPECT_FALSE(dialog.runModalDialogWithFields(std::nullopt));
                // The handler refers to view and check, which end with this function, so it must
                // not stay set.
                alerts.dialogHandler = nullptr;
            } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.Clear();
        c.run([&](const SSeen& seen) {
            ASSERT_NE(seen.field, nullptr);
            // The window may be deleted when the connection ends. QPointer then turns null, where
            // a plain pointer would dangle.
            QPointer<CWindowController> window(seen.window);
            EXPECT_FALSE(window->HasUnsavedEdits());
            seen.field->setFocus();
            seen.field->selectAll();
            // 41 differs from the stored 30 and from an empty plugin field, so it is an edit in
            // both windows.
            QTest::keyClicks(seen.field, QStringLiteral("41"));
            EXPECT_TRUE(window->HasUnsavedEdits());
            // Quit counts it.
            EXPECT_TRUE(AnyUnsavedEdits());

            if (c.closeBoxAsks) {
                alerts.ScriptAnswers({ 1 });
                window->window()->close();
                ASSERT_EQ(alerts.Alerts().size(), 1u);
                EXPECT_EQ(alerts.Alerts()[0].buttons,
                    (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
                // Brings the dialog to the waiting state that the close box alone gives the
                // preferences window, so the checks below fit both.
                window->SaveEdits();
            } else {
                window->window()->close();
                EXPECT_TRUE(alerts.Alerts().empty());
            }
            // The waited OK takes no edit and no Cancel until the answer.
            ASSERT_TRUE(window && window->IsSaving());
            EXPECT_FALSE(seen.field->isEnabled());
            if (seen.cancel) {
                EXPECT_FALSE(seen.cancel->isEnabled());
            }
            // Escape and the close box are the two other ways out, and neither may end the window
            // while the save is unanswered.
            QTest::keyClick(window->window(), Qt::Key_Escape);
            window->window()->close();
            ASSERT_TRUE(window && !window->IsReleased() && window->window()->isVisible());
            // An edit counts as unsaved until the answer arrives, which is why the lost connection
            // still has to name this window.
            EXPECT_TRUE(window->HasUnsavedEdits());

            // A lost connection closes it and names it.
            alerts.Clear();
            server->CloseConnection();
            // A window can be gone in three ways: deleted, released but not yet flushed, or merely
            // hidden. The null test comes first, as the others use the pointer.
            EXPECT_TRUE(RunUntil(
                [&] { return !window || window->IsReleased() || !window->window()->isVisible(); }, 5s));
        });
        // Looks for the title in curly quotes, as the alert puts it, so the same words elsewhere
        // in a message do not count.
        const auto named = [&] {
            for (const auto& alert : alerts.Alerts())
                if (alert.information.find(std::string("\u201c") + c.name + "\u201d") != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_TRUE(RunUntil(named, 5s));
        // The save it cut off is no refusal: naming the window is all that is told.
        RunFor(300ms);
        EXPECT_EQ(alerts.Alerts().size(), 1u) << alerts.Alerts()[0].message;
        // The next case needs a synchronised application again. The count taken here makes the
        // wait end only on a new "ClientConnectComplete".
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        CQtConnStatusWindow::ReconnectWithSavedSettings();
        ASSERT_TRUE(RunUntil([&] {
            return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
        }));
        FlushReleasedControllers();
    }
}

} // namespace
