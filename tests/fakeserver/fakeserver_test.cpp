// The test server seen from a raw socket: every reply is compared byte for
// byte with the packet texts the protocol prescribes, so client tests can
// trust what the server says.

#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/RawClient.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a server inside the test process, connects raw clients to the port that Start returns,
// and checks both the packets that come back and what the server recorded. Most exchanges log in
// first, because a request sent before the login gets no answer. Connections are numbered from 1
// in the order they arrive, and calls such as IsOpen or WaitForClose take that number. Replies are
// read in sequence, so a packet left unread would turn up in the next comparison. The digest,
// framer and database tests need no socket, and the last test runs the built program as a child
// process, which is what environ is needed for.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using fakeserver::CFakePacket;
using fakeserver::CFakeReply;
using fakeserver::CFakeServer;
using fakeserver::CFakeServerConfig;
using namespace rawtest;

// The names, ids and list sizes expected in the tests below come from this database, so a change
// to the sample has to be carried over to them.
const std::string kSample = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";

// Takes the finished digest, not the password, so that a test can also send one made from the
// wrong user, password or challenge.
std::string Attempt(const std::string& user, const std::string& hash)
{
    return ClientPacket("Authenticate", "AttemptAuthentication",
        "<Data type=\"dict\"><PasswordHash type=\"string\">" + hash
            + "</PasswordHash><UserName type=\"string\">" + user + "</UserName></Data>");
}

// The subscription command exactly as the protocol's own example gives it.
const std::string kSubscribe
    = "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target "
      "type=\"string\">Server</Target><Name "
      "type=\"string\">SubscribeToServerBroadcasts</Name><Data type=\"vector\"><Item "
      "type=\"string\">_ServerInfoUpdated</Item></Data></Packet>";

// The challenge text of a "NeedPassword" packet.
std::string Challenge(const std::string& needPassword)
{
    // The opening tag is matched with its type attribute, so a payload of another type counts as
    // no challenge.
    const std::string open = "<Data type=\"string\">";
    const std::size_t start = needPassword.find(open);
    const std::size_t end = needPassword.find("</Data>");
    // A packet without a challenge gives an empty string, which the callers' check for 40
    // characters reports as a test failure; substr with npos would not give a usable text.
    if (start == std::string::npos || end == std::string::npos)
        return std::string();
    // The length is the distance between the two tags less the opening tag itself, so neither tag
    // is part of the result.
    return needPassword.substr(start + open.size(), end - start - open.size());
}

// ---- the wire helpers --------------------------------------------------------------

