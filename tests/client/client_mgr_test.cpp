// The connection manager against the test server: connection states, login
// outcomes, the wire form of what the client sends, requests and their
// failures, commands from the server and the faults the manager guards
// against (late replies, heartbeat loss, oversized packets, forged local
// notifications, shut-down flush, secrets in the log).

#include "client/Authentication.h"
#include "client/ClientMgr.h"
#include "client/CutOffBySilence.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/FakeWire.h"
#include "tests/platform/support/QtTestApp.h"

#include "foundation/CCError.h"
#include "foundation/Digest.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives a CClientMgr over loopback sockets against a scripted server and checks both ends: the
// packets the server received and what reached the main thread. CTestCore records posted states by
// name and text, so a test compares the whole history of states, not just the latest one. Network
// work happens on other threads; a test therefore turns the main loop to see its effects, and
// moves server calls that block onto a helper thread. The server must have started before Connect,
// which needs its port, and teardown removes the manager before the server and the core.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

using namespace std::chrono_literals;
using fakeserver::CFakePacket;
using fakeserver::CFakeReply;
using fakeserver::CFakeServer;
using fakeserver::CFakeServerConfig;

const char kSubscribeLiteral[]
    = "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
      "<Name type=\"string\">SubscribeToServerBroadcasts</Name><Data type=\"vector\"><Item "
      "type=\"string\">_ServerInfoUpdated</Item></Data></Packet>";

// The application core as far as the connection needs one: a main-thread
// queue whose handlers record what reaches the main thread.
class CTestCore : public CCMainThread
{
public:
    // The three names recorded here are notifications the client posts itself. They are registered
    // at construction, so no state is missed once a manager starts.
    CTestCore()
        : CCMainThread(100)
    {
        for (const char* name : { "ConnectionState", "AuthenState", "VersionUpdateAvailable" })
            Record(name);
    }
    // The handlers capture this object, so they are removed while the recorded calls still exist;
    // the members are destroyed only after this body has run.
    ~CTestCore() override { GetCommandManager().RemoveHandlers(nullptr); }

    void ProcessTimers(bool) override { }
    int64_t ProcessEvents(int) override { return 0; }

    // Records every call of the name (main thread).
    void Record(const char* name)
    {
        GetCommandManager().AddHandler(
            name, this,
            [this](const CCString& n, const CXmlContainer& data) {
                calls.push_back({ n.GetStdString(), data.GetValue().GetStdString() });
            },
            false);
    }
    // Installs a test's own function instead of the recorder. Such calls do not appear in the
    // recorded list, and what the function captures by reference must outlast its last call.
    void Handle(const char* name, TCommandFunction function)
    {
        GetCommandManager().AddHandler(name, this, function, false);
    }

    // Collects the payloads of one name as numbers. The conversion throws on text that does not
    // start with a number, so use it for numeric states and Values for the rest.
    std::vector<int> Codes(const std::string& name) const
    {
        std::vector<int> codes;
        for (const auto& call : calls)
            if (call.first == name)
                codes.push_back(std::stoi(call.second));
        return codes;
    }
    std::vector<std::string> Values(const std::string& name) const
    {
        std::vector<std::string> values;
        for (const auto& call : calls)
            if (call.first == name)
                values.push_back(call.second);
        return values;
    }

    std::vector<std::pair<std::string, std::string>> calls;
};

// Collects the alerts and page addresses the manager hands to its host, so that no window or
// browser is opened during a test.
class CRecordingHost : public IClientMgrHost
{
public:
    void PostAlertKey(const CCString& key) override { alerts.push_back(key.GetStdString()); }
    void OpenURL(const CCString& url) override { urls.push_back(url.GetStdString()); }
    std::vector<std::string> alerts;
    std::vector<std::string> urls;
};

// Finds a port on which nothing listens. The zeroed address leaves the port at 0, which lets the
// system pick a free one; getsockname reads it back, and closing the socket leaves the port
// without a listener.
std::uint16_t UnusedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// Base options for tests that are not about heartbeats. The one-minute limit keeps a test that
// lasts a few seconds from running into the silence state by accident.
CClientMgrOptions QuietOptions()
{
    CClientMgrOptions options;
    options.heartbeatTimeoutMs = 60000; // the test server sends no heartbeat unless asked
    return options;
}

// A "Flood" broadcast as the server frames it.
std::string FloodBytes(const CXmlContainer& data)
{
    fakeserver::COutPacket packet;
    packet.type = fakeserver::kTypeBroadcast;
    packet.name = "Flood";
    packet.data = data;
    return fakeserver::FormatPacket(packet);
}

// A server without periodic heartbeats, so packet counts and recorded broadcasts contain only what
// a test causes.
CFakeServerConfig QuietServer()
{
    CFakeServerConfig config;
    config.heartbeatInterval = 0ms;
    return config;
}

class ClientMgrTest : public ::testing::Test
{
protected:
    void SetUp() override { core = std::make_unique<CTestCore>(); }

    // The manager goes first, while its server and the core still exist. The short run of the loop
    // then delivers what was already queued for the main thread before the core and its handlers
    // are destroyed.
    void TearDown() override
    {
        manager.reset();
        server.reset();
        GetMainRunLoop()->RunFor(10);
        core.reset();
    }

    // Keeps the chosen port for Connect. A test that starts a second server gets a new port here,
    // so the next Connect reaches the new one without further changes.
    void StartServer(const CFakeServerConfig& config = QuietServer())
    {
        server = std::make_unique<CFakeServer>(config);
        port = server->Start();
    }

    void StartClient(const CClientMgrOptions& options = QuietOptions())
    {
        manager = std::make_unique<CClientMgr>(options);
        ASSERT_TRUE(manager->StartNewThread(true));
    }

    // Uses the static entry point, which finds the manager by itself, so StartClient must have
    // run. The host can be varied to try another address or a name.
    void Connect(const char* host = "127.0.0.1")
    {
        CClientMgr::ConnectRequest(host, port, kClientTypeOrvane, kClientNameOrvane, "", "");
    }

    // Runs the main loop until the connection states are these.
    ::testing::AssertionResult StatesBecome(
        const std::vector<int>& expected, std::chrono::milliseconds wait = 10s)
    {
        // Compares the complete history since the start or the last clearing of the calls. An
        // extra or misplaced state can therefore never match, and expected lists grow through a
        // test: 2, 3 after connecting, then 2, 3, 4 after a disconnect.
        if (RunLoopUntil([&] { return core->Codes("ConnectionState") == expected; }, wait))
            return ::testing::AssertionSuccess();
        std::string got;
        for (int code : core->Codes("ConnectionState"))
            got += std::to_string(code) + " ";
        return ::testing::AssertionFailure() << "connection states: " << got;
    }

    // A server, and a client with these options connected to it.
    void ConnectWith(const CClientMgrOptions& options)
    {
        StartServer();
        StartClient(options);
        Connect();
        ASSERT_TRUE(StatesBecome({ 2, 3 }));
    }

    // A server that beats every 50 ms, and a client connected to it that
    // calls it silent after a second without a word.
    void ConnectWithHeartbeats(CClientMgrOptions options = QuietOptions())
    {
        // Beats every 50 ms against a limit of 1000 ms leave room for about twenty beats, so a
        // slow machine does not look like a silent server, while a real silence shows after about
        // a second.
        CFakeServerConfig config = QuietServer();
        config.heartbeatInterval = 50ms;
        StartServer(config);
        options.heartbeatTimeoutMs = 1000;
        StartClient(options);
        Connect();
        ASSERT_TRUE(StatesBecome({ 2, 3 }));
    }

    // Also waits for the handshake packet, which the server receives last in the login. Without
    // it, a packet mark or count taken next could still include parts of the login.
    void ConnectAndLogIn()
    {
        StartServer();
        StartClient();
        Connect();
        ASSERT_TRUE(StatesBecome({ 2, 3 }));
        ASSERT_TRUE(server->WaitForPacket("ClientHandshakeComplete", 5s));
    }

    // Runs the loop a while, so that nothing expected to stay away comes.
    void Settle(std::chrono::milliseconds time = 300ms)
    {
        // The condition never holds, so the loop turns for the whole time. Use it to show that
        // something does not happen; to wait for something, a condition ends sooner.
        RunLoopUntil([] { return false; }, time);
    }

    std::unique_ptr<CTestCore> core;
    std::unique_ptr<CFakeServer> server;
    std::unique_ptr<CClientMgr> manager;
    std::uint16_t port = 0;
};

// Runs fn on another thread while the main loop keeps turning.
template <typename F> void OffMainThread(F fn)
{
    // Written by the worker and read by the main thread, hence atomic. The function must end by
    // itself: after 30 seconds the loop stops turning and the join waits without serving the main
    // thread.
    std::atomic<bool> done { false };
    std::thread worker([&] {
        fn();
        done = true;
    });
    RunLoopUntil([&] { return done.load(); }, 30s);
    worker.join();
}

} // namespace

// ---- connecting and logging in -------------------------------------------------------------

TEST_F(ClientMgrTest, LoginSubscribesAndCompletesTheHandshakeInOneBatch)
{
    // Checks the login from both sides: the states and server details on the client, then the
    // exact packets on the server.
    ConnectAndLogIn();
    EXPECT_EQ(core->Codes("AuthenState"), std::vector<int> { 9876 });
    EXPECT_TRUE(CClientMgr::IsConnected(true));
    EXPECT_TRUE(CClientMgr::IsLocalConnection());
    EXPECT_EQ(CClientMgr::GetServerVersionString(), "7.2.0");
    EXPECT_EQ(CClientMgr::GetServerProtocolCount(), 40);

    auto knock = server->WaitForPacket("KnockKnock", 1s);
    ASSERT_TRUE(knock);
    EXPECT_EQ(knock->type, "Authenticate");
    const CXmlDict& intro = knock->data.GetDict();
    EXPECT_EQ(intro.GetValue("ClientName"), "Orvane Cocoa");
    EXPECT_EQ(intro.Get("ClientType").GetLong(), 6512);
    EXPECT_EQ(intro.GetValue("ProcessUserID"), ComputeProcessUserIdDigest());
    EXPECT_EQ(intro.GetValue("ProcessUserID").GetLength(), 28u);

    auto subscribe = server->WaitForPacket("SubscribeToServerBroadcasts", 1s);
    auto handshake = server->WaitForPacket("ClientHandshakeComplete", 1s);
    ASSERT_TRUE(subscribe && handshake);
    EXPECT_EQ(subscribe->bytes, kSubscribeLiteral);
    EXPECT_EQ(handshake->index, subscribe->index + 1);
    // The same read number means that both packets arrived in one read of the server's socket, and
    // the index one higher that nothing came between them.
    EXPECT_EQ(handshake->readNumber, subscribe->readNumber);
    EXPECT_EQ(handshake->data.GetValue(), "");
}

