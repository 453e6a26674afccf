// The schedule's senders, checked as the bytes the test server received.

#include "model/elements/ListElem.h"
#include "model/events/EventSchedule.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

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

const std::string kId = "<ID type=\"integer\">4100</ID>";
const std::string kName = "<Name type=\"string\">Sunset &lt;porch&gt;</Name>";

using ScheduleWireTest = elemtest::ConnectedTest;

} // namespace

TEST_F(ScheduleWireTest, PayloadsAsReceived)
{
    const CElemID byId(4100);
    const CElemID byName(CCString("Sunset <porch>"));
    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string data;
    };
    const Case cases[] = {
        { "EnableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byId, true, 0, 0, false); }, kId },
        { "DisableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byName, false, 0, 0, false); },
            kName },
        { "EnableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byId, true, 30, 0, false); },
            "<Delay type=\"integer\">30</Delay>" + kId },
        { "DisableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byId, false, 0, 600, false); },
            "<Duration type=\"integer\">600</Duration>" + kId },
        { "EnableUploadTDTrigger", [&] { CEventSchedule::SendEnableDisableUpload(byId, true, false); }, kId },
        { "DisableUploadTDTrigger", [&] { CEventSchedule::SendEnableDisableUpload(byName, false, false); },
            kName },
        { "EnableStealthTDTrigger", [&] { CEventSchedule::SendEnableDisableStealth(byName, true, false); },
            kName },
        { "DisableStealthTDTrigger", [&] { CEventSchedule::SendEnableDisableStealth(byId, false, false); },
            kId },
        { "TDTriggerSetName", [&] { CEventSchedule::SendSetName(byId, "Dusk & after", false); },
            kId + "<NewName type=\"string\">Dusk &amp; after</NewName>" },
        { "TDTriggerSetDesc", [&] { CEventSchedule::SendSetDescription(byName, "front \"lamp\"", false); },
            "<Description type=\"string\">front &quot;lamp&quot;</Description>" + kName },
        { "TDTriggerSetDesc", [&] { CEventSchedule::SendSetDescription(byId, "", false); },
            "<Description type=\"string\"></Description>" + kId },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sent(c.name, c.send), Command(c.name, c.data)) << c.name;
}

TEST_F(ScheduleWireTest, WaitingSendersBlockAndCarryTheServersError)
{
    server->ScriptReply("EnableUploadTDTrigger", CFakeReply::Empty().After(200ms));
    const auto start = std::chrono::steady_clock::now();
    CEventSchedule::SendEnableDisableUpload(CElemID(9), true, true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    auto packet = server->WaitForPacket("EnableUploadTDTrigger", 1s);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->blocking);

    server->ScriptReply("TDTriggerSetName", CFakeReply::Error("NameNotUniqueError", "name taken"));
    auto error = ErrorOf([] { CEventSchedule::SendSetName(CElemID(9), "Taken", true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kNameNotUniqueError);
    EXPECT_EQ(error->GetMessage(), "name taken");
}