TEST(FakeWire, DigestsMatchIndependentlyComputedValues)
{
    // Values computed with another SHA-1 implementation (Python's hashlib).
    EXPECT_EQ(fakeserver::ComputePasswordHash("bob", "secret", "0123456789abcdef"),
        "843d4a85e22904443ab06fe0b9da47e8a6ac3dbf");
    // Name and password are given as UTF-8 bytes, which pins down the encoding that goes into the
    // digest.
    EXPECT_EQ(fakeserver::ComputePasswordHash("J\xC3\xBCrgen", "p\xC3\xA4ss", "ff00"),
        "5b2b8485be8968aa3afcc789e7af07378793b02a");
    // The id depends on the numeric user id alone, and 0 is a user like any other.
    EXPECT_EQ(fakeserver::ComputeProcessUserId(1000), "bY2/Q7oQB7FVy96yHHgCX4u4hjI=");
    EXPECT_EQ(fakeserver::ComputeProcessUserId(0), "R0DS9Mgr4xXHwIsml7rkasQLcRA=");

    const std::string a = fakeserver::MakeChallenge();
    const std::string b = fakeserver::MakeChallenge();
    // Forty hex digits are the length of a SHA-1 digest in text form.
    EXPECT_EQ(a.size(), 40u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two challenges in a row must differ, or a digest made for one login would also fit the next.
    EXPECT_NE(a, b);
}

// NUL, CR and LF each end a packet, and a run of them in any mix ends just one. Packets come out
// through the callback while Feed runs; whatever follows the last delimiter stays pending for the
// next read.
TEST(FakeWire, FramerCutsAtEveryRunOfDelimiters)
{
    struct Case
    {
        // Each string is handed to Feed as one read, so the places where a packet is split are
        // part of the case.
        std::vector<std::string> reads;
        std::vector<std::string> packets;
        // What is left unfinished after the last read; the test compares its length, not its text.
        std::string pending;
    };
    // Built by count, since a NUL inside a plain literal would end the string at that point.
    const std::string z(1, '\0');
    // In the third case "<Pa" waits, "cket/>" is joined to it, and the NUL in the last read
    // releases "<Packet/>". In the fourth the run "\r", "\n", NUL is spread over two reads and
    // still yields no empty packet between A and B. Delimiters alone, as in the last case, yield
    // nothing.
    const Case cases[] = {
        { { "A" + z + z + "B\r\nC" }, { "A", "B" }, "C" },
        { { z + "\n\r" + z + "A" + z }, { "A" }, "" },
        { { "<Pa", "cket/>", z }, { "<Packet/>" }, "" },
        { { "A\r", "\n" + z + "B", "\n" }, { "A", "B" }, "" },
        { { "\n", "\r", z }, {}, "" },
    };
    for (const auto& c : cases) {
        // A new framer for each case, so that no pending bytes carry over; the cap is far above
        // any text used here.
        fakeserver::CPacketFramer framer(1024);
        std::vector<std::string> got;
        // The size is passed along because the reads contain NUL bytes. A false result would mean
        // that the cap was passed.
        for (const auto& read : c.reads)
            ASSERT_TRUE(framer.Feed(read.data(), read.size(), [&](std::string&& p) { got.push_back(p); }));
        EXPECT_EQ(got, c.packets);
        EXPECT_EQ(framer.GetPendingSize(), c.pending.size());
    }

    // The cap counts the packet being assembled, across reads.
    fakeserver::CPacketFramer framer(8);
    const auto ignore = [](std::string&&) {};
    // Eight pending bytes fill the cap exactly and are still accepted; the ninth, in a read of its
    // own, is refused.
    EXPECT_TRUE(framer.Feed("12345678", 8, ignore));
    EXPECT_FALSE(framer.Feed("9", 1, ignore));
    fakeserver::CPacketFramer other(8);
    // Nine bytes are too many even though their delimiter arrives in the same read.
    EXPECT_FALSE(other.Feed("123456789\n", 10, ignore));
}

TEST(FakeDatabase, TheBuiltInInterfacesSettingsAreStoredAsTheirPreferences)
{
    fakeserver::CFakeDatabase database;
    database.LoadFile(kSample);
    const CXmlDict& prefs = database.GetPrefs();
    // This preference and the next two are derived from the entries in the interface status list
    // while the file is loaded.
    EXPECT_EQ(prefs.Get("InsteonX10InterfaceType").GetLong(), 3);
    EXPECT_EQ(prefs.GetValue(CCString("InsteonX10PortName")), CCString("/dev/ttyUSB0"));
    EXPECT_TRUE(prefs.GetBool(CCString("InsteonX10IsEnabled")));
    // The receiver has no type and no port: only its switch is stored.
    EXPECT_FALSE(prefs.HasKey(CCString("X10RFInterfaceType")));
    EXPECT_FALSE(prefs.HasKey(CCString("X10RFPortName")));
    // The key is checked before its value, to show that false was really stored and is not just
    // what an absent switch reads as.
    EXPECT_TRUE(prefs.HasKey(CCString("X10RFIsEnabled")));
    EXPECT_FALSE(prefs.GetBool(CCString("X10RFIsEnabled")));

    // A preference the file holds already is kept.
    const auto path = std::filesystem::temp_directory_path() / "fakeserver-interface-prefs.orvaDb";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadFile opens the path. The Prefs section holds a port but no type, and the status entry
    // offers both.
    std::ofstream(path) << "<Database type=\"dict\"><Prefs type=\"dict\"><InsteonX10PortName type=\"string\">"
                           "/dev/ttyS0</InsteonX10PortName></Prefs><InterfaceStatusList type=\"vector\">"
                           "<InterfaceStatus type=\"dict\"><InterfaceType type=\"integer\">0</InterfaceType>"
                           "<SubType type=\"integer\">6</SubType><SerialPort type=\"string\">/dev/ttyUSB0</SerialPort>"
                           "<Enabled type=\"bool\">true</Enabled></InterfaceStatus></InterfaceStatusList></Database>";
    // Loading again into the same object replaces the earlier contents: the type read below is 6,
    // no longer the 3 of the sample.
    database.LoadFile(path.string());
    std::filesystem::remove(path);
    // The merge goes key by key. The port from the file's own preferences wins over the entry's
    // /dev/ttyUSB0, while the missing type is filled in from SubType.
    EXPECT_EQ(database.GetPrefs().GetValue(CCString("InsteonX10PortName")), CCString("/dev/ttyS0"));
    EXPECT_EQ(database.GetPrefs().Get("InsteonX10InterfaceType").GetLong(), 6);
}

// The sample is loaded first so that there is something to lose when the second file is refused.
TEST(FakeDatabase, LoadsTheSampleAndRefusesUnknownEntries)
{
    fakeserver::CFakeDatabase database;
    database.LoadFile(kSample);
    EXPECT_EQ(database.GetName(), "Sample House");
    EXPECT_EQ(database.GetList("Device").GetSize(), 3u);
    EXPECT_EQ(database.GetList("DeviceFolder").GetSize(), 1u);
    EXPECT_EQ(database.GetPrefs().Get("LogFileDays").GetLong(), 30);
    EXPECT_EQ(database.GetPluginStatusList().GetSize(), 3u);
    EXPECT_EQ(database.GetInterfaceStatusList().GetSize(), 2u);
    EXPECT_EQ(database.GetLogHistory().GetSize(), 2u);

    const auto path = std::filesystem::temp_directory_path() / "fakeserver-bad.orvaDb";
    std::ofstream(path) << "<Database type=\"dict\"><DevicesList type=\"vector\"></DevicesList></Database>";
    // Caught by hand instead of with EXPECT_THROW, because the kind and the text of the error are
    // checked too.
    try {
        database.LoadFile(path.string());
        FAIL() << "a misspelt list was accepted";
    } catch (const CCError& error) {
        EXPECT_EQ(error.GetKind(), kFileParseError);
        // The message has to name the offending entry, so that a typing slip in a database file
        // can be found.
        EXPECT_NE(error.GetMessage().GetStdString().find("DevicesList"), std::string::npos);
    }
    EXPECT_EQ(database.GetName(), "Sample House") << "a refused file must leave the database as it was";
    std::filesystem::remove(path);
    // With the file removed, the same path now stands for one that does not exist, and that is
    // reported by an exception as well.
    EXPECT_THROW(database.LoadFile(path.string()), CCError);
}

// ---- login ----------------------------------------------------------------------

TEST(FakeServerLogin, WithoutPasswordThenSubscriptionOnOneRead)
{
    CFakeServer server;
    RawClient client(server.Start());
    ASSERT_TRUE(client.IsConnected());

    // Before the login, requests are recorded but not answered (the first
    // packet read back is the login's).
    std::string sent = Request("GetDatabaseName");
    // Every byte sent is also added to this string, which is compared with the server's own record
    // at the end.
    client.Send(sent);
    // Waits until the request is recorded before the login goes out, so that it is certain to have
    // been handled as a request from a client not yet logged in.
    ASSERT_TRUE(server.WaitForPacket("GetDatabaseName", 5s));
    client.Send(Knock());
    sent += Knock();
    EXPECT_EQ(client.ReadPacket(), Success());
    EXPECT_TRUE(server.IsLoggedIn());

    // Both after-login commands in one write, with a run of every delimiter.
    const std::string batch = kSubscribe + std::string("\0\0\r\n\r", 5)
        + ClientPacket("Command", "ClientHandshakeComplete", kEmptyData);
    // The subscription text has no terminator of its own; the five delimiters after it supply one,
    // and their length is given explicitly because the run starts with NULs. ClientPacket has
    // already ended the second command.
    client.Send(batch);
    sent += batch;
    // Waiting for the later of the two commands is enough: packets are recorded in order, so the
    // subscription can then be looked up without a wait.
    const auto handshake = server.WaitForPacket("ClientHandshakeComplete", 5s);
    // The result is dereferenced below, so the test has to stop here if nothing came.
    ASSERT_TRUE(handshake);
    const auto subscribe = server.GetPackets("SubscribeToServerBroadcasts");
    ASSERT_EQ(subscribe.size(), 1u);
    EXPECT_EQ(subscribe[0].bytes, kSubscribe);
    // A recorded packet is kept without its delimiter, while ClientPacket returns the text with
    // one; the NUL is added back for the comparison.
    EXPECT_EQ(handshake->bytes + std::string(1, '\0'),
        ClientPacket("Command", "ClientHandshakeComplete", kEmptyData));
    EXPECT_EQ(subscribe[0].type, "Command");
    EXPECT_EQ(subscribe[0].target, "Server");
    // Equal read numbers show that both packets were cut from a single read.
    EXPECT_EQ(subscribe[0].readNumber, handshake->readNumber);
    EXPECT_EQ(server.GetSubscriptions(), std::vector<std::string> { "_ServerInfoUpdated" });
    EXPECT_TRUE(server.IsHandshakeComplete());
    EXPECT_EQ(server.GetReceivedBytes(), sent) << "the stream is kept as received, delimiters included";
    // The early request, the login and the two commands make four; the surplus delimiters between
    // the commands add no empty packets.
    EXPECT_EQ(server.GetPacketCount(), 4u);

    // Neither command waited, so nothing came back; the early request got nothing either.
    EXPECT_TRUE(client.StaysQuiet(200ms));
}

TEST(FakeServerLogin, PasswordChallengeAndRetry)
{
    CFakeServerConfig config;
    // A password outside ASCII, so that the whole login depends on both sides hashing the same
    // UTF-8 bytes.
    config.password = "s\xC3\xA9same";
    config.userName = "admin";
    CFakeServer server(config);
    const std::uint16_t port = server.Start();
    RawClient client(port);
    client.Send(Knock());
    const std::string need = client.ReadPacket();
    const std::string challenge = Challenge(need);
    // The challenge is random, so its length is checked first and the expected packet is then
    // rebuilt around the value received.
    ASSERT_EQ(challenge.size(), 40u);
    EXPECT_EQ(
        need, ServerPacket("Authenticate", "NeedPassword", "<Data type=\"string\">" + challenge + "</Data>"));

    // The digest joins user, password and challenge; each refused attempt below changes one of the
    // three.
    const std::string right = fakeserver::ComputePasswordHash("admin", config.password, challenge);
    const std::string refused = ServerPacket("Authenticate", "PasswordFailed", kEmptyData);
    // Wrong password, wrong user, a digest over another challenge: each refused,
    // and the connection stays for another try.
    client.Send(Attempt("admin", fakeserver::ComputePasswordHash("admin", "sesame", challenge)));
    EXPECT_EQ(client.ReadPacket(), refused);
    // The digest is correct for "root" and the right password, so it is the user name alone that
    // gets it refused.
    client.Send(Attempt("root", fakeserver::ComputePasswordHash("root", config.password, challenge)));
    EXPECT_EQ(client.ReadPacket(), refused);
    client.Send(Attempt("admin", fakeserver::ComputePasswordHash("admin", config.password, challenge + "0")));
    EXPECT_EQ(client.ReadPacket(), refused);
    // Goes out after three refusals with the challenge from the first reply, so a failed attempt
    // must not use that challenge up or replace it.
    client.Send(Attempt("admin", right));
    EXPECT_EQ(client.ReadPacket(), Success());
    EXPECT_TRUE(server.IsLoggedIn());

    // A second connection gets its own challenge; the first one's digest is worthless there.
    RawClient second(port);
    // The first client is still connected and logged in at this point; the second one has to go
    // through the challenge all the same.
    second.Send(Knock());
    const std::string otherChallenge = Challenge(second.ReadPacket());
    EXPECT_NE(otherChallenge, challenge);
    // This digest has just been accepted on the first connection; it fails here because it was
    // made for the other challenge.
    second.Send(Attempt("admin", right));
    EXPECT_EQ(second.ReadPacket(), refused);

    // An attempt without a challenge never logs in.
    CFakeServerConfig plain;
    CFakeServer noPassword(plain);
    RawClient third(noPassword.Start());
    // There is no Knock before this attempt, so no challenge was given out, and the refusal stands
    // even though this server asks for no password.
    third.Send(Attempt("admin", right));
    EXPECT_EQ(third.ReadPacket(), refused);
    EXPECT_FALSE(noPassword.IsLoggedIn());
}

// A refusal is an Authenticate packet whose name tells the reason and whose data is empty. Each
// case sets up one reason and leaves the other checks satisfied.
TEST(FakeServerLogin, EveryRefusal)
{
    struct Case
    {
        const char* what;
        // Changes a fresh configuration before the server is built; the cases that depend on the
        // knock alone leave it as it is.
        std::function<void(CFakeServerConfig&)> configure;
        std::string knock;
        // The packet name expected in the reply, which is the reason for the refusal.
        std::string reply;
    };
    // The user id plus one is a user other than the one running the test. The limit of one is used
    // up by the client that logs in first, and "desk" is the id that client has taken.
    const Case cases[] = {
        { "forced", [](CFakeServerConfig& c) { c.refuseLogin = "IPFailed"; }, Knock(), "IPFailed" },
        { "client type", [](CFakeServerConfig&) {}, Knock("", 6511), "BadClientType" },
        { "process user", [](CFakeServerConfig&) {},
            Knock("", 6512, fakeserver::ComputeProcessUserId(::getuid() + 1)), "UserMismatch" },
        { "client limit", [](CFakeServerConfig& c) { c.maxClients = 1; }, Knock(), "ClientsMaxed" },
        { "client id", [](CFakeServerConfig&) {}, Knock("desk"), "ClientIdNotUnique" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeServerConfig config;
        c.configure(config);
        // The connection must end after the refusal, which lets the test check the reply and the
        // close together.
        config.closeAfterRefusal = true;
        // A forced refusal meets every login, so the helper client further down could not get in
        // either; this case is done with a single connection.
        if (!config.refuseLogin.empty()) {
            CFakeServer server(config);
            RawClient client(server.Start());
            client.Send(c.knock);
            EXPECT_EQ(client.ReadPacket(), ServerPacket("Authenticate", c.reply, kEmptyData));
            EXPECT_TRUE(client.SeesEnd());
            continue;
        }
        CFakeServer server(config);
        const std::uint16_t port = server.Start();
        // One client logged in first, for the limit and the id cases.
        RawClient first(port);
        first.Send(Knock("desk"));
        // Reading the success before the next client connects makes sure that the slot and the id
        // are taken, and that the first client is connection 1.
        ASSERT_EQ(first.ReadPacket(), Success());
        RawClient client(port);
        client.Send(c.knock);
        EXPECT_EQ(client.ReadPacket(), ServerPacket("Authenticate", c.reply, kEmptyData));
        EXPECT_TRUE(client.SeesEnd()) << "closeAfterRefusal";
        // The refused client is connection 2 and stays logged out, while connection 1 keeps its
        // login.
        EXPECT_FALSE(server.IsLoggedIn(2));
        EXPECT_TRUE(server.IsLoggedIn(1));
    }

    // Another protocol count is still a success; judging it is the client's job.
    CFakeServerConfig config;
    // Differs from the 40 that the server reports by default, as seen in the heartbeat text
    // further down.
    config.protocolCount = 39;
    config.versionUpdateAvailable = "7.3";
    CFakeServer server(config);
    RawClient client(server.Start());
    client.Send(Knock());
    EXPECT_EQ(client.ReadPacket(), Success(39, "7.3"));
}

// ---- requests -------------------------------------------------------------------

TEST(FakeServerRequests, BuiltInAnswers)
{
    CFakeServerConfig config;
    config.databaseFile = kSample;
    CFakeServer server(config);
    RawClient client(server.Start());
    // Done before any request, and its reply is read here, so the next packet belongs to the first
    // request.
    LogIn(client);

    client.Send(Request("GetDatabaseName"));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetDatabaseName", "<Data type=\"string\">Sample House</Data>"));
    client.Send(Request("GetDatabaseFilePath"));
    // The server reports the absolute path, so the sample's path, which may be relative, is made
    // absolute for the comparison.
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetDatabaseFilePath",
            "<Data type=\"string\">" + std::filesystem::absolute(kSample).string() + "</Data>"));

    client.Send(Request("GetVariableList"));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetVariableList",
            "<Data type=\"vector\"><Variable type=\"dict\"><ID type=\"integer\">2001</ID><Name "
            "type=\"string\">isDaytime</Name><Value type=\"string\">true</Value></Variable></Data>"));
    client.Send(Request("GetEventTriggerList"));
    // A list with nothing in it is answered with an empty vector, not with an error.
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetEventTriggerList", "<Data type=\"vector\"></Data>"));
    // ElemType chooses which kind of folder is listed; the single device folder of the sample
    // comes back for 1.
    client.Send(
        Request("GetFolderList", "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType></Data>"));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetFolderList",
            "<Data type=\"vector\"><Folder type=\"dict\"><ID type=\"integer\">100</ID><Name "
            "type=\"string\">Downstairs</Name><ObjVers type=\"integer\">1</ObjVers></Folder></Data>"));
    client.Send(
        Request("GetFolderList", "<Data type=\"dict\"><ElemType type=\"integer\">6</ElemType></Data>"));
    // A failure keeps the request's name and carries an Error dictionary in the place of Data.
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetFolderList",
            "<Error type=\"dict\"><Description type=\"string\">unknown element type 6</Description><Type "
            "type=\"string\">LowLevelBadParameterError</Type></Error>"));

    // A pref written without waiting, then read back; a blocking write is
    // answered with the empty payload; an unknown key reads as an empty dictionary.
    client.Send(ClientPacket(
        "Command", "SetPref", "<Data type=\"dict\"><UseEmail type=\"bool\">true</UseEmail></Data>"));
    // The write before it gets no reply, so the next packet must be the one for this request. It
    // shows the new value, so the write was carried out first.
    client.Send(Request("GetPref", "<Data type=\"string\">UseEmail</Data>"));
    // The value comes wrapped in a dictionary under its own key, the same form in which SetPref
    // takes it.
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket(
            "Response", "GetPref", "<Data type=\"dict\"><UseEmail type=\"bool\">true</UseEmail></Data>"));
    client.Send(
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><BlockUntilComplete "
        "type=\"bool\">true</BlockUntilComplete><Target type=\"string\">Server</Target><Name "
        "type=\"string\">SetPref</Name><Data type=\"dict\"><Port type=\"integer\">8176</Port></Data></Packet>"
        + std::string(1, '\0'));
    EXPECT_EQ(client.ReadPacket(), ServerPacket("Response", "SetPref", kEmptyData));
    // Read from the server object directly, to show that the blocking write was stored and not
    // merely acknowledged.
    EXPECT_EQ(server.GetPref("Port").GetLong(), 8176);
    // The same answer to a request and to a blocking command: the request
    // gets its payload, the command only the word that its handler finished.
    server.ScriptReply("UploadActionsToInterface", CFakeReply::String("yes"));
    client.Send(Request("UploadActionsToInterface"));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "UploadActionsToInterface", "<Data type=\"string\">yes</Data>"));
    client.Send("<Packet type=\"dict\"><Type type=\"string\">Command</Type><BlockUntilComplete "
                "type=\"bool\">true</BlockUntilComplete><Target type=\"string\">Server</Target><Name "
                "type=\"string\">UploadActionsToInterface</Name><Data type=\"string\"></Data></Packet>"
        + std::string(1, '\0'));
    EXPECT_EQ(client.ReadPacket(), ServerPacket("Response", "UploadActionsToInterface", kEmptyData));
    client.Send(Request("GetPref", "<Data type=\"string\">NoSuchKey</Data>"));
    EXPECT_EQ(client.ReadPacket(), ServerPacket("Response", "GetPref", "<Data type=\"dict\"></Data>"));

    client.Send(Request("Unheard"));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "Unheard",
            "<Error type=\"dict\"><Description type=\"string\">no handler for request "
            "Unheard</Description><Type "
            "type=\"string\">HandlerError</Type></Error>"));
    // A request that nobody handles gets an error and is also noted by name, so that a test can
    // check at its end that nothing slipped through.
    EXPECT_EQ(server.GetUnhandledRequests(), std::vector<std::string> { "Unheard" });
}

