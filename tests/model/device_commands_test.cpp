// The device commands and the device's requests to its plugin, through the
// application core's senders and the connection manager, checked as the bytes
// the test server received; and the plugin's state rows and display state as
// the test server's "CalcDeviceFunc" answers them.

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "foundation/MainThread.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/ListElem.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::Text;
using fakeserver::CFakePacket;
using fakeserver::CFakeReply;
using fakeserver::CFakeServer;
using fakeserver::CFakeServerConfig;

namespace {

// The variable exists to make the call run during static initialisation, before the tests start.
// GoogleTest takes ownership of the environment and deletes it, so it must not be deleted here.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// The "%s" is deliberate: this ID ends up in log lines, and it must come out there unchanged
// instead of being read as a format.
const char kPluginId[] = "com.example.%s.p";

// The parts are joined as they are, without escaping. A caller whose text holds & or < must pass
// it already escaped, as the payload table does with "&amp;".
std::string Packet(
    const char* type, const std::string& target, const std::string& name, const std::string& data)
{
    return std::string("<Packet type=\"dict\"><Type type=\"string\">") + type
        + "</Type><Target type=\"string\">" + target + "</Target><Name type=\"string\">" + name + "</Name>"
        + data + "</Packet>";
}

std::string Data(const std::string& inner)
{
    return "<Data type=\"dict\">" + inner + "</Data>";
}
std::string Id(const char* value)
{
    return std::string("<ID type=\"integer\">") + value + "</ID>";
}
// Builds a flag with the value true and has no form for false, because the flags it is used for
// are left out of the packet when they are not set.
std::string Flag(const char* key)
{
    return std::string("<") + key + " type=\"bool\">true</" + key + ">";
}

// A device class as the classes build their lists: own rows first.
class COnOffDevice : public CDeviceBase
{
public:
    // The plugin protocol is needed for the device to ask its plugin for rows at all; a later test
    // shows that an X10 device sends nothing.
    COnOffDevice()
        : CDeviceBase(kDeviceClass_Device, kDeviceProtocol_Plugin)
    {
    }
    CXmlVector BuildStateList() const override
    {
        CXmlVector list(CCString("Data"));
        AddStateListRow(list, kStateRow_BoolOnOff, kDevState_OnOff, "On", "On");
        // The order of these calls is the order of the rows: the class's own, the plugin's, then
        // native extras such as the battery level. The tests compare the whole sequence, so moving
        // a call changes their result.
        _AddPluginStateRows(list);
        _AddNativeStateRows(list);
        return list;
    }
};

CXmlDict Row(std::uint16_t type, const char* key)
{
    CXmlDict row(CCString("Item"));
    // The key doubles as both labels, since these tests look at keys and types. A test that needs
    // a malformed row starts from this good one and spoils one entry.
    row["Type"].SetUShort(type);
    row["Key"].SetString(key);
    row["StateLabel"].SetString(key);
    row["TriggerLabel"].SetString(key);
    return row;
}

std::vector<std::string> RowKeys(const CXmlVector& list)
{
    std::vector<std::string> keys;
    for (const CXmlContainer& row : list)
        keys.push_back(row.GetDict().GetValue("Key").GetStdString());
    return keys;
}

class DeviceCommandsTest : public elemtest::ConnectedTest
{
protected:
    // Answers "CalcDeviceFunc" by function name.
    void AnswerPlugin(std::function<CFakeReply()> stateList, std::function<CFakeReply()> displayState)
    {
        // The answers are captured by copy because the handler is called for requests that arrive
        // after AnswerPlugin has returned; references would point to parameters that no longer
        // exist.
        server->SetHandler("CalcDeviceFunc", [stateList, displayState](const CFakePacket& request) {
            const CCString func = request.data.GetDict().GetValue("FuncName");
            // Any function name other than "getDeviceStateList" gets the display state answer. A
            // test that needs a third function must extend this choice.
            return func == "getDeviceStateList" ? stateList() : displayState();
        });
    }