// A second request on an open connection must produce state 4 for the old one before 2 and 3 for
// the new one. The server sees two connections and the closing of one.
TEST_F(ClientMgrTest, ReconnectingWhileOpenClosesFirst)
{
    ConnectAndLogIn();
    Connect("localhost");
    EXPECT_TRUE(StatesBecome({ 2, 3, 4, 2, 3 }));
    EXPECT_EQ(server->GetConnectionCount(), 2);
    EXPECT_TRUE(server->WaitForClose(5s, 1));
}

// A disconnect with nothing open must post no state, so the list stays empty after the wait. The
// same call on an open connection adds the 4 and clears the server's version.
TEST_F(ClientMgrTest, DisconnectPostsClosedOnlyWhenAConnectionWasOpen)
{
    StartServer();
    StartClient();
    CClientMgr::Disconnect();
    Settle();
    EXPECT_TRUE(core->Codes("ConnectionState").empty());

    Connect();
    ASSERT_TRUE(StatesBecome({ 2, 3 }));
    CClientMgr::Disconnect();
    EXPECT_TRUE(StatesBecome({ 2, 3, 4 }));
    EXPECT_FALSE(CClientMgr::IsConnected(false));
    EXPECT_EQ(CClientMgr::GetServerVersionString(), "");
}

// Three ways to fail, each expected to end in 2, 6: an address where nothing listens, the local
// host after its retry limit, and a name that cannot be resolved.
TEST_F(ClientMgrTest, FailedConnectsPostConnectFailed)
{
    port = UnusedPort();
    CClientMgrOptions options = QuietOptions();
    options.localConnectRetryMs = 300;
    StartClient(options);

    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        // A remote address is tried once; the local host is retried until the limit.
        Connect("127.0.0.2");
        ASSERT_TRUE(StatesBecome({ 2, 6 }));
        Connect("127.0.0.1");
        ASSERT_TRUE(StatesBecome({ 2, 6, 2, 6 }));
        Connect("no-such-host.invalid");
        ASSERT_TRUE(StatesBecome({ 2, 6, 2, 6, 2, 6 }));
    }
    int timeouts = 0;
    for (const auto& line : lines.Lines())
        timeouts += line.find("timeout waiting for server to start") != std::string::npos;
    // Only the local host attempt is retried until a limit, so just one of the three failures may
    // write the timeout line.
    EXPECT_EQ(timeouts, 1);
}

// A port outside 1 to 65535 must be refused as it was given, not shortened to 16 bits. With a
// server on 50000, both 115536 and -15536 would otherwise become 50000 and connect.
TEST_F(ClientMgrTest, PortsOutsideTheTcpRangeFailWithoutConnecting)
{
    StartServer();
    StartClient();
    CRecordingLogSink lines;
    // The first two would reach the test server if cut to 16 bits.
    const long ports[] = { port + 65536L, port - 65536L, 0, -1, 65536 };
    std::vector<int> states;
    {
        StLogSinkOverride sink(&lines);
        for (long bad : ports) {
            CClientMgr::ConnectRequest("127.0.0.1", bad, kClientTypeOrvane, kClientNameOrvane, "", "");
            // The expected history grows by 2, 6 for each bad port, because the recorded states
            // are not cleared between attempts.
            states.insert(states.end(), { 2, 6 });
            ASSERT_TRUE(StatesBecome(states)) << bad;
        }
    }
    EXPECT_EQ(server->GetConnectionCount(), 0);
    for (long bad : ports) {
        const std::string line = "server port number " + std::to_string(bad) + " is out of range (1-65535)";
        const auto all = lines.Lines();
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(line) != std::string::npos;
        })) << line;
    }
}

// The server closing its side is told as state 9, unlike the 4 that follows the client's own
// disconnect.
TEST_F(ClientMgrTest, PeerCloseIsConnectionLost)
{
    ConnectAndLogIn();
    server->CloseConnection();
    EXPECT_TRUE(StatesBecome({ 2, 3, 9 }));
    EXPECT_FALSE(CClientMgr::IsConnected(false));
}

// ---- authentication -------------------------------------------------------------------------

TEST_F(ClientMgrTest, EveryRefusalPostsItsCodeAndKeepsTheConnection)
{
    const struct
    {
        const char* reply;
        int code;
    } cases[] = {
        { "BadClientType", 3 },
        { "ClientIdNotUnique", 4 },
        { "IPFailed", 5 },
        { "UserMismatch", 6 },
        { "ClientsMaxed", 7 },
    };
    // One client serves all five cases. Each round clears the recorded calls and starts a new
    // server with another refusal, so the states left by the previous connection are out of the
    // comparison.
    StartClient();
    for (const auto& c : cases) {
        core->calls.clear();
        CFakeServerConfig config = QuietServer();
        config.refuseLogin = c.reply;
        server.reset();
        StartServer(config);
        Connect();
        ASSERT_TRUE(RunLoopUntil([&] { return core->Codes("AuthenState") == std::vector<int> { c.code }; }))
            << c.reply;
        // Gives the client time to close the connection or to subscribe, so that the checks below
        // would notice either of them.
        Settle(100ms);
        EXPECT_TRUE(server->IsOpen()) << c.reply;
        EXPECT_FALSE(CClientMgr::IsConnected(false));
        EXPECT_EQ(server->CountPackets("SubscribeToServerBroadcasts"), 0u);
    }
}

TEST_F(ClientMgrTest, ServerOfAnotherProtocolIsClosed)
{
    CFakeServerConfig config = QuietServer();
    // One less than the count of 40 that the successful login reports, so the difference is as
    // small as it can be.
    config.protocolCount = 39;
    StartServer(config);
    StartClient();
    Connect();
    ASSERT_TRUE(StatesBecome({ 2, 4 }));
    ASSERT_TRUE(RunLoopUntil([&] { return core->Codes("AuthenState") == std::vector<int> { 9 }; }));
    // State 4 comes before AuthenState 9.
    EXPECT_EQ(core->calls.back().first, "AuthenState");
    EXPECT_TRUE(server->WaitForClose(5s));
    EXPECT_EQ(server->CountPackets("SubscribeToServerBroadcasts"), 0u);
}

// Without a password attempt the login stops at AuthenState 1 and the connection at state 2. A
// wrong password adds AuthenState 2 and leaves the connection open, and the second attempt
// succeeds without a new connect.
TEST_F(ClientMgrTest, PasswordRoundsUseTheLastChallenge)
{
    CFakeServerConfig config = QuietServer();
    config.password = "s3cr\xC3\xA9t"; // non-ASCII: digested as UTF-8
    config.userName = "admin";
    StartServer(config);
    StartClient();
    Connect();
    ASSERT_TRUE(RunLoopUntil([&] { return core->Codes("AuthenState") == std::vector<int> { 1 }; }));
    EXPECT_EQ(core->Codes("ConnectionState"), std::vector<int> { 2 });

    CClientMgr::AttemptAuthentication("admin", "wrong");
    ASSERT_TRUE(RunLoopUntil([&] { return core->Codes("AuthenState") == std::vector<int>({ 1, 2 }); }));
    CClientMgr::AttemptAuthentication("admin", "s3cr\xC3\xA9t");
    ASSERT_TRUE(StatesBecome({ 2, 3 }));
    EXPECT_EQ(core->Codes("AuthenState"), std::vector<int>({ 1, 2, 9876 }));

    // Two attempts over the same challenge: different passwords, different hashes.
    auto attempts = server->GetPackets("AttemptAuthentication");
    ASSERT_EQ(attempts.size(), 2u);
    const CCString first = attempts[0].data.GetDict().GetValue("PasswordHash");
    const CCString second = attempts[1].data.GetDict().GetValue("PasswordHash");
    // Forty characters is the length of a SHA-1 digest written in hex; the password itself must
    // not be found in this field.
    EXPECT_EQ(first.GetLength(), 40u);
    EXPECT_NE(first, second);
    EXPECT_EQ(attempts[0].type, "Authenticate");
}

// Compares the client's digests with a direct SHA-1 of user, realm and password joined by colons,
// and with the test server's separate calculation. Changing only the challenge, abc to abd, must
// change the result.
TEST(Authentication, DigestsFollowTheDoubleSha1)
{
    CSha1Hash inner;
    inner.Update(CCString("user:Orvane Home Automator:pw"));
    EXPECT_EQ(ComputePasswordInnerDigest("user", "pw"), inner.GetHexDigest());
    EXPECT_EQ(ComputePasswordHash("user", "pw", "abc").GetStdString(),
        fakeserver::ComputePasswordHash("user", "pw", "abc"));
    EXPECT_NE(ComputePasswordHash("user", "pw", "abc"), ComputePasswordHash("user", "pw", "abd"));
    EXPECT_EQ(ComputeProcessUserIdDigest().GetStdString(), fakeserver::ComputeProcessUserId(::getuid()));
    // The realm and the salt are part of the digest input, so a changed length here would mean
    // digests that no longer match the server's.
    EXPECT_EQ(CCString(kAuthRealm).GetLength(), 21u);
    EXPECT_EQ(CCString(kUserIdSalt).GetLength(), 31u);
}

