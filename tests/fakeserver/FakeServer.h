#pragma once

// The test server that client tests talk to over a real socket.
//
// It listens on 127.0.0.1 only, speaks the packet protocol (compact typed XML
// ended by a zero byte; received packets are cut at every run of 0x00, 0x0A
// and 0x0D), runs the login, answers requests from a table of handlers keyed
// by name, sends broadcasts, commands and heartbeats, and records every packet
// it receives as raw bytes.
//
// One I/O thread does the accepting, reading, dispatching, timers and writing;
// every public method may be called from any other thread. Handlers run on
// the I/O thread and must not block; they may call the public methods.
//
// Typical use:
//
//     fakeserver::CFakeServerConfig config;
//     config.password = "secret";
//     fakeserver::CFakeServer server(config);
//     const uint16_t port = server.Start();
//     ... connect the client to 127.0.0.1:port ...
//     ASSERT_TRUE(server.WaitForLogin(5s));
//     server.ScriptReply("GetPref", CFakeReply::Error("ElementNotFoundError", "no such key"));
//     const size_t mark = server.GetPacketCount();
//     ... make the client send "GetPref" ...
//     auto request = server.WaitForPacket("GetPref", 5s, mark);
//     ASSERT_TRUE(request);
//     EXPECT_EQ(request->bytes, "<Packet type=\"dict\">...</Packet>");
//     server.SendBroadcast("ServerStatusChanged", payload);
//
// Login: "KnockKnock" is checked in this order: a forced refusal
// (refuseLogin), the client type, the process user digest, the client limit,
// a non-empty client id already logged in; then "NeedPassword" with a fresh
// random challenge when a password is set, or "Success". "AttemptAuthentication"
// is checked against the last challenge of the connection; "PasswordFailed"
// keeps the challenge, so the client may try again. Only packets of type
// "Authenticate" are handled before the login succeeded; others are recorded
// and dropped.
//
// Heartbeat: every logged-in connection that has had nothing written for the
// heartbeat interval gets a "_ServerInfoUpdated" broadcast ("ServerVersionString",
// "ServerApiVersionString", "ServerProtocolCount"), which the client consumes on
// its connection thread. Nothing is sent while stopped or busy.
//
// Built-in handlers (each can be replaced by SetHandler or overridden by a
// scripted reply):
//   full loads ("GetDeviceList", "GetVariableList", "GetEventTriggerList",
//     "GetEventScheduleList", "GetActionGroupList", "GetControlPageList"):
//     "Data" is a vector of the list's element dictionaries;
//   "GetFolderList" ("ElemType" 0-5): a vector of "Folder" dictionaries;
//   "GetPref" (the key as text): a dictionary holding the key's value when set;
//   "SetPref" (a dictionary): stores every child; "CallPrefChangeHandlers": nothing;
//   "GetDatabaseName", "GetDatabaseFilePath": string values;
//   "GetControllerGroupNameForDeviceGroupNum" ("Name", "GroupNum"): the name
//     of the scene (SetSceneName) for the reference "PowerLinc Interface" by
//     name, else the empty text;
//   "SubscribeToServerBroadcasts" (a vector of names), "ClientHandshakeComplete":
//     remembered per connection;
//   the list protocol of every list word and folder list, "MoveToFolder" and
//     the per-element commands, over the database, each change followed by
//     its broadcast (FakeListProtocol.h); a device added is last changed at
//     the server's clock (CFakeSimulation::Now), as it was made then;
//   the commands that act on the house: devices, triggers and schedules,
//     action groups, the whole-house commands, each change followed by its
//     broadcast (FakeCommands.h);
//   the action group editor's unique names and its refused names
//     (FakeActionGroups.h);
//   every other request the client sends: the plugin and interface status
//     lists, the log history, the database requests (FakeRequests.h).
// A request is answered with its reply's payload; a blocking command only
// with the empty payload (a string "Data" of no text) once its handler has
// finished, whatever the handler gave, or with its error.
// A request without a handler is answered with the error "HandlerError"
// "no handler for request NAME", a blocking command without one with
// "HandlerError" "no handler for command NAME" (and the name is kept,
// GetUnhandledRequests). A command that does not wait is never answered (the
// client would take a response for the answer to something else); when it
// has no handler or its handler fails, the server tells it in its event log:
// a "LogStream" broadcast to every logged-in connection, of type 1 "Error"
// ("TypeColor" and "MessageColor" "D9 00 0D") whose "Message" is
// "NAME failed (KIND): DESCRIPTION", with the error's kind and text.

#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeWire.h"

#include "foundation/Xml.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakeserver {

using namespace std::chrono_literals;

struct CFakeServerConfig
{
    std::uint16_t port = 0; // 0: an ephemeral port (see CFakeServer::GetPort)
    std::string password; // empty: no password asked
    std::string userName; // empty: any user name is accepted
    int protocolCount = kExpectedProtocolCount; // reported by "Success"
    std::chrono::milliseconds heartbeatInterval = 5s; // 0: no heartbeat
    std::string databaseFile; // typed-XML database to load (FakeDatabase.h)