    static CXmlDict PluginDevice(CDeviceBase& device, const std::string& extra = std::string())
    {
        // The device is filled in place, and the extra XML goes in before the closing tag, so it
        // can add whole sections such as "Properties" or "States". Protocol 999 marks it as a
        // plugin device, and the type ID is set too, as both are needed before it asks.
        device.SED(
            Parse("<Device type=\"dict\"><Name type=\"string\">Weather</Name><ID type=\"integer\">88</ID>"
                  "<Protocol type=\"integer\">999</Protocol><PluginID type=\"string\">"
                + std::string(kPluginId) + "</PluginID><TypeIdPlugin type=\"string\">station</TypeIdPlugin>"
                + extra + "</Device>"));
        // The server form is returned because this is the dictionary that the device puts into its
        // requests, which lets a test compare the request byte for byte.
        return device.WriteElemDict(kDeviceDictForm_Server);
    }
};

} // namespace

// ---- command payloads ---------------------------------------------------------------------------

TEST_F(DeviceCommandsTest, PayloadsAsReceived)
{
    const CElemID byId(42);
    // The angle brackets check that a name is escaped on its way into the packet; the expected
    // texts below contain "&lt;1&gt;".
    const CElemID byName(CCString("Porch <1>"));
    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string data;
    };
    // The keys stand in alphabetical order, "Delay" before "Duration" before "ID", whatever the
    // order of the arguments. Values that say nothing are left out: flags that are false, a delay
    // or duration of 0, an empty element or folder ID. "EnableDisplay" is the exception and is
    // sent as false too, since there the value is the message.
    const Case cases[] = {
        { "DeviceSetName", [&] { CDeviceBase::SendSetName(byId, "Hall & Stairs", false); },
            Data(Id("42") + "<NewName type=\"string\">Hall &amp; Stairs</NewName>") },
        { "DeviceSetDesc", [&] { CDeviceBase::SendSetDescription(byName, "by the door", false); },
            Data("<Description type=\"string\">by the door</Description><Name type=\"string\">Porch "
                 "&lt;1&gt;</Name>") },
        { "DeviceSetDisplayInRemoteUI", [&] { CDeviceBase::SendSetEnableDisplay(byId, false, false); },
            Data("<EnableDisplay type=\"bool\">false</EnableDisplay>" + Id("42")) },
        { "SendStatusRequest", [&] { CDeviceBase::SendStatusRequest(byId, false, false); }, Data(Id("42")) },
        { "SendStatusRequest", [&] { CDeviceBase::SendStatusRequest(CElemID::GetEmpty(), false, true); },
            Data(Flag("SuppressLogging")) },
        { "EnergyUpdateRequest", [&] { CDeviceBase::SendEnergyUpdateRequest(byId, false, true, true); },
            Data(Id("42") + Flag("SuppressLogging") + Flag("SuppressSending")) },
        { "EnergyUpdateRequest", [&] { CDeviceBase::SendEnergyUpdateRequest(byId, false, false, true); },
            Data(Id("42") + Flag("SuppressSending")) },
        { "EnergyResetTotals", [&] { CDeviceBase::SendEnergyResetTotals(byId, false, false, false); },
            Data(Id("42")) },
        { "EnableDeviceComm", [&] { CDeviceBase::SendEnableDeviceComm(byId, true, 0, 0, false); },
            Data(Id("42")) },
        { "DisableDeviceComm", [&] { CDeviceBase::SendEnableDeviceComm(byId, false, 5, 3600, false); },
            Data("<Delay type=\"integer\">5</Delay><Duration type=\"integer\">3600</Duration>" + Id("42")) },
        { "EnableDeviceComm", [&] { CDeviceBase::SendEnableDeviceComm(byId, true, 0, 60, false); },
            Data("<Duration type=\"integer\">60</Duration>" + Id("42")) },
        { "MoveToFolder",
            [&] {
                // The element is given by number and the folder by name, so the packet needs two
                // different keys, "ID" and "FolderName". The element type tells the server which
                // list the number belongs to: 3 for a trigger here, 1 for a device below.
                CListElem::SendMoveToFolder(
                    kElemType_Trigger, CElemID(7), CElemID(CCString("Lights")), false);
            },
            Data("<ElemType type=\"integer\">3</ElemType><FolderName type=\"string\">Lights</FolderName>"
                + Id("7")) },
        { "MoveToFolder",
            [&] { CListElem::SendMoveToFolder(kElemType_Device, byId, CElemID::GetEmpty(), false); },
            Data("<ElemType type=\"integer\">1</ElemType>" + Id("42")) },
        { "VariableSetName", [&] { CListElem::SendSetName("Variable", byId, "x", false); },
            Data(Id("42") + "<NewName type=\"string\">x</NewName>") },
        { "ActionGroupSetDisplayInRemoteUI",
            [&] { CListElem::SendSetEnableDisplay("ActionGroup", byName, true, false); },
            Data("<EnableDisplay type=\"bool\">true</EnableDisplay><Name type=\"string\">Porch "
                 "&lt;1&gt;</Name>") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sent(c.name, c.send), Packet("Command", "Server", c.name, c.data)) << c.name;
}

