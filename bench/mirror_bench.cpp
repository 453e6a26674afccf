// The mirror at speed and scale, every measure as a ratio in one run.
//
// The test server runs in a process of its own (this program started with
// --serve), one for the generated 10,000-device database and one for a
// 100,000-device one. Each client measure runs in a fresh client process
// (this program started with --client), so that its peak memory is the
// client's alone. The reference parses run in this process. Google Benchmark
// interleaves the repetitions of all of them.
//
// Measures, each as a ratio:
//   sync        forced full synchronisation / our reader alone on the reply texts.
//               Printed beside it, the same paired in time: each client process
//               synchronises three times, each time between two reads of the
//               same texts in that process, and a ratio is the synchronisation
//               over the mean of the two reads beside it. This machine has fast
//               and slow spells of seconds in which the same work takes up to
//               half as long again, which a reference taken a minute away also
//               measures.
//   first sync  connect, login and first synchronisation / the same reader time.
//               Printed beside it, the pages the main thread touched for the
//               first time in it, at the cost of one such touch measured here,
//               over the same reader time: a fresh process grows by tens of
//               megabytes in its first synchronisation, where a forced one
//               reuses its heap.
//   memory      client peak resident above its pre-connect level / reply bytes
//   replaced    applying 100,000 "ReplacedDevice" broadcasts / parsing their texts
//   reader      expat alone with empty callbacks / our reader, tree freed (throughput ratio)
//   scale       cost per MB of the 100,000-device synchronisation / that of 10,000
//   blocked     the longest the client's event loop went unserved during the first sync
//   flood       the client's resident growth while the server floods it with small broadcasts

#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "database/client/DatabaseClient.h"
#include "foundation/MainThread.h"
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
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kReplacedCount = 100000;
constexpr int kFloodSeconds = 4;

std::string gSelf; // this program's path, for the child processes

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// ---- files and memory -----------------------------------------------------------------------------

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Texts separated by zero bytes, empty ones skipped.
std::vector<std::string> SplitAtZero(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start)
            parts.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    return parts;
}

// Pages the process (or the calling thread) has touched for the first time,
// or again after giving them back, so far.
long MinorFaults(int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

// A "VmHWM"/"VmRSS" line of /proc/self/status, in bytes.
double ProcStatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) * 1024.0;
    return 0.0;
}

using bench::PointHomeAt;

std::filesystem::path MakeTemporaryFolder()
{
    return bench::MakeTemporaryFolder("mirror");
}

// ---- the server process ------------------------------------------------------------------------------

const char* const kFullLoads[] = { "GetActionGroupList", "GetDeviceList", "GetEventScheduleList",
    "GetEventTriggerList", "GetVariableList", "GetControlPageList" };

std::string ReplyText(const char* request, const CXmlVector& list)
{
    fakeserver::COutPacket packet;
    packet.type = fakeserver::kTypeResponse;
    packet.name = request;
    packet.data = CXmlContainer(list);
    return fakeserver::FormatPacket(packet); // ends with the zero byte
}

std::string BroadcastText(const std::string& name, const CXmlContainer& data)
{
    fakeserver::COutPacket packet;
    packet.type = fakeserver::kTypeBroadcast;
    packet.name = name;
    packet.data = data;
    return fakeserver::FormatPacket(packet);
}