    std::string serverVersion = "7.2.0";
    std::string apiVersion = "2.0";
    std::string versionUpdateAvailable; // "VersionUpdateAvailable" of "Success"

    int requiredClientType = kClientType; // 0: any client type
    bool checkProcessUser = true; // refuse a "ProcessUserID" other than this process's
    int maxClients = 0; // logged-in clients allowed; 0: no limit
    std::string refuseLogin; // answer every "KnockKnock" with this name ("IPFailed", ...)
    bool closeAfterRefusal = false; // close after a refusal other than "PasswordFailed"

    bool record = true; // record received packets (off for benchmarks)
    std::size_t maxPacketSize = 64u << 20; // a larger packet closes the connection
};

// One received packet as recorded.
struct CFakePacket : CInPacket
{
    std::size_t index = 0; // position in the record
    int connection = 0; // id of the connection (1, 2, ... in accept order)
    std::uint64_t readNumber = 0; // the read on that connection that completed it
};

// The answer to a request or a blocking command.
class CFakeReply
{
public:
    enum EKind { kData, kError, kNone };

    // "Data" is the payload, renamed; it is kept as text, so the caller's
    // tree is never shared with the server's thread.
    static CFakeReply Data(const CXmlContainer& payload);
    static CFakeReply String(const std::string& text);
    // The empty payload: a string value "Data" with empty text.
    static CFakeReply Empty();
    static CFakeReply Error(const std::string& type, const std::string& description);
    // No answer at all, so the client times out.
    static CFakeReply None();
    // The same answer, sent after the delay (later packets are handled meanwhile).
    CFakeReply After(std::chrono::milliseconds delay) const;
    // The same answer, followed by this broadcast to every logged-in
    // connection (after the reply, with its delay; for a command that is not
    // answered, right after it was handled). Several follow in order.
    CFakeReply ThenBroadcast(const std::string& name, const CXmlContainer& data) const;

    EKind GetKind() const { return mKind; }
    const std::string& GetPayloadText() const { return mPayloadText; }
    std::chrono::milliseconds GetDelay() const { return mDelay; }

private:
    EKind mKind = kNone;
    std::string mPayloadText;
    std::string mErrorType;
    std::string mErrorDescription;
    std::chrono::milliseconds mDelay { 0 };
    std::vector<std::string> mFollowUps; // formatted broadcast packets
    friend class CFakeServer;
};

using TFakeHandler = std::function<CFakeReply(const CFakePacket& request)>;

class CFakeServer
{
public:
    static constexpr int kLatest = -1; // the connection accepted last
    static constexpr int kAllLoggedIn = 0; // every open, logged-in connection

    // Loads the database file; throws CCError when it cannot.
    explicit CFakeServer(const CFakeServerConfig& config = CFakeServerConfig());
    ~CFakeServer();
    CFakeServer(const CFakeServer&) = delete;
    CFakeServer& operator=(const CFakeServer&) = delete;

    // Binds 127.0.0.1, starts the I/O thread and returns the port.
    // "SocketError" when the port cannot be had.
    std::uint16_t Start();
    // Closes every connection and joins the thread; the record stays readable.
    void Stop();
    std::uint16_t GetPort() const { return mPort; }

    // ---- scripting requests -----------------------------------------------
    // The reply to every later request (or blocking command) of that name,
    // in place of its handler. Commands that do not wait are never answered:
    // their handler runs, and scripted replies are left for later.
    void ScriptReply(const std::string& name, const CFakeReply& reply);
    // One reply, used before the persistent one; several queue up in order.
    void ScriptReplyOnce(const std::string& name, const CFakeReply& reply);
    // Drops the scripted replies of the name (its handler answers again).
    void ClearScript(const std::string& name);
    // Adds or replaces the handler of the name; an empty function removes it.
    void SetHandler(const std::string& name, TFakeHandler handler);
    // The handler of the name (empty when none), to wrap it in a test's own.
    TFakeHandler GetHandler(const std::string& name) const;

    // ---- sending ------------------------------------------------------------
    // Each answers whether the packet was queued for at least one open
    // connection. Broadcasts go to kAllLoggedIn by default; a connection
    // given by id (or kLatest) gets it even before its login.
    bool SendBroadcast(const std::string& name, const CXmlContainer& data, int connection = kAllLoggedIn);
    bool SendCommand(const std::string& name, const CXmlContainer& data, bool blocking,
        int connection = kLatest, const std::string& source = "Server");
    // Sends a blocking command and waits for the client's "Response" of the
    // same name, which is also recorded like every packet.
    std::optional<CFakePacket> CallBlockingCommand(const std::string& name, const CXmlContainer& data,
        std::chrono::milliseconds timeout, int connection = kLatest);
    bool SendPacket(const COutPacket& packet, int connection = kLatest);
    // Bytes exactly as given (malformed or oversized packets, odd framing).
    bool SendRaw(const std::string& bytes, int connection = kLatest);
    // Waits until every queued byte has been written to the sockets.
    bool WaitUntilSent(std::chrono::milliseconds timeout);

