/*
 * Tests the client that reads and writes server settings, against a sender that records what is
 * sent. Reads go out as requests, and each test sets the reply that the client has to unpack.
 * Writes go out as commands whose XML, wait flag and timeout are compared as text and values.
 * Destroying the client sends one more command, so the tests close its scope before they count
 * what was sent.
 */
#include "client/Keys.h"
#include "client/PrefClient.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "tests/client/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace settings_test;

namespace {

// The payload is kept as text, so the element names, types and escaping are all checked by one
// string comparison.
struct SSent
{
    std::string kind; // "command" or "request"
    std::string name;
    std::string payload; // compact typed XML
    bool wait;
    uint32_t timeout;
};

class CRecordingSender : public IServerSender
{
public:
    void SendCommand(const CCString& name, const CXmlContainer& payload, bool wait, uint32_t timeout) override
    {
        // Recorded before the possible throw, so a command that fails is still listed.
        sent.push_back(
            { "command", name.GetStdString(), CXmlWriter::ToText(payload).GetStdString(), wait, timeout });
        if (failCommands)
            ThrowError(kServerCommunicationError, "server connection not open");
    }
    CXmlContainer SendRequest(const CCString& name, const CXmlContainer& payload, uint32_t timeout) override
    {
        // A request has no wait argument; true is filled in because it returns the reply.
        sent.push_back(
            { "request", name.GetStdString(), CXmlWriter::ToText(payload).GetStdString(), true, timeout });
        return reply();
    }

    std::vector<SSent> sent;
    // Called once per request, so a test can swap the reply while the client is alive. By default
    // it is an empty dictionary.
    std::function<CXmlContainer()> reply = [] { return CXmlContainer(kXmlDict, "Data"); };
    bool failCommands = false;
};

CXmlContainer Reply(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

} // namespace

TEST(PrefClient, ReadsAskForOneKeyAndPickItsValue)
{
    CRecordingSender server;
    {
        CPrefClient prefs(server);
        // One reply holds several settings, so each getter has to pick its own key and not just
        // the first child.
        server.reply = [] {
            return Reply("<Data type=\"dict\"><CheckEmail type=\"bool\">true</CheckEmail>"
                         "<EmailSmtpPortNum type=\"integer\">587</EmailSmtpPortNum>"
                         "<CustomLatitude type=\"real\">47.25</CustomLatitude>"
                         "<EmailSmtpServer type=\"string\">smtp.example</EmailSmtpServer></Data>");
        };
        EXPECT_TRUE(prefs.GetPrefBool(kSrvPrefCheckEmail));
        EXPECT_EQ(prefs.GetPrefInteger(kSrvPrefEmailSmtpPortNum), 587);
        EXPECT_DOUBLE_EQ(prefs.GetPrefReal(kSrvPrefCustomLatitude), 47.25);
        EXPECT_EQ(prefs.GetPrefString(kSrvPrefEmailSmtpServer), CCString("smtp.example"));
        const CXmlContainer value = prefs.GetPref(kSrvPrefCheckEmail);
        EXPECT_EQ(value.GetName(), CCString("CheckEmail"));
        EXPECT_EQ(value.GetType(), kXmlBool);

        // A key the server does not know.
        server.reply = [] { return Reply("<Data type=\"dict\"></Data>"); };
        // A missing key reads as false, an empty string or 0, and does not throw.
        EXPECT_FALSE(prefs.GetPrefBool("Unknown"));
        EXPECT_EQ(prefs.GetPrefString("Unknown"), CCString());
        EXPECT_EQ(prefs.GetPrefInteger("Unknown"), 0);
    }
    // Only the first request is examined; the destructor's command is also in the list by now.
    ASSERT_GE(server.sent.size(), 1u);
    const SSent& first = server.sent[0];
    EXPECT_EQ(first.kind, "request");
    EXPECT_EQ(first.name, "GetPref");
    // The key travels as a plain string, and the value comes back inside a dictionary.
    EXPECT_EQ(first.payload, "<Data type=\"string\">CheckEmail</Data>");
    EXPECT_EQ(first.timeout, 60u);
}

TEST(PrefClient, AReplyThatIsNoDictionaryIsRefused)
{
    CRecordingSender server;
    CPrefClient prefs(server);
    // The text "true" would read as a bool, so the refusal must rest on the container's type.
    server.reply = [] { return Reply("<Data type=\"string\">true</Data>"); };
    try {
        prefs.GetPrefBool(kSrvPrefCheckEmail);
        // Reached only if nothing was thrown; without it the test would pass in that case.
        ADD_FAILURE() << "read a value out of a string reply";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), CCString(kLowLevelBadParameterError));
    }
}

TEST(PrefClient, WritesSendOneTypedChildUnderItsKey)
{
    CRecordingSender server;
    {
        CPrefClient prefs(server);
        // The last argument is the wait flag. Just one of the four writes sets it, so a flag that
        // was fixed or inverted would show below.
        prefs.SetPrefBool(kSrvPrefCheckEmail, true, false);
        prefs.SetPrefInteger(kSrvPrefCheckEmailInterval, 15, true);
        prefs.SetPrefReal(kSrvPrefCustomLongitude, -122.4194, false);
        // The ampersand has to arrive escaped, as "jo &amp; co".
        prefs.SetPrefString(kSrvPrefEmailSmtpUser, "jo & co", false);
        prefs.CallPrefChangeHandlers();
    }
    // Six commands: four writes, the explicit call for the handlers, and the destructor's. The
    // explicit call does not cancel the later one.
    const std::vector<SSent> expected = {
        { "command", "SetPref", "<Data type=\"dict\"><CheckEmail type=\"bool\">true</CheckEmail></Data>",
            false, 10 },
        { "command", "SetPref",
            "<Data type=\"dict\"><CheckEmailInterval type=\"integer\">15</CheckEmailInterval></Data>", true,
            10 },
        { "command", "SetPref",
            "<Data type=\"dict\"><CustomLongitude type=\"real\">-122.4194</CustomLongitude></Data>", false,
            10 },
        { "command", "SetPref",
            "<Data type=\"dict\"><EmailSmtpUser type=\"string\">jo &amp; co</EmailSmtpUser></Data>", false,
            10 },
        { "command", "CallPrefChangeHandlers", "<Data type=\"string\"></Data>", false, 10 },
        { "command", "CallPrefChangeHandlers", "<Data type=\"string\"></Data>", false,
            10 }, // the destructor's
    };
    // Must be an ASSERT, because the loop indexes both lists by the expected size.
    ASSERT_EQ(server.sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(server.sent[i].kind, expected[i].kind);
        EXPECT_EQ(server.sent[i].name, expected[i].name);
        EXPECT_EQ(server.sent[i].payload, expected[i].payload);
        EXPECT_EQ(server.sent[i].wait, expected[i].wait);
        EXPECT_EQ(server.sent[i].timeout, expected[i].timeout);
    }
}

TEST(PrefClient, DeletingItAsksForTheHandlersEvenWithoutWritesAndNeverThrows)
{
    CRecordingSender server;
    {
        CPrefClient prefs(server);
    }
    // No setting was read or written, so this command comes from the destructor alone.
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0].name, "CallPrefChangeHandlers");

    // Makes the destructor's command throw. The destructor has to catch it, since an exception
    // leaving a destructor ends the program.
    server.failCommands = true;
    StRecordLog log;
    {
        CPrefClient prefs(server);
    }
    // The caught failure must leave a trace in the log that names where it happened.
    EXPECT_TRUE(log.Contains("~CPrefClient")) << log.All();
}