// After a login without a password there is no challenge to answer. The attempt must only write
// its line; a packet would show in the count after the wait.
TEST_F(ClientMgrTest, AttemptWithoutChallengeSendsNothing)
{
    ConnectAndLogIn();
    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        CClientMgr::AttemptAuthentication("admin", "pw");
    }
    ASSERT_EQ(lines.Lines(), std::vector<std::string> { "no salt from server" });
    Settle();
    EXPECT_EQ(server->CountPackets("AttemptAuthentication"), 0u);
}

TEST_F(ClientMgrTest, VersionUpdateIsAnnouncedOnlyWhenThereIsOne)
{
    CFakeServerConfig config = QuietServer();
    config.versionUpdateAvailable = "7.3.1";
    StartServer(config);
    StartClient();
    Connect();
    ASSERT_TRUE(StatesBecome({ 2, 3 }));
    ASSERT_TRUE(RunLoopUntil([&] { return !core->Values("VersionUpdateAvailable").empty(); }));
    EXPECT_EQ(core->Values("VersionUpdateAvailable"), std::vector<std::string> { "7.3.1" });

    // The second half repeats the login with a server that offers no update. Clearing the calls
    // first makes an announcement found later belong to this login.
    core->calls.clear();
    server.reset();
    StartServer();
    Connect();
    // The old connection ends as lost (9) or, when the new request comes
    // first, as closed (4).
    ASSERT_TRUE(RunLoopUntil([&] {
        const auto codes = core->Codes("ConnectionState");
        return codes == std::vector<int>({ 9, 2, 3 }) || codes == std::vector<int>({ 4, 2, 3 });
    }));
    Settle();
    EXPECT_TRUE(core->Values("VersionUpdateAvailable").empty());
}

// Holds the login at the password step and tries both directions: a command from the client must
// not be sent, and a broadcast from the server must not reach the handler.
TEST_F(ClientMgrTest, NothingButTheLoginLeavesBeforeSuccess)
{
    CFakeServerConfig config = QuietServer();
    config.password = "pw";
    StartServer(config);
    StartClient();
    Connect();
    ASSERT_TRUE(RunLoopUntil([&] { return core->Codes("AuthenState") == std::vector<int> { 1 }; }));
    core->Record("EarlyNews");

    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        CClientMgr::SendCommand("TooEarly", CCString("x"));
        // Addressed to the latest connection explicitly, as this client has not completed its
        // login when the broadcast is sent.
        server->SendBroadcast("EarlyNews", CXmlContainer(kXmlString, "Data", "x"), CFakeServer::kLatest);
        Settle();
        CClientMgr::AttemptAuthentication("any", "pw");
        ASSERT_TRUE(StatesBecome({ 2, 3 }));
    }
    // Counted after the login has succeeded, which shows that the early command was dropped and
    // not merely kept for later.
    EXPECT_EQ(server->CountPackets("TooEarly"), 0u);
    EXPECT_EQ(server->CountPackets("AttemptAuthentication"), 1u);
    EXPECT_TRUE(core->Values("EarlyNews").empty());
    bool logged = false;
    for (const auto& line : lines.Lines())
        logged
            = logged || line.find("received broadcast from server before authenticate") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Collects the log of a failed login, a successful one, an unreadable packet and a disconnect,
// then searches it for the passwords and for the values derived from them.
TEST_F(ClientMgrTest, SecretsNeverReachTheLog)
{
    CRecordingLogSink lines;
    StLogSinkOverride sink(&lines);
    CFakeServerConfig config = QuietServer();
    config.password = "Tr0ub4dor&3-horse";
    StartServer(config);
    StartClient();
    Connect();
    ASSERT_TRUE(RunLoopUntil([&] { return core->Codes("AuthenState") == std::vector<int> { 1 }; }));
    CClientMgr::AttemptAuthentication("admin", "wrong-one");
    ASSERT_TRUE(RunLoopUntil([&] { return core->Codes("AuthenState").size() == 2; }));
    CClientMgr::AttemptAuthentication("admin", "Tr0ub4dor&3-horse");
    ASSERT_TRUE(StatesBecome({ 2, 3 }));
    // Some error paths that do log, on the same connection.
    CClientMgr::AttemptAuthentication("admin", "Tr0ub4dor&3-horse");
    // The length 15 covers the broken text exactly, and the added zero byte ends the packet. Its
    // parse error makes sure that the log has at least one line to search.
    server->SendRaw(std::string("<Packet><broken", 15) + std::string(1, '\0'));
    ASSERT_TRUE(RunLoopUntil([&] { return !lines.Lines().empty(); }));
    CClientMgr::Disconnect();
    ASSERT_TRUE(StatesBecome({ 2, 3, 4 }));
    // Removed before the lines are read, so that what the manager writes while it shuts down is
    // searched as well.
    manager.reset();

    std::vector<std::string> secrets = { "Tr0ub4dor&3-horse", "wrong-one",
        ComputePasswordInnerDigest("admin", "Tr0ub4dor&3-horse").GetStdString(),
        ComputePasswordInnerDigest("admin", "wrong-one").GetStdString(),
        ComputeProcessUserIdDigest().GetStdString() };
    for (const auto& attempt : server->GetPackets("AttemptAuthentication"))
        secrets.push_back(attempt.data.GetDict().GetValue("PasswordHash").GetStdString());
    // Five fixed secrets and the hashes of at least two password attempts make seven. A lower
    // number would mean that the hashes were not captured and the search proves less than it
    // seems.
    ASSERT_GE(secrets.size(), 7u);
    EXPECT_FALSE(lines.Lines().empty());
    for (const auto& line : lines.Lines())
        for (const auto& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// ---- subscriptions ------------------------------------------------------------------------------

TEST_F(ClientMgrTest, SubscriptionsAreSentOnceEachAndRepeatedAfterLogin)
{
    StartServer();
    StartClient();
    CClientMgr::SubscribeToBroadcast("DeviceChanged");
    CClientMgr::SubscribeToBroadcast("DeviceChanged");
    Connect();
    ASSERT_TRUE(StatesBecome({ 2, 3 }));
    ASSERT_TRUE(server->WaitForPacket("ClientHandshakeComplete", 5s));
    EXPECT_EQ(
        server->GetSubscriptions(), (std::vector<std::string> { "_ServerInfoUpdated", "DeviceChanged" }));

    // While connected each call also asks at once; the foundation's entry
    // point reaches the manager too.
    const std::size_t mark = server->GetPacketCount();
    SubscribeToBroadcast("VariableChanged");
    auto single = server->WaitForPacket("SubscribeToServerBroadcasts", 5s, mark);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">SubscribeToServerBroadcasts</Name><Data type=\"vector\"><Item "
        "type=\"string\">VariableChanged</Item></Data></Packet>");

    Connect();
    ASSERT_TRUE(StatesBecome({ 2, 3, 4, 2, 3 }));
    // Position mark holds the single subscription, so the search for the second login's handshake
    // starts one behind it.
    ASSERT_TRUE(server->WaitForPacket("ClientHandshakeComplete", 5s, mark + 1));
    EXPECT_EQ(server->GetSubscriptions(),
        (std::vector<std::string> { "_ServerInfoUpdated", "DeviceChanged", "VariableChanged" }));
}

// Looks for a list that is damaged or out of order when names are added during the login. The 2000
// additions run beside the connect, and the content of the login's packet tells whether its copy
// was consistent.
TEST_F(ClientMgrTest, SubscribingDuringLoginSendsAConsistentList)
{
    // Another thread keeps adding while the login copies the list.
    StartServer();
    StartClient();
    std::atomic<bool> stop { false };
    std::thread subscriber([&] {
        for (int i = 0; i < 2000 && !stop; ++i)
            CClientMgr::SubscribeToBroadcast(CCString("Event" + std::to_string(i)));
    });
    Connect();
    // The results are kept and checked only after the join. A failed assertion here would leave
    // the test with the thread still running, and destroying a joinable thread ends the program.
    const bool loggedIn = StatesBecome({ 2, 3 });
    const auto handshake = server->WaitForPacket("ClientHandshakeComplete", 5s);
    stop = true;
    subscriber.join();
    ASSERT_TRUE(loggedIn && handshake);

    // The login's list is the one that starts with the built-in name; it is a
    // snapshot: the built-in name, then the others in the order they came.
    std::size_t batches = 0;
    for (const CFakePacket& packet : server->GetPackets("SubscribeToServerBroadcasts")) {
        const CXmlVector& names = packet.data.GetVector();
        if (names.GetSize() == 0 || names[0].GetValue() != "_ServerInfoUpdated")
            continue;
        ++batches;
        EXPECT_LT(packet.index, handshake->index);
        // The built-in name takes place 0, so place i must hold Event i-1: place 1 holds Event0,
        // place 2 Event1. A gap or an exchange shows at the first wrong place.
        for (std::int64_t i = 1; i < static_cast<std::int64_t>(names.GetSize()); ++i)
            ASSERT_EQ(names[i].GetValue(), CCString("Event" + std::to_string(i - 1))) << i;
    }
    EXPECT_EQ(batches, 1u);
}

// ---- requests ---------------------------------------------------------------------------------

TEST_F(ClientMgrTest, RequestReturnsTheReplyOrTheServersError)
{
    ConnectAndLogIn();
    CXmlDict reply("Whatever");
    reply["Value"].SetLong(42);
    server->ScriptReply("GetThing", CFakeReply::Data(CXmlContainer(reply)));
    server->ScriptReply("GetMissing", CFakeReply::Error("ElementNotFoundError", "no such thing"));

    const CXmlContainer answer
        = CClientMgr::SendRequest("GetThing", CXmlContainer(kXmlString, "Data", "q"), 5);
    // The scripted dictionary was called Whatever, but the payload comes back as Data, so callers
    // must not rely on the name the server's side gave it.
    EXPECT_EQ(answer.GetName(), "Data");
    EXPECT_EQ(answer.GetDict().Get("Value").GetLong(), 42);
    auto request = server->WaitForPacket("GetThing", 1s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">GetThing</Name><Data type=\"string\">q</Data></Packet>");

    try {
        CClientMgr::SendRequest("GetMissing", GetEmptyPayload(), 5);
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), "ElementNotFoundError");
        EXPECT_EQ(e.GetMessage(), "no such thing");
        // An error the server reports is marked for logging, unlike the timeout error checked
        // further below.
        EXPECT_TRUE(e.ShouldLog());
    }

    // A blocking command waits for the handler and discards the payload.
    server->ScriptReply("DoIt", CFakeReply::Empty().After(200ms));
    const auto start = std::chrono::steady_clock::now();
    CClientMgr::SendCommand("DoIt", CCString("now"), true, 5);
    // The reply leaves after 200 ms. Asking for 150 proves that the call waited and still allows
    // for clock differences.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    auto blocking = server->WaitForPacket("DoIt", 1s);
    ASSERT_TRUE(blocking);
    EXPECT_TRUE(blocking->blocking);
    server->ScriptReply("GetName", CFakeReply::String("House"));
    EXPECT_EQ(CClientMgr::SendStringRequest("GetName", "", 5), "House");
}