// The requests beyond the list protocol, answered from the sample house.
TEST(FakeServerRequests, DatabaseQuestionsAndStatusLists)
{
    CFakeServerConfig config;
    config.databaseFile = kSample;
    CFakeServer server(config);
    // Gives the upload settings something to list: the id, the name and the upload switch set here
    // return in the GetInterfaceUploadSettings reply.
    CXmlDict schedule("TDTrigger");
    schedule["ID"].SetULong(4001);
    schedule["Name"].SetString("Dusk");
    schedule["UploadToInterface"].SetBool(true);
    server.AddElement("TDTrigger", CXmlContainer(schedule));
    // Takes the default name, so that FindVariableUniqueName has to move on to newVariable2.
    CXmlDict variable("Variable");
    variable["ID"].SetULong(4002);
    variable["Name"].SetString("newVariable");
    server.AddElement("Variable", CXmlContainer(variable));
    RawClient client(server.Start());
    LogIn(client);

    const auto dict = [](const std::string& children) { return "<Data type=\"dict\">" + children + "</Data>"; };
    const auto integer = [](const char* key, long value) {
        return std::string("<") + key + " type=\"integer\">" + std::to_string(value) + "</" + key + ">";
    };
    const auto boolean = [](const char* key, bool value) {
        return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
    };
    const std::string weather = "com.example.orvane.weather";
    // Calls a function on device 1003; which plugin is asked is decided by the packet's target,
    // not by this data.
    const auto deviceFunc = [&](const std::string& function) {
        return dict("<Device type=\"dict\">" + integer("ID", 1003) + "</Device><FuncName type=\"string\">"
            + function + "</FuncName>");
    };
    // One request and the payload of its answer; the packet around the payload is the same for
    // every case and is added in the loop.
    struct Case
    {
        // Used both for the request and for the reply, which repeats it.
        std::string name;
        std::string data;
        std::string reply; // the "Data" or "Error" text
        // Cases that leave this out go to the server itself; the plugin calls name a plugin
        // instead.
        std::string target = "Server";
    };
    // All rows run in order against one server, so the order matters: the group number is 8 on the
    // first call and 9 on the second. Address 102 counts as used until its holder, device 1002, is
    // ignored. Address 110 is free by itself but counts as used when only the house code is
    // compared, since A1 and A2 share the letter.
    const Case cases[] = {
        { "GetLogHistory", dict(integer("LineCount", 1) + boolean("ReturnList", true)),
            "<Data type=\"vector\"><LogEntry type=\"dict\"><Message type=\"string\">Porch Light on</Message>"
            "<MessageColor type=\"string\">00 00 00</MessageColor><ShowTimeStamp type=\"bool\">false</ShowTimeStamp>"
            "<TimeCount type=\"integer\">787000060</TimeCount><Type type=\"integer\">10</Type>"
            "<TypeColor type=\"string\">00 80 00</TypeColor><TypeStr type=\"string\">Sent X10</TypeStr>"
            "</LogEntry></Data>" },
        { "GetHttpPortNum", kEmptyData, "<Data type=\"string\">0</Data>" },
        { "UploadActionsToInterface", dict(boolean("OnlyIfDirty", true) + boolean("SuppressErrorDialogs", true)),
            "<Data type=\"bool\">false</Data>" },
        // Above the Hall Lamp's group 7, and never the same twice.
        { "GetNewUniqueGroupId", kEmptyData, "<Data type=\"integer\">8</Data>" },
        { "GetNewUniqueGroupId", kEmptyData, "<Data type=\"integer\">9</Data>" },
        // The Porch Light has A1 (102): the first free one is A2.
        { "FindUnusedX10Address", kEmptyData, "<Data type=\"string\">110</Data>" },
        // Variable names take no spaces, so the number follows the word.
        { "FindVariableUniqueName", "<Data type=\"string\"></Data>", "<Data type=\"string\">newVariable2</Data>" },
        // No newer version: the client says it is up to date.
        { "VersionUpdateCheckNow", "<Data type=\"string\"></Data>", "<Data type=\"string\"></Data>" },
        { "IsX10AddressUsed", dict(integer("Address", 102)), "<Data type=\"bool\">true</Data>" },
        { "IsX10AddressUsed", dict(integer("Address", 102) + integer("IgnoreDeviceId", 1002)),
            "<Data type=\"bool\">false</Data>" },
        { "IsX10AddressUsed", dict(integer("Address", 110)), "<Data type=\"bool\">false</Data>" },
        { "IsX10AddressUsed", dict(integer("Address", 110) + boolean("CompareHouseCodeOnly", true)),
            "<Data type=\"bool\">true</Data>" },
        { "GetDeviceGroupIds", dict(integer("ID", 1001) + boolean("IgnorePlaceholders", true)),
            dict(integer("GroupId", 7) + "<IdList type=\"vector\">" + integer("Item", 1001) + "</IdList>") },
        { "GetDeviceGroupIds", dict(integer("ID", 9)),
            "<Error type=\"dict\"><Description type=\"string\">could not find device with element ID 9"
            "</Description><Type type=\"string\">ElementNotFoundError</Type></Error>" },
        { "GetControllerGroupNameForDeviceGroupNum", dict(integer("GroupNum", 1) + integer("ID", 1001)),
            "<Data type=\"string\"></Data>" },
        // A device that is not INSTEON has no links (the INSTEON lamp's are
        // the link store's, FakeInsteon.h).
        { "GetLinksForDevice", dict(integer("ID", 1002)),
            dict("<ControllerGroupNames type=\"dict\"></ControllerGroupNames><ControllerList "
                 "type=\"vector\"></ControllerList><EmptyRecordList type=\"vector\"></EmptyRecordList>"
                 "<ResponderList type=\"vector\"></ResponderList>"
                + integer("SyncState", 0)) },
        { "GetInterfaceUploadSettings", kEmptyData,
            dict("<CompatList type=\"vector\"><Item type=\"dict\">" + integer("CompatRank", 0)
                + integer("ElemID", 4001) + boolean("IsSubElem", false)
                + "<NameDesc type=\"string\">Dusk</NameDesc><Type type=\"string\">TimeDateElem</Type>"
                + boolean("UserWantsToUpload", true)
                + "</Item></CompatList><InterfaceErrStr type=\"string\"></InterfaceErrStr>"
                  "<InterfaceTypeStr type=\"string\"></InterfaceTypeStr>") },
        { "CalcDeviceFunc", deviceFunc("getDeviceDisplayStateId"), "<Data type=\"string\">temperature</Data>",
            weather },
        { "CalcDeviceFunc", deviceFunc("getDeviceStateList"),
            "<Data type=\"vector\"><Item type=\"dict\"><Key type=\"string\">temperature</Key><StateLabel "
            "type=\"string\">Temperature</StateLabel><TriggerLabel type=\"string\">Temperature Changed"
            "</TriggerLabel><Type type=\"integer\">100</Type></Item></Data>",
            weather },
        { "CalcDeviceFunc", deviceFunc("getDeviceStateList"),
            "<Error type=\"dict\"><Description type=\"string\">plugin not running: com.example.gone"
            "</Description><Type type=\"string\">PacketTargetNotConnectedError</Type></Error>",
            "com.example.gone" },
    };
    for (const Case& c : cases) {
        std::string request = Request(c.name, c.data);
        // The eight characters are ">Server<" with both brackets, which ties the match to the
        // content of an element. For the default target the text is replaced by itself.
        request.replace(request.find(">Server<"), 8, ">" + c.target + "<");
        client.Send(request);
        EXPECT_EQ(client.ReadPacket(), ServerPacket("Response", c.name, c.reply)) << c.name << " " << c.data;
    }

    // The status lists are the database's, item for item.
    fakeserver::CFakeDatabase sample;
    // A second, separate load of the same file gives the expected lists without asking the server
    // under test.
    sample.LoadFile(kSample);
    // The pointers lead into the sample object, which therefore has to outlive the loop.
    const std::pair<const char*, const CXmlVector*> lists[]
        = { { "GetPluginStatusList", &sample.GetPluginStatusList() },
              { "GetInterfaceStatusList", &sample.GetInterfaceStatusList() } };
    for (const auto& [name, expected] : lists) {
        client.Send(Request(name));
        std::string packet = client.ReadPacket();
        // Stops here on an empty text, because pop_back on an empty string is undefined.
        ASSERT_FALSE(packet.empty()) << name;
        packet.pop_back(); // the terminator
        const fakeserver::CInPacket reply = fakeserver::ParsePacket(packet);
        EXPECT_EQ(reply.name, name);
        // Compared as parsed containers and not as text.
        EXPECT_TRUE(reply.data == CXmlContainer(*expected)) << name;
    }
    // The error replies in the table came from handlers as well, so they leave no entry in this
    // list.
    EXPECT_TRUE(server.GetUnhandledRequests().empty());
}