TEST_F(DeviceCommandsTest, WaitingCommandsBlockAndCarryTheServersError)
{
    // The reply is held back for 200 ms. If the call did not wait for it, it would return almost
    // at once and fail the 150 ms check; the 50 ms between them leave room for timer inaccuracy.
    server->ScriptReply("EnergyResetTotals", CFakeReply::Empty().After(200ms));
    const auto start = std::chrono::steady_clock::now();
    CDeviceBase::SendEnergyResetTotals(CElemID(9), true, false, false);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    auto packet = server->WaitForPacket("EnergyResetTotals", 1s);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->blocking);
    EXPECT_EQ(packet->type, "Command");
    EXPECT_EQ(CXmlWriter::ToText(packet->data).GetStdString(), Data(Id("9")));

    // A waiting command turns the server's error reply into an exception. The error name must
    // arrive as the matching kind and the text unchanged, so that callers can tell a missing
    // element from other failures.
    server->ScriptReply("SendStatusRequest", CFakeReply::Error("ElementNotFoundError", "no such device"));
    auto error = ErrorOf([] { CDeviceBase::SendStatusRequest(CElemID(404), true, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kElementNotFoundError);
    EXPECT_EQ(error->GetMessage(), "no such device");
}

// ---- the device's requests to its plugin ----------------------------------------------------------

TEST_F(DeviceCommandsTest, PluginRowsAreCheckedBeforeUse)
{
    AnswerPlugin(
        [] {
            // Eight rows are sent. Five are refused with a log line, the one with an empty key is
            // dropped quietly, and "temperature" and "condition" remain. Good rows stand first and
            // last, so a check that gave up at the first bad row would lose "condition".
            CXmlVector rows(CCString("Data"));
            rows.Append(Row(kStateRow_Number, "temperature"));
            rows.Append("not a row");
            CXmlDict numericKey = Row(kStateRow_Number, "x");
            numericKey.Remove("Key");
            numericKey["Key"].SetLong(5);
            rows.Append(numericKey);
            CXmlDict textType = Row(kStateRow_Number, "bad%s%n");
            textType.Remove("Type");
            // The number is the right one, 100, but sent as text: the type of the entry is checked
            // and not just whether it could be converted. The key carries "%s%n" because it is
            // quoted in the log line.
            textType["Type"].SetString("100");
            rows.Append(textType);
            rows.Append(Row(kStateRow_String, "bad key"));
            rows.Append(Row(kStateRow_String, ""));
            rows.Append(Row(kStateRow_BoolOnOff, "onOffState")); // the class's own key
            rows.Append(Row(kStateRow_String, "condition"));
            return CFakeReply::Data(CXmlContainer(rows));
        },
        [] { return CFakeReply::String("temperature"); });

    COnOffDevice device;
    const CXmlDict deviceDict = PluginDevice(device,
        "<Properties type=\"dict\"><SupportsBatteryLevel "
        "type=\"bool\">true</SupportsBatteryLevel></Properties>");
    // The recorder and the packet mark are set after the device is loaded, so that what they see
    // comes from BuildStateList alone.
    CLogRecorder log;
    const std::size_t mark = server->GetPacketCount();
    const CXmlVector list = device.BuildStateList();
    // The two empty keys are separators added by the device, before the plugin's rows and before
    // the battery row. The empty row that the plugin sent between its own two is gone.
    EXPECT_EQ(RowKeys(list),
        (std::vector<std::string> { "onOffState", "", "temperature", "condition", "", "batteryLevel" }));

    // The request, byte for byte: the device's own server dictionary.
    auto request = server->WaitForPacket("CalcDeviceFunc", 1s, mark);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes,
        Packet("Request", kPluginId, "CalcDeviceFunc",
            Data(Text(deviceDict) + "<FuncName type=\"string\">getDeviceStateList</FuncName>")));

    // One line per refused row; keys and plugin IDs are never formats.
    std::vector<std::string> lines;
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.first, kLogTypeErrorClient);
        lines.push_back(line.second);
    }
    // This must be an ASSERT: the checks below index into the vector and would read past its end
    // if fewer lines had been logged.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("plugin com.example.%s.p state list row is not a dictionary"), std::string::npos);
    EXPECT_NE(
        lines[1].find("plugin com.example.%s.p state list row has a Key that is no text"), std::string::npos);
    EXPECT_NE(lines[2].find("state key bad%s%n has a Type that is no integer"), std::string::npos);
    EXPECT_NE(lines[3].find("state key bad key is not a valid key name"), std::string::npos);
    EXPECT_NE(lines[4].find(
                  "illegal state key onOffState defined by plugin -- native state keys cannot be overriden "
                  "(ignoring)"),
        std::string::npos);
}

