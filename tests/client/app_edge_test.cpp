// The application edge: the deferred alert queue, the server status texts,
// the time texts, the windows, and the broadcast handlers that feed them.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/ConnectionEpoch.h"
#include "foundation/MainThread.h"
#include "foundation/RunLoop.h"
#include "tests/client/support/AppFixture.h"
#include "tests/fakeserver/FakeWire.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace app_test;
using fakeserver::CFakeReply;

// Registered while statics are initialised, so the Qt environment is in place before the first
// test runs. Googletest takes ownership of the object, so it must not be deleted here.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// A whole journal line: "RunAlert ", the headline, a bar, then the explanation. Some tests compare
// it in full, others use it as a prefix or to count.
const std::string kIPMismatch
    = "RunAlert The Orvane Server refused a connection from this computer.|The server "
      "accepts clients only from the addresses allowed in its settings.";

// Common ground for the tests: launch the client, post something, let the run loop work, then read
// what the recording shell wrote into its journal. Alerts appear from the run loop, not inside the
// posting call, so a test first waits with RunUntil for what should come and then uses RunFor to
// give an unwanted extra line time to show up. Both launch helpers end by clearing the journal, so
// counts start at zero.
class AppEdgeTest : public AppFixture
{
protected:
    // Launched for the first time: no connection, not synchronised.
    void LaunchIdle()
    {
        StartServer();
        Launch();
        shell.journal.Clear();
    }

    void LaunchSynchronised()
    {
        // The settings carry the port of the server just started and must be written before
        // Launch, which then connects without a call to Connect.
        WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
        // The interface name can arrive after the synchronisation has ended. Waiting for it keeps
        // that line from landing in the journal after the clearing below, where exact comparisons
        // would trip over it.
        ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("SetInterfaceName"); }));
        shell.journal.Clear();
    }

    // A local notice, as the connection manager posts it.
    static void Post(const char* name, int code)
    {
        // The code travels as text inside an integer element named "Data", the same element name
        // the server broadcasts in these tests use.
        ExecuteCommandOnMainThread(
            CCString(name), CXmlContainer(kXmlInteger, CCString("Data"), CCString(code)), true);
    }

    // The blank at the end is part of the key: it keeps longer journal names that begin with
    // "RunAlert" out of the count.
    size_t Alerts() const { return shell.journal.Count("RunAlert "); }
};

// ---- alerts ---------------------------------------------------------------------------

TEST_F(AppEdgeTest, AKeyQueuedTwiceIsShownOnceFromAnyThread)
{
    // The run loop does not turn between these posts, and join() waits for the other thread, so
    // the second post meets the first still in the queue. The empty key must add nothing, neither
    // an alert nor a queue entry.
    LaunchIdle();
    edge->PostAlert(CCString("ErrUserMismatch"));
    std::thread([&] { edge->PostAlert(CCString("ErrUserMismatch")); }).join();
    edge->PostAlert(CCString());
    ASSERT_TRUE(RunUntil([&] { return Alerts() == 1; }));
    // RunUntil stops at the first alert, so the check for exactly one needs this extra time to
    // mean anything.
    RunFor(400ms);
    EXPECT_EQ(Alerts(), 1u);
    const auto alerts = shell.journal.With("RunAlert");
    EXPECT_EQ(alerts[0].rfind("RunAlert ", 0), 0u);
    EXPECT_NE(alerts[0].find('|'), std::string::npos);
    EXPECT_TRUE(edge->GetQueuedAlerts().empty());
}

TEST_F(AppEdgeTest, AppEnabledKeysWaitForTheSynchronisation)
{
    // LaunchIdle would throw the port away, and it is needed for the connection made later.
    const uint16_t port = StartServer();
    Launch();
    edge->PostAlert(CCString("AlertDeviceChanged")); // waitUntilAppEnabled waitUntilNoModals
    edge->PostAlert(CCString("ErrClientsMaxed")); // no flags
    // The key without flags was posted second but is shown first: a key that has to wait does not
    // block those behind it.
    ASSERT_TRUE(RunUntil([&] { return Alerts() == 1; }));
    RunFor(600ms);
    EXPECT_FALSE(shell.journal.Has("RunSyncAllInsteonDialog"));
    // The waiting key is still queued, not lost. It was posted before there was a connection and
    // is expected to last until the first synchronisation.
    EXPECT_EQ(edge->GetQueuedAlerts(), (std::list<CCString> { CCString("AlertDeviceChanged") }));

    CAppCore::Connect(CCString("127.0.0.1"), port);
    ASSERT_TRUE(WaitForSync());
    // This key ends in the Sync All dialog, with "device" as its argument, so the test looks for
    // that line and not for "RunAlert".
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("RunSyncAllInsteonDialog"); }));
    EXPECT_EQ(shell.journal.With("RunSyncAllInsteonDialog"),
        (std::vector<std::string> { "RunSyncAllInsteonDialog device" }));
}