// Generates the database, writes the reply texts (and, for the small one, the
// broadcasts) into the folder, serves until its standard input closes.
int Serve(std::size_t devices, const std::filesystem::path& folder)
{
    testdb::CTestDatabaseSpec spec;
    spec.devices = devices;
    testdb::CTestDatabase database(spec);

    // The full loads are answered with texts made once here: the test
    // server would otherwise write a list anew for every request, and at
    // 100,000 devices that alone takes seconds before the client sees a byte.
    std::map<std::string, std::string> fullLoadReplies;
    {
        std::ofstream replies(folder / "replies.bin", std::ios::binary);
        for (const char* request : kFullLoads) {
            std::string& text = fullLoadReplies[request];
            text = ReplyText(request, database.GetList(fakeserver::FindListByFullLoad(request)->listWord));
            replies << text;
        }
        for (int type = 0; type < 6; ++type)
            replies << ReplyText(
                "GetFolderList", database.GetList(fakeserver::FindFolderList(type)->listWord));
    }

    // The broadcasts (the small database only): each cached device replaced
    // by itself, round the list. They are queued a thousand at a time, as a
    // server sends what happens: queued at once, copying them into the
    // connection's buffer held back the first byte by a second.
    constexpr int kReplacedPerChunk = 1000;
    std::vector<std::string> replaced(1);
    std::string flood;
    const CXmlVector& deviceList = database.GetList("Device");
    const CXmlVector& variableList = database.GetList("Variable");
    for (int i = 0; devices <= 10000 && i < kReplacedCount; ++i) {
        CXmlContainer device = deviceList[static_cast<std::int64_t>(i % deviceList.GetSize())];
        device.SetName("NewDevice");
        CXmlContainer data(kXmlDict, "Data");
        data.GetDict()["NewDevice"] = device;
        data.GetDict()["SelectElem"].SetBool(false);
        if (i > 0 && i % kReplacedPerChunk == 0)
            replaced.emplace_back();
        replaced.back() += BroadcastText("ReplacedDevice", data);
    }
    // A small broadcast: one variable replaced by itself, many times over.
    {
        CXmlContainer variable = variableList[0];
        variable.SetName("NewVariable");
        CXmlContainer data(kXmlDict, "Data");
        data.GetDict()["NewVariable"] = variable;
        const std::string one = BroadcastText("ReplacedVariable", data);
        for (int i = 0; i < 2000; ++i)
            flood += one;
    }
    {
        std::ofstream out(folder / "broadcasts.bin", std::ios::binary);
        for (const std::string& chunk : replaced)
            out << chunk;
    }
    const std::string done = BroadcastText("BenchDone", CXmlContainer(kXmlString, "Data"));

    fakeserver::CFakeServerConfig config;
    config.record = false;
    config.maxPacketSize = 1u << 30;
    fakeserver::CFakeServer server(config);
    const std::uint16_t port = server.Start();
    database.InstallInto(server);

    for (const auto& [request, text] : fullLoadReplies)
        server.SetHandler(request, [&server, &text = text](const fakeserver::CFakePacket& packet) {
            server.SendRaw(text, packet.connection);
            return fakeserver::CFakeReply::None();
        });

    std::vector<std::thread> senders;
    server.SetHandler("BenchReplaced", [&](const fakeserver::CFakePacket&) {
        senders.emplace_back([&] {
            for (const std::string& chunk : replaced) {
                server.SendRaw(chunk);
                server.WaitUntilSent(60s);
            }
            server.SendRaw(done);
        });
        return fakeserver::CFakeReply::None();
    });
    server.SetHandler("BenchFlood", [&](const fakeserver::CFakePacket&) {
        senders.emplace_back([&] {
            const auto end = Clock::now() + std::chrono::seconds(kFloodSeconds);
            while (Clock::now() < end) {
                server.SendRaw(flood);
                // Keeps the server's own queue short; a client that stops
                // reading makes this wait out its time.
                server.WaitUntilSent(50ms);
            }
            server.SendRaw(done);
        });
        return fakeserver::CFakeReply::None();
    });

    std::printf("port %u elements %zu\n", static_cast<unsigned>(port), database.GetElementCount());
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
    server.Stop();
    for (std::thread& sender : senders)
        sender.join();
    return 0;
}

// ---- the client process ------------------------------------------------------------------------------

bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = 300s)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        GetMainRunLoop()->RunFor(2);
    }
    return true;
}

