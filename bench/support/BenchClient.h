#pragma once

// The synchronised client of the in-process benchmarks: the test server on
// loopback with a generated database, and an application core connected to it.

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCString.h"
#include "foundation/RunLoop.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/support/testdb/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace bench {

// One iteration per full synchronisation: a new database client loading
// every list, as a forced synchronisation does; no model is registered. The
// measure the other benchmarks are ratios of.
inline void TimeSynchronisation(benchmark::State& state, CAppCore& core)
{
    for (auto _ : state) {
        core._InstallDatabaseClient(nullptr);
        const auto start = std::chrono::steady_clock::now();
        core.SyncWithServer(false, false);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!CAppCore::IsAppEnabled()) {
            state.SkipWithError("the synchronisation failed");
            return;
        }
    }
}

// Runs the main loop until done answers true; false once the limit passed.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        GetMainRunLoop()->RunFor(2);
    }
    return true;
}

// Starts a server that serves the database and records nothing (the
// benchmarks send a lot), then a core that connects to it and waits for the
// connection's own synchronisation; false when it did not end in time.
inline bool StartServerAndSync(testdb::CTestDatabase& database, std::unique_ptr<fakeserver::CFakeServer>& server,
    std::unique_ptr<CAppCore>& core)
{
    fakeserver::CFakeServerConfig config;
    config.record = false;
    config.maxPacketSize = 1u << 30;
    server = std::make_unique<fakeserver::CFakeServer>(config);
    const std::uint16_t port = server->Start();
    database.InstallInto(*server);

    RegisterDatabaseClientFactory();
    CAppCoreOptions options;
    options.useSpeechEngine = false;
    options.uploadWaitSteps = 1;
    options.clientMgr.heartbeatTimeoutMs = 120000;
    core = std::make_unique<CAppCore>(options);
    core->Init();
    CAppCore::Connect(CCString("127.0.0.1"), port);
    return RunUntil([] { return CAppCore::IsAppEnabled(); });
}

// The editors' generated house: 10,000 devices and 11,000 other elements,
// served and synchronised.
struct CEditorHouse
{
    std::unique_ptr<testdb::CTestDatabase> database;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CAppCore> core;

    bool Start()
    {
        testdb::CTestDatabaseSpec spec;
        spec.devices = 10000;
        spec.triggers = 2000;
        spec.schedules = 2000;
        spec.actionGroups = 2000;
        spec.variables = 3800;
        spec.controlPages = 200;
        database = std::make_unique<testdb::CTestDatabase>(spec);
        return StartServerAndSync(*database, server, core);
    }
    void Stop()
    {
        core.reset();
        server.reset();
        database.reset();
    }
};

} // namespace bench