TEST_F(AppEdgeTest, NoModalsKeysWaitWhileAModalSessionRuns)
{
    LaunchSynchronised();
    {
        // The modal session lasts as long as this object. The closing brace ends it, and only then
        // may the held-back alert appear.
        StModalLoop dialog;
        edge->PostAlert(CCString("ErrConvertedDbNotSaved")); // waitUntilNoModals
        edge->PostAlert(CCString("ErrClientsMaxed")); // shown over the dialog
        ASSERT_TRUE(RunUntil([&] { return Alerts() == 1; }));
        RunFor(600ms);
        EXPECT_EQ(Alerts(), 1u);
        EXPECT_TRUE(shell.journal.Has("RunAlert The Orvane Server already has"));
    }
    // The count runs on from the first alert, so two means that the held-back key has been shown
    // as well.
    ASSERT_TRUE(RunUntil([&] { return Alerts() == 2; }));
    EXPECT_TRUE(shell.journal.Has("RunAlert The converted database could not be saved."));
}

TEST_F(AppEdgeTest, OtherThreadsPostWhileAnAlertIsOpen)
{
    LaunchIdle();
    // Written by the poster thread and read by the main thread, hence atomic. It also makes the
    // hook act once: the two alerts posted from inside it run the hook again and must not post
    // more.
    std::atomic<bool> posted { false };
    shell.duringAlert = [&](const CCString&) {
        if (posted)
            return;
        // The queue's lock is free while the alert runs: another thread gets
        // through at once, and a key from this thread joins the same pass.
        std::thread poster([&] {
            edge->PostAlert(CCString("ErrUserMismatch"));
            posted = true;
        });
        // The main thread sleeps here and does not turn its run loop, so the post from the other
        // thread has to finish without any help from the main thread.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (!posted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        poster.join();
        edge->PostAlert(CCString("ErrClientsMaxed"));
    };
    edge->PostAlert(CCString("ErrIPMismatch"));
    // Three alerts: the one that ran the hook, the one from the poster thread, and the one posted
    // by the hook itself.
    ASSERT_TRUE(RunUntil([&] { return Alerts() == 3; }));
    EXPECT_TRUE(posted);
}

TEST_F(AppEdgeTest, OtherThreadsMayPostWhileTheApplicationQuits)
{
    LaunchIdle();
    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    // The thread uses the free functions and not the edge object, because Quit() takes that object
    // away while the loop is still running.
    std::thread poster([&] {
        while (!stop) {
            PostAlertKey(CCString("ErrUserMismatch"));
            ClearAlertKeys();
            ++rounds;
        }
    });
    // Ten rounds show that the thread is well under way before quitting begins, so the two really
    // overlap.
    ASSERT_TRUE(RunUntil([&] { return rounds > 10; }));
    Quit();
    // Counting on from here proves that calls made after the shutdown still return: with 5000
    // rounds at this point, the wait ends at 5011.
    const int afterQuit = rounds;
    ASSERT_TRUE(RunUntil([&] { return rounds > afterQuit + 10; }));
    stop = true;
    poster.join();
    EXPECT_EQ(CAppEdge::GetInstance(), nullptr);
}

