#pragma once

// Checks of what the model's senders put on the wire, as the bytes the test
// server received, over elemtest::ConnectedTest.

#include "foundation/CCError.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace elemtest {

// The bytes of a command packet for the server.
inline std::string ServerCommand(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

// A sender and the command name and data dictionary (inner XML) it must send.
struct SentCommand
{
    const char* name;
    std::function<void()> send;
    std::string data;
};

class WireTest : public ConnectedTest
{
protected:
    template <typename Cases> void ExpectCommandsSent(const Cases& cases)
    {
        for (const SentCommand& c : cases)
            EXPECT_EQ(Sent(c.name, c.send), ServerCommand(c.name, c.data)) << c.name;
    }

    // A waiting sender must block until the server's (held back) reply comes.
    void ExpectBlocksForReply(const std::string& name, const std::function<void()>& send)
    {
        using namespace std::chrono_literals;
        server->ScriptReply(name, fakeserver::CFakeReply::Empty().After(200ms));
        const auto start = std::chrono::steady_clock::now();
        send();
        EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
        auto packet = server->WaitForPacket(name, 1s);
        ASSERT_TRUE(packet);
        EXPECT_TRUE(packet->blocking);
    }

    // A waiting sender must throw the error the server answers with.
    void ExpectCarriesServerError(
        const std::string& name, const char* kind, const char* message, const std::function<void()>& send)
    {
        server->ScriptReply(name, fakeserver::CFakeReply::Error(kind, message));
        const auto error = ErrorOf(send);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kind);
        EXPECT_EQ(error->GetMessage(), message);
    }
};

} // namespace elemtest