TEST_F(DeviceCommandsTest, RefreshStatesAsksForTheListAndTheDisplayState)
{
    AnswerPlugin(
        [] {
            CXmlVector rows(CCString("Data"));
            rows.Append(Row(kStateRow_Number, "temperature"));
            rows.Append(Row(kStateRow_BoolOnOff, "raining"));
            return CFakeReply::Data(CXmlContainer(rows));
        },
        [] { return CFakeReply::String("temperature"); });

    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_Plugin);
    // The temperature is loaded as text, while the plugin's row will declare it as a number.
    // "raining" is not loaded at all, so the refresh has one state to convert and one to create.
    PluginDevice(device,
        "<States type=\"dict\"><temperature type=\"string\">21.5</temperature>"
        "<temperature.ui type=\"string\">21.5 °C</temperature.ui></States>");
    const std::size_t mark = server->GetPacketCount();
    device.RefreshStates();
    // The old value survives with its type changed from string to real, and its ".ui" text is kept
    // although no row names it. The new on/off state starts as "off".
    EXPECT_EQ(Text(device.GetStates()),
        "<States type=\"dict\"><raining type=\"bool\" subtype=\"onOff\">off</raining>"
        "<temperature type=\"real\">21.5</temperature><temperature.ui type=\"string\">21.5 "
        "°C</temperature.ui></States>");
    EXPECT_TRUE(device.GetStatesStructChanged());
    EXPECT_EQ(device.GetDisplayStateId(), "temperature");
    // The display state picks the key and the ".ui" entry supplies the text, so the unit is shown
    // and not the bare 21.5.
    EXPECT_EQ(device.GetStateUiValue(device.GetDisplayStateId(), true), "21.5 °C");

    const auto requests = server->GetPackets("CalcDeviceFunc");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GE(requests[0].index, mark);
    EXPECT_EQ(requests[0].data.GetDict().GetValue("FuncName"), "getDeviceStateList");
    // The order counts: the state list is asked for first, and the display state after it.
    EXPECT_EQ(requests[1].data.GetDict().GetValue("FuncName"), "getDeviceDisplayStateId");
    EXPECT_EQ(requests[1].target, kPluginId);
}

TEST_F(DeviceCommandsTest, RepliesOfOtherFormsAddNothing)
{
    // Both replies are valid but of the wrong kind: a text where the list is expected, and a
    // dictionary where the text is expected. They are treated as empty and raise no error.
    AnswerPlugin([] { return CFakeReply::String("no list"); },
        [] {
            CXmlDict notText(CCString("Data"));
            notText["Key"].SetString("temperature");
            return CFakeReply::Data(CXmlContainer(notText));
        });
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_Plugin);
    PluginDevice(device, "<DisplayStateId type=\"string\">old</DisplayStateId>");
    EXPECT_TRUE(device.BuildStateList().IsEmpty());
    device.RefreshStates();
    EXPECT_EQ(device.GetDisplayStateId(), "");
    // One request comes from BuildStateList and two from RefreshStates, so a wrong reply to the
    // list did not stop the second question.
    EXPECT_EQ(server->CountPackets("CalcDeviceFunc"), 3u);
}