TEST(FakeServerRequests, ScriptedRepliesErrorsSilenceAndDelay)
{
    CFakeServer server;
    RawClient client(server.Start());
    LogIn(client);

    CXmlDict device("Data");
    // The characters "&", "<" and ">" in the name check that the reply escapes them.
    device["Name"].SetString("Lamp & <Shade>");
    server.ScriptReply("GetDevice", CFakeReply::Data(CXmlContainer(device)));
    // The single-use reply is scripted after the lasting one and still goes first; the second
    // GetDevice request falls back to the lasting reply.
    server.ScriptReplyOnce(
        "GetDevice", CFakeReply::Error("ElementNotFoundError", "could not find device with element ID 7"));
    // The request is taken in but gets no reply at all, which is different from an empty one.
    server.ScriptReply("Silent", CFakeReply::None());
    server.ScriptReply("Slow", CFakeReply::String("late").After(400ms));

    client.Send(Request("GetDevice"));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetDevice",
            "<Error type=\"dict\"><Description type=\"string\">could not find device with element ID "
            "7</Description><Type type=\"string\">ElementNotFoundError</Type></Error>"));
    client.Send(Request("GetDevice"));
    const std::string device1 = ServerPacket("Response", "GetDevice",
        "<Data type=\"dict\"><Name type=\"string\">Lamp &amp; &lt;Shade&gt;</Name></Data>");
    EXPECT_EQ(client.ReadPacket(), device1);

    // The delayed answer lets a later request pass it.
    client.Send(Request("Slow") + Request("Silent") + Request("GetDevice"));
    // Slow and Silent were sent ahead of it, yet this reply comes first: the wait for one answer
    // does not hold up the others.
    EXPECT_EQ(client.ReadPacket(), device1);
    // The pause of 150 ms ends well inside the 400 ms delay, so the late answer must not have
    // arrived yet.
    EXPECT_TRUE(client.StaysQuiet(150ms));
    EXPECT_EQ(client.ReadPacket(2s), ServerPacket("Response", "Slow", "<Data type=\"string\">late</Data>"));
    EXPECT_TRUE(client.StaysQuiet(200ms)) << "no answer to Silent";

    // A handler sees the request; clearing the script brings it back.
    server.SetHandler("Echo", [](const CFakePacket& request) { return CFakeReply::Data(request.data); });
    // The handler returns the request's own data, so the reply shows that the payload reached it
    // unchanged.
    client.Send(Request("Echo", "<Data type=\"integer\">42</Data>"));
    EXPECT_EQ(client.ReadPacket(), ServerPacket("Response", "Echo", "<Data type=\"integer\">42</Data>"));
    // The scripted reply is removed again before any request could use it; the handler registered
    // earlier has to survive that.
    server.ScriptReply("Echo", CFakeReply::Empty());
    server.ClearScript("Echo");
    // Sends 43 where the first echo sent 42, so the two replies cannot be confused.
    client.Send(Request("Echo", "<Data type=\"integer\">43</Data>"));
    EXPECT_EQ(client.ReadPacket(), ServerPacket("Response", "Echo", "<Data type=\"integer\">43</Data>"));
}