TEST_F(AppEdgeTest, UnloadableDatabaseOffersTheDialogOnALocalConnection)
{
    // One key with three outcomes: a plain alert without a connection, a dialog that sends nothing
    // when cancelled, and a dialog whose answer goes to the server as a single "SwitchDatabase".
    LaunchIdle();
    // Not connected (so not local): the plain alert.
    edge->PostAlert(CCString("ErrUnableToLoadDbFile"));
    ASSERT_TRUE(RunUntil([&] { return Alerts() == 1; }));
    EXPECT_FALSE(shell.journal.Has("RunCreateSelectDbDialog"));

    // The test server on the loopback counts as local.
    Quit();
    // The relaunch also clears the journal, so the final check for no alerts does not see the
    // plain one from the first half.
    LaunchSynchronised();
    ASSERT_TRUE(CAppCore::IsLocalConnection());
    edge->PostAlert(CCString("ErrUnableToLoadDbFile"));
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("RunCreateSelectDbDialog"); }));
    // The packet would reach the server some time after the dialog closes, so its absence is
    // checked only after a pause.
    RunFor(200ms);
    EXPECT_EQ(server->CountPackets("SwitchDatabase"), 0u); // cancelled

    // No answer was set until now, which the shell treats as a cancelled dialog. From here on the
    // dialog returns this path.
    shell.dbDialogAnswer = CCString("/db/Home.orvaDb");
    edge->PostAlert(CCString("ErrUnableToLoadDbFile"));
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("SwitchDatabase") == 1; }));
    const auto sent = server->WaitForPacket("SwitchDatabase", 1s);
    ASSERT_TRUE(sent);
    // The bytes are compared in full, so element order, types and the unchanged path are all part
    // of the expectation.
    EXPECT_EQ(sent->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">SwitchDatabase</Name><Data type=\"string\">/db/Home.orvaDb</Data></Packet>");
    EXPECT_EQ(Alerts(), 0u);
}

// The server switches its database while the alert is read, and the fresh
// synchronisation ends before the user reads on.
class CSwitchWhileReading
{
public:
    // Both references are only borrowed. The server and the shell must outlive this object, so it
    // is created after the launch and kept local to the test.
    CSwitchWhileReading(fakeserver::CFakeServer& server, shell_test::CRecordingShell& shell)
        : mServer(server)
        , mShell(shell)
    {
    }

    void Switch()
    {
        if (switched)
            return;
        // Set before the run loop turns below, because an alert shown during that wait can call
        // Switch() again, which would otherwise start a second switch.
        switched = true;
        // Both values are taken before the broadcast. The launch has already synchronised once, so
        // a bare check for "ClientConnectComplete" would pass at once; if one such packet was
        // counted, the wait needs a second.
        const std::uint64_t epoch = CurrentConnectionEpoch();
        const std::size_t synced = mServer.CountPackets("ClientConnectComplete");
        mServer.SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        // This turns the run loop from inside an open alert. Both halves are needed: the epoch
        // shows that the client has left the old connection behind, the packet that the new
        // synchronisation has ended.
        ASSERT_TRUE(RunUntil([&] {
            return CurrentConnectionEpoch() != epoch
                && mServer.CountPackets("ClientConnectComplete") > synced;
        }));
        mShell.journal.Add("Switched");
    }

    bool switched = false;

private:
    fakeserver::CFakeServer& mServer;
    shell_test::CRecordingShell& mShell;
};

TEST_F(AppEdgeTest, NoActiveInterfacesOpensTheInterfacePreferencesAfterTheAlert)
{
    LaunchSynchronised();
    edge->PostAlert(CCString("ErrNoActiveInterfaces"));
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("OpenPrefsDialog"); }));
    // Comparing positions in the journal shows that the preferences open after the alert, not just
    // that both happened.
    EXPECT_LT(shell.journal.IndexOf("RunAlert"), shell.journal.IndexOf("OpenPrefsDialog interface"));

    // Read after the database it was about has gone: the next one's
    // preferences are not opened for it.
    shell.journal.Clear();
    CSwitchWhileReading reading(*server, shell);
    shell.duringAlert = [&](const CCString&) { reading.Switch(); };
    edge->PostAlert(CCString("ErrNoActiveInterfaces"));
    // The alert itself is still shown, since it was already open when the switch came. What must
    // be missing is the step that follows it.
    ASSERT_TRUE(RunUntil([&] { return reading.switched && Alerts() == 1; }));
    RunFor(400ms);
    EXPECT_FALSE(shell.journal.Has("OpenPrefsDialog"));
}

