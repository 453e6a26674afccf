// The house in use: each round of the simulation changes a device and a
// variable through the list protocol, logs the device change and tells the
// time, and every logged-in client hears of it as from a server.

#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/FakeSimulation.h"
#include "tests/fakeserver/RawClient.h"

#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace std::chrono_literals;
using namespace rawtest;
using fakeserver::CFakeServer;
using fakeserver::CFakeServerConfig;
using fakeserver::CFakeSimulation;
using fakeserver::CInPacket;

// The next packet the client receives, parsed.
CInPacket Next(RawClient& client)
{
    std::string bytes = client.ReadPacket();
    // pop_back on an empty string is undefined, so an empty read goes to the parser as it is.
    if (!bytes.empty())
        bytes.pop_back(); // the terminator
    return fakeserver::ParsePacket(bytes);
}

// Returns a copy, so it may be called on a temporary packet, as the dimmer test does. A payload
// that is no dictionary, or a key that holds none, gives an empty dictionary named "Missing", and
// the checks on its entries then fail.
CXmlDict DictIn(const CInPacket& packet, const char* key)
{
    return packet.data.IsDict() && packet.data.GetDict().Get(key).IsDict()
        ? packet.data.GetDict().Get(key).GetDict()
        : CXmlDict("Missing");
}

TEST(FakeSimulation, EachRoundChangesADeviceAndAVariableAndLogsTheChange)
{
    CFakeServerConfig config;
    config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
    // The checks read packets strictly in sequence, so a heartbeat arriving between them would be
    // taken for the next expected packet.
    config.heartbeatInterval = 0ms;
    CFakeServer server(config);
    RawClient client(server.Start());
    // The login has to come before the first Step, since the broadcasts go to logged-in clients.
    LogIn(client);
    CFakeSimulation simulation(server, 0ms);

    // The sample's devices: "Hall Lamp" (an INSTEON relay, off) and "Porch
    // Light" (a plain X10 device, passed over); its variable "isDaytime" is true.
    struct SRound
    {
        bool lampOn;
        const char* message;
        const char* daytime;
    };
    // The rounds build on each other: the first turns the lamp on and isDaytime to false, and the
    // second starts from that state and reverses both.
    for (const SRound& round :
        { SRound { true, "\"Hall Lamp\" on", "false" }, SRound { false, "\"Hall Lamp\" off", "true" } }) {
        SCOPED_TRACE(round.message);
        // Taken before the step, so every time stamp the round produces must be equal or later.
        const std::uint64_t before = CFakeSimulation::Now();
        simulation.Step();

        // One round sends four packets in a fixed order: device, log line, variable, time. Reading
        // them in another order would compare the wrong payloads.
        const CInPacket device = Next(client);
        EXPECT_EQ(device.type, "Broadcast");
        EXPECT_EQ(device.name, "ReplacedDevice");
        const CXmlDict lamp = DictIn(device, "NewDevice");
        EXPECT_EQ(lamp.Get("ID").GetULong(), 1001u);
        EXPECT_EQ(lamp.Get("IsOn").GetBool(), round.lampOn);
        // The on/off state is held twice, as the IsOn flag and as the text onOffState, and a
        // change must move both together.
        EXPECT_EQ(lamp.Get("States").GetDict().GetValue("onOffState"), CCString(round.lampOn ? "on" : "off"));
        EXPECT_GE(lamp.Get("LastStateChanged").GetULong(), before);
        // The server's own list must have changed as well, not just the packet sent to the client.
        EXPECT_EQ(server.GetList("Device")[0].GetDict().Get("IsOn").GetBool(), round.lampOn);

        const CInPacket log = Next(client);
        EXPECT_EQ(log.name, "LogStream");
        const CXmlDict& entry = log.data.GetDict();
        EXPECT_EQ(entry.GetValue("Message"), CCString(round.message));
        EXPECT_EQ(entry.Get("Type").GetLong(), 8);
        EXPECT_EQ(entry.GetValue("TypeStr"), CCString("Received INSTEON"));
        EXPECT_TRUE(entry.Get("ShowTimeStamp").GetBool());
        EXPECT_GE(entry.Get("TimeCount").GetULong(), before);

        const CInPacket variable = Next(client);
        EXPECT_EQ(variable.name, "ReplacedVariable");
        // A variable's value travels as text, so the comparison is with "false" or "true" and not
        // with a bool.
        EXPECT_EQ(DictIn(variable, "NewVariable").GetValue("Value"), CCString(round.daytime));
        EXPECT_EQ(server.GetList("Variable")[0].GetDict().GetValue("Value"), CCString(round.daytime));

        const CInPacket time = Next(client);
        EXPECT_EQ(time.name, "UpdatedTimeInfo");
        const CXmlDict& info = time.data.GetDict();
        EXPECT_GE(info.Get("CurrentTime").GetULong(), before);
        EXPECT_EQ(info.Get("NextTriggerTime").GetULong(), 0u); // the sample has no schedule
        // Times are in seconds, and both sun events must lie ahead by no more than one day of
        // 86400 seconds. An event that has just passed therefore has to move on to its next
        // occurrence.
        for (const char* sun : { "NextSunsetTime", "NextSunriseTime" }) {
            EXPECT_GT(info.Get(sun).GetULong(), info.Get("CurrentTime").GetULong()) << sun;
            EXPECT_LE(info.Get(sun).GetULong(), info.Get("CurrentTime").GetULong() + 86400) << sun;
        }
    }
}

TEST(FakeSimulation, ADimmerChangesInTenthsAndWithItsText)
{
    CFakeServerConfig config;
    config.heartbeatInterval = 0ms;
    CFakeServer server(config);
    // This server gets a single device and no variable, so a round brings three packets here:
    // device, log and time, with no ReplacedVariable between them.
    CXmlVector devices("Data");
    devices.Append(CXmlReader::ReadContainer(CCString(
        "<Device type=\"dict\"><ID type=\"integer\">7</ID><Name type=\"string\">Lamp</Name><Class "
        "type=\"integer\">2</Class><IsOn type=\"bool\">false</IsOn><States type=\"dict\"><brightnessLevel "
        "type=\"integer\">0</brightnessLevel><brightnessLevel.ui type=\"string\">0%</brightnessLevel.ui></States>"
        "</Device>")));
    server.SetList("Device", devices);
    RawClient client(server.Start());
    LogIn(client);
    CFakeSimulation simulation(server, 0ms);

    // The first level a round turns a dimmer on to is full.
    const std::pair<const char*, const char*> rounds[] = { { "100", "1000" }, { "0", "0" } };
    for (const auto& [level, tenths] : rounds) {
        SCOPED_TRACE(level);
        simulation.Step();
        const CXmlDict lamp = DictIn(Next(client), "NewDevice");
        EXPECT_EQ(lamp.GetValue("BrightValue"), CCString(tenths));
        EXPECT_EQ(lamp.Get("States").GetDict().GetValue("brightnessLevel"), CCString(level));
        // The .ui entry is the display text of the same level and must follow it, as in "100%".
        EXPECT_EQ(lamp.Get("States").GetDict().GetValue("brightnessLevel.ui"), CCString(level) + CCString("%"));
        EXPECT_EQ(Next(client).name, "LogStream");
        EXPECT_EQ(Next(client).name, "UpdatedTimeInfo");
    }
}

} // namespace