// ---- sending and recording --------------------------------------------------------

TEST(FakeServerSend, BroadcastsAndCommands)
{
    CFakeServer server;
    const std::uint16_t port = server.Start();
    RawClient early(port);
    // Waiting for each client before opening the next fixes the numbers: early is 1, client is 2.
    ASSERT_EQ(server.WaitForConnection(5s), 1);
    RawClient client(port);
    ASSERT_EQ(server.WaitForConnection(5s, 2), 2);
    // Just the second connection logs in; the first stays as it is to show who is left out of a
    // broadcast.
    LogIn(client);

    CXmlDict status("Data");
    status["ServerBusy"].SetBool(false);
    EXPECT_TRUE(server.SendBroadcast("ServerStatusChanged", CXmlContainer(status)));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Broadcast", "ServerStatusChanged",
            "<Data type=\"dict\"><ServerBusy type=\"bool\">false</ServerBusy></Data>"));
    EXPECT_TRUE(early.StaysQuiet(100ms)) << "broadcasts go to logged-in connections only";
    // Named explicitly, a connection gets it before its login.
    EXPECT_TRUE(server.SendBroadcast("Early", CXmlContainer(kXmlString, "Whatever", "x"), 1));
    EXPECT_EQ(early.ReadPacket(), ServerPacket("Broadcast", "Early", "<Data type=\"string\">x</Data>"));

    // With false as the last argument the command asks for no response, and the packet has no
    // BlockUntilComplete entry.
    EXPECT_TRUE(server.SendCommand("SpeakText", CXmlContainer(kXmlString, "Data", "hello"), false));
    EXPECT_EQ(client.ReadPacket(),
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target "
        "type=\"string\">Client</Target><Source "
        "type=\"string\">Server</Source><Name type=\"string\">SpeakText</Name><Data "
        "type=\"string\">hello</Data></Packet>"
            + std::string(1, '\0'));

    // A blocking command names its sender; the client's response is recorded.
    std::thread answer([&client] {
        // Plays the client on a second thread, because CallBlockingCommand holds the test's own
        // thread until the response has arrived.
        const std::string command = client.ReadPacket();
        EXPECT_EQ(command,
            "<Packet type=\"dict\"><Type type=\"string\">Command</Type><BlockUntilComplete "
            "type=\"bool\">true</BlockUntilComplete><Target type=\"string\">Client</Target><Source "
            "type=\"string\">Server</Source><Name type=\"string\">ShowAlert</Name><Data "
            "type=\"string\">hi</Data></Packet>"
                + std::string(1, '\0'));
        // The response is matched to the waiting command by its name.
        client.Send("<Packet type=\"dict\"><Type type=\"string\">Response</Type><Target "
                    "type=\"string\">Server</Target><Name type=\"string\">ShowAlert</Name>"
            + kEmptyData + "</Packet>" + std::string(1, '\0'));
    });
    const auto response
        = server.CallBlockingCommand("ShowAlert", CXmlContainer(kXmlString, "Data", "hi"), 5s);
    // Joined before the first ASSERT: leaving the test while the thread is still joinable would
    // end the whole program.
    answer.join();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type, "Response");
    EXPECT_EQ(response->connection, 2);
    // The response had an empty Data element, which still counts as data and keeps its string
    // type.
    EXPECT_TRUE(response->hasData);
    EXPECT_EQ(response->data.GetType(), kXmlString);
    // The count covers received packets alone; the ShowAlert command that the server sent is not
    // among them.
    EXPECT_EQ(server.CountPackets("ShowAlert"), 1u);

    // Waiting for what never comes ends in time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server.WaitForPacket("Never", 150ms));
    // The wait has to last its full time and must not give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    // The last argument tells how many recorded packets to skip. With all of them skipped, the
    // ShowAlert already on record does not satisfy the wait.
    EXPECT_FALSE(server.WaitForPacket("ShowAlert", 50ms, server.GetPacketCount()));
}

