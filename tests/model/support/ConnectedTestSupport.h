#pragma once

// A real connection manager logged in to the test server, with a main-thread
// queue, for tests that check what the model's senders put on the wire.

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "foundation/MainThread.h"
#include "foundation/RunLoop.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace elemtest {

// The main thread's queue, so that the connection's notifications land.
class CTestMain : public CCMainThread
{
public:
    CTestMain()
        : CCMainThread(100)
    {
        for (const char* name : { "ConnectionState", "AuthenState", "VersionUpdateAvailable" })
            GetCommandManager().AddHandler(
                name, this, [](const CCString&, const CXmlContainer&) {}, false);
    }
    ~CTestMain() override { GetCommandManager().RemoveHandlers(nullptr); }
    void ProcessTimers(bool) override { }
    int64_t ProcessEvents(int) override { return 0; }
};

class ConnectedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        main = std::make_unique<CTestMain>();
        fakeserver::CFakeServerConfig config;
        config.heartbeatInterval = 0ms;
        server = std::make_unique<fakeserver::CFakeServer>(config);
        const std::uint16_t port = server->Start();
        CClientMgrOptions options;
        options.heartbeatTimeoutMs = 60000;
        manager = std::make_unique<CClientMgr>(options);
        ASSERT_TRUE(manager->StartNewThread(true));
        CAppCore::Connect("127.0.0.1", port);
        ASSERT_TRUE(server->WaitForPacket("ClientHandshakeComplete", 10s));
        ASSERT_TRUE(RunLoopUntil([] { return CClientMgr::IsConnected(false); }, 10s));
    }

    void TearDown() override
    {
        manager.reset();
        server.reset();
        GetMainRunLoop()->RunFor(10);
        main.reset();
    }

    // The bytes of the next packet of that name sent by fn.
    std::string Sent(const std::string& name, const std::function<void()>& fn)
    {
        using namespace std::chrono_literals;
        const std::size_t mark = server->GetPacketCount();
        fn();
        auto packet = server->WaitForPacket(name, 5s, mark);
        return packet ? packet->bytes : std::string("<nothing received>");
    }

    std::unique_ptr<CTestMain> main;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CClientMgr> manager;
};

} // namespace elemtest
