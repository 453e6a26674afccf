// The commands of the device classes, through the application core's senders
// and a real connection manager, checked as the bytes the test server received.

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "foundation/MainThread.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/MultiIODevice.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/ThermostatDevice.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using fakeserver::CFakeReply;
using fakeserver::CFakeServer;
using fakeserver::CFakeServerConfig;

namespace {

// Runs the senders of five device classes and compares the XML of each command, character for
// character, with text put together by hand. The payload tests hold tables that pair a sending
// lambda with the expected Data element; their loops pass the lambda to the fixture's Sent and
// wrap the expected data with Command. The last test scripts the server's replies instead, to show
// what a sender does when it waits: it blocks for the reply and hands on an error. The Qt
// environment is registered here during static initialisation, because GoogleTest must know of it
// before the tests run; GoogleTest owns and deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Both arguments go in unescaped. The data must be a complete Data element, since the "all"
// commands of relays and dimmers carry a string there and not a dictionary.
std::string Command(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name>" + data + "</Packet>";
}
// The comparison is on text, so the inner elements must stand in the order in which they are sent:
// sorted by key in byte order, capitals first. That is why ID comes before blueLevel in the colour
// cases.
std::string Data(const std::string& inner)
{
    return "<Data type=\"dict\">" + inner + "</Data>";
}
// The value is text, so the expected digits appear exactly as written, with no number formatting
// in between.
std::string Int(const char* key, const char* value)
{
    return std::string("<") + key + " type=\"integer\">" + value + "</" + key + ">";
}
// Whole numbers are written without a decimal point, such as 100 or 0, although the type is real.
std::string Real(const char* key, const char* value)
{
    return std::string("<") + key + " type=\"real\">" + value + "</" + key + ">";
}
std::string Str(const char* key, const char* value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}
// There is no variant for false: a flag that is off is expected to be missing from the packet.
std::string Flag(const char* key)
{
    return std::string("<") + key + " type=\"bool\">true</" + key + ">";
}
const std::string kId42 = Int("ID", "42");
// This is the text as it travels, with the ampersand as an XML entity; the element ID in the test
// holds the plain character.
const std::string kName = Str("Name", "Porch &amp; Path");

using DeviceClassCommandsTest = elemtest::ConnectedTest;

// One sender call with the packet it must produce. The name is used twice, to pick the packet in
// Sent and to build the expected text.
struct CCommandCase
{
    const char* name;
    // The lambdas capture locals of the test by reference, so they must run before the test body
    // ends, as they do in the loops.
    std::function<void()> send;
    std::string data;
};

} // namespace

TEST_F(DeviceClassCommandsTest, RelayAndDimmerPayloads)
{
    const CElemID id(42);
    // An element addressed by name sends a Name key in the place of ID.
    const CElemID byName(CCString("Porch & Path"));
    // Zero delays and durations and false flags leave no key: TurnOn with 0, 0 sends the ID alone,
    // while 5, 60 adds Delay and Duration. Brightness amounts keep their sign, as in Dim with -10.
    // The last two flags of a sender map to SuppressLogging and SuppressSending; the one before
    // them asks to wait for the reply and leaves no trace in this data.
    const CCommandCase cases[] = {
        { "TurnOn", [&] { CDeviceRelay::SendTurnOn(id, 0, 0, false, false, false); }, Data(kId42) },
        { "TurnOn", [&] { CDeviceRelay::SendTurnOn(byName, 5, 60, false, true, true); },
            Data(Int("Delay", "5") + Int("Duration", "60") + kName + Flag("SuppressLogging")
                + Flag("SuppressSending")) },
        { "TurnOff", [&] { CDeviceRelay::SendTurnOff(id, 0, 30, false, false, true); },
            Data(Int("Duration", "30") + kId42 + Flag("SuppressSending")) },
        { "ToggleOnOff", [&] { CDeviceRelay::SendToggleOnOff(id, 2, 0, false, true, false); },
            Data(Int("Delay", "2") + kId42 + Flag("SuppressLogging")) },
        { "AllOff", [&] { CDeviceRelay::SendAllOff(3, false); }, "<Data type=\"string\">3</Data>" },
        { "Brighten", [&] { CDeviceDimmer::SendBrighten(id, 10, 0, false, false, false); },
            Data(Int("Amount", "10") + kId42) },
        { "Dim", [&] { CDeviceDimmer::SendDim(id, -10, 7, false, false, false); },
            Data(Int("Amount", "-10") + Int("Delay", "7") + kId42) },
        { "SetBrightness", [&] { CDeviceDimmer::SendSetBrightness(byName, 65, 0, false, true, false); },
            Data(Int("Amount", "65") + kName + Flag("SuppressLogging")) },
        { "SetColorLevels",
            [&] {
                // Levels that are not set are left out, so two assignments give exactly two keys.
                // The temperature goes out as an integer, the red level as a real.
                CColorLevels levels;
                levels.red = 12.5;
                levels.whiteTemperature = 2700;
                CDeviceDimmer::SendSetColorLevels(id, levels, 0, false, false, false);
            },
            Data(kId42 + Real("redLevel", "12.5") + Int("whiteTemperature", "2700")) },
        { "SetColorLevels",
            [&] {
                // Colour parts are fractions and are sent as percentages: 0.5 becomes 50 and 1
                // becomes 100. The unset blue part is still sent, as 0, whereas the two empty
                // optionals after the white level leave no key.
                CRgbColor color;
                color.red = 0.5;
                color.green = 1;
                CDeviceDimmer::SendSetColorLevelsFromColor(
                    id, color, 80.0, std::nullopt, std::nullopt, 3, false, false, false);
            },
            Data(Int("Delay", "3") + kId42 + Real("blueLevel", "0") + Real("greenLevel", "100")
                + Real("redLevel", "50") + Real("whiteLevel", "80")) },
        { "AllLightsOff", [&] { CDeviceDimmer::SendAllLightsOff(0, false); },
            "<Data type=\"string\">0</Data>" },
        { "AllLightsOn", [&] { CDeviceDimmer::SendAllLightsOn(4294967295u, false); },
            "<Data type=\"string\">4294967295</Data>" },
    };
    for (const CCommandCase& c : cases)
        EXPECT_EQ(Sent(c.name, c.send), Command(c.name, c.data)) << c.name;
}