// Makes a list of devices with the ids 1 to count, so that a receiver can find missing, repeated
// or exchanged items from the ids alone.
CXmlContainer DeviceListPayload(int count)
{
    CXmlVector list("Data");
    for (int i = 1; i <= count; ++i) {
        CXmlDict device("Device");
        device["ID"].SetLong(i);
        list.Append(device);
    }
    return CXmlContainer(list);
}

TEST_F(ClientMgrTest, StreamedRequestHandsTheItemsOverInOrderBeforeTheReply)
{
    ConnectAndLogIn();
    // The larger list is read while it still arrives.
    for (const int count : { 1000, 30000 }) {
        server->ScriptReplyOnce("GetDeviceList", CFakeReply::Data(DeviceListPayload(count)));
        std::vector<std::int64_t> ids;
        int runs = 0;
        // The callback receives the items in runs while the call waits, and the call then returns
        // the reply with an emptied list. A caller that ignores the runs would find nothing in the
        // reply.
        const CXmlContainer reply = CClientMgr::SendStreamedRequest(
            "GetDeviceList", GetEmptyPayload(), 5, [&](std::vector<CXmlContainer>& items) {
                ++runs;
                for (const CXmlContainer& item : items)
                    ids.push_back(item.GetDict().Get("ID").GetLong());
            });
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < ids.size(); ++i)
            ASSERT_EQ(ids[i], static_cast<std::int64_t>(i + 1));
        // Runs that came while the waiter was busy reach it together.
        EXPECT_GE(runs, 1);
        ASSERT_TRUE(reply.IsVector());
        EXPECT_EQ(reply.GetVector().GetSize(), 0u);
    }
    // On the wire it is the plain request.
    auto request = server->WaitForPacket("GetDeviceList", 1s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">GetDeviceList</Name><Data type=\"string\"></Data></Packet>");
}

// The callback sleeps 20 ms for each run, which makes it slower than the reading. The total shows
// that nothing is lost, the largest run that reading pauses: it may hold 640 of the 5000 items at
// most.
TEST_F(ClientMgrTest, ASlowRunnerHoldsTheReadingBack)
{
    // The items read ahead of a slow waiter stay a few runs, never the list.
    ConnectAndLogIn();
    server->ScriptReply("GetDeviceList", CFakeReply::Data(DeviceListPayload(5000)));
    std::size_t largest = 0;
    std::size_t total = 0;
    CClientMgr::SendStreamedRequest(
        "GetDeviceList", GetEmptyPayload(), 10, [&](std::vector<CXmlContainer>& items) {
            largest = std::max(largest, items.size());
            total += items.size();
            std::this_thread::sleep_for(20ms);
        });
    EXPECT_EQ(total, 5000u);
    EXPECT_LE(largest, 640u);
}

// An error thrown by the callback must come out of the call unchanged and leave the connection
// usable.
TEST_F(ClientMgrTest, ARunnerThatFailsGivesTheStreamedRequestUp)
{
    ConnectAndLogIn();
    // Large enough to be still arriving when the runner fails.
    server->ScriptReplyOnce("GetDeviceList", CFakeReply::Data(DeviceListPayload(30000)));
    // The second reply waits 300 ms, so the remains of the first, still arriving, come in while
    // the second request waits and must not be taken for its answer.
    server->ScriptReplyOnce("GetDeviceList", CFakeReply::String("fresh").After(300ms));
    try {
        CClientMgr::SendStreamedRequest("GetDeviceList", GetEmptyPayload(), 5,
            [](std::vector<CXmlContainer>&) { ThrowError(kIDNotUniqueError); });
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kIDNotUniqueError);
    }
    // The rest of the failed load is dropped when it comes; the next request
    // of the name gets its own answer.
    EXPECT_EQ(CClientMgr::SendRequest("GetDeviceList", GetEmptyPayload(), 5).GetValue(), "fresh");
    EXPECT_TRUE(CClientMgr::IsConnected(true));
}

// The handler runs when the request arrives, sends half of the bytes and closes. The call must
// fail instead of waiting for the rest; items from the first half may already have been handed
// over, so only fewer than 30000 is required.
TEST_F(ClientMgrTest, AConnectionEndingInsideALargeReplyFailsTheRequest)
{
    ConnectAndLogIn();
    // Half of a large reply, then the server goes: the reading of the packet
    // ends with the connection instead of waiting for the rest.
    fakeserver::COutPacket reply;
    reply.type = fakeserver::kTypeResponse;
    reply.name = "GetDeviceList";
    reply.data = DeviceListPayload(30000);
    const std::string whole = fakeserver::FormatPacket(reply);
    server->SetHandler("GetDeviceList", [&](const CFakePacket& packet) {
        server->SendRaw(whole.substr(0, whole.size() / 2), packet.connection);
        server->CloseConnection(packet.connection);
        return CFakeReply::None();
    });
    std::size_t taken = 0;
    try {
        CClientMgr::SendStreamedRequest("GetDeviceList", GetEmptyPayload(), 10,
            [&](std::vector<CXmlContainer>& items) { taken += items.size(); });
        ADD_FAILURE() << "no error";
    } catch (const CCError&) {
    }
    EXPECT_LT(taken, 30000u);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Sleeps without turning the main loop, so the connection's end must become visible from the
    // network side alone.
    while (CClientMgr::IsConnected(true) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(CClientMgr::IsConnected(true));
}

// A reply that cannot be read (a device name that is not UTF-8) fails its
// request at once with the reading's error, however it is read: whole,
// streamed, or by a helper among a run of broadcasts. The connection stays.
TEST_F(ClientMgrTest, AnUnreadableReplyFailsItsRequestAtOnce)
{
    // Two helpers are turned on so that the third case can read the reply ahead, among the
    // broadcasts sent in front of it.
    CClientMgrOptions options = QuietOptions();
    options.parseHelpers = 2;
    ConnectWith(options);
    ASSERT_TRUE(server->WaitForPacket("ClientHandshakeComplete", 5s));
    int floods = 0;
    core->Handle("Flood", [&](const CCString&, const CXmlContainer&) { ++floods; });
    const std::string badReply = std::string("<Packet type=\"dict\"><Type type=\"string\">Response</Type>"
                                             "<Name type=\"string\">GetDeviceList</Name><Data type=\"vector\">"
                                             "<Device type=\"dict\"><Name type=\"string\">Lamp \xff\xfe</Name>"
                                             "</Device></Data></Packet>")
        + '\0';
    const struct
    {
        const char* how;
        bool streamed;
        int broadcastsBefore;
    } cases[] = {
        { "read whole", false, 0 },
        { "streamed", true, 0 },
        { "read ahead among broadcasts", false, 20 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int before = c.broadcastsBefore;
        server->SetHandler("GetDeviceList", [this, before, &badReply](const CFakePacket& packet) {
            std::string bytes;
            for (int i = 0; i < before; ++i)
                bytes += FloodBytes(CXmlContainer(kXmlInteger, "Data", CCString(i)));
            // Broadcasts and reply go out as one block, which gives the helpers a run of packets
            // to share out.
            server->SendRaw(bytes + badReply, packet.connection);
            return CFakeReply::None();
        });
        const auto start = std::chrono::steady_clock::now();
        try {
            if (c.streamed)
                CClientMgr::SendStreamedRequest(
                    "GetDeviceList", GetEmptyPayload(), 20, [](std::vector<CXmlContainer>&) { });
            else
                CClientMgr::SendRequest("GetDeviceList", GetEmptyPayload(), 20);
            ADD_FAILURE() << "no error";
        } catch (const CCError& e) {
            // The error must name the request and carry the parser's text. Only the beginning is
            // compared, since the rest describes the place of the error.
            EXPECT_EQ(e.GetKind(), kFileParseError);
            EXPECT_EQ(e.GetMessage().GetStdString().rfind(
                          "reply to \"GetDeviceList\" could not be read: XML Parse Error", 0),
                0u)
                << e.GetMessage().GetStdString();
        }
        // The requests allow 20 seconds, so ending within 5 shows that the unreadable reply failed
        // them and not the timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    // Only the third case sends broadcasts, so 20 is the total. Their arrival and the working
    // request after them show that the bad reply did not disturb its neighbours.
    EXPECT_TRUE(RunLoopUntil([&] { return floods == 20; }));
    server->ScriptReply("GetThing", CFakeReply::String("fine"));
    EXPECT_EQ(CClientMgr::SendStringRequest("GetThing", "", 5), "fine");
    EXPECT_EQ(core->Codes("ConnectionState"), (std::vector<int> { 2, 3 }));
}

// The first request gives up after 1 second and the second goes out at once. The late answer comes
// at about 1.5 seconds and the fresh one at about 2, so the late one arrives while a request of
// the same name waits.
TEST_F(ClientMgrTest, TimedOutRequestPostsNoAnswerAndItsLateReplyIsDropped)
{
    ConnectAndLogIn();
    server->ScriptReplyOnce("Slow", CFakeReply::String("late").After(1500ms));
    server->ScriptReplyOnce("Slow", CFakeReply::String("fresh").After(1000ms));

    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        try {
            CClientMgr::SendRequest("Slow", GetEmptyPayload(), 1);
            ADD_FAILURE() << "no timeout";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kServerCommunicationError);
            EXPECT_EQ(e.GetMessage(), "timeout waiting for response");
            EXPECT_FALSE(e.ShouldLog());
        }
        // The first request's answer arrives while the second one waits.
        EXPECT_EQ(CClientMgr::SendRequest("Slow", GetEmptyPayload(), 5).GetValue(), "fresh");
    }
    EXPECT_EQ(lines.Lines().front(), "timeout waiting for server response for request Slow");
    // A timeout posts state 5 but does not end the connection, as the check below confirms.
    EXPECT_TRUE(StatesBecome({ 2, 3, 5 }));
    EXPECT_TRUE(CClientMgr::IsConnected(true));
}

// Tries a response with no request pending and one with another name during a wait. In the log,
// the empty name after "waiting for" marks the first case.
TEST_F(ClientMgrTest, UnexpectedResponsesAreDropped)
{
    ConnectAndLogIn();
    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        fakeserver::COutPacket stray;
        stray.type = "Response";
        stray.name = "NobodyAsked";
        server->SendPacket(stray);
        ASSERT_TRUE(RunLoopUntil([&] { return !lines.Lines().empty(); }));
        server->ScriptReply("Asked", CFakeReply::String("yes").After(1000ms));
        // A reply of another name does not satisfy the waiting request.
        std::thread other([&] {
            server->WaitForPacket("Asked", 5s);
            fakeserver::COutPacket wrong;
            wrong.type = "Response";
            wrong.name = "Unrelated";
            server->SendPacket(wrong);
        });
        EXPECT_EQ(CClientMgr::SendRequest("Asked", GetEmptyPayload(), 5).GetValue(), "yes");
        other.join();
    }
    const auto logged = lines.Lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                  "received unexpected packet response NobodyAsked (waiting for )"),
        logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                  "received unexpected packet response Unrelated (waiting for Asked)"),
        logged.end());
}

