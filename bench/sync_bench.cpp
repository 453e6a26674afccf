// The full synchronisation of the generated test database (10,000 devices,
// 2,000 triggers, schedules and action groups, 5,000 variables, 200 control
// pages and the folders of every list) between a real application core and
// the test server on loopback, against the floor any client could reach:
// parsing the same reply bytes with our typed-XML reader alone.
//
// Beside the two it measures the same twelve full-load requests sent raw
// (connection, framing and parsing, no element model), which splits the
// synchronisation's time between the wire and the cache. After the run it
// prints the times, the ratio of the synchronisation to the parse, the heap
// the caches hold and the process's peak memory.
//
// The program points HOME and the XDG folders at a temporary folder, since
// the core reads and writes its settings there.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "database/client/DatabaseClient.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"
#include "platform/QtResources.h"
#include "platform/QtRunLoop.h"
#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/FakeWire.h"
#include "tests/support/testdb/TestDatabase.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ---- a private home ---------------------------------------------------------------------

std::filesystem::path gHome;

void PointHomeAtTemporaryFolder()
{
    gHome = bench::PointHomeAtTemporaryFolder();
}

// ---- memory ----------------------------------------------------------------------------------

// A "VmHWM"/"VmRSS" line of /proc/self/status, in MB.
double ProcStatusMB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    return 0.0;
}

double HeapInUseMB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// ---- the setup ---------------------------------------------------------------------------------

const char* const kFullLoads[] = { "GetActionGroupList", "GetDeviceList", "GetEventScheduleList",
    "GetEventTriggerList", "GetVariableList", "GetControlPageList" };

using bench::RunUntil;

struct CSetup
{
    std::unique_ptr<testdb::CTestDatabase> database;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CAppCore> core;
    // The full-load replies as the server writes them, one text per request.
    std::vector<std::string> replies;
    std::size_t replyBytes = 0;
    double generateSeconds = 0;
    bool ok = false;

    bool Start()
    {
        if (core)
            return ok;
        const auto start = std::chrono::steady_clock::now();
        database = std::make_unique<testdb::CTestDatabase>();
        generateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        for (const char* request : kFullLoads)
            AddReply(request, database->GetList(fakeserver::FindListByFullLoad(request)->listWord));
        for (int type = 0; type < 6; ++type)
            AddReply("GetFolderList", database->GetList(fakeserver::FindFolderList(type)->listWord));

        // The connection's own synchronisation comes first.
        ok = bench::StartServerAndSync(*database, server, core);
        return ok;
    }

    void AddReply(const char* request, const CXmlVector& list)
    {
        fakeserver::COutPacket packet;
        packet.type = fakeserver::kTypeResponse;
        packet.name = request;
        packet.data = CXmlContainer(list);
        // Without the zero byte that ends a packet on the wire.
        std::string text = fakeserver::FormatPacket(packet);
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        replyBytes += text.size();
        replies.push_back(std::move(text));
    }

    void Stop()
    {
        core.reset();
        server.reset();
        database.reset();
    }
};

CSetup& Setup()
{
    static CSetup setup;
    return setup;
}

// ---- the benchmarks --------------------------------------------------------------------------

double gCacheHeapMB = 0;

// A new database client loading every list, as a forced synchronisation
// does; dropping the previous client is not timed.
void BM_FullSync(benchmark::State& state)
{
    if (!Setup().Start()) {
        state.SkipWithError("could not synchronise with the test server");
        return;
    }
    CAppCore& core = *Setup().core;
    for (auto _ : state) {
        state.PauseTiming();
        core._InstallDatabaseClient(nullptr);
        const double before = HeapInUseMB();
        state.ResumeTiming();
        core.SyncWithServer(false, false);
        state.PauseTiming();
        if (!CAppCore::IsAppEnabled()) {
            state.SkipWithError("the synchronisation failed");
            return;
        }
        gCacheHeapMB = HeapInUseMB() - before;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Setup().replyBytes));
}
BENCHMARK(BM_FullSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same twelve requests, their replies parsed into containers and dropped.
void BM_RawRequests(benchmark::State& state)
{
    if (!Setup().Start()) {
        state.SkipWithError("could not synchronise with the test server");
        return;
    }
    for (auto _ : state) {
        for (const char* request : kFullLoads)
            benchmark::DoNotOptimize(CAppCore::SendRequest(request, CXmlContainer(kXmlString, "Data"), 60));
        for (int type = 0; type < 6; ++type) {
            CXmlContainer payload(kXmlDict, "Data");
            payload.GetDict()["ElemType"].SetUShort(static_cast<std::uint16_t>(type));
            benchmark::DoNotOptimize(CAppCore::SendRequest("GetFolderList", payload, 60));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Setup().replyBytes));
}
BENCHMARK(BM_RawRequests)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Our reader alone on the reply texts.
void BM_ParseOnly(benchmark::State& state)
{
    if (!Setup().Start()) {
        state.SkipWithError("could not synchronise with the test server");
        return;
    }
    for (auto _ : state)
        for (const std::string& text : Setup().replies)
            benchmark::DoNotOptimize(CXmlReader::ReadContainer(text.data(), text.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Setup().replyBytes));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

class CTimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                seconds[run.benchmark_name().substr(0, run.benchmark_name().find('/'))]
                    = run.GetAdjustedRealTime() / 1e3;
    }
    double Seconds(const std::string& name) const
    {
        auto it = seconds.find(name);
        return it == seconds.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    PointHomeAtTemporaryFolder();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    InstallQtRunLoop();
    InstallQtResources();

    if (!Setup().Start()) {
        std::fprintf(stderr, "could not synchronise with the test server\n");
        return 1;
    }
    std::printf("database: %zu elements generated in %.1f s; %zu full-load replies, %.1f MB of packet text\n",
        Setup().database->GetElementCount(), Setup().generateSeconds, Setup().replies.size(),
        static_cast<double>(Setup().replyBytes) / 1e6);
    const double peakBefore = ProcStatusMB("VmHWM");

    CTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double sync = reporter.Seconds("BM_FullSync");
    const double raw = reporter.Seconds("BM_RawRequests");
    const double parse = reporter.Seconds("BM_ParseOnly");
    std::printf("full synchronisation: %.0f ms; the requests alone (wire, framing, parse): %.0f ms; "
                "our reader alone: %.0f ms\n",
        sync * 1e3, raw * 1e3, parse * 1e3);
    if (parse > 0)
        std::printf(
            "ratio synchronisation / reader alone: %.2f (target <= 1.50); requests alone / reader: %.2f\n",
            sync / parse, raw / parse);
    std::printf("heap held by the database client's caches: %.0f MB\n", gCacheHeapMB);
    std::printf("peak memory (VmHWM): %.0f MB before the benchmarks (generator, test server, first sync), "
                "%.0f MB at the end; resident now %.0f MB\n",
        peakBefore, ProcStatusMB("VmHWM"), ProcStatusMB("VmRSS"));

    Setup().Stop();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    return 0;
}