// The longest stretch in which the event loop served nothing, measured by a
// timer of 5 ms.
class CLoopWatch
{
public:
    CLoopWatch()
    {
        mTimer.setInterval(5);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            const qint64 gap = mElapsed.restart();
            mTotal += gap;
            if (gap > mLongest) {
                mLongest = gap;
                mLongestEnd = mTotal;
                mLongestEndClock = Clock::now();
            }
        });
    }
    void Start()
    {
        mLongest = 0;
        mTotal = 0;
        mElapsed.start();
        mTimer.start();
    }
    double Stop()
    {
        mLongest = std::max(mLongest, mElapsed.elapsed());
        mTimer.stop();
        if (std::getenv("ORVANE_BENCH_TRACE"))
            std::fprintf(stderr,
                "longest gap %lld ms, ending %lld ms after the start of %lld ms (steady clock %.6f s)\n",
                static_cast<long long>(mLongest), static_cast<long long>(mLongestEnd),
                static_cast<long long>(mTotal), Seconds(mLongestEndClock.time_since_epoch()));
        return static_cast<double>(mLongest);
    }

private:
    QTimer mTimer;
    QElapsedTimer mElapsed;
    qint64 mLongest = 0;
    qint64 mLongestEnd = 0;
    qint64 mTotal = 0;
    Clock::time_point mLongestEndClock;
};

