// The senders of triggers and schedules, checked as the bytes the test
// server received.

#include "model/elements/ListElem.h"
#include "model/events/EventBase.h"
#include "model/events/EventTrigger.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace std::chrono_literals;
using elemtest::ErrorOf;
using fakeserver::CFakeReply;

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

std::string Command(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

const std::string kId = "<ID type=\"integer\">31</ID>";
const std::string kName = "<Name type=\"string\">Porch &amp; Path</Name>";

using EventWireTest = elemtest::ConnectedTest;

} // namespace

TEST_F(EventWireTest, PayloadsAsReceived)
{
    const CElemID byId(31);
    const CElemID byName(CCString("Porch & Path"));
    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string data;
    };
    const Case cases[] = {
        { "EnableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byId, true, 0, 0, false); }, kId },
        { "DisableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byName, false, 0, 0, false); },
            kName },
        { "DisableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byId, false, 30, 600, false); },
            "<Delay type=\"integer\">30</Delay><Duration type=\"integer\">600</Duration>" + kId },
        { "EnableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byId, true, 0, 90, false); },
            "<Duration type=\"integer\">90</Duration>" + kId },
        { "EnableUploadTrigger", [&] { CEventTrigger::SendEnableDisableUpload(byId, true, false); }, kId },
        { "DisableUploadTrigger", [&] { CEventTrigger::SendEnableDisableUpload(byName, false, false); },
            kName },
        { "EnableStealthTrigger", [&] { CEventTrigger::SendEnableDisableStealth(byName, true, false); },
            kName },
        { "DisableStealthTrigger", [&] { CEventTrigger::SendEnableDisableStealth(byId, false, false); },
            kId },
        { "TriggerSetName", [&] { CEventTrigger::SendSetName(byId, "Back <door>", false); },
            kId + "<NewName type=\"string\">Back &lt;door&gt;</NewName>" },
        { "TriggerSetDesc", [&] { CEventTrigger::SendSetDescription(byName, "", false); },
            "<Description type=\"string\"></Description>" + kName },
        // The base senders with the schedules' tag.
        { "EnableOrvaneTDTrigger",
            [&] { CEventBase::SendEnableDisable("TDTrigger", byId, true, 5, 0, false); },
            "<Delay type=\"integer\">5</Delay>" + kId },
        { "DisableUploadTDTrigger",
            [&] { CEventBase::SendEnableDisableUpload("TDTrigger", byId, false, false); }, kId },
        { "EnableStealthTDTrigger",
            [&] { CEventBase::SendEnableDisableStealth("TDTrigger", byName, true, false); }, kName },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sent(c.name, c.send), Command(c.name, c.data)) << c.name;
}

TEST_F(EventWireTest, WaitingSendersBlockAndCarryTheServersError)
{
    server->ScriptReply("EnableUploadTrigger", CFakeReply::Empty().After(200ms));
    const auto start = std::chrono::steady_clock::now();
    CEventTrigger::SendEnableDisableUpload(CElemID(7), true, true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    auto packet = server->WaitForPacket("EnableUploadTrigger", 1s);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->blocking);

    server->ScriptReply("DisableOrvaneTrigger", CFakeReply::Error("ElementNotFoundError", "no such trigger"));
    const auto error = ErrorOf([] { CEventTrigger::SendEnableDisable(CElemID(404), false, 0, 0, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kElementNotFoundError);
    EXPECT_EQ(error->GetMessage(), "no such trigger");
}