TEST_F(DeviceClassCommandsTest, SpeedMultiIOSprinklerAndThermostatPayloads)
{
    const CElemID id(42);
    // Here the values to set, such as the speed level or zone index, stand beside the ID, and
    // sprinkler commands without arguments send the ID alone. Cool and heat setpoints share one
    // command name and differ in the Type string.
    const CCommandCase cases[] = {
        { "SetSpeedLevel", [&] { CDeviceSpeedControl::SendSetSpeedLevel(id, 75, 0, false, false, false); },
            Data(kId42 + Int("Value", "75")) },
        { "SetSpeedIndex", [&] { CDeviceSpeedControl::SendSetSpeedIndex(id, 2, 9, false, false, true); },
            Data(Int("Delay", "9") + kId42 + Flag("SuppressSending") + Int("Value", "2")) },
        { "IOOutputSetVal", [&] { CDeviceMultiIO::SendOutputSetValue(id, 3, 1, false, false, false); },
            Data(kId42 + Int("OutputIndex", "3") + Int("OutputVal", "1")) },
        { "IOAllOutputsOff", [&] { CDeviceMultiIO::SendAllOutputsOff(id, false, true, false); },
            Data(kId42 + Flag("SuppressLogging")) },
        { "SprinklerManualOn", [&] { CDeviceSprinkler::SendManualOn(id, 4, false, false, false); },
            Data(kId42 + Int("ZoneIndex", "4")) },
        { "SprinklerStopAll", [&] { CDeviceSprinkler::SendStopAll(id, false, false, true); },
            Data(kId42 + Flag("SuppressSending")) },
        { "SprinklerPrevZone", [&] { CDeviceSprinkler::SendPrevZone(id, false, false, false); },
            Data(kId42) },
        { "SprinklerNextZone", [&] { CDeviceSprinkler::SendNextZone(id, false, false, false); },
            Data(kId42) },
        { "SprinklerPauseSchedule", [&] { CDeviceSprinkler::SendPauseSchedule(id, false, false, false); },
            Data(kId42) },
        { "SprinklerResumeSchedule", [&] { CDeviceSprinkler::SendResumeSchedule(id, false, false, false); },
            Data(kId42) },
        { "SprinklerRunPrevious", [&] { CDeviceSprinkler::SendRunPrevious(id, false, false, false); },
            Data(kId42) },
        { "HVACSetpointDelta", [&] { CDeviceThermostat::SendSetpointDeltaCool(id, -0.5, false); },
            Data(Real("Delta", "-0.5") + kId42 + Str("Type", "Cool")) },
        { "HVACSetpointDelta", [&] { CDeviceThermostat::SendSetpointDeltaHeat(id, 1, false); },
            Data(Real("Delta", "1") + kId42 + Str("Type", "Heat")) },
        { "HVACSetpointSet", [&] { CDeviceThermostat::SendSetpointSetCool(id, 24.5, false); },
            Data(kId42 + Str("Type", "Cool") + Real("Value", "24.5")) },
        { "HVACSetpointSet", [&] { CDeviceThermostat::SendSetpointSetHeat(id, 19, false); },
            Data(kId42 + Str("Type", "Heat") + Real("Value", "19")) },
        { "HVACModeSet", [&] { CDeviceThermostat::SendModeSet(id, kHvacMode_FanAlwaysOn, false); },
            Data(Int("Action", "8") + kId42) },
    };
    for (const CCommandCase& c : cases)
        EXPECT_EQ(Sent(c.name, c.send), Command(c.name, c.data)) << c.name;
}

TEST_F(DeviceClassCommandsTest, WaitingCommandsBlockAndCarryTheServersError)
{
    // The delayed reply makes blocking measurable; with an immediate one, a sender that doesn't
    // wait could look the same.
    server->ScriptReply("SprinklerManualOn", CFakeReply::Empty().After(200ms));
    const auto start = std::chrono::steady_clock::now();
    CDeviceSprinkler::SendManualOn(CElemID(9), 1, true, false, false);
    // The bound lies 50 ms under the scripted delay, so that small timer differences don't fail
    // the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    auto packet = server->WaitForPacket("SprinklerManualOn", 1s);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->blocking);

    server->ScriptReply("TurnOn", CFakeReply::Error("ElementNotFoundError", "no such device"));
    // The fourth argument makes the sender wait, which is what lets the server's error come out of
    // this very call.
    auto error = elemtest::ErrorOf([] { CDeviceRelay::SendTurnOn(CElemID(404), 0, 0, true, false, false); });
    ASSERT_TRUE(error);
    // The error name in the reply is turned into an error kind, while the message arrives
    // unchanged.
    EXPECT_EQ(error->GetKind(), kElementNotFoundError);
    EXPECT_EQ(error->GetMessage(), "no such device");
}