// A request in progress must end when the connection does, long before its 20 seconds are over. A
// request made afterwards is refused without being sent, so it counts neither as cut off nor as
// refused in a silence.
TEST_F(ClientMgrTest, PendingRequestIsCancelledWhenTheConnectionGoes)
{
    ConnectAndLogIn();
    server->ScriptReply("Never", CFakeReply::None());
    std::thread closer([&] {
        server->WaitForPacket("Never", 5s);
        server->CloseConnection();
    });
    try {
        CClientMgr::SendRequest("Never", GetEmptyPayload(), 20);
        ADD_FAILURE() << "not cancelled";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kServerRequestError);
        EXPECT_EQ(e.GetMessage(), "the connection to the server was lost");
        EXPECT_TRUE(CClientMgr::IsConnectionLost(e));
    }
    closer.join();
    EXPECT_TRUE(StatesBecome({ 2, 3, 9 }));

    // Closed: requests fail at once, commands are dropped silently.
    try {
        CClientMgr::SendRequest("Never", GetEmptyPayload(), 20);
        ADD_FAILURE();
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetMessage(), "server connection not open");
        EXPECT_FALSE(CClientMgr::IsConnectionLost(e)) << "not sent, so not cut off";
        EXPECT_FALSE(CClientMgr::IsRefusedInSilence(e)) << "closed, not silent";
    }
    // Has no check of its own: a command on a closed connection must return without throwing.
    CClientMgr::SendCommand("Whatever", GetEmptyPayload());
}

// The raw response has the right name but no Data element. It must cancel the request, and the
// caller must be able to tell this from a lost connection.
TEST_F(ClientMgrTest, ResponseWithoutPayloadCancelsTheRequest)
{
    ConnectAndLogIn();
    server->ScriptReply("Odd", CFakeReply::None());
    std::thread answer([&] {
        server->WaitForPacket("Odd", 5s);
        server->SendRaw("<Packet type=\"dict\"><Type type=\"string\">Response</Type><Name "
                        "type=\"string\">Odd</Name></Packet>"
            + std::string(1, '\0'));
    });
    try {
        CClientMgr::SendRequest("Odd", GetEmptyPayload(), 10);
        ADD_FAILURE();
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetMessage(), "server request canceled");
        EXPECT_FALSE(CClientMgr::IsConnectionLost(e));
    }
    answer.join();
}

// Two threads send waiting requests, and the second may leave only after the first has its answer.
// The time between their arrivals at the server shows whether it did.
TEST_F(ClientMgrTest, WaitingSendsAreSerialised)
{
    ConnectAndLogIn();
    // Both handlers run on the server's thread. The reply to "First" leaves no
    // sooner than 300 ms after it arrived, so a "Second" that arrives sooner
    // was sent before the first send had its answer; a slow machine only
    // makes the gap longer.
    using Clock = std::chrono::steady_clock;
    Clock::time_point firstArrived;
    std::atomic<bool> secondSentEarly { false };
    server->SetHandler("First", [&](const CFakePacket&) {
        firstArrived = Clock::now();
        return CFakeReply::String("1").After(300ms);
    });
    server->SetHandler("Second", [&](const CFakePacket&) {
        secondSentEarly = Clock::now() - firstArrived < 300ms;
        return CFakeReply::String("2");
    });
    std::thread second([&] {
        server->WaitForPacket("First", 5s);
        EXPECT_EQ(CClientMgr::SendRequest("Second", GetEmptyPayload(), 5).GetValue(), "2");
    });
    EXPECT_EQ(CClientMgr::SendRequest("First", GetEmptyPayload(), 5).GetValue(), "1");
    second.join();
    EXPECT_FALSE(secondSentEarly.load());
}

// ---- requests that do not wait ------------------------------------------------------------------

namespace {

// What the handlers of requests that do not wait heard, in order: the reply's
// text or the error, and whether it ran on the main thread.
struct CHeardReplies
{
    // Makes a handler that writes one line for each call: tag, then the answer or the error's kind
    // and message, with a note if the error is not to be logged or the call came on another
    // thread. The handler points back here, so this object must outlive the requests.
    CClientMgr::TReplyHandler Handler(const std::string& tag)
    {
        return [this, tag](const CXmlContainer& reply, const CCError* error) {
            heard.push_back(tag + " "
                + (error ? error->GetKind().GetStdString() + " " + error->GetMessage().GetStdString()
                            + (error->ShouldLog() ? "" : " (silent)")
                         : reply.GetValue().GetStdString())
                + (CCMainThread::IsMainThread() ? "" : " off the main thread"));
        };
    }
    std::vector<std::string> heard;
};

} // namespace

// Replies come in the order of the requests, whichever way each sender waits:
// every answer reaches the request it belongs to.
TEST_F(ClientMgrTest, RequestsThatDoNotWaitHearTheirOwnAnswerOnTheMainThread)
{
    ConnectAndLogIn();
    CHeardReplies replies;
    // The scripted answers are taken in the order the requests arrive, and their growing delays
    // let several requests be open at the same time.
    server->ScriptReplyOnce("Ask", CFakeReply::String("one").After(300ms));
    server->ScriptReplyOnce("Ask", CFakeReply::String("two").After(400ms));
    server->ScriptReplyOnce("Ask", CFakeReply::Error("ElementNotFoundError", "no such group").After(500ms));
    server->ScriptReplyOnce("Ask", CFakeReply::String("four").After(600ms));

    const std::size_t mark = server->GetPacketCount();
    CClientMgr::SendRequestAsync("Ask", CXmlContainer(kXmlString, "Data", "1"), 5, replies.Handler("first"));
    // A waiting request of the same name behind it gets the second answer.
    EXPECT_EQ(CClientMgr::SendRequest("Ask", CXmlContainer(kXmlString, "Data", "2"), 5).GetValue(), "two");
    CClientMgr::SendRequestAsync("Ask", CXmlContainer(kXmlString, "Data", "3"), 5, replies.Handler("third"));
    CClientMgr::SendRequestAsync("Ask", CXmlContainer(kXmlString, "Data", "4"), 5, replies.Handler("fourth"));
    // Three lines and not four, because the second request waited and took its answer as a return
    // value. An answer given to the wrong request would show as exchanged words.
    ASSERT_TRUE(RunLoopUntil([&] { return replies.heard.size() == 3; }));
    EXPECT_EQ(replies.heard,
        (std::vector<std::string> {
            "first one", "third ElementNotFoundError no such group", "fourth four" }));

    const auto request = server->WaitForPacket("Ask", 1s, mark);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">Ask</Name><Data type=\"string\">1</Data></Packet>");
}

// A large reply is read where it arrived, an answer, an error and a
// cancellation alike; only what the reader answers runs on the main thread.
TEST_F(ClientMgrTest, AReplyReadOffTheMainThreadHandsOnlyItsResultOver)
{
    ConnectAndLogIn();
    std::vector<std::string> heard;
    // Makes a two-part handler: the outer function reads the reply where it arrived, and the
    // function it returns records the result on the main thread. Each part adds a remark to the
    // text if it runs in the wrong place, so a plain text proves both.
    const auto reader = [&heard](const std::string& tag) {
        return CClientMgr::CReadOffMainThread { [&heard, tag](
                                                    const CXmlContainer& reply, const CCError* error) {
            const std::string read = tag + " "
                + (error ? error->GetMessage().GetStdString() : reply.GetValue().GetStdString())
                + (CCMainThread::IsMainThread() ? " read on the main thread" : "");
            return std::function<void()>([&heard, read] {
                heard.push_back(read + (CCMainThread::IsMainThread() ? "" : " off the main thread"));
            });
        } };
    };
    server->ScriptReplyOnce("Ask", CFakeReply::String("one"));
    server->ScriptReplyOnce("Ask", CFakeReply::Error("ElementNotFoundError", "no such group"));
    server->ScriptReplyOnce("Ask", CFakeReply::None());
    CClientMgr::SendRequestAsync("Ask", GetEmptyPayload(), 5, reader("first"));
    CClientMgr::SendRequestAsync("Ask", GetEmptyPayload(), 5, reader("second"));
    CClientMgr::SendRequestAsync("Ask", GetEmptyPayload(), 5, reader("third"));
    // All three requests must be at the server before the connection is closed; otherwise the
    // third could fail as not sent instead of being cancelled.
    ASSERT_TRUE(server->WaitForPacketCount("Ask", 3, 5s));
    ASSERT_TRUE(RunLoopUntil([&] { return heard.size() == 2; }));
    server->CloseConnection();
    ASSERT_TRUE(RunLoopUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard,
        (std::vector<std::string> { "first one", "second no such group", "third the connection to the server was lost" }));
}

