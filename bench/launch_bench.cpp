// The client's launch to its first painted frame, as ratios in one run.
//
// Every launch starts a fresh process, as a user does: the client (the
// program ./scripts/run.sh runs) or a bare Qt Widgets program that shows one
// window (launch_bare_qt.cpp). Both stamp the moment their first window has
// painted (ui/shell/FirstFrameStamp.h) on the monotonic clock, which this
// program shares, so a launch's time is that stamp less the moment before
// the fork.
//
// The test servers run in processes of their own (this program started with
// --serve): a small house for the plain launch, and the generated house of
// 10,000 devices, whose server stamps when the first full load of each
// connection is asked for. A reply cannot return before it is asked for, so
// a first frame before that stamp is a first frame before the first full load
// returns.
//
// Measures:
//   launch   launch to the first frame, client / bare Qt program (the client
//            on the small house, and exiting at its first frame)
//   house    with the 10,000-device house: launch to the first frame, and
//            launch to the first full load's request at the server
//
// Each runs under QT_QPA_PLATFORM=offscreen, and under xcb too when DISPLAY
// is set (run the program under xvfb-run for that). The xcb rows count: there
// a display server maps and exposes the window as a user's does; the
// offscreen rows are for machines without one.

#include "bench/support/BenchSupport.h"
#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/FakeWire.h"
#include "tests/support/testdb/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

std::string gSelf;
std::filesystem::path gHome;

double Now()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// ---- the server process ------------------------------------------------------------------------------

const char* const kFullLoads[] = { "GetActionGroupList", "GetDeviceList", "GetEventScheduleList",
    "GetEventTriggerList", "GetVariableList", "GetControlPageList" };

testdb::CTestDatabaseSpec SpecFor(std::size_t devices)
{
    testdb::CTestDatabaseSpec spec;
    spec.devices = devices;
    if (devices < 10000) {
        // A small house: a few of everything.
        spec.triggers = spec.schedules = spec.actionGroups = devices / 2;
        spec.variables = devices;
        spec.controlPages = 2;
    }
    return spec;
}