// ---- heartbeat, busy and connections ----------------------------------------------------

TEST(FakeServerHeartbeat, OnlyAfterLoginAndNotWhileStoppedOrBusy)
{
    CFakeServerConfig config;
    // Short against the quiet periods below: 300 or 400 ms of silence would cover several beats if
    // any were being sent.
    config.heartbeatInterval = 100ms;
    CFakeServer server(config);
    RawClient client(server.Start());
    EXPECT_TRUE(client.StaysQuiet(300ms)) << "no heartbeat before the login";
    LogIn(client);

    const std::string heartbeat = ServerPacket("Broadcast", "_ServerInfoUpdated",
        "<Data type=\"dict\"><ServerApiVersionString type=\"string\">2.0</ServerApiVersionString>"
        "<ServerProtocolCount type=\"integer\">40</ServerProtocolCount><ServerVersionString "
        "type=\"string\">7.2.0</ServerVersionString></Data>");
    EXPECT_EQ(client.ReadPacket(1s), heartbeat);
    // A second one shows that the heartbeat repeats and is not a single greeting after the login.
    EXPECT_EQ(client.ReadPacket(1s), heartbeat);

    server.StopHeartbeats();
    client.ReadPacket(150ms); // one may have been on its way
    EXPECT_TRUE(client.StaysQuiet(400ms));
    server.StartHeartbeats();
    EXPECT_EQ(client.ReadPacket(1s), heartbeat);

    server.SetBusy(true);
    std::string busy;
    // Heartbeats sent before the server turned busy may still be in the stream, so they are passed
    // over. Anything else ends the loop and is judged by the comparison after it.
    do
        busy = client.ReadPacket(1s);
    while (busy == heartbeat);
    EXPECT_EQ(busy,
        ServerPacket("Broadcast", "ServerStatusChanged",
            "<Data type=\"dict\"><ServerBusy type=\"bool\">true</ServerBusy></Data>"));
    EXPECT_TRUE(client.StaysQuiet(400ms)) << "silent while busy";
    server.SetBusy(false);
    // The end of the busy state is announced before the heartbeats resume, so it must be the very
    // next packet.
    EXPECT_EQ(client.ReadPacket(1s),
        ServerPacket("Broadcast", "ServerStatusChanged",
            "<Data type=\"dict\"><ServerBusy type=\"bool\">false</ServerBusy></Data>"));
    EXPECT_EQ(client.ReadPacket(1s), heartbeat);

    // An interval of zero turns the heartbeats off; as after StopHeartbeats, one that was already
    // on its way is read away first.
    server.SetHeartbeatInterval(0ms);
    client.ReadPacket(150ms);
    EXPECT_TRUE(client.StaysQuiet(400ms));
}