// The same timing as for the waiting request: given up after 1 second, the late answer at about
// 1.5, while the next request waits until about 2.
TEST_F(ClientMgrTest, RequestThatDoesNotWaitTimesOutOrIsCancelled)
{
    ConnectAndLogIn();
    CHeardReplies replies;
    CRecordingLogSink lines;
    StLogSinkOverride sink(&lines);
    server->ScriptReplyOnce("Slow", CFakeReply::String("late").After(1500ms));
    server->ScriptReplyOnce("Slow", CFakeReply::String("fresh").After(1000ms));
    CClientMgr::SendRequestAsync("Slow", GetEmptyPayload(), 1, replies.Handler("slow"));
    ASSERT_TRUE(RunLoopUntil([&] { return replies.heard.size() == 1; }));
    EXPECT_EQ(replies.heard.back(), "slow ServerCommunicationError timeout waiting for response (silent)");
    EXPECT_EQ(lines.Lines().front(), "timeout waiting for server response for request Slow");
    EXPECT_TRUE(StatesBecome({ 2, 3, 5 }));
    // Its late answer is not taken for the next request of the name.
    EXPECT_EQ(CClientMgr::SendRequest("Slow", GetEmptyPayload(), 5).GetValue(), "fresh");

    server->ScriptReply("Never", CFakeReply::None());
    CClientMgr::SendRequestAsync("Never", GetEmptyPayload(), 20, replies.Handler("never"));
    ASSERT_TRUE(server->WaitForPacket("Never", 5s));
    server->CloseConnection();
    ASSERT_TRUE(RunLoopUntil([&] { return replies.heard.size() == 2; }));
    EXPECT_EQ(replies.heard.back(), "never ServerRequestError the connection to the server was lost");
    EXPECT_TRUE(StatesBecome({ 2, 3, 5, 9 }));

    // Closed: refused at once; the handler never runs.
    try {
        // A refused request throws to the caller and leaves its handler unused, so an error is
        // reported once, not twice. The count of two after the wait confirms it.
        CClientMgr::SendRequestAsync("Never", GetEmptyPayload(), 20, replies.Handler("closed"));
        ADD_FAILURE();
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetMessage(), "server connection not open");
    }
    Settle();
    EXPECT_EQ(replies.heard.size(), 2u);
}

// Without a manager the entry points fall into two groups. Commands, connecting and state queries
// return quietly or with an empty value; requests and subscriptions throw, as their caller expects
// an effect or an answer.
TEST(ClientMgrAbsent, EntryPointsWithoutAManager)
{
    ASSERT_EQ(CClientMgr::GetInstance(), nullptr);
    EXPECT_FALSE(CClientMgr::IsConnected(false));
    EXPECT_FALSE(CClientMgr::IsLocalConnection());
    EXPECT_EQ(CClientMgr::GetServerVersionString(), "");
    CClientMgr::SendCommand("X", GetEmptyPayload(), true, 1);
    CClientMgr::ConnectRequest("127.0.0.1", 1, 0, "", "", "");
    CClientMgr::Disconnect();
    CClientMgr::AttemptAuthentication("u", "p");
    for (auto call : std::vector<std::function<void()>> {
             [] { CClientMgr::SendRequest("X", GetEmptyPayload(), 1); },
             [] { CClientMgr::SendStringRequest("X", "", 1); },
             [] { CClientMgr::SendRequestAsync("X", GetEmptyPayload(), 1, [](auto&, auto) {}); },
             [] { CClientMgr::SubscribeToBroadcast("X"); },
         }) {
        try {
            call();
            ADD_FAILURE();
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kUnexpectedNullError);
            EXPECT_EQ(e.GetMessage(), "CClientMgr not created");
        }
    }
}

// A second manager must fail in its constructor and leave the first one registered as the
// instance.
TEST_F(ClientMgrTest, SecondManagerIsRefused)
{
    StartClient();
    try {
        CClientMgr second(true);
        ADD_FAILURE();
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kSingletonError);
        EXPECT_EQ(e.GetMessage(), "CClientMgr already exists");
    }
    EXPECT_EQ(CClientMgr::GetInstance(), manager.get());
}

// ---- what the server sends -----------------------------------------------------------------

TEST_F(ClientMgrTest, BlockingServerCommandIsAnsweredExactlyOnce)
{
    ConnectAndLogIn();
    int ran = 0;
    core->Handle("Beep", [&](const CCString&, const CXmlContainer&) { ++ran; });
    core->Handle(
        "Fail", [](const CCString&, const CXmlContainer&) { ThrowError(kElementNotFoundError, "gone"); });

    std::optional<CFakePacket> answer;
    // The server call blocks until the answer comes, but the handler needs the main loop. Made on
    // the main thread, the two would wait for each other.
    OffMainThread([&] { answer = server->CallBlockingCommand("Beep", GetEmptyPayload(), 5s); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Response</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">Beep</Name><Data type=\"string\"></Data></Packet>");
    EXPECT_EQ(ran, 1);

    OffMainThread([&] { answer = server->CallBlockingCommand("Fail", GetEmptyPayload(), 5s); });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->hasError);
    EXPECT_EQ(answer->errorType, "ElementNotFoundError");
    EXPECT_EQ(answer->errorDescription, "gone");

    // No handler at all: still one answer, an error.
    OffMainThread([&] { answer = server->CallBlockingCommand("Unknown", GetEmptyPayload(), 5s); });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->hasError);

    // A command the server does not wait for is not answered.
    server->SendCommand("Beep", GetEmptyPayload(), false);
    ASSERT_TRUE(RunLoopUntil([&] { return ran == 2; }));
    Settle();
    // Beep has run twice but been answered once, as the second command did not ask for an answer.
    EXPECT_EQ(server->CountPackets("Beep"), 1u);
    EXPECT_EQ(server->CountPackets("Fail"), 1u);
    EXPECT_EQ(server->CountPackets("Unknown"), 1u);
}

TEST_F(ClientMgrTest, BroadcastsReachTheMainThreadButLocalNamesNeverComeFromTheServer)
{
    CFakeServerConfig config = QuietServer();
    config.heartbeatInterval = 50ms; // heartbeats are "_ServerInfoUpdated" broadcasts
    StartServer(config);
    StartClient();
    core->Record("DeviceChanged");
    core->Record("ServerStatusChanged");
    core->Record("_ServerInfoUpdated");
    Connect();
    ASSERT_TRUE(StatesBecome({ 2, 3 }));

    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        // Five messages follow that use names only the client may post: three broadcasts, a plain
        // command and a blocking one. Accepted, they would make the program believe in a
        // connection or login state that does not exist.
        server->SendBroadcast("ConnectionState", CXmlContainer(kXmlInteger, "Data", "9"));
        server->SendBroadcast("AuthenState", CXmlContainer(kXmlInteger, "Data", "9876"));
        server->SendBroadcast("VersionUpdateAvailable", CXmlContainer(kXmlString, "Data", "99"));
        server->SendCommand("ConnectionState", CXmlContainer(kXmlInteger, "Data", "4"), false);
        std::optional<CFakePacket> answer;
        OffMainThread([&] {
            answer = server->CallBlockingCommand("AuthenState", CXmlContainer(kXmlInteger, "Data", "1"), 5s);
        });
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->hasError);
        // Sent last with a permitted name. Once it has arrived, the earlier messages have been
        // dealt with, so the checks below need no extra wait.
        server->SendBroadcast("DeviceChanged", CXmlContainer(kXmlString, "Data", "lamp"));
        ASSERT_TRUE(RunLoopUntil([&] { return !core->Values("DeviceChanged").empty(); }));
    }
    EXPECT_EQ(core->Values("DeviceChanged"), std::vector<std::string> { "lamp" });
    EXPECT_EQ(core->Codes("ConnectionState"), std::vector<int>({ 2, 3 }));
    EXPECT_EQ(core->Codes("AuthenState"), std::vector<int> { 9876 });
    EXPECT_TRUE(core->Values("VersionUpdateAvailable").empty());
    EXPECT_TRUE(core->Values("_ServerInfoUpdated").empty());
    int refused = 0;
    for (const auto& line : lines.Lines())
        refused += line.find("only the client posts it") != std::string::npos;
    // The three broadcasts and the plain command make four lines; the blocking command is checked
    // by its error answer instead.
    EXPECT_EQ(refused, 4);

    // A status change that really comes from the server must pass, which shows that the refusal
    // goes by name and does not stop everything.
    server->SetBusy(true);
    ASSERT_TRUE(RunLoopUntil([&] { return core->Values("ServerStatusChanged").size() == 1; }));
}