TEST_F(DeviceCommandsTest, FailedPluginRequestsReachTheCaller)
{
    // The state list fails: "States" stays as it was.
    server->ScriptReply(
        "CalcDeviceFunc", CFakeReply::Error("PacketTargetNotConnectedError", "plugin not running"));
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_Plugin);
    // "old" is used both as a state and as the display state, so any part of a failed refresh that
    // still took effect would be visible in one of them.
    PluginDevice(device,
        "<States type=\"dict\"><old type=\"integer\">1</old></States>"
        "<DisplayStateId type=\"string\">old</DisplayStateId>");
    auto error = ErrorOf([&] { device.RefreshStates(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kPacketTargetNotConnectedError);
    EXPECT_EQ(device.GetStates().GetValue("old"), "1");
    EXPECT_EQ(device.GetDisplayStateId(), "old");
    EXPECT_FALSE(device.GetStatesStructChanged());

    // The display state fails: the states are merged already, the display state is empty.
    server->ClearScript("CalcDeviceFunc");
    AnswerPlugin(
        [] {
            CXmlVector rows(CCString("Data"));
            rows.Append(Row(kStateRow_String, "fresh"));
            return CFakeReply::Data(CXmlContainer(rows));
        },
        [] { return CFakeReply::Error("ServerRequestError", "no display state"); });
    EXPECT_TRUE(ErrorOf([&] { device.RefreshStates(); }));
    // "old" is gone because the new list does not name it, and "fresh" starts as an empty text.
    // The refresh is thus not undone when its second request fails.
    EXPECT_EQ(Text(device.GetStates()), "<States type=\"dict\"><fresh type=\"string\"></fresh></States>");
    EXPECT_EQ(device.GetDisplayStateId(), "");
}

TEST_F(DeviceCommandsTest, OnlyPluginDevicesWithATypeAsk)
{
    // Two devices that must stay silent: one of another protocol, and one that has the plugin
    // protocol and a plugin ID but no type ID. RefreshStates returns for both without an error.
    CDeviceBase x10(kDeviceClass_Device, kDeviceProtocol_X10, "Lamp");
    x10.RefreshStates();
    CDeviceBase untyped(kDeviceClass_Device, kDeviceProtocol_Plugin, "Untyped");
    untyped.SetPluginID(kPluginId);
    untyped.RefreshStates();
    EXPECT_EQ(untyped.GetDisplayStateId(), "");
    // Something sent after them arrives first, so nothing was sent before.
    EXPECT_EQ(Sent("SendStatusRequest", [] { CDeviceBase::SendStatusRequest(CElemID(1), false, false); }),
        Packet("Command", "Server", "SendStatusRequest", Data(Id("1"))));
    EXPECT_EQ(server->CountPackets("CalcDeviceFunc"), 0u);
}

// ---- without a connection manager ----------------------------------------------------------------

TEST(DeviceCommandsOffline, CommandsAreDroppedAndRequestsRefused)
{
    // The rest of the test depends on this. A manager left over from a connected test would take
    // the commands and hide the behaviour checked here, so the test stops at once.
    ASSERT_EQ(CClientMgr::GetInstance(), nullptr);
    // These two calls have no EXPECT of their own: the check is that they return without throwing,
    // in contrast to the request below.
    CDeviceBase::SendStatusRequest(CElemID(1), false, false);
    CDeviceBase::SendEnableDeviceComm(CElemID(1), true, 0, 0, true);

    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_Plugin);
    // Both IDs are needed for the test to mean anything. Without the type the device would not ask
    // its plugin, and BuildStateList would return without reaching the missing manager.
    device.SetPluginID("p");
    device.SetTypeIdPlugin("t");
    auto error = ErrorOf([&] { device.BuildStateList(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(error->GetMessage(), "CClientMgr not created");

    // The calendar form of LastChanged needs the core's time manager.
    auto noCore = ErrorOf([&] { device.GetLastChangedDate(); });
    ASSERT_TRUE(noCore);
    EXPECT_EQ(noCore->GetKind(), kUnexpectedNullError);
}
