// The device dialog at scale, as ratios in one run.
//
// One application core synchronises with the test server (in this process,
// on loopback) over a generated database of 10,000 devices. Measures, each
// as a ratio to the forced synchronisation of that database:
//   open      opening the dialog for a device, up to its first paint
//   category  switching the open dialog's device to another category (the
//             server's copy read, the device replaced and its answer awaited)
// The benchmarks run in rounds (--rounds=N, default 7), the order turning
// each round; the table gives the ratio of the minima and of the medians.
// HOME and the XDG folders point at a temporary folder; without a display
// set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "platform/QtResources.h"
#include "platform/QtRunLoop.h"
#include "plugins/PluginModels.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/support/testdb/TestDatabase.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct CSetup
{
    std::unique_ptr<testdb::CTestDatabase> database;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CAppCore> core;
    std::unique_ptr<CPluginModels> plugins;
    std::unique_ptr<MyNSApplication> application;

    bool Start()
    {
        testdb::CTestDatabaseSpec spec;
        spec.devices = 10000;
        database = std::make_unique<testdb::CTestDatabase>(spec);
        if (!bench::StartServerAndSync(*database, server, core))
            return false;
        plugins = std::make_unique<CPluginModels>();
        application = std::make_unique<MyNSApplication>(*plugins);
        return true;
    }
    void Stop()
    {
        application.reset();
        plugins.reset();
        core.reset();
        server.reset();
        database.reset();
    }
};

CSetup gSetup;

// A device of the middle of the list that is the only one of its group.
std::uint64_t gDeviceId = 0;

DeviceDialogController* OpenDialog()
{
    DeviceDialogController::openDialogFor(gDeviceId, CCString("Edit Device"));
    auto* dialog = FindWindowControllerOf<DeviceDialogController>(
        CCString(DeviceDialogController::kWindowName), CCString(std::to_string(gDeviceId).c_str()));
    if (dialog) {
        dialog->window()->repaint();
        QCoreApplication::processEvents();
    }
    return dialog;
}

void Close(DeviceDialogController* dialog)
{
    if (dialog)
        dialog->closeHit();
    FlushReleasedControllers();
}

void BM_Sync(benchmark::State& state)
{
    bench::TimeSynchronisation(state, *gSetup.core);
}

void BM_OpenDialog(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        DeviceDialogController* dialog = OpenDialog();
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (!dialog) {
            state.SkipWithError("no dialog opened");
            return;
        }
        Close(dialog);
    }
}

void BM_SwitchCategory(benchmark::State& state)
{
    for (auto _ : state) {
        DeviceDialogController* dialog = OpenDialog();
        if (!dialog) {
            state.SkipWithError("no dialog opened");
            return;
        }
        const QString other = dialog->selectedInterfaceOrPlugin() == DeviceDialogController::kX10Object
            ? DeviceDialogController::kInsteonObject
            : DeviceDialogController::kX10Object;
        const auto start = Clock::now();
        dialog->setSelectedInterfaceOrPlugin(other);
        dialog->window()->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (dialog->selectedInterfaceOrPlugin() != other)
            state.SkipWithError("the switch was refused");
        Close(dialog);
    }
}

using bench::PrintRatioRow;

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path home = bench::PointHomeAtTemporaryFolder();
    int rounds = 7;
    std::vector<char*> args = bench::TakeOwnArguments(argc, argv, rounds, {});
    int count = 0;
    if (!bench::InitializeBenchmark(args, count))
        return 1;
    bench::UseOffscreenWithoutDisplay();
    QApplication app(count, args.data());
    InstallQtRunLoop();
    InstallQtResources();
    if (!gSetup.Start()) {
        std::fprintf(stderr, "could not synchronise with the test server\n");
        return 1;
    }
    {
        CDatabaseClient* client = CDatabaseClient::GetCurrent();
        const CXmlVector& devices = gSetup.database->GetList("Device");
        const auto size = static_cast<std::int64_t>(devices.GetSize());
        for (std::int64_t i = size / 2; i < size; ++i) {
            const std::uint64_t id = devices[i].GetDict().GetULong(CCString("ID"));
            const int protocol = static_cast<int>(devices[i].GetDict().Get("Protocol").GetLong());
            if ((protocol == 0 || protocol == 1)
                && client->GetDeviceGroupIds(CElemID(id), false).GetSize() <= 1) {
                gDeviceId = id;
                break;
            }
        }
    }
    if (gDeviceId == 0) {
        std::fprintf(stderr, "the database has no single X10 or INSTEON device\n");
        return 1;
    }
    const std::vector<std::string> names = { "BM_Sync", "BM_OpenDialog", "BM_SwitchCategory" };
    for (const std::string& name : names) {
        benchmark::RegisterBenchmark(name.c_str(),
            name == "BM_Sync"             ? BM_Sync
                : name == "BM_OpenDialog" ? BM_OpenDialog
                                          : BM_SwitchCategory)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(names, rounds, collector);
    auto& t = collector.times;
    std::printf("\n%d rounds; median ms: sync %.0f, open %.1f, category %.1f\n", rounds,
        bench::Median(t["BM_Sync"]) * 1e3, bench::Median(t["BM_OpenDialog"]) * 1e3,
        bench::Median(t["BM_SwitchCategory"]) * 1e3);
    std::printf("| %-62s | %7s | %7s | %-7s |\n", "measure", "min", "median", "goal");
    PrintRatioRow("opening the device dialog to its first paint / the synchronisation", t["BM_OpenDialog"],
        t["BM_Sync"], "<= 0.05", 3);
    PrintRatioRow("switching the device's category / the synchronisation", t["BM_SwitchCategory"],
        t["BM_Sync"], "<= 0.05", 3);
    gSetup.Stop();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