// Bad data sent over and over costs one line per kind of error and a count,
// not lines per packet: a packet in UTF-16 arrives as dozens of one-character
// packets (each zero byte ends one).
TEST_F(ClientMgrTest, RepeatedUnreadablePacketsAreCounted)
{
    StartServer();
    StartClient();
    core->Record("DeviceChanged");
    Connect();
    ASSERT_TRUE(StatesBecome({ 2, 3 }));
    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        std::string utf16;
        // Puts a zero byte behind each character, as UTF-16 does for plain letters. Since a zero
        // byte ends a packet, each character arrives as a packet of its own.
        for (char c : std::string("<Packet type=\"dict\"><Type type=\"string\">Broadcast</Type></Packet>"))
            utf16 += std::string(1, c) + '\0';
        server->SendRaw(utf16);
        for (int i = 0; i < 50; ++i)
            server->SendRaw(std::string("<Packet><broken") + '\0');
        server->SendBroadcast("DeviceChanged", CXmlContainer(kXmlString, "Data", "lamp"));
        ASSERT_TRUE(RunLoopUntil([&] { return !core->Values("DeviceChanged").empty(); }));
        // The counts are written once their time has passed, or when the manager goes.
        manager.reset();
    }
    const auto all = lines.Lines();
    EXPECT_LT(all.size(), 20u);
    // Fifty equal broken packets give one full line for the first and a count of 49 for the
    // others.
    const std::string counted = " (49 more times)";
    const auto last = std::find_if(all.begin(), all.end(), [&](const std::string& line) {
        return line.size() > counted.size() && line.compare(line.size() - counted.size(), counted.size(), counted) == 0;
    });
    ASSERT_NE(last, all.end());
    const std::string first = last->substr(0, last->size() - counted.size());
    // The line with the count has a different ending, so an exact comparison finds the original
    // line alone, and it must be there once.
    EXPECT_EQ(std::count(all.begin(), all.end(), first), 1);
    EXPECT_EQ(first.rfind("ProcessRcvdDataQueue() caught exception: FileParseError -- XML Parse Error: ", 0), 0u)
        << first;
}

// The 5000 bytes contain no zero byte, so the packet never ends. The client must give up when the
// 4096 bytes are exceeded, and it does so by ending the connection with state 9.
TEST_F(ClientMgrTest, OversizedPacketClosesTheConnection)
{
    CClientMgrOptions options = QuietOptions();
    options.maxPacketSize = 4096;
    ConnectWith(options);
    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        server->SendRaw(std::string(5000, 'x'));
        ASSERT_TRUE(StatesBecome({ 2, 3, 9 }));
    }
    bool logged = false;
    for (const auto& line : lines.Lines())
        logged = logged || line.find("received packet larger than 4096 bytes") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The client may hold only a limited number of packets for the main thread. Beyond that it must
// stop reading, so that the server has to wait, and must later deliver everything in order.
TEST_F(ClientMgrTest, FloodIsHeldAtTheSocketUntilTheMainThreadCatchesUpAndNothingIsLost)
{
    CClientMgrOptions options = QuietOptions();
    options.maxHeldPackets = 50;
    ConnectWith(options);
    std::vector<std::uint64_t> seen;
    core->Handle("Flood", [&](const CCString&, const CXmlContainer& data) {
        seen.push_back(data.GetDict().GetULong("Index"));
    });

    // Far more than the socket buffers hold once the client stops reading.
    constexpr std::uint64_t kCount = 6000;
    std::string bytes;
    for (std::uint64_t i = 0; i < kCount; ++i) {
        CXmlContainer data(kXmlDict, "Data");
        data.GetDict()["Index"].SetULong(i);
        data.GetDict()["Pad"].SetString(CCString(std::string(4000, 'p')));
        bytes += FloodBytes(data);
    }
    server->SendRaw(bytes);
    // The main loop does not run: the client holds what its budget allows and
    // leaves the rest to the server.
    EXPECT_FALSE(server->WaitUntilSent(3s));

    // The loop now turns and takes packets, which lets the client read on. The two minutes allow
    // for slow machines; the condition normally ends the wait earlier.
    ASSERT_TRUE(RunLoopUntil([&] { return seen.size() == kCount; }, 120s)) << seen.size();
    for (std::uint64_t i = 0; i < kCount; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_TRUE(server->WaitUntilSent(10s));
    EXPECT_EQ(core->Codes("ConnectionState"), (std::vector<int> { 2, 3 }));
}

// Helpers read the packets of a run ahead; everything still comes in the
// server's order, a streamed request among broadcasts gets its whole list,
// and an unreadable packet is logged in its place.
TEST_F(ClientMgrTest, PacketsReadAheadKeepTheirOrder)
{
    CClientMgrOptions options = QuietOptions();
    options.parseHelpers = 2;
    ConnectWith(options);
    ASSERT_TRUE(server->WaitForPacket("ClientHandshakeComplete", 5s));
    std::vector<std::uint64_t> seen;
    core->Handle("Flood", [&](const CCString&, const CXmlContainer& data) { seen.push_back(data.GetULong()); });
    CXmlVector items("Data");
    for (int i = 0; i < 300; ++i) {
        CXmlDict item("Item");
        item["N"].SetULong(i);
        items.Append(item);
    }
    server->ScriptReplyOnce("GetList", CFakeReply::Data(CXmlContainer(items)));
    std::string bytes;
    for (std::uint64_t i = 0; i < 2000; ++i) {
        bytes += FloodBytes(CXmlContainer(kXmlInteger, "Data", CCString(i)));
        // One broken packet is placed between the broadcasts 700 and 701, in the middle of a run
        // that the helpers share.
        if (i == 700)
            bytes += std::string("<Packet><broken") + '\0';
    }

    CRecordingLogSink lines;
    std::vector<std::uint64_t> streamed;
    {
        StLogSinkOverride sink(&lines);
        server->SendRaw(bytes);
        CXmlContainer reply = CClientMgr::SendStreamedRequest("GetList", GetEmptyPayload(), 30,
            [&](std::vector<CXmlContainer>& run) {
                for (const CXmlContainer& item : run)
                    streamed.push_back(item.GetDict().GetULong("N"));
            });
        // Items left in the reply are added behind the runs, so the check covers the whole list
        // however it was divided.
        for (const CXmlContainer& item : reply.GetVector())
            streamed.push_back(item.GetDict().GetULong("N"));
        server->SendRaw(bytes);
        ASSERT_TRUE(RunLoopUntil([&] { return seen.size() == 4000; }, 60s)) << seen.size();
    }
    // The block is sent twice, so the numbers run from 0 to 1999 and start again: position 2000
    // must hold 0 and position 3999 must hold 1999.
    for (std::uint64_t i = 0; i < 4000; ++i)
        ASSERT_EQ(seen[i], i % 2000);
    ASSERT_EQ(streamed.size(), 300u);
    for (std::uint64_t i = 0; i < 300; ++i)
        ASSERT_EQ(streamed[i], i);
    int unreadable = 0;
    for (const auto& line : lines.Lines())
        unreadable += line.find("XML Parse Error") != std::string::npos;
    // At least one and not two, since a repeated error may be counted instead of written again.
    EXPECT_GE(unreadable, 1);
}

// A request on the main thread must keep the Qt loop running, or the timer would never reach its
// fifth tick. Quitting the application must then end the wait long before its 60 seconds.
TEST_F(ClientMgrTest, MainThreadWaitServesTheLoopAndAQuitEndsIt)
{
    ConnectAndLogIn();
    server->ScriptReply("Slow", CFakeReply::None());
    server->ScriptReply("Quick", CFakeReply::String("done"));

    // A timer of Qt's own keeps firing while the request waits; its fifth
    // tick quits the application.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 5)
            QCoreApplication::quit();
    });
    std::string kind, message;
    // Started from inside the loop, because quit has an effect only while exec is running; the
    // request therefore waits within the loop that the timer ends.
    QTimer::singleShot(0, [&] {
        tick.start();
        try {
            CClientMgr::SendRequest("Slow", GetEmptyPayload(), 60);
        } catch (const CCError& e) {
            kind = e.GetKind().GetStdString();
            message = e.GetMessage().GetStdString();
        }
        tick.stop();
    });
    QCoreApplication::exec();
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(kind, kServerRequestError);
    EXPECT_EQ(message, "server request canceled");

    // Once the loop has ended, the main thread may wait again.
    EXPECT_EQ(CClientMgr::SendStringRequest("Quick", CCString(), 10), "done");
}

// ---- heartbeat --------------------------------------------------------------------------------

TEST_F(ClientMgrTest, HeartbeatLossHoldsWritingUntilTheServerIsHeard)
{
    CClientMgrOptions options = QuietOptions();
    options.maxQueuedPackets = 3;
    ConnectWithHeartbeats(options);
    // Longer than the one-second limit, so that a client that did not count the beats would
    // already have reported a silence.
    Settle(1500ms);
    EXPECT_EQ(core->Codes("ConnectionState"), std::vector<int>({ 2, 3 }));

    server->StopHeartbeats();
    ASSERT_TRUE(StatesBecome({ 2, 3, 7 }));
    // The connection is still open, but the call with true also asks whether the server is being
    // heard, and that now fails.
    EXPECT_TRUE(CClientMgr::IsConnected(false));
    EXPECT_FALSE(CClientMgr::IsConnected(true));

    CRecordingLogSink lines;
    {
        StLogSinkOverride sink(&lines);
        // Five commands meet a queue of three. The oldest are dropped first: 4 pushes out 1 and 5
        // pushes out 2, which gives two log lines and leaves 3, 4 and 5 to be sent.
        for (int i = 1; i <= 5; ++i)
            CClientMgr::SendCommand("Held", CCString(std::to_string(i).c_str()));
        try {
            CClientMgr::SendRequest("GetDatabaseName", GetEmptyPayload(), 5);
            ADD_FAILURE();
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetMessage(), "server not answering");
            EXPECT_TRUE(CClientMgr::IsRefusedInSilence(e)) << "not sent, the server silent";
        }
        Settle(300ms);
    }
    EXPECT_EQ(server->CountPackets("Held"), 0u);
    EXPECT_EQ(lines.Lines(),
        std::vector<std::string>({ "server output queue full; dropped packet Held",
            "server output queue full; dropped packet Held" }));

    server->StartHeartbeats();
    ASSERT_TRUE(StatesBecome({ 2, 3, 7, 8 }));
    ASSERT_TRUE(server->WaitForPacketCount("Held", 3, 5s));
    std::vector<std::string> kept;
    for (const auto& packet : server->GetPackets("Held"))
        kept.push_back(packet.data.GetValue().GetStdString());
    EXPECT_EQ(kept, std::vector<std::string>({ "3", "4", "5" }));
    EXPECT_TRUE(CClientMgr::IsConnected(true));
}