TEST(FakeServerConnection, LoopbackOnlyClosingAndOversizedPackets)
{
    CFakeServerConfig config;
    config.maxPacketSize = 4096;
    CFakeServer server(config);
    const std::uint16_t port = server.Start();

    // Another loopback address reaches a server bound to any address, but not ours.
    RawClient elsewhere(port, "127.0.0.2");
    // The failed attempt does not use up a number: the client opened next is connection 1.
    EXPECT_FALSE(elsewhere.IsConnected());

    {
        RawClient client(port);
        LogIn(client);
        EXPECT_TRUE(server.SendBroadcast("Last", CXmlContainer(kXmlString, "Data", "words")));
        // Called straight after the broadcast, while its bytes may still be waiting to go out.
        server.CloseConnection();
        EXPECT_EQ(
            client.ReadPacket(), ServerPacket("Broadcast", "Last", "<Data type=\"string\">words</Data>"))
            << "queued output goes out before the close";
        EXPECT_TRUE(client.SeesEnd());
        EXPECT_FALSE(server.IsOpen(1));
        // Sending to a closed connection returns false, and the caller needs no check of its own
        // beforehand.
        EXPECT_FALSE(server.SendBroadcast("Late", CXmlContainer(), 1));
    }
    {
        RawClient client(port);
        LogIn(client);
        // One byte over the cap and no delimiter, so the server has to act on the size alone
        // without waiting for the end of the packet.
        client.Send(std::string(4097, 'x'));
        EXPECT_TRUE(client.SeesEnd()) << "a packet over the cap ends the connection";
        EXPECT_TRUE(server.WaitForClose(5s, 2));
    }
    {
        // Held by pointer so that the socket can be closed at a chosen moment, after the server
        // has accepted it.
        auto client = std::make_unique<RawClient>(port);
        // Numbers are not given out again: connections 1 and 2 are closed by now, and this one is
        // still 3.
        ASSERT_EQ(server.WaitForConnection(5s, 3), 3);
        client.reset();
        EXPECT_TRUE(server.WaitForClose(5s, 3)) << "a peer that leaves is noticed";
    }
}

