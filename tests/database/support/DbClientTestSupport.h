/*
 * Builds server lists as XML text, loads them into the fake server, and runs a launched client
 * core against it. The small text builders nest into one string, which is parsed into the vector
 * the server takes. A test calls ConnectAndSync first, since that starts the server, launches the
 * core and sets the database pointer. It then passes an action to SentBy or DataSentBy, which pick
 * out the packet the action caused so its bytes can be compared.
 */
#pragma once

// The application core synchronised against the test server with the full
// database client, over a small database that holds something in every list.

#include "database/client/DatabaseClient.h"
#include "foundation/XmlText.h"
#include "tests/client/support/AppFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dbtest {

using namespace std::chrono_literals;
using app_test::RunUntil;

inline std::string Int(const char* key, long long value)
{
    return std::string("<") + key + " type=\"integer\">" + std::to_string(value) + "</" + key + ">";
}
// The value goes in unescaped, so a caller must pass text that is already valid XML content.
inline std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}
inline std::string Bool(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}
// The inner text is child elements simply joined, so Dict("Folder", Int("ID", 100)) gives a Folder
// dict around one ID element.
inline std::string Dict(const char* tag, const std::string& inner)
{
    return std::string("<") + tag + " type=\"dict\">" + inner + "</" + tag + ">";
}

inline CXmlVector List(const std::string& items)
{
    return CXmlReader::ReadContainer(CCString("<Data type=\"vector\">" + items + "</Data>")).GetVector();
}

// The "Data" element of a recorded packet, as its bytes.
inline std::string DataBytes(const std::string& packetBytes)
{
    // The trailing space matches an opening tag that has attributes; the search from the back then
    // takes the last closing tag.
    const std::size_t start = packetBytes.find("<Data ");
    const std::size_t end = packetBytes.rfind("</Data>");
    // The whole packet goes into the result, so a failed comparison shows what was sent.
    if (start == std::string::npos || end == std::string::npos)
        return "<no Data in " + packetBytes + ">";
    // The 7 is the length of the closing tag, which is thus part of the result.
    return packetBytes.substr(start, end + 7 - start);
}

// Every list of the database client holds something.
inline void FillDatabase(fakeserver::CFakeServer& server)
{
    // The first device's FolderID 100 is the ID of the folder set in DeviceFolder below; keep the
    // two in step.
    server.SetList("Device",
        List(Dict("Device",
                 Int("Class", 1) + Int("FolderID", 100) + Int("ID", 1001) + Str("Name", "Hall Lamp")
                     + Int("Protocol", 1))
            + Dict("Device",
                Int("Class", 5) + Int("ID", 1002) + Str("Name", "Lawn Sprinkler")
                    + Str("PluginID", "com.example.rain") + Int("Protocol", 999)
                    + Dict("Properties", Int("NumZones", 3) + Str("ZoneNames", "Front,Back")))
            + Dict("Device",
                Int("Class", 0) + Int("ID", 1003) + Str("Name", "PowerLinc Interface")
                    + Int("Protocol", 1))));
    server.SetList("Variable",
        List(Dict("Variable", Int("ID", 2001) + Str("Name", "isDaytime") + Str("Value", "true"))
            + Dict("Variable",
                Int("ID", 2002) + Str("Name", "alarmCode") + Bool("ReadOnly", true) + Str("Value", "7"))));
    server.SetList("ActionGroup", List(Dict("ActionGroup", Int("ID", 3001) + Str("Name", "All Off"))));
    server.SetList("Trigger",
        List(Dict("Trigger",
            Int("Class", 598) + Int("ID", 4001) + Str("Name", "Rain Started")
                + Str("PluginID", "com.example.rain"))));
    server.SetList("TDTrigger",
        List(Dict("TDTrigger", Int("Class", 100) + Int("ID", 5001) + Str("Name", "Sunset Lights"))));
    server.SetList("ControlPage", List(Dict("ControlPage", Int("ID", 6001) + Str("Name", "Main Page"))));
    server.SetList("DeviceFolder", List(Dict("Folder", Int("ID", 100) + Str("Name", "Downstairs"))));
    server.SetList("TDTriggerFolder", List(Dict("Folder", Int("ID", 110) + Str("Name", "Evenings"))));
}

// A launched core that synchronised with the full database client.
class DbClientFixture : public app_test::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterDatabaseClientFactory();
    }

    void TearDown() override
    {
        // The factory stays registered until the base teardown is over, then is cleared so that
        // later tests do not inherit it.
        AppFixture::TearDown();
        SetDatabaseClientFactory(nullptr);
    }

    // Starts the server over the filled database (the script may add
    // replies first), connects and waits until synchronised.
    void ConnectAndSync(const std::function<void(fakeserver::CFakeServer&)>& script = nullptr)
    {
        const std::uint16_t port = StartServer();
        FillDatabase(*server);
        if (script)
            script(*server);
        app_test::WriteRemoteSettings(port);
        Launch();
        // A failed assertion leaves only this function: db stays null and the test body runs on
        // unless it checks for the failure.
        ASSERT_TRUE(WaitForSync());
        db = CDatabaseClient::GetCurrent();
    }

    // The next packet of that name that fn makes the client send.
    std::optional<fakeserver::CFakePacket> SentBy(const std::string& name, const std::function<void()>& fn)
    {
        // Counted before the action, so a packet of the same name from the synchronisation is not
        // taken for the new one.
        const std::size_t mark = server->GetPacketCount();
        fn();
        return server->WaitForPacket(name, 5s, mark);
    }

    // Its "Data" bytes.
    std::string DataSentBy(const std::string& name, const std::function<void()>& fn)
    {
        const auto packet = SentBy(name, fn);
        return packet ? DataBytes(packet->bytes) : std::string("<nothing received>");
    }

    CDatabaseClient* db = nullptr;
};

} // namespace dbtest