    // ---- heartbeat and busy -------------------------------------------------
    void StopHeartbeats();
    void StartHeartbeats();
    // 0 stops them for good.
    void SetHeartbeatInterval(std::chrono::milliseconds interval);
    // Broadcasts "ServerStatusChanged" with "ServerBusy" to the logged-in
    // connections; no heartbeat is sent while busy.
    void SetBusy(bool busy);

    // ---- connections --------------------------------------------------------
    // Closes the connection, after writing what is queued when flushFirst.
    void CloseConnection(int connection = kLatest, bool flushFirst = true);
    // Connections accepted so far (open or closed).
    int GetConnectionCount() const;
    bool IsOpen(int connection = kLatest) const;
    bool IsLoggedIn(int connection = kLatest) const;
    // Waits until at least count connections have been accepted; answers the
    // id of the count-th, or 0 on time-out.
    int WaitForConnection(std::chrono::milliseconds timeout, int count = 1);
    // Waits until the connection (kLatest: any new one too) is logged in.
    bool WaitForLogin(std::chrono::milliseconds timeout, int connection = kLatest);
    bool WaitForClose(std::chrono::milliseconds timeout, int connection = kLatest);
    // Names the connection subscribed to, in order; whether it sent
    // "ClientHandshakeComplete".
    std::vector<std::string> GetSubscriptions(int connection = kLatest) const;
    bool IsHandshakeComplete(int connection = kLatest) const;
    // Every byte received on the connection, delimiters included.
    std::string GetReceivedBytes(int connection = kLatest) const;

    // ---- the record ---------------------------------------------------------
    // A packet is recorded once the server has handled it: when a test sees
    // it, its effects (login, stored pref, subscription, queued reply) are
    // visible too. Every packet is recorded, parsed or not, logged in or not.
    std::size_t GetPacketCount() const;
    std::vector<CFakePacket> GetPackets() const;
    std::vector<CFakePacket> GetPackets(const std::string& name) const;
    std::size_t CountPackets(const std::string& name) const;
    // The first packet of that name at index fromIndex or later, waiting for
    // it up to the time-out.
    std::optional<CFakePacket> WaitForPacket(
        const std::string& name, std::chrono::milliseconds timeout, std::size_t fromIndex = 0);
    // Waits until count packets of that name have been recorded.
    bool WaitForPacketCount(const std::string& name, std::size_t count, std::chrono::milliseconds timeout);
    // The names of the requests and commands that found no handler, in order.
    std::vector<std::string> GetUnhandledRequests() const;

    // ---- the database ---------------------------------------------------------
    void SetList(const std::string& listWord, const CXmlVector& elements);
    void AddElement(const std::string& listWord, const CXmlContainer& element);
    CXmlVector GetList(const std::string& listWord) const;
    // A copy of the server preference, or the empty container when unset.
    CXmlContainer GetPref(const std::string& key) const;
    void SetPref(const CXmlContainer& value);
    void SetDatabaseName(const std::string& name, const std::string& filePath);
    // The name of one of the interface's scenes (controller groups).
    void SetSceneName(int groupNum, const std::string& name);
    // A change made on the server itself: the element of the same ID is
    // replaced through the list protocol, whose "Replaced" broadcast goes to
    // every logged-in connection. The list protocol's refusals are thrown.
    void ReplaceElement(const std::string& listWord, const CXmlDict& element);

private:
    struct CConnection;
    struct CTimedSend
    {
        std::chrono::steady_clock::time_point due;
        int connection;
        std::string bytes;
    };

    void _Run();
    void _Accept();
    void _Read(CConnection& conn);
    void _HandlePacket(int connection, std::string&& bytes, std::uint64_t readNumber);
    void _HandleLogin(int connection, const CFakePacket& packet);
    void _HandleRequest(int connection, const CFakePacket& packet);
    void _QueueFollowUps(const CFakeReply& reply);
    void _Flush(CConnection& conn);
    void _CloseNow(CConnection& conn);
    void _Wake();
    void _RegisterBuiltIns();

    // Under mMutex.
    CConnection* _Find(int connection);
    const CConnection* _Find(int connection) const;
    bool _Queue(int connection, const std::string& bytes);
    void _QueueAuthReply(CConnection& conn, const std::string& name, const CXmlContainer& data);
    std::string _ServerInfo() const;
    CFakePacket _CopyOut(const CFakePacket& packet) const;

    const CFakeServerConfig mConfig;
    std::uint16_t mPort = 0;
    int mListenFd = -1;
    int mWakeFd = -1;
    std::thread mThread;
    bool mStopping = false;

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::map<int, std::unique_ptr<CConnection>> mConnections;
    int mLastConnection = 0;
    std::vector<CFakePacket> mRecord;
    std::vector<std::string> mUnhandled;
    std::map<std::string, std::deque<CFakeReply>> mScriptOnce;
    std::map<std::string, CFakeReply> mScript;
    std::map<std::string, TFakeHandler> mHandlers;
    std::vector<CTimedSend> mTimed;
    std::chrono::milliseconds mHeartbeatInterval;
    bool mHeartbeatsStopped = false;
    bool mBusy = false;
    CFakeDatabase mDatabase;
};

} // namespace fakeserver