// ---- the program -------------------------------------------------------------------------

TEST(FakeServerProgram, PrintsItsPortAndServesUntilTerminated)
{
    // The child's standard output comes back through this pipe, since its port is not known until
    // it prints it.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child has no use for the read end, so it is closed there.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string sample = kSample;
    // Port 0 lets the system pick a free one, so runs side by side do not collide. A heartbeat of
    // 0 keeps unasked packets out of the replies. The sample path is held in a local string
    // because the array stores just the pointer, and the null at the end is required by
    // posix_spawn.
    const char* argv[] = { ORVANE_TESTSERVER_PATH, "--port", "0", "--password", "secret", "--heartbeat", "0",
        "--database", sample.c_str(), nullptr };
    pid_t pid = 0;
    // The cast is there because posix_spawn takes pointers to non-const characters.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string line;
    char c;
    // Reads byte by byte up to the newline. The parent has closed its copy of the write end, so if
    // the child dies early the read returns 0 and the loop ends instead of hanging.
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
        line.push_back(c);
    ::close(out[0]);
    const std::string prefix = "orvane-testserver listening on 127.0.0.1 port ";
    // Checked before the number is parsed, because stoi throws on text that does not begin with
    // one.
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);

    {
        RawClient client(static_cast<std::uint16_t>(port));
        client.Send(Knock());
        const std::string challenge = Challenge(client.ReadPacket());
        ASSERT_EQ(challenge.size(), 40u);
        // No user name was given on the command line, so any name passes as long as the digest is
        // made with that same name.
        client.Send(Attempt("anyone", fakeserver::ComputePasswordHash("anyone", "secret", challenge)));
        EXPECT_EQ(client.ReadPacket(), Success());
        client.Send(Request("GetDatabaseName"));
        EXPECT_EQ(client.ReadPacket(),
            ServerPacket("Response", "GetDatabaseName", "<Data type=\"string\">Sample House</Data>"));
    }

    // The client's scope has ended by now, so the program is asked to stop with no connection held
    // open by the test.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // True for a normal exit alone. A program that left SIGTERM to its default action would be
    // killed by it and fail here, so it has to handle the signal and return 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