// One-button alerts stay through a change of connection until they are read.
// What was queued behind one whose connection moved on meanwhile belongs to
// that connection and is dropped, each with a log line: the database chooser
// (and its "SwitchDatabase"), Sync All INSTEON, the interface preferences,
// also those held back for a modal session. What the next connection posts,
// and what is wrong with the user's files, still come.
TEST_F(AppEdgeTest, AlertsQueuedBehindOneReadAcrossAChangeOfConnectionAreDropped)
{
    LaunchSynchronised();
    ASSERT_TRUE(CAppCore::IsLocalConnection()); // the chooser would open
    // With an answer ready, a chooser opened by mistake would also send its packet, so the check
    // for no "SwitchDatabase" below has something to catch.
    shell.dbDialogAnswer = CCString("/db/Home.orvaDb");
    CSwitchWhileReading reading(*server, shell);
    shell.duringAlert = [&](const CCString&) {
        // The alerts shown during the nested run call this hook too. Without the early return each
        // would post "ErrClientsMaxed" again.
        if (reading.switched)
            return;
        reading.Switch();
        // The next database's, shown at once over the one being read.
        edge->PostAlert(CCString("ErrClientsMaxed"));
        // Turns the run loop while the first alert is still open, so the remaining queue is worked
        // through on top of it.
        RunFor(400ms);
    };
    CRecordingLogSink lines;
    {
        // Declared before the dialog and so destroyed after it: a line logged while the modal
        // session ends is still recorded.
        StLogSinkOverride sink(&lines);
        StModalLoop dialog;
        edge->PostAlert(CCString("AlertDeviceChanged")); // held back until the dialog closes
        edge->PostAlert(CCString("ErrIPMismatch")); // read while the database switches
        edge->PostAlert(CCString("ErrUnableToLoadDbFile"));
        edge->PostAlert(CCString("ErrNoActiveInterfaces"));
        // Both paths end up in the text, the first in the headline and the second in the
        // explanation. This alert concerns the user's own files, so the switch must not drop it.
        edge->PostFileAlert(
            CCString("ErrPrefsFileCorrupt"), CCString("/prefs/a.plist"), CCString("/prefs/b.plist"));
        ASSERT_TRUE(RunUntil([&] { return reading.switched && Alerts() == 3; }));
        RunFor(400ms);
    }
    RunFor(600ms);
    // The order follows from the nesting: the open alert is journalled before its hook runs, then
    // the nested pass shows the file alert, queued earlier, ahead of the one posted after the
    // switch.
    EXPECT_EQ(shell.journal.With("RunAlert"),
        (std::vector<std::string> { kIPMismatch,
            "RunAlert The client preferences file \"/prefs/a.plist\" could not be read.|The default "
            "preferences "
            "are used, and a new file is written when the client quits. The damaged file is kept as "
            "\"/prefs/b.plist\".",
            "RunAlert The Orvane Server already has as many clients as it allows.|Quit another client and "
            "try "
            "again." }));
    EXPECT_FALSE(shell.journal.Has("RunCreateSelectDbDialog"));
    EXPECT_FALSE(shell.journal.Has("RunSyncAllInsteonDialog"));
    EXPECT_FALSE(shell.journal.Has("OpenPrefsDialog"));
    EXPECT_EQ(server->CountPackets("SwitchDatabase"), 0u);
    EXPECT_TRUE(edge->GetQueuedAlerts().empty());
    // The comparison covers the order too: "AlertDeviceChanged" was queued first, but its line is
    // expected last.
    EXPECT_EQ(lines.Containing("dropped"),
        (std::vector<std::string> {
            "alert ErrUnableToLoadDbFile dropped: queued before the connection moved on",
            "alert ErrNoActiveInterfaces dropped: queued before the connection moved on",
            "alert AlertDeviceChanged dropped: queued before the connection moved on" }));
}