// Samples the resident size on a thread of its own, so a busy main thread
// cannot hide a peak.
class CRssSampler
{
public:
    void Start()
    {
        mBase = ProcStatusBytes("VmRSS");
        mPeak = mBase;
        mRun = true;
        mThread = std::thread([this] {
            while (mRun) {
                mPeak = std::max(mPeak.load(), ProcStatusBytes("VmRSS"));
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    double Stop()
    {
        mRun = false;
        mThread.join();
        return mPeak - mBase;
    }

private:
    std::thread mThread;
    std::atomic<bool> mRun { false };
    std::atomic<double> mPeak { 0 };
    double mBase = 0;
};

class CBenchDone
{
public:
    CBenchDone()
    {
        RegisterCommandHandler(
            CCString("BenchDone"), this, [this](const CCString&, const CXmlContainer&) { ++mCount; });
    }
    ~CBenchDone() { RemoveCommandHandlers(this); }
    int mCount = 0;
};

// Our reader alone on the texts, trees freed, in seconds.
double ReadAll(const std::vector<std::string>& texts)
{
    const auto start = Clock::now();
    for (const std::string& text : texts)
        benchmark::DoNotOptimize(CXmlReader::ReadContainer(text.data(), text.size()));
    return Seconds(Clock::now() - start);
}

constexpr int kPairedSyncs = 3;

// Prints one line of results: "result key value key value ...".
// full: the broadcasts and the flood after the synchronisations; replaced:
// the broadcasts only (for profiling them alone). With the server's reply
// texts, the forced synchronisation is made kPairedSyncs times, each between
// two reads of the texts.
int RunClient(std::uint16_t port, const std::string& mode, const std::string& repliesPath)
{
    const bool full = mode == "full";
    const bool replaced = full || mode == "replaced";
    const std::filesystem::path home = MakeTemporaryFolder();
    PointHomeAt(home);
    int argc = 1;
    char name[] = "mirror-client";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    InstallQtRunLoop();
    InstallQtResources();

    std::map<std::string, double> results;
    {
        RegisterDatabaseClientFactory();
        CAppCoreOptions options;
        options.useSpeechEngine = false;
        options.uploadWaitSteps = 1;
        options.clientMgr.heartbeatTimeoutMs = 120000;
        CAppCore core(options);
        core.Init();
        CBenchDone done;
        CLoopWatch watch;

        // Connect, log in and synchronise.
        const double before = ProcStatusBytes("VmRSS");
        const long faultsBefore = MinorFaults();
        const long mainFaultsBefore = MinorFaults(RUSAGE_THREAD);
        watch.Start();
        auto start = Clock::now();
        CAppCore::Connect(CCString("127.0.0.1"), port);
        // A synchronisation that fails drops the connection.
        RunUntil([&] {
            return CAppCore::IsAppEnabled() || (Clock::now() - start > 5s && !CAppCore::IsConnected());
        });
        if (!CAppCore::IsAppEnabled()) {
            std::fprintf(stderr, "the first synchronisation failed\n");
            return 1;
        }
        results["first_sync_s"] = Seconds(Clock::now() - start);
        results["first_sync_faults"] = static_cast<double>(MinorFaults() - faultsBefore);
        results["first_sync_main_faults"]
            = static_cast<double>(MinorFaults(RUSAGE_THREAD) - mainFaultsBefore);
        results["blocked_ms"] = watch.Stop();
        results["peak_above_preconnect"] = ProcStatusBytes("VmHWM") - before;
        results["resident_after_sync"] = ProcStatusBytes("VmRSS") - before;

        // A forced synchronisation, as "SwitchedDatabase" makes it.
        const std::vector<std::string> replies
            = repliesPath.empty() ? std::vector<std::string>() : SplitAtZero(ReadFile(repliesPath));
        // The first read in a process takes new memory; the reference is
        // warm, as in this program's own process.
        ReadAll(replies);
        double readBefore = ReadAll(replies);
        for (int pass = 0; pass < (replies.empty() ? 1 : kPairedSyncs); ++pass) {
            core._InstallDatabaseClient(nullptr);
            const long syncFaultsBefore = MinorFaults();
            start = Clock::now();
            core.SyncWithServer(true, false);
            if (!RunUntil([] { return CAppCore::IsAppEnabled(); }))
                return 1;
            const double sync = Seconds(Clock::now() - start);
            if (pass == 0) {
                results["sync_s"] = sync;
                results["sync_faults"] = static_cast<double>(MinorFaults() - syncFaultsBefore);
            }
            if (replies.empty())
                break;
            const double readAfter = ReadAll(replies);
            const std::string suffix = "_" + std::to_string(pass);
            results["paired_reader_s" + suffix] = (readBefore + readAfter) / 2;
            results["paired_ratio" + suffix] = sync / results["paired_reader_s" + suffix];
            readBefore = readAfter;
        }

        if (replaced) {
            start = Clock::now();
            CAppCore::SendCommand("BenchReplaced", CCString());
            if (!RunUntil([&] { return done.mCount == 1; }))
                return 1;
            results["replaced_s"] = Seconds(Clock::now() - start);
        }
        if (full) {
            CRssSampler sampler;
            sampler.Start();
            CAppCore::SendCommand("BenchFlood", CCString());
            if (!RunUntil([&] { return done.mCount == 2; }))
                return 1;
            results["flood_growth"] = sampler.Stop();
        }
    }
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    std::printf("result");
    for (const auto& [key, value] : results)
        std::printf(" %s %.9g", key.c_str(), value);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

// ---- the parent: servers, children, reference parses -----------------------------------------------

struct CServerProcess
{
    pid_t pid = -1;
    int input = -1; // closing it ends the server
    std::uint16_t port = 0;
    std::filesystem::path folder;
    std::vector<std::string> replies;
    std::size_t replyBytes = 0;
    std::vector<std::string> broadcasts;

    bool Start(std::size_t devices)
    {
        folder = MakeTemporaryFolder();
        int output = -1;
        if (!bench::StartSelfWithPipes(
                gSelf, { "--serve", std::to_string(devices), folder.string() }, pid, input, output))
            return false;
        FILE* out = ::fdopen(output, "r");
        unsigned value = 0;
        std::size_t elements = 0;
        const bool ok = std::fscanf(out, "port %u elements %zu", &value, &elements) == 2;
        std::fclose(out);
        if (!ok)
            return false;
        port = static_cast<std::uint16_t>(value);
        replies = SplitAtZero(ReadFile(folder / "replies.bin"));
        for (const std::string& reply : replies)
            replyBytes += reply.size();
        broadcasts = SplitAtZero(ReadFile(folder / "broadcasts.bin"));
        if (devices > 10000)
            replies.clear(); // only their size is needed
        std::printf("server of %zu devices: %zu elements, %.1f MB of reply text, port %u\n", devices,
            elements, static_cast<double>(replyBytes) / 1e6, value);
        return true;
    }
    void Stop()
    {
        if (input >= 0)
            ::close(input);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

CServerProcess gSmall;
CServerProcess gLarge;

// Runs one client process; false when it failed.
bool RunClientProcess(const CServerProcess& server, bool full, std::map<std::string, double>& results)
{
    // Only the small database's texts are read beside its synchronisation.
    std::string command = gSelf + " --client " + std::to_string(server.port) + (full ? " full" : " sync");
    if (!server.replies.empty())
        command += " " + (server.folder / "replies.bin").string();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return false;
    char line[4096];
    bool ok = false;
    while (std::fgets(line, sizeof line, out)) {
        if (std::strncmp(line, "result", 6) != 0)
            continue;
        std::istringstream fields(line + 6);
        std::string key;
        double value;
        while (fields >> key >> value)
            results[key] = value;
        ok = true;
    }
    return ::pclose(out) == 0 && ok;
}

void SetCounters(benchmark::State& state, const std::map<std::string, double>& results)
{
    for (const auto& [key, value] : results)
        state.counters[key] = value;
}

void BM_ClientSmall(benchmark::State& state)
{
    for (auto _ : state) {
        std::map<std::string, double> results;
        if (!RunClientProcess(gSmall, true, results)) {
            state.SkipWithError("the client process failed");
            return;
        }
        state.SetIterationTime(results["sync_s"]);
        results["memory_ratio"] = results["peak_above_preconnect"] / static_cast<double>(gSmall.replyBytes);
        SetCounters(state, results);
    }
}

void BM_ClientLarge(benchmark::State& state)
{
    for (auto _ : state) {
        std::map<std::string, double> results;
        if (!RunClientProcess(gLarge, false, results)) {
            state.SkipWithError("the client process failed");
            return;
        }
        state.SetIterationTime(results["sync_s"]);
        results["memory_ratio"] = results["peak_above_preconnect"] / static_cast<double>(gLarge.replyBytes);
        SetCounters(state, results);
    }
}

// Our reader alone on the reply texts, trees freed.
void BM_ParseReplies(benchmark::State& state)
{
    for (auto _ : state)
        ReadAll(gSmall.replies);
}

// Our reader on the broadcast texts, trees freed.
void BM_ParseBroadcasts(benchmark::State& state)
{
    for (auto _ : state)
        ReadAll(gSmall.broadcasts);
}

const std::string& DeviceReply()
{
    return gSmall.replies.at(1); // "GetDeviceList"
}

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) { }
void XMLCALL EmptyEnd(void*, const XML_Char*) { }
void XMLCALL EmptyText(void*, const XML_Char*, int) { }

void BM_ExpatDevices(benchmark::State& state)
{
    const std::string& text = DeviceReply();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
        XML_SetCharacterDataHandler(parser, EmptyText);
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("expat failed");
        XML_ParserFree(parser);
    }
}

void BM_ReaderDevices(benchmark::State& state)
{
    const std::string& text = DeviceReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(CXmlReader::ReadContainer(text.data(), text.size()));
}

// The first touch of pages new to the process, per page, in seconds: what a
// first synchronisation pays for each page of memory it grows by, and a
// forced one mostly does not (its heap has room from the first).
void BM_FreshPages(benchmark::State& state)
{
    constexpr std::size_t kBytes = 16u << 20;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (auto _ : state) {
        void* mapped = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            return;
        }
        auto* bytes = static_cast<volatile char*>(mapped);
        const auto start = Clock::now();
        for (std::size_t at = 0; at < kBytes; at += page)
            bytes[at] = 1;
        state.counters["page_s"] = Seconds(Clock::now() - start) / static_cast<double>(kBytes / page);
        ::munmap(mapped, kBytes);
    }
}

using bench::Median;
using bench::Min;

// Keeps every repetition's time and counters, by benchmark.
class CCollector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find('/'));
            values[name]["time"].push_back(run.GetAdjustedRealTime() / 1e3);
            for (const auto& [key, counter] : run.counters)
                values[name][key].push_back(counter.value);
        }
    }
    const std::vector<double>& Get(const std::string& name, const std::string& key)
    {
        return values[name][key];
    }
    std::map<std::string, std::map<std::string, std::vector<double>>> values;
};