// Serves the generated house until standard input closes. With stamps, the
// first full-load request of each connection prints "load <connection>
// <monotonic seconds>".
int Serve(std::size_t devices, bool stamps)
{
    testdb::CTestDatabase database(SpecFor(devices));

    fakeserver::CFakeServerConfig config;
    config.record = false;
    config.maxPacketSize = 1u << 30;
    fakeserver::CFakeServer server(config);
    const std::uint16_t port = server.Start();
    database.InstallInto(server);

    std::mutex lock;
    std::set<int> stamped;
    auto stamp = [&](int connection) {
        if (!stamps)
            return;
        const double now = Now();
        std::lock_guard<std::mutex> hold(lock);
        if (stamped.insert(connection).second) {
            std::printf("load %d %.9f\n", connection, now);
            std::fflush(stdout);
        }
    };

    // Answered with texts made once, as a server keeps its lists ready.
    std::map<std::string, std::string> replies;
    for (const char* request : kFullLoads) {
        fakeserver::COutPacket packet;
        packet.type = fakeserver::kTypeResponse;
        packet.name = request;
        packet.data = CXmlContainer(database.GetList(fakeserver::FindListByFullLoad(request)->listWord));
        replies[request] = fakeserver::FormatPacket(packet);
    }
    for (const auto& [request, text] : replies)
        server.SetHandler(request, [&, &text = text](const fakeserver::CFakePacket& packet) {
            stamp(packet.connection);
            server.SendRaw(text, packet.connection);
            return fakeserver::CFakeReply::None();
        });
    std::map<std::int64_t, CXmlContainer> folders;
    for (int type = 0; type < 6; ++type)
        folders[type] = CXmlContainer(database.GetList(fakeserver::FindFolderList(type)->listWord));
    server.SetHandler("GetFolderList", [&](const fakeserver::CFakePacket& packet) {
        stamp(packet.connection);
        const std::int64_t type = packet.data.IsDict() ? packet.data.GetDict().Get("ElemType").GetLong() : -1;
        const auto found = folders.find(type);
        if (found == folders.end())
            return fakeserver::CFakeReply::Error("LowLevelBadParameterError", "unknown element type");
        return fakeserver::CFakeReply::Data(found->second);
    });

    std::printf("port %u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
    server.Stop();
    return 0;
}

struct CServerProcess
{
    pid_t pid = -1;
    int input = -1; // closing it ends the server
    int output = -1; // its stamps
    std::uint16_t port = 0;

    bool Start(std::size_t devices, bool stamps)
    {
        if (!bench::StartSelfWithPipes(
                gSelf, { "--serve", std::to_string(devices), stamps ? "1" : "0" }, pid, input, output))
            return false;
        std::string line;
        if (!ReadLine(output, line, Now() + 120) || std::sscanf(line.c_str(), "port %hu", &port) != 1)
            return false;
        std::printf("server of %zu devices on port %u\n", devices, static_cast<unsigned>(port));
        return true;
    }
    void Stop()
    {
        if (input >= 0)
            ::close(input);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        if (output >= 0)
            ::close(output);
    }

    // One line of fd (without its end) by the deadline; false at its end or
    // when the time is out. Reads byte by byte: nothing is left buffered.
    static bool ReadLine(int fd, std::string& line, double deadline)
    {
        line.clear();
        for (;;) {
            const double left = deadline - Now();
            if (left <= 0)
                return false;
            pollfd watch { fd, POLLIN, 0 };
            if (::poll(&watch, 1, static_cast<int>(left * 1000) + 1) <= 0)
                continue;
            char c;
            const ssize_t got = ::read(fd, &c, 1);
            if (got <= 0)
                return false;
            if (c == '\n')
                return true;
            line += c;
        }
    }
};

CServerProcess gSmall;
CServerProcess gHouse;

// ---- launching ------------------------------------------------------------------------------------

// The client's settings: a remote connection to the test server on port, and
// the server settings that keep it from starting or stopping a local server.
void WriteSettings(std::uint16_t port)
{
    std::ofstream(gHome / ".config" / "Orvane 7 Client Settings.orvaPref")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ClientSettings type=\"dict\">\n"
           "\t<ConnectToRemoteServer type=\"bool\">true</ConnectToRemoteServer>\n"
           "\t<DefaultPortNum type=\"integer\">9176</DefaultPortNum>\n"
           "\t<IsFirstLaunch type=\"bool\">false</IsFirstLaunch>\n"
           "\t<LastUserName type=\"string\"></LastUserName>\n"
           "\t<OverridePortNum type=\"integer\">"
        << port
        << "</OverridePortNum>\n"
           "\t<RemoteServerAddress type=\"string\">127.0.0.1</RemoteServerAddress>\n"
           "</ClientSettings>\n";
    const std::filesystem::path serverPrefs
        = gHome / "system" / "Halvern Systems" / "Orvane 7.2" / "Preferences";
    std::filesystem::create_directories(serverPrefs);
    std::ofstream(serverPrefs / "Orvane Server Settings.orvaPref")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ServerSettings type=\"dict\">\n"
           "\t<ServerConnectionMode type=\"integer\">1</ServerConnectionMode>\n"
           "</ServerSettings>\n";
}

struct CLaunch
{
    double frame = 0; // launch to the first frame, seconds
    double load = 0; // launch to the first full-load request, seconds
};

// Launches program on the platform and waits for its first frame; with a
// stamping server, also for its first full load, after which the program is
// told to quit. Empty text, or what went wrong.
std::string Launch(const char* program, const char* platform, CServerProcess* stamping, CLaunch& result)
{
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        return "pipe";
    if (stamping) {
        std::string stale; // a stamp of an earlier launch that timed out
        while (CServerProcess::ReadLine(stamping->output, stale, Now() + 0.001)) { }
    }
    const double start = Now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        ::setenv("ORVANE_FIRST_FRAME_STAMP", stamping ? "stay" : "exit", 1);
        ::execl(program, program, nullptr);
        ::_exit(127);
    }
    ::close(err[1]);

    std::string error;
    std::string line;
    const double deadline = start + 60;
    while (CServerProcess::ReadLine(err[0], line, deadline)) {
        double stamp = 0;
        if (std::sscanf(line.c_str(), "first-frame %lf", &stamp) == 1) {
            result.frame = stamp - start;
            break;
        }
    }
    if (result.frame <= 0)
        error = "no first frame";
    if (error.empty() && stamping) {
        int connection = 0;
        double stamp = 0;
        while (CServerProcess::ReadLine(stamping->output, line, deadline))
            if (std::sscanf(line.c_str(), "load %d %lf", &connection, &stamp) == 2 && stamp > start)
                break;
        if (stamp > start)
            result.load = stamp - start;
        else
            error = "no full load";
        ::kill(pid, SIGTERM);
    }
    // Its last words are read, so it never waits on a full pipe.
    const double quitBy = Now() + 10;
    while (CServerProcess::ReadLine(err[0], line, quitBy) || Now() < quitBy) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            ::close(err[0]);
            return error;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(err[0]);
    return error.empty() ? "did not quit" : error;
}