// An alert is shown only on the connection it was queued on, wherever it
// waited while that connection ended: held back for a modal session, or
// behind the new-version question. The interface preferences and Sync All
// INSTEON are not opened on the next database for it; the same key posted
// by the next connection still comes.
TEST_F(AppEdgeTest, AlertsWaitingWhenTheirConnectionMovesOnAreDropped)
{
    // "ErrConvertedDbNotSaved" is posted on both sides of the switch. The old entry must be
    // dropped and the new one shown, so the old must not swallow the new as a duplicate.
    const char* const keys[] = { "AlertDeviceChanged", "ErrNoActiveInterfaces", "ErrConvertedDbNotSaved" };
    for (const bool behindTheQuestion : { false, true }) {
        SCOPED_TRACE(behindTheQuestion ? "behind the new-version question" : "held back for a modal session");
        LaunchSynchronised();
        // Made anew in each round, after the launch: its flag starts out false, and it refers to
        // the server that this round is using.
        CSwitchWhileReading switching(*server, shell);
        auto switchThenPost = [&] {
            switching.Switch();
            edge->PostAlert(CCString("ErrConvertedDbNotSaved")); // the next database's
        };
        CRecordingLogSink lines;
        {
            StLogSinkOverride sink(&lines);
            if (behindTheQuestion) {
                // The hook runs while the question is open. The question is raised before the keys
                // are posted, so that they queue up behind it and are still waiting when the
                // switch happens.
                shell.duringAlertPanel = [&](const CCString&) { switchThenPost(); };
                edge->SetVersionUpdateAvailable(CCString("9.1"));
                for (const char* key : keys)
                    edge->PostAlert(CCString(key));
            } else {
                StModalLoop dialog;
                for (const char* key : keys)
                    edge->PostAlert(CCString(key));
                // Gives the keys time to come up for showing while the dialog is open. One that
                // failed to wait would appear in the exact list compared below.
                RunFor(600ms);
                switchThenPost();
                RunFor(400ms);
            }
            ASSERT_TRUE(RunUntil([&] { return switching.switched && Alerts() > 0; }));
            RunFor(600ms);
        }
        // Exactly one line: a surviving old entry would make it two, a swallowed new one would
        // leave none.
        EXPECT_EQ(shell.journal.With("RunAlert "),
            std::vector<std::string> { "RunAlert The converted database could not be saved.|The Orvane Server "
                                       "converted the database to the current format but could not write it. "
                                       "Check that the Databases folder can be written to, then save the "
                                       "database again." });
        EXPECT_FALSE(shell.journal.Has("RunSyncAllInsteonDialog"));
        EXPECT_FALSE(shell.journal.Has("OpenPrefsDialog"));
        std::vector<std::string> dropped;
        for (const char* key : keys)
            dropped.push_back(std::string("alert ") + key + " dropped: queued before the connection moved on");
        EXPECT_EQ(lines.Containing("dropped"), dropped);
        EXPECT_TRUE(edge->GetQueuedAlerts().empty());
        // The hook refers to locals of this round, so it has to go before they do.
        shell.duringAlertPanel = nullptr;
        Quit();
        shell.journal.Clear();
    }
}

// The server tells what went wrong in loading a database just before it
// announces the switch, often in the same read. Such an alert, not yet shown
// when the switch comes, is about the database the switch brings: it is shown
// (the interface preferences open after it), nothing is dropped.
TEST_F(AppEdgeTest, AnAlertArrivingWithTheSwitchBelongsToTheDatabaseItBrings)
{
    LaunchSynchronised();
    const std::uint64_t epoch = CurrentConnectionEpoch();
    const std::size_t synced = server->CountPackets("ClientConnectComplete");
    // Returns the packet as bytes and does not send it, so that several can be joined and handed
    // to the server in one piece.
    auto broadcast = [](const char* name, const char* value) {
        fakeserver::COutPacket packet;
        packet.type = fakeserver::kTypeBroadcast;
        packet.name = name;
        packet.data = CXmlContainer(kXmlString, CCString("Data"), CCString(value));
        return fakeserver::FormatPacket(packet);
    };
    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        // One write for all three packets, errors first, so the client can receive them in a
        // single read, with the alerts still unshown when the switch is handled.
        server->SendRaw(broadcast("DisplayErrorDialog", "ErrConvertedDbNotSaved")
            + broadcast("DisplayErrorDialog", "ErrNoActiveInterfaces") + broadcast("SwitchedDatabase", ""));
        ASSERT_TRUE(RunUntil([&] {
            return CurrentConnectionEpoch() != epoch
                && server->CountPackets("ClientConnectComplete") > synced;
        }));
        // The result is left unchecked on purpose: if the preferences never open, the wait ends
        // after three seconds and the comparison below reports it with the whole journal.
        RunUntil([&] { return shell.journal.Has("OpenPrefsDialog"); }, 3s);
        RunFor(400ms);
    }
    // Both alerts are expected in the order sent. The second text is looked up by its key, with
    // "_sub" added for the explanation.
    EXPECT_EQ(shell.journal.With("RunAlert "),
        (std::vector<std::string> { "RunAlert The converted database could not be saved.|The Orvane Server "
                                    "converted the database to the current format but could not write it. "
                                    "Check that the Databases folder can be written to, then save the "
                                    "database again.",
            "RunAlert " + shell_test::Str(CAppCore::GetString("ErrNoActiveInterfaces")) + "|"
                + shell_test::Str(CAppCore::GetString("ErrNoActiveInterfaces_sub")) }));
    EXPECT_EQ(
        shell.journal.With("OpenPrefsDialog"), (std::vector<std::string> { "OpenPrefsDialog interface" }));
    EXPECT_EQ(lines.Containing("dropped"), std::vector<std::string> {});
}