void PrintRow(const char* measure, double min, double median, const char* goal)
{
    std::printf("| %-58s | %7.2f | %7.2f | %-12s |\n", measure, min, median, goal);
}

void PrintTable(CCollector& c)
{
    const double smallMB = static_cast<double>(gSmall.replyBytes) / 1e6;
    const double largeMB = static_cast<double>(gLarge.replyBytes) / 1e6;
    const auto& parse = c.Get("BM_ParseReplies", "time");
    const auto& sync = c.Get("BM_ClientSmall", "sync_s");
    std::vector<double> paired, pairedReader;
    for (int pass = 0; pass < kPairedSyncs; ++pass) {
        const std::string suffix = "_" + std::to_string(pass);
        for (double ratio : c.Get("BM_ClientSmall", "paired_ratio" + suffix))
            paired.push_back(ratio);
        for (double seconds : c.Get("BM_ClientSmall", "paired_reader_s" + suffix))
            pairedReader.push_back(seconds);
    }
    const auto& first = c.Get("BM_ClientSmall", "first_sync_s");
    const auto& firstFaults = c.Get("BM_ClientSmall", "first_sync_faults");
    const auto& firstMainFaults = c.Get("BM_ClientSmall", "first_sync_main_faults");
    const auto& syncFaults = c.Get("BM_ClientSmall", "sync_faults");
    const auto& pageCost = c.Get("BM_FreshPages", "page_s");
    const auto& memory = c.Get("BM_ClientSmall", "memory_ratio");
    const auto& replaced = c.Get("BM_ClientSmall", "replaced_s");
    const auto& parseBroadcasts = c.Get("BM_ParseBroadcasts", "time");
    const auto& expat = c.Get("BM_ExpatDevices", "time");
    const auto& reader = c.Get("BM_ReaderDevices", "time");
    const auto& largeSync = c.Get("BM_ClientLarge", "sync_s");
    const auto& largeMemory = c.Get("BM_ClientLarge", "memory_ratio");
    const auto& blocked = c.Get("BM_ClientSmall", "blocked_ms");
    const auto& flood = c.Get("BM_ClientSmall", "flood_growth");

    std::printf("\n| %-58s | %7s | %7s | %-12s |\n", "measure (ratio unless a unit is named)", "min",
        "median", "goal");
    std::printf("|%s|---------|---------|--------------|\n", std::string(60, '-').c_str());
    PrintRow("full sync 10k / our reader alone on the same bytes", Min(sync) / Min(parse),
        Median(sync) / Median(parse), "<= 1.0");
    PrintRow("  the same, paired with reads in the client process", Min(paired), Median(paired), "");
    PrintRow("first sync with login 10k / our reader alone", Min(first) / Min(parse),
        Median(first) / Median(parse), "<= 1.3");
    PrintRow("  main thread's new pages x first-touch cost / reader",
        Min(firstMainFaults) * Min(pageCost) / Min(parse),
        Median(firstMainFaults) * Median(pageCost) / Median(parse), "");
    PrintRow("peak resident above pre-connect / reply bytes (10k)", Min(memory), Median(memory), "<= 1.5");
    PrintRow("peak resident above pre-connect / reply bytes (100k)", Min(largeMemory), Median(largeMemory),
        "<= 1.5");
    PrintRow("applying 100,000 ReplacedDevice / parsing them", Min(replaced) / Min(parseBroadcasts),
        Median(replaced) / Median(parseBroadcasts), "<= 0.6");
    PrintRow("reader throughput / bare expat (tree freed)", Min(expat) / Min(reader),
        Median(expat) / Median(reader), ">= 0.8");
    if (!largeSync.empty())
        PrintRow("100k sync cost per MB / 10k sync cost per MB",
            (Min(largeSync) / largeMB) / (Min(sync) / smallMB),
            (Median(largeSync) / largeMB) / (Median(sync) / smallMB), "<= 1.0");
    else
        PrintRow("100k sync cost per MB / 10k sync cost per MB (sync FAILED)", 0, 0, "<= 1.0");
    PrintRow("longest event-loop block in the first sync, ms", Min(blocked), Median(blocked), "<= 50");
    std::vector<double> floodMB;
    for (double bytes : flood)
        floodMB.push_back(bytes / 1e6);
    std::printf("| %-58s | %7.1f | %7.1f | %-12s |\n", "resident growth in a 4 s broadcast flood, MB",
        Min(floodMB), Median(floodMB), "flat");
    std::printf("\nreference times (median): reader on replies %.0f ms (%.1f MB; %.0f ms in the client),"
                " sync %.0f ms, first sync %.0f ms, 100k sync %.0f ms (%.1f MB);"
                " broadcasts parsed %.0f ms, applied %.0f ms\n",
        Median(parse) * 1e3, smallMB, Median(pairedReader) * 1e3, Median(sync) * 1e3, Median(first) * 1e3,
        Median(largeSync) * 1e3, largeMB, Median(parseBroadcasts) * 1e3, Median(replaced) * 1e3);
    std::printf("new pages touched (median): first sync %.0f (main thread %.0f), forced sync %.0f;"
                " a new page's first touch %.2f us\n",
        Median(firstFaults), Median(firstMainFaults), Median(syncFaults), Median(pageCost) * 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 4 && std::strcmp(argv[1], "--serve") == 0)
        return Serve(std::strtoul(argv[2], nullptr, 10), argv[3]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--client") == 0)
        return RunClient(static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10)), argv[3],
            argc == 5 ? argv[4] : "");

    // Rounds: every benchmark once per round, the order turning each round,
    // so that load on the machine falls on all of them alike.
    int rounds = 9;
    std::vector<char*> args = bench::TakeOwnArguments(argc, argv, rounds);
    int count = 0;
    if (!bench::InitializeBenchmark(args, count))
        return 1;

    ::signal(SIGPIPE, SIG_IGN);
    if (!gSmall.Start(10000) || !gLarge.Start(100000)) {
        std::fprintf(stderr, "could not start the test servers\n");
        return 1;
    }

    benchmark::RegisterBenchmark("BM_ClientSmall", BM_ClientSmall)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ClientLarge", BM_ClientLarge)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ParseReplies", BM_ParseReplies)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ParseBroadcasts", BM_ParseBroadcasts)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ExpatDevices", BM_ExpatDevices)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReaderDevices", BM_ReaderDevices)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FreshPages", BM_FreshPages)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    const std::vector<std::string> names = { "BM_ClientSmall", "BM_ParseReplies", "BM_ParseBroadcasts",
        "BM_ExpatDevices", "BM_ReaderDevices", "BM_FreshPages" };
    CCollector collector;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < names.size(); ++k)
            benchmark::RunSpecifiedBenchmarks(&collector, "^" + names[(k + round) % names.size()] + "/");
        // The large database costs most: a third of the rounds.
        if (round % 3 == 0)
            benchmark::RunSpecifiedBenchmarks(&collector, "^BM_ClientLarge/");
    }
    PrintTable(collector);

    gSmall.Stop();
    gLarge.Stop();
    benchmark::Shutdown();
    return 0;
}
