// The variable's senders, checked as the bytes the test server received.

#include "model/elements/ListElem.h"
#include "model/elements/VariableElem.h"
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

using VariableWireTest = elemtest::ConnectedTest;

} // namespace

TEST_F(VariableWireTest, PayloadsAsReceived)
{
    const CElemID byId(12);
    const CElemID byName(CCString("Counter"));
    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string data;
    };
    const Case cases[] = {
        { "VariableSetName", [&] { CVariableElem::SendSetName(byId, "New_Name", false); },
            "<ID type=\"integer\">12</ID><NewName type=\"string\">New_Name</NewName>" },
        // The server decides on names: a refused name is sent all the same.
        { "VariableSetName", [&] { CVariableElem::SendSetName(byName, "a b & c", false); },
            "<Name type=\"string\">Counter</Name><NewName type=\"string\">a b &amp; c</NewName>" },
        { "VariableSetDisplayInRemoteUI", [&] { CVariableElem::SendSetEnableDisplay(byId, false, false); },
            "<EnableDisplay type=\"bool\">false</EnableDisplay><ID type=\"integer\">12</ID>" },
        { "VariableSetDisplayInRemoteUI", [&] { CVariableElem::SendSetEnableDisplay(byName, true, false); },
            "<EnableDisplay type=\"bool\">true</EnableDisplay><Name type=\"string\">Counter</Name>" },
        { "SetVariableValue", [&] { CVariableElem::SendSetValue(byId, "on & <off>", true, false); },
            "<ID type=\"integer\">12</ID><SelectElem type=\"bool\">true</SelectElem>"
            "<Value type=\"string\">on &amp; &lt;off&gt;</Value>" },
        { "SetVariableValue", [&] { CVariableElem::SendSetValue(byName, "", false, false); },
            "<Name type=\"string\">Counter</Name><SelectElem type=\"bool\">false</SelectElem>"
            "<Value type=\"string\"></Value>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sent(c.name, c.send), Command(c.name, c.data)) << c.name;
}

TEST_F(VariableWireTest, WaitingSendersBlockAndCarryTheServersError)
{
    server->ScriptReply("SetVariableValue", CFakeReply::Empty().After(200ms));
    const auto start = std::chrono::steady_clock::now();
    CVariableElem::SendSetValue(CElemID(7), "1", false, true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    auto packet = server->WaitForPacket("SetVariableValue", 1s);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->blocking);

    server->ScriptReply("VariableSetName", CFakeReply::Error("NameNotUniqueError", "name taken"));
    auto error = ErrorOf([] { CVariableElem::SendSetName(CElemID(7), "Taken", true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kNameNotUniqueError);
    EXPECT_EQ(error->GetMessage(), "name taken");
}
