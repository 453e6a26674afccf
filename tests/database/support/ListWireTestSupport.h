#pragma once

// Shared pieces of the list tests that talk to the test server over a real
// connection: the main thread the lists need, the bytes of a client packet,
// and a fixture that owns the main thread, the server and the connection.
// Including this header registers the Qt run loop for the test program.

#include "client/Authentication.h"
#include "client/ClientMgr.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/platform/support/QtTestApp.h"

#include "foundation/CommandHandler.h"
#include "foundation/MainThread.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace listtest {

inline ::testing::Environment* const kQtRunLoopEnv
    = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// The main thread as far as the lists need one.
class CWireCore : public CCMainThread
{
public:
    CWireCore()
        : CCMainThread(100)
    {
        for (const char* name : { "ConnectionState", "AuthenState" })
            GetCommandManager().AddHandler(
                name, this, [](const CCString&, const CXmlContainer&) {}, false);
    }
    ~CWireCore() override { GetCommandManager().RemoveHandlers(nullptr); }
    void ProcessTimers(bool) override { }
    int64_t ProcessEvents(int) override { return 0; }
};

inline CXmlContainer Parse(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

// A packet exactly as the client writes it (without the terminator).
inline std::string ClientPacket(
    const std::string& type, bool blocking, const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">" + type + "</Type>"
        + (blocking ? "<BlockUntilComplete type=\"bool\">true</BlockUntilComplete>" : "")
        + "<Target type=\"string\">Server</Target><Name type=\"string\">" + name + "</Name>" + data
        + "</Packet>";
}

// A main thread, the test server and a client connected to it. A test's
// SetUp calls this SetUp, gives the server its lists, then calls Connect();
// its TearDown drops its lists before calling this TearDown.
class WireFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core = std::make_unique<CWireCore>();
        fakeserver::CFakeServerConfig config;
        config.heartbeatInterval = std::chrono::milliseconds(0);
        server = std::make_unique<fakeserver::CFakeServer>(config);
    }

    // Starts the server and waits until the client's handshake is done.
    void Connect()
    {
        const std::uint16_t port = server->Start();

        CClientMgrOptions options;
        options.heartbeatTimeoutMs = 60000;
        manager = std::make_unique<CClientMgr>(options);
        ASSERT_TRUE(manager->StartNewThread(true));
        CClientMgr::ConnectRequest("127.0.0.1", port, kClientTypeOrvane, kClientNameOrvane, "", "");
        ASSERT_TRUE(RunLoopUntil([] { return CClientMgr::IsConnected(true); }));
        ASSERT_TRUE(server->WaitForPacket("ClientHandshakeComplete", std::chrono::seconds(5)));
    }

    void TearDown() override
    {
        manager.reset();
        server.reset();
        GetMainRunLoop()->RunFor(10);
        core.reset();
    }

    // Runs the main loop until the queue has served what came before a
    // marker broadcast sent now.
    void Drain()
    {
        int served = 0;
        core->GetCommandManager().AddHandler(
            "TestMarker", this, [&served](const CCString&, const CXmlContainer&) { ++served; }, false);
        server->SendBroadcast("TestMarker", CXmlContainer(kXmlString, "Data", ""));
        ASSERT_TRUE(RunLoopUntil([&] { return served == 1; }));
        core->GetCommandManager().RemoveHandlers(this);
    }

    std::unique_ptr<CWireCore> core;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CClientMgr> manager;
};

} // namespace listtest