// What is queued for the connection being made belongs to it: after a loss
// before the next connection's first synchronisation, and from the start of
// a new attempt (a restarted local server's firewall warnings) even while
// the connection before it has not ended yet. The first alert is read while
// the next connection synchronises; the second still comes.
TEST_F(AppEdgeTest, AlertsOfTheConnectionBeingMadeComeAfterItsFirstSynchronisation)
{
    for (const bool newAttempt : { false, true }) {
        SCOPED_TRACE(newAttempt ? "queued from a new attempt, before the loss" : "queued after the loss");
        LaunchSynchronised();
        // Kept for the hook, which connects to the same server again after the loss.
        const uint16_t port = server->GetPort();
        const std::uint64_t epoch = CurrentConnectionEpoch();
        server->CloseConnection();
        if (newAttempt) {
            // The loss reaches the main thread only after the attempt queued its alerts.
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            // Sleeps without turning the run loop: the client may notice the closed connection,
            // but the main thread cannot handle the loss yet. The epoch check below confirms that
            // it has not.
            while (CAppCore::IsConnected() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(50ms);
            ASSERT_EQ(CurrentConnectionEpoch(), epoch);
            // Clearing the queue begins the new attempt here. Alerts posted from now on belong to
            // that attempt although the epoch is still the old one, so the loss that follows must
            // not drop them.
            edge->ClearAlerts();
        } else {
            // The other case lets the main thread handle the loss first, so the alerts are queued
            // with no connection at all.
            ASSERT_TRUE(RunUntil([&] { return !CAppCore::IsAppEnabled(); }));
        }
        bool synchronised = false;
        shell.duringAlert = [&](const CCString&) {
            if (synchronised)
                return;
            // Set before connecting, because the run loop turns below and the second alert may
            // call this hook while the first is still open.
            synchronised = true;
            EXPECT_NE(CurrentConnectionEpoch(), epoch); // the loss came first
            const std::size_t synced = server->CountPackets("ClientConnectComplete");
            CAppCore::Connect(CCString("127.0.0.1"), port);
            // The packet count alone would show only that the server was told. The client must
            // also have become enabled, which the loss had undone.
            ASSERT_TRUE(RunUntil([&] {
                return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
            }));
        };
        CRecordingLogSink lines;
        {
            StLogSinkOverride sink(&lines);
            edge->PostAlert(CCString("ErrIPMismatch"));
            edge->PostAlert(CCString("ErrClientsMaxed"));
            ASSERT_TRUE(RunUntil([&] { return synchronised; }));
            RunFor(600ms);
        }
        // Both alerts come and nothing is dropped, although the epoch moved on and a
        // synchronisation ended between posting and reading.
        EXPECT_EQ(Alerts(), 2u);
        EXPECT_EQ(lines.Containing("dropped"), std::vector<std::string> {});
        // The hook holds references to this round's locals and must not outlive them.
        shell.duringAlert = nullptr;
        Quit();
        shell.journal.Clear();
    }
}

// ---- status texts -----------------------------------------------------------------------

TEST_F(AppEdgeTest, ProgressTextByType)
{
    LaunchIdle();
    struct Case
    {
        uint32_t type;
        const char* object;
        const char* description;
        const char* expected;
    };
    // The rows fix how the line is put together. Object and description are joined by a blank,
    // which is missing when the object is empty; types 1002 and 1004 add " FAILED" and the failed
    // style. Type 0xFFFFFFFF empties the text even though both strings are given, and two empty
    // strings give an empty text without a style.
    const Case cases[] = {
        { 1002, "Kitchen", "sync", "SetProgressText Kitchen sync FAILED[failed]" },
        { 7, "Kitchen", "sync", "SetProgressText Kitchen sync[plain]" },
        { 2, "", "Loading", "SetProgressText Loading[normal]" },
        { 1004, "", "upload", "SetProgressText upload FAILED[failed]" },
        { 0xFFFFFFFFu, "Kitchen", "sync", "SetProgressText " },
        { 3, "", "", "SetProgressText " },
    };
    for (const Case& c : cases) {
        // Cleared for each row, so comparing all lines also proves that one call writes exactly
        // one line.
        shell.journal.Clear();
        edge->SetProgressText(c.type, CCString(c.object), CCString(c.description));
        EXPECT_EQ(shell.journal.Lines(), (std::vector<std::string> { c.expected })) << c.type;
    }
}

TEST_F(AppEdgeTest, TimeTexts)
{
    LaunchIdle();
    const uint64_t now = 500000000;
    // The trigger lies 90061 seconds ahead: 25 hours, 1 minute and 1 second. Hours run past 24 and
    // are not turned into days. The last two arguments, 0 and 0xFFFFFFFF, yield fixed texts in
    // place of times.
    edge->UpdateTimeInfo(now, now + 86400 + 3600 + 60 + 1, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(shell.journal.Has("SetNextTriggerTimeStr 25:01:01"));
    EXPECT_TRUE(shell.journal.Has("SetNextSunsetTimeStr none pending"));
    EXPECT_TRUE(shell.journal.Has("SetNextSunriseTimeStr uninitialized"));
    EXPECT_TRUE(shell.journal.Has("SetCurrentTimeStr "));

    shell.journal.Clear();
    // A trigger of zero has a text of its own, "(nil)", unlike the fixed texts of the sun times.
    edge->UpdateTimeInfo(now, 0, now, now);
    EXPECT_TRUE(shell.journal.Has("SetNextTriggerTimeStr (nil)"));
    shell.journal.Clear();
    // A trigger five seconds in the past shows as zero. The times are unsigned, so a plain
    // subtraction would wrap round to a huge value.
    edge->UpdateTimeInfo(now, now - 5, now, now);
    EXPECT_TRUE(shell.journal.Has("SetNextTriggerTimeStr 00:00:00"));
}

TEST_F(AppEdgeTest, ReopenShowsTheMainWindowOnlyWhenNothingIsVisible)
{
    LaunchIdle();
    edge->HandleReopen(); // no main window yet
    EXPECT_FALSE(shell.journal.Has("ShowMainWindow"));
    edge->CreateMainWindow();
    edge->OpenLogWindow();
    // The shell's flags say what is on screen. The log window alone is enough to keep the main
    // window from being shown.
    shell.visible.log = true;
    edge->HandleReopen();
    EXPECT_FALSE(shell.journal.Has("ShowMainWindow"));
    shell.visible.log = false;
    edge->HandleReopen();
    // The journal was not cleared in between, so the count covers all three reopen calls: just the
    // last one had an effect.
    EXPECT_EQ(shell.journal.Count("ShowMainWindow"), 1u);
    EXPECT_EQ(edge->GetSelectedFolderIdForType(3), 103u);
}

TEST_F(AppEdgeTest, AboutWindowIsMadeOnceAndBroughtForward)
{
    LaunchIdle();
    edge->ShowAboutWindow();
    edge->ShowAboutWindow();
    // All lines are compared: the first call creates the window and writes no separate show line,
    // the second shows it without creating another.
    EXPECT_EQ(shell.journal.Lines(), (std::vector<std::string> { "CreateAboutWindow", "ShowAboutWindow" }));
    edge->CloseAboutWindow();
    edge->ShowAboutWindow();
    // Closing forgets the window, so the next call creates one again: the first creation and this
    // one make two.
    EXPECT_EQ(shell.journal.Count("CreateAboutWindow"), 2u);
}

// ---- handlers --------------------------------------------------------------------------

TEST_F(AppEdgeTest, AuthenticationStatesPostTheirAlerts)
{
    LaunchIdle();
    // Seven codes lead to four alerts, so not every code has one of its own. The alerts are
    // expected in the order in which the codes were posted.
    for (int code : { 3, 4, 5, 6, 7, 9, 42 })
        Post("AuthenState", code);
    ASSERT_TRUE(RunUntil([&] { return Alerts() == 4; }));
    RunFor(400ms);
    const auto alerts = shell.journal.With("RunAlert");
    // Must be fatal, since the lines below index up to the fourth entry.
    ASSERT_EQ(alerts.size(), 4u);
    EXPECT_EQ(alerts[0].rfind(kIPMismatch, 0), 0u) << alerts[0];
    EXPECT_NE(alerts[1].find("user"), std::string::npos) << alerts[1];
    EXPECT_NE(alerts[2].find("as many clients"), std::string::npos) << alerts[2];
    EXPECT_NE(alerts[3].find("different versions"), std::string::npos) << alerts[3];
}

TEST_F(AppEdgeTest, ServerBroadcastsReachTheEdgeAndTheWindows)
{
    LaunchSynchronised();
    CXmlDict status(CCString("Data"));
    status["FloatingDescStr"].SetString(CCString("Syncing"));
    status["FloatingWindowTitle"].SetString(CCString("Busy"));
    status["FloatingCancelButtonKey"].SetString(CCString("ProgressCancel"));
    status["FloatingIsUrgent"].SetBool(true);
    // The same type and texts as the first row of the progress table, this time arriving by
    // broadcast, so the same line is expected below.
    status["ProgressType"].SetLong(1002);
    status["ProgressObjStr"].SetString(CCString("Kitchen"));
    status["ProgressDescStr"].SetString(CCString("sync"));
    server->SendBroadcast("ServerStatusChanged", CXmlContainer(status));

    CXmlDict sync(CCString("Data"));
    sync["SyncState"].SetUShort(4);
    sync["SyncDevName"].SetString(CCString("Porch"));
    server->SendBroadcast("InsteonSyncStateChanged", CXmlContainer(sync));
    server->SendBroadcast(
        "InsteonEnrollmentAddressReceived", CXmlContainer(kXmlInteger, CCString("Data"), "1193046"));
    server->SendBroadcast("InsteonRawReadState", CXmlContainer(kXmlString, CCString("Data"), "x"));
    server->SendBroadcast("DisplayErrorDialog", CXmlContainer(kXmlString, CCString("Data"), "ErrIPMismatch"));
    // Sent twice, shown once: together with the local-clients notice the wait below is for two
    // alerts, not three.
    server->SendBroadcast("DisplayErrorDialog", CXmlContainer(kXmlString, CCString("Data"), "ErrIPMismatch"));
    server->SendBroadcast("RestrictedToLocalClients", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(RunUntil([&] { return Alerts() == 2; }));
    RunFor(300ms);

    // One line for each floating field of the status, in this order, with the flag written as 1.
    EXPECT_EQ(shell.journal.With("Busy"),
        (std::vector<std::string> {
            "Busy message Syncing", "Busy title Busy", "Busy cancel ProgressCancel", "Busy urgent 1" }));
    EXPECT_TRUE(shell.journal.Has("SetProgressText Kitchen sync FAILED[failed]"));
    EXPECT_TRUE(shell.journal.Has("InsteonSyncStateChanged 4 Porch"));
    EXPECT_TRUE(shell.journal.Has("InsteonEnrollmentAddressReceived 1193046"));
    EXPECT_TRUE(shell.journal.Has("InsteonRawReadState"));
    EXPECT_EQ(shell.journal.Count(kIPMismatch), 1u);
    EXPECT_TRUE(
        shell.journal.Has("RunAlert This can only be done on the computer that runs the Orvane Server."));
}

TEST_F(AppEdgeTest, PluginFirstLaunchOpensTheConfigurationOnlyWhenThereIsOne)
{
    LaunchSynchronised();
    CXmlDict plugin(CCString("Plugin"));
    plugin["PluginId"].SetString(CCString("com.example.weather"));
    plugin["PluginName"].SetString(CCString("Weather"));
    plugin["Available"].SetBool(true);
    plugin["Enabled"].SetBool(true);
    plugin["HostSidePropsValid"].SetBool(true);
    plugin["PluginFirstLaunch"].SetBool(true);
    for (const char* list :
        { "AttachmentsFileList", "BackgroundItemsFileList", "LaunchItemsFileList", "MenuItemsFileList" })
        plugin[list] = CXmlContainer(kXmlVector, CCString(list));
    server->SendBroadcast("PluginStatusChanged", CXmlContainer(plugin));
    // At this point the dictionary has no "PluginConfigExists" entry, and a missing entry has to
    // count as no configuration.
    server->SendBroadcast("PluginFirstLaunch", CXmlContainer(plugin)); // no configuration dialog
    plugin["PluginConfigExists"].SetBool(true);
    server->SendBroadcast("PluginFirstLaunch", CXmlContainer(plugin));
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("RunPluginConfigDialog"); }));
    RunFor(200ms);
    // Exactly one line, and it comes from the last broadcast. The earlier one was sent first, so a
    // dialog opened for it would show up as a second line.
    EXPECT_EQ(shell.journal.With("RunPluginConfigDialog"),
        (std::vector<std::string> { "RunPluginConfigDialog com.example.weather" }));
}

TEST_F(AppEdgeTest, UploadCompleteClearsTheFlagAndOtherStatesAreOnlyShown)
{
    LaunchSynchronised();
    Post("ConnectionState", 1); // ignored
    Post("ConnectionState", 7);
    Post("ConnectionState", 8);
    // An ignored notice leaves no trace to wait for, so the loop simply runs for a fixed time
    // before the lines are compared.
    RunFor(300ms);
    EXPECT_EQ(
        shell.journal.With("ConnStatus"), (std::vector<std::string> { "ConnStatus 7", "ConnStatus 8" }));
    // None of the three states may disable the application, which was enabled by the
    // synchronisation at launch.
    EXPECT_TRUE(CAppCore::IsAppEnabled());
}

} // namespace
