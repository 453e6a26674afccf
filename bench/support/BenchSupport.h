#pragma once

// What the benchmark programs share: a private home, so a run never touches
// the real one, their command line, and the figures of a run's rounds.

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace bench {

// Starts the program at `self` again with `args`, its standard input and
// output on pipes of ours: `input` is written to (closing it ends a server),
// `output` read. The pipes are close-on-exec, so that no later child (another
// server, a client) inherits a server's input and keeps it from seeing its end.
inline bool StartSelfWithPipes(
    const std::string& self, const std::vector<std::string>& args, pid_t& pid, int& input, int& output)
{
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    std::vector<char*> argv { const_cast<char*>(self.c_str()) };
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
    return pid > 0;
}

// A new temporary folder, named after the program; the caller removes it.
inline std::filesystem::path MakeTemporaryFolder(const char* program = "bench")
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / (std::string("orvane-") + program + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

// Points HOME, the XDG folders and the client's folder roots into home.
inline void PointHomeAt(const std::filesystem::path& home)
{
    const std::pair<const char*, std::filesystem::path> vars[] = {
        { "HOME", home },
        { "XDG_CONFIG_HOME", home / ".config" },
        { "XDG_DATA_HOME", home / ".local/share" },
        { "XDG_CACHE_HOME", home / ".cache" },
        { "XDG_STATE_HOME", home / ".local/state" },
        { "ORVANE_SYSTEM_ROOT", home / "system" },
        { "ORVANE_BUNDLE_ROOT", home / "bundle" },
    };
    for (const auto& [name, value] : vars) {
        std::filesystem::create_directories(value);
        ::setenv(name, value.c_str(), 1);
    }
    ::setenv("ORVANE_SYSTEMCTL", (home / "no-systemctl").c_str(), 1);
}

// Both: a private home in a new temporary folder, answered.
inline std::filesystem::path PointHomeAtTemporaryFolder()
{
    std::filesystem::path home = MakeTemporaryFolder();
    PointHomeAt(home);
    return home;
}

// Takes our own options out of the command line: "--rounds=N" (at least
// 1) and each prefix of `flags` whose handler takes the text after it. The
// rest, the program's name first, is for Google Benchmark and Qt.
struct SFlag
{
    const char* prefix;
    void (*take)(const char* value);
};
inline std::vector<char*> TakeOwnArguments(int argc, char** argv, int& rounds, std::vector<SFlag> flags = {})
{
    flags.push_back({ "--rounds=", nullptr });
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        bool taken = false;
        for (const SFlag& flag : flags) {
            const std::size_t length = std::strlen(flag.prefix);
            if (i == 0 || std::strncmp(argv[i], flag.prefix, length) != 0)
                continue;
            if (flag.take)
                flag.take(argv[i] + length);
            else
                rounds = std::max(1, std::atoi(argv[i] + length));
            taken = true;
            break;
        }
        if (!taken)
            rest.push_back(argv[i]);
    }
    return rest;
}

// Hands the rest of the command line to Google Benchmark; count becomes the
// number of arguments left for Qt. False (after saying so) for an argument
// nobody knows.
inline bool InitializeBenchmark(std::vector<char*>& args, int& count)
{
    count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// Without a display, Qt draws offscreen.
inline void UseOffscreenWithoutDisplay()
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

inline double Min(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One row of a ratio table: num / den of the fastest rounds and of the
// median rounds (0 when den is 0), with that many decimals.
inline void PrintRatioRow(const char* measure, const std::vector<double>& num, const std::vector<double>& den,
    const char* goal, int decimals)
{
    const double min = Min(den) > 0 ? Min(num) / Min(den) : 0.0;
    const double median = Median(den) > 0 ? Median(num) / Median(den) : 0.0;
    std::printf("| %-62s | %7.*f | %7.*f | %-7s |\n", measure, decimals, min, decimals, median, goal);
}

// Keeps the real time of every iteration run, in milliseconds, by the
// benchmark's name without its arguments, while printing as usual.
class CTimeCollector : public benchmark::ConsoleReporter
{
public:
    CTimeCollector()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            times[name.substr(0, name.find('/'))].push_back(run.GetAdjustedRealTime() / 1e3);
        }
    }
    std::map<std::string, std::vector<double>> times;
};

// Runs the registered benchmarks of the names once per round, the order
// turning each round, so that none always runs right after another (a sync,
// say) and the rounds' loads even out.
inline void RunInTurningRounds(const std::vector<std::string>& names, int rounds, CTimeCollector& collector)
{
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < names.size(); ++k)
            benchmark::RunSpecifiedBenchmarks(&collector, "^" + names[(k + round) % names.size()] + "/");
}

template <typename TFunction>
void RunInTurningRounds(
    const std::vector<std::pair<std::string, TFunction>>& benchmarks, int rounds, CTimeCollector& collector)
{
    std::vector<std::string> names;
    for (const auto& each : benchmarks)
        names.push_back(each.first);
    RunInTurningRounds(names, rounds, collector);
}

} // namespace bench
