#pragma once

// Launches the application edge and core against the test server, with the
// recording shell in place of the windows. Needs a main run loop (a
// QtRunLoopEnvironment in the test file) and the test server library.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientSettings.h"
#include "client/Folders.h"
#include "client/ServerSettings.h"
#include "foundation/RunLoop.h"
#include "platform/QtResources.h"
#include "tests/client/support/RecordingShell.h"
#include "tests/fakeserver/FakeServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app_test {

using namespace std::chrono_literals;

// Runs the main loop until done() holds; false when the time-out passed first.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        GetMainRunLoop()->RunFor(5);
    }
    return true;
}

inline void RunFor(std::chrono::milliseconds time)
{
    GetMainRunLoop()->RunFor(static_cast<uint64_t>(time.count()));
}

// Removes the client settings file: the next launch is a first launch.
inline void ResetClientSettings()
{
    std::remove(GetClientSettingsFile().GetPath().GetCString());
}

inline void WriteRemoteSettings(uint16_t port, const std::string& userName = std::string())
{
    CClientSettings settings(false);
    settings.ClearFirstLaunch();
    settings.SetConnectToRemoteServer(true);
    settings.SetRemoteServerAddress(CCString("127.0.0.1"));
    settings.SetOverridePortNum(port);
    settings.SetLastUserName(CCString(userName));
    settings.SetModified(true);
}

inline void WriteServerConnectionMode(int16_t mode)
{
    CServerSettings settings(false);
    settings.SetServerConnectionMode(mode);
    settings.SetModified(true);
}

// Waits until the client is synchronised and has told the server so.
inline bool WaitForSync(const fakeserver::CFakeServer& server, std::chrono::milliseconds timeout = 10s)
{
    return RunUntil(
        [&] { return CAppCore::IsAppEnabled() && server.CountPackets("ClientConnectComplete") > 0; },
        timeout);
}

// The names of the requests the server received, and the sync's closing command.
inline std::vector<std::string> RequestNames(const fakeserver::CFakeServer& server)
{
    std::vector<std::string> names;
    for (const auto& packet : server.GetPackets())
        if (packet.type == "Request" || packet.name == "ClientConnectComplete")
            names.push_back(packet.name);
    return names;
}

class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallQtResources();
        ResetClientSettings();
        // Quitting never stops a local server: other tests' stand-ins may run.
        WriteServerConnectionMode(1);
    }

    void TearDown() override { Quit(); }

    static CAppCoreOptions Options()
    {
        CAppCoreOptions options;
        options.useSpeechEngine = false;
        options.uploadWaitSteps = 300;
        return options;
    }

    // Starts the test server (with the given config).
    uint16_t StartServer(const fakeserver::CFakeServerConfig& config = fakeserver::CFakeServerConfig())
    {
        server = std::make_unique<fakeserver::CFakeServer>(config);
        return server->Start();
    }

    void Launch(const CAppCoreOptions& options = Options())
    {
        edge = std::make_unique<CAppEdge>(options);
        edge->FinishLaunching();
    }

    void Quit() { edge.reset(); }

    CAppCore& Core() { return *CAppCore::GetInstance(); }

    bool WaitForSync(std::chrono::milliseconds timeout = 10s)
    {
        return app_test::WaitForSync(*server, timeout);
    }

    shell_test::CRecordingShell shell;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CAppEdge> edge;
};

} // namespace app_test