std::map<std::string, std::vector<double>> gFrames; // by benchmark name
std::map<std::string, std::vector<double>> gLoads;

void RegisterLaunch(
    const std::string& name, const char* program, const char* platform, CServerProcess* server, bool stamping)
{
    benchmark::RegisterBenchmark(name.c_str(),
        [=](benchmark::State& state) {
            for (auto _ : state) {
                WriteSettings(server->port);
                CLaunch launch;
                const std::string error = Launch(program, platform, stamping ? server : nullptr, launch);
                if (!error.empty()) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                state.SetIterationTime(launch.frame);
                gFrames[name].push_back(launch.frame);
                if (stamping) {
                    state.counters["load_ms"] = launch.load * 1e3;
                    gLoads[name].push_back(launch.load);
                }
            }
        })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void PrintTable(const std::vector<std::string>& platforms)
{
    using bench::Median;
    using bench::Min;
    std::printf("\n| %-62s | %7s | %7s | %-7s |\n", "measure (ratio)", "min", "median", "goal");
    std::printf("|%s|---------|---------|---------|\n", std::string(64, '-').c_str());
    for (const std::string& platform : platforms) {
        const std::string client = "BM_Client_" + platform;
        const std::string bare = "BM_Bare_" + platform;
        const std::string house = "BM_House_" + platform;
        bench::PrintRatioRow(("launch to first frame, client / bare Qt (" + platform + ")").c_str(),
            gFrames[client], gFrames[bare], "<= 2.0", 2);
        bench::PrintRatioRow(("10k house: first frame / first full load asked (" + platform + ")").c_str(),
            gFrames[house], gLoads[house], "< 1", 2);
    }
    std::printf("\n");
    for (const std::string& platform : platforms) {
        const std::string house = "BM_House_" + platform;
        std::size_t before = 0;
        for (std::size_t i = 0; i < gFrames[house].size() && i < gLoads[house].size(); ++i)
            before += gFrames[house][i] < gLoads[house][i];
        std::printf(
            "%s, medians: bare Qt %.0f ms, client %.0f ms; 10k house: first frame %.0f ms, first full "
            "load asked %.0f ms; frame first in %zu of %zu launches\n",
            platform.c_str(), Median(gFrames["BM_Bare_" + platform]) * 1e3,
            Median(gFrames["BM_Client_" + platform]) * 1e3, Median(gFrames[house]) * 1e3,
            Median(gLoads[house]) * 1e3, before, gFrames[house].size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 4 && std::strcmp(argv[1], "--serve") == 0)
        return Serve(std::strtoul(argv[2], nullptr, 10), std::strcmp(argv[3], "1") == 0);

    int rounds = 9;
    std::vector<char*> args = bench::TakeOwnArguments(argc, argv, rounds);
    int count = 0;
    if (!bench::InitializeBenchmark(args, count))
        return 1;

    ::signal(SIGPIPE, SIG_IGN);
    gHome = bench::PointHomeAtTemporaryFolder();
    // The client's one-instance channel lives here, away from a running client.
    const std::filesystem::path runtime = gHome / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    if (!gSmall.Start(20, false) || !gHouse.Start(10000, true)) {
        std::fprintf(stderr, "could not start the test servers\n");
        return 1;
    }

    std::vector<std::string> platforms = { "offscreen" };
    if (std::getenv("DISPLAY"))
        platforms.push_back("xcb");
    std::vector<std::string> names;
    for (const std::string& platform : platforms) {
        // The names outlive the registration: the platform texts are static.
        const char* qpa = platform == "xcb" ? "xcb" : "offscreen";
        RegisterLaunch("BM_Bare_" + platform, ORVANE_LAUNCH_BARE, qpa, &gSmall, false);
        RegisterLaunch("BM_Client_" + platform, ORVANE_LAUNCH_CLIENT, qpa, &gSmall, false);
        RegisterLaunch("BM_House_" + platform, ORVANE_LAUNCH_CLIENT, qpa, &gHouse, true);
        for (const char* kind : { "BM_Bare_", "BM_Client_", "BM_House_" })
            names.push_back(kind + platform);
    }
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(names, rounds, collector);
    PrintTable(platforms);

    gSmall.Stop();
    gHouse.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    benchmark::Shutdown();
    return 0;
}