TEST_F(ClientMgrTest, WaitingRequestFailsAtOnceWhenTheHeartbeatGoes)
{
    ConnectWithHeartbeats();

    // Its answer is late and comes while the next request of the name waits;
    // it must not be taken for that one's.
    server->ScriptReplyOnce("Query", CFakeReply::String("stale").After(3000ms));
    server->ScriptReplyOnce("Query", CFakeReply::String("current").After(2500ms));
    server->StopHeartbeats();
    const auto start = std::chrono::steady_clock::now();
    try {
        CClientMgr::SendRequest("Query", GetEmptyPayload(), 30);
        ADD_FAILURE();
    } catch (const CCError& e) {
        // Told as what the connection-status window shows, not as a cancellation.
        EXPECT_EQ(e.GetMessage(), "the server stopped responding");
        EXPECT_TRUE(CClientMgr::IsConnectionLost(e));
    }
    // Below the 3 seconds at which the first answer leaves, so the failure cannot have come from
    // that answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);
    server->StartHeartbeats();
    ASSERT_TRUE(StatesBecome({ 2, 3, 7, 8 }));
    EXPECT_EQ(CClientMgr::SendRequest("Query", GetEmptyPayload(), 10).GetValue(), "current");
}

// A request that does not wait keeps its deadline through a silence, so a
// server heard again in time still answers it; one whose deadline passes in
// the silence may have been done: told as that silence, never as a failure,
// and noted for the word once the server is heard again.
TEST_F(ClientMgrTest, ARequestThatDoesNotWaitAndExpiresInASilenceIsToldAsThatSilence)
{
    ConnectWithHeartbeats();
    // Reading the note also clears it, so this call removes one that an earlier test may have
    // left.
    TakeRequestCutOffBySilence();

    CHeardReplies replies;
    server->ScriptReply("Save", CFakeReply::None());
    server->StopHeartbeats();
    // The silence is noticed after about 1 second and the deadline passes after 2, so the request
    // expires inside the silence and gets the silence's message, not the timeout's.
    CClientMgr::SendRequestAsync("Save", GetEmptyPayload(), 2, replies.Handler("save"));
    ASSERT_TRUE(RunLoopUntil([&] { return replies.heard.size() == 1; }));
    EXPECT_EQ(replies.heard.back(), "save ServerRequestError the server stopped responding");
    EXPECT_EQ(core->Codes("ConnectionState"), std::vector<int>({ 2, 3, 7 }));
    server->StartHeartbeats();
    EXPECT_TRUE(StatesBecome({ 2, 3, 7, 8 }));
    EXPECT_TRUE(TakeRequestCutOffBySilence());
}

// Only what may have changed the server's data is told once the server is
// heard again: reads (an editor opening, the synchronisation's own steps)
// were not the user's action, whether they wait or not. Where one name both
// asks and acts, the payload that went decides.
TEST_F(ClientMgrTest, OnlyARequestThatMayChangeTheServersDataIsNotedWhenASilenceCutsItOff)
{
    // One request to be cut off: how it is sent, and whether it must be noted. The payload matters
    // where one name is used both for asking and for acting.
    struct SCase
    {
        const char* name;
        bool waits;
        bool command; // a blocking command, else a request
        bool noted;
        CXmlContainer payload = GetEmptyPayload();
    };
    // InstallPlugin with PreFlight set and UiValidate with this function name count as questions,
    // so neither may be noted although the names alone could suggest a change.
    CXmlContainer preflight(kXmlDict, CCString("Data"));
    preflight.GetDict()["PreFlight"].SetBool(true);
    CXmlContainer validation(kXmlDict, CCString("Data"));
    validation.GetDict()["UiFuncName"].SetString(CCString("validatePrefsConfigUi"));
    const SCase cases[] = {
        { "GetCurrentTime", true, false, false },
        { "FindEventScheduleUniqueName", false, false, false },
        { "ReplaceDevice", true, true, true },
        { "DupVariable", false, false, true },
        { "InstallPlugin", true, false, false, preflight },
        { "UiValidate", false, false, false, validation },
    };
    ConnectWithHeartbeats();
    TakeRequestCutOffBySilence();
    int silences = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        server->ScriptReply(c.name, CFakeReply::None());
        server->StopHeartbeats();
        if (c.waits) {
            try {
                if (c.command)
                    CClientMgr::SendCommand(c.name, c.payload, true, 30);
                else
                    CClientMgr::SendRequest(c.name, c.payload, 30);
                ADD_FAILURE() << "answered";
            } catch (const CCError& e) {
                EXPECT_EQ(e.GetMessage(), "the server stopped responding");
            }
        } else {
            CHeardReplies replies;
            // The two seconds must be longer than the one-second silence limit, otherwise the
            // request would end as an ordinary timeout.
            CClientMgr::SendRequestAsync(c.name, c.payload, 2, replies.Handler("async"));
            ASSERT_TRUE(RunLoopUntil([&] { return replies.heard.size() == 1; }));
            EXPECT_EQ(replies.heard.back(), "async ServerRequestError the server stopped responding");
        }
        ++silences;
        server->StartHeartbeats();
        const auto heard = [&] {
            const std::vector<int> codes = core->Codes("ConnectionState");
            // Counts the returns of the heartbeat and compares them with the silences so far,
            // because the history keeps growing over the six cases. The note is read only after
            // the return that belongs to this case.
            return std::count(codes.begin(), codes.end(), kConnStateHeartbeatBack) == silences;
        };
        ASSERT_TRUE(RunLoopUntil(heard, 5s));
        EXPECT_EQ(TakeRequestCutOffBySilence(), c.noted);
        // Removes the scripted behaviour of this name before the next case begins.
        server->ClearScript(c.name);
    }
}

// The word that an action was cut off belongs to the silence that cut it
// off: the server heard again after an earlier silence (its notice still on
// the way to the window) does not tell it while the later one lasts.
TEST_F(ClientMgrTest, ACutOffIsToldOnlyOnceItsOwnSilenceHasEnded)
{
    ConnectWithHeartbeats();
    TakeRequestCutOffBySilence();
    server->StopHeartbeats();
    ASSERT_TRUE(StatesBecome({ 2, 3, 7 }));
    server->StartHeartbeats();
    ASSERT_TRUE(StatesBecome({ 2, 3, 7, 8 }));

    server->ScriptReply("AddVariable", CFakeReply::None());
    server->StopHeartbeats();
    EXPECT_THROW(CClientMgr::SendRequest("AddVariable", GetEmptyPayload(), 30), CCError);
    ASSERT_TRUE(StatesBecome({ 2, 3, 7, 8, 7 }));
    EXPECT_FALSE(TakeRequestCutOffBySilence());
    server->StartHeartbeats();
    ASSERT_TRUE(StatesBecome({ 2, 3, 7, 8, 7, 8 }));
    // The note can be taken once. The second reading must give false, or the user would be told
    // twice.
    EXPECT_TRUE(TakeRequestCutOffBySilence());
    EXPECT_FALSE(TakeRequestCutOffBySilence());
}

// A busy server sends no beats, and 2 seconds is twice the limit, so state 7 would show if its
// being busy were ignored. Once it is no longer busy, the same silence must be reported.
TEST_F(ClientMgrTest, BusyServerMayBeSilent)
{
    ConnectWithHeartbeats();
    server->SetBusy(true); // no heartbeats while busy
    Settle(2000ms);
    EXPECT_EQ(core->Codes("ConnectionState"), std::vector<int>({ 2, 3 }));
    server->SetBusy(false);
    server->StopHeartbeats();
    EXPECT_TRUE(StatesBecome({ 2, 3, 7 }));
}

// ---- shut-down and the rest -------------------------------------------------------------------

TEST_F(ClientMgrTest, ShutdownFlushesTheQueuedOutput)
{
    ConnectAndLogIn();
    for (int i = 0; i < 200; ++i)
        CClientMgr::SendCommand("CallPrefChangeHandlers", GetEmptyPayload());
    manager.reset();
    EXPECT_TRUE(server->WaitForPacketCount("CallPrefChangeHandlers", 200, 5s));
}

TEST_F(ClientMgrTest, VersionTestsAndWebPages)
{
    ConnectAndLogIn();
    // The test server calls itself 7.2.0, so 7 and 6 are reached and 8 is not.
    EXPECT_TRUE(CClientMgr::ServerVersionAtLeast(7, true));
    EXPECT_TRUE(CClientMgr::ServerVersionAtLeast(6, false));
    EXPECT_FALSE(CClientMgr::ServerVersionAtLeast(8, false));

    CRecordingHost host;
    IClientMgrHost* previous = SetClientMgrHost(&host);
    // Two port answers for the two calls below. With 8080 a page is opened, its slash and space
    // percent-encoded; with 0 there is no port to open, so the host gets an alert and no page.
    server->ScriptReplyOnce("GetHttpPortNum", CFakeReply::String("8080"));
    server->ScriptReplyOnce("GetHttpPortNum", CFakeReply::String("0"));
    CClientMgr::OpenServerWebPage("pages/a b");
    CClientMgr::OpenServerWebPage("x");
    // The recording host is a local object, so the previous one is put back before it goes out of
    // scope.
    SetClientMgrHost(previous);
    EXPECT_EQ(host.urls, std::vector<std::string> { "http://127.0.0.1:8080/pages%2Fa%20b" });
    EXPECT_EQ(host.alerts, std::vector<std::string> { "ErrRemoteAccessDisabled" });
}
