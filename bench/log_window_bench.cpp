// The event log window under a steady stream, as ratios in one run.
//
// One minute of 1,000 entries a second, in simulated time: before each tick
// (every 50 ms) 50 entries are queued, a third of them with a time stamp and
// most with a type column, as the server's lines come; the window keeps its
// newest 7,500. The main-thread work of three ticks is one 150 ms window of
// the stream. Reported, each as a ratio to the 5 ms budget of such a window:
//   tick       the ticks alone (the window's own writing and trimming)
//   repaint    the ticks and the repaint of the shown window that follows
// for the median and the worst window of the minute, in the main thread's
// CPU time (--rounds=N, default 3,
// the minute is run N times; the table takes the medians of the rounds).
//
// The program points HOME and the XDG folders at a temporary folder. Without
// a display set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchSupport.h"
#include "foundation/AppLogTypes.h"
#include "foundation/LogStream.h"
#include "foundation/MainThread.h"
#include "foundation/Xml.h"
#include "platform/QtRunLoop.h"
#include "ui/shell/LogView.h"
#include "ui/shell/LogWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEntriesPerSecond = 1000;
constexpr int kSeconds = 60;
constexpr int kTickMs = 50;
constexpr int kTicksPerWindow = 3; // 150 ms
constexpr double kBudgetMs = 5.0;

// The main-thread queue the window registers its handler with.
class CBenchMain : public CCMainThread
{
public:
    CBenchMain()
        : CCMainThread(100)
    {
    }
    void ProcessTimers(bool) override { }
    int64_t ProcessEvents(int) override { return 0; }
};

CXmlDict MakeEntry(int serial)
{
    const std::uint16_t types[] = { 0, 17, 18, 6, 10, 21, 19 };
    const std::uint16_t type = types[serial % 7];
    CXmlDict entry("LogEntry");
    entry["ShowTimeStamp"].SetBool(serial % 3 == 0);
    entry["TimeCount"].SetULong(756864000u + static_cast<std::uint64_t>(serial / kEntriesPerSecond));
    entry["Type"].SetLong(type);
    entry["TypeStr"].SetString(CLogStream::GetTypeName(type));
    const SLogColor typeColor = CLogStream::GetTypeColor(type);
    entry["TypeColor"].SetRgbColor(typeColor.red, typeColor.green, typeColor.blue);
    entry["Message"].SetString(
        CCString("\"Porch Light\" on (received: ") + CCString(std::to_string(serial)) + CCString(")"));
    const SLogColor messageColor = CLogStream::GetMessageColor(type);
    entry["MessageColor"].SetRgbColor(messageColor.red, messageColor.green, messageColor.blue);
    return entry;
}

// The main thread's own CPU time: what the stream costs it, whatever else
// the machine runs meanwhile.
double ThreadMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct SMinute
{
    std::vector<double> tickWindows; // ms of ticks per 150 ms
    std::vector<double> paintWindows; // ms of ticks and repaints per 150 ms
    std::size_t shown = 0;
};

// One simulated minute against a shown window.
SMinute RunMinute()
{
    CQtLogWindow window;
    std::int64_t now = 0;
    window.SetClock([&now] { return now; });
    window.ShowWindow();
    QApplication::processEvents();

    SMinute minute;
    const int ticks = kSeconds * 1000 / kTickMs;
    const int perTick = kEntriesPerSecond * kTickMs / 1000;
    double tickSum = 0;
    double paintSum = 0;
    int serial = 0;
    for (int tick = 1; tick <= ticks; ++tick) {
        for (int i = 0; i < perTick; ++i)
            window.QueueEntry(MakeEntry(serial++));
        now += kTickMs;
        const double start = ThreadMs();
        window.RunTick();
        const double ticked = ThreadMs();
        window.GetController().logView()->viewport()->repaint();
        const double painted = ThreadMs();
        tickSum += ticked - start;
        paintSum += painted - start;
        if (tick % kTicksPerWindow == 0) {
            minute.tickWindows.push_back(tickSum);
            minute.paintWindows.push_back(paintSum);
            tickSum = paintSum = 0;
        }
    }
    minute.shown = window.GetShownEntryCount();
    return minute;
}

int gRounds = 3;

void BM_LogWindowMinute(benchmark::State& state)
{
    std::vector<double> tickMedian, tickWorst, paintMedian, paintWorst;
    std::size_t shown = 0;
    for (auto _ : state) {
        for (int round = 0; round < gRounds; ++round) {
            const SMinute minute = RunMinute();
            tickMedian.push_back(bench::Median(minute.tickWindows));
            tickWorst.push_back(*std::max_element(minute.tickWindows.begin(), minute.tickWindows.end()));
            paintMedian.push_back(bench::Median(minute.paintWindows));
            paintWorst.push_back(*std::max_element(minute.paintWindows.begin(), minute.paintWindows.end()));
            shown = minute.shown;
        }
    }
    state.counters["tick_median_to_budget"] = bench::Median(tickMedian) / kBudgetMs;
    state.counters["tick_worst_to_budget"] = bench::Median(tickWorst) / kBudgetMs;
    state.counters["repaint_median_to_budget"] = bench::Median(paintMedian) / kBudgetMs;
    state.counters["repaint_worst_to_budget"] = bench::Median(paintWorst) / kBudgetMs;
    state.counters["shown_entries"] = static_cast<double>(shown);
    std::printf("per 150 ms of a 1,000 entries/s stream, main-thread work against the 5 ms budget:\n"
                "  ticks:            median %.3f, worst %.3f\n"
                "  ticks + repaint:  median %.3f, worst %.3f\n",
        bench::Median(tickMedian) / kBudgetMs, bench::Median(tickWorst) / kBudgetMs,
        bench::Median(paintMedian) / kBudgetMs, bench::Median(paintWorst) / kBudgetMs);
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path home = bench::PointHomeAtTemporaryFolder();
    std::vector<char*> args = bench::TakeOwnArguments(argc, argv, gRounds);
    int count = 0;
    if (!bench::InitializeBenchmark(args, count))
        return 1;
    bench::UseOffscreenWithoutDisplay();
    QApplication app(count, args.data());
    InstallQtRunLoop();
    int result = 0;
    {
        CBenchMain main;
        CLogStream stream(kAppLogTypeNames, kAppLogTypeCount);
        benchmark::RegisterBenchmark("BM_LogWindowMinute", BM_LogWindowMinute)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    UninstallQtRunLoop();
    std::filesystem::remove_all(home);
    return result;
}
