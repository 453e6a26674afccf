// The action group editor at scale, as ratios in one run.
//
// One application core synchronises with the test server (in this process, on
// loopback) over a generated database of 10,000 devices (and 10,000 other
// elements); the application's list models are loaded from the mirror.
// Measures, each as a ratio to the forced synchronisation of that database:
//   open    opening the editor on a group of 50 device steps, up to its first
//           paint
//   switch  switching the shown step to another kind of device step (device
//           to thermostat and back), which refills the device pop-up from the
//           10,000 devices, painted
// The benchmarks run in rounds (--rounds=N, default 7), the order turning
// each round; the table gives the ratio of the minima and of the medians.
//
// The program points HOME and the XDG folders at a temporary folder. Without
// a display set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionGroup.h"
#include "platform/QtResources.h"
#include "platform/QtRunLoop.h"
#include "plugins/PluginModels.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/support/testdb/TestDatabase.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanels.h"

#include <QApplication>
#include <QComboBox>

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

constexpr int kSteps = 50;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::filesystem::path gHome;

using CSetup = bench::CEditorHouse;

CSetup gSetup;

// The application's models, loaded from the mirror as after a synchronisation.
struct CApplicationModels
{
    CPluginModels plugins;
    MyNSApplication application { plugins };
    CApplicationModels()
    {
        application.devices().reloadListData();
        application.triggerActions().reloadListData();
        application.timeDateActions().reloadListData();
        application.actionGroups().reloadListData();
        application.controlPages().reloadListData();
        application.variables().reloadListData();
    }
};

// Fifty "turn on" steps, each on another device of the mirror.
CActionGroup DeviceSteps(MyNSApplication& application)
{
    CActionGroup group(CCString("Everything On"));
    const std::vector<DeviceElem*> devices = application.devices().elemArray();
    for (int i = 0; i < kSteps && !devices.empty(); ++i) {
        CActionWrapper step(CActionBase::kClass_Device);
        step.AsControlDevice()->SetDeviceAction(4);
        step.SetDeviceID(devices[static_cast<std::size_t>(i * 97) % devices.size()]->elemId(), false);
        group.AddLast(step);
    }
    return group;
}

void ShowAndPaint(QWidget* window)
{
    window->show();
    window->repaint();
    QCoreApplication::processEvents();
}

void BM_Sync(benchmark::State& state)
{
    bench::TimeSynchronisation(state, *gSetup.core);
}

void BM_OpenEditor(benchmark::State& state)
{
    for (auto _ : state) {
        CApplicationModels models;
        CActionGroup group = DeviceSteps(models.application);
        const auto start = Clock::now();
        auto editor = std::make_unique<ActionGroupController>(group);
        ShowAndPaint(editor->window());
        state.SetIterationTime(Seconds(Clock::now() - start));
        editor->releaseAll();
        editor.reset();
    }
}

void BM_SwitchDeviceKind(benchmark::State& state)
{
    for (auto _ : state) {
        CApplicationModels models;
        CActionGroup group = DeviceSteps(models.application);
        auto editor = std::make_unique<ActionGroupController>(group);
        editor->showActionStepIndex(0);
        ShowAndPaint(editor->window());
        ActionStepPanelModel& model = editor->stepPanels()->model();
        const auto start = Clock::now();
        model.setActionTypeTag(kTag_HvacSetHeatSetpoint);
        editor->window()->repaint();
        model.setActionTypeTag(kTag_DeviceSetBrightness);
        editor->window()->repaint();
        QCoreApplication::processEvents();
        // Two switches: the figure is one.
        state.SetIterationTime(Seconds(Clock::now() - start) / 2);
        const QComboBox* devices = editor->stepPanels()->popUpForKey("targetDimmerRelayElem");
        state.counters["offered"] = devices ? devices->count() : 0;
        editor->releaseAll();
        editor.reset();
    }
}

using bench::Median;
using bench::Min;
using bench::PrintRatioRow;

} // namespace

int main(int argc, char** argv)
{
    gHome = bench::PointHomeAtTemporaryFolder();
    int rounds = 7;
    std::vector<char*> args = bench::TakeOwnArguments(argc, argv, rounds);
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

    const std::vector<std::pair<std::string, void (*)(benchmark::State&)>> benchmarks = {
        { "BM_Sync", BM_Sync }, { "BM_OpenEditor", BM_OpenEditor }, { "BM_SwitchDeviceKind", BM_SwitchDeviceKind }
    };
    for (const auto& [name, function] : benchmarks)
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(benchmarks, rounds, collector);

    auto& t = collector.times;
    std::printf("\n%d rounds; median ms: sync %.0f, open %.1f, switch %.1f\n", rounds,
        Median(t["BM_Sync"]) * 1e3, Median(t["BM_OpenEditor"]) * 1e3, Median(t["BM_SwitchDeviceKind"]) * 1e3);
    std::printf("| %-62s | %7s | %7s | %-7s |\n", "measure", "min", "median", "goal");
    PrintRatioRow("opening the editor on 50 device steps, painted / the sync", t["BM_OpenEditor"],
        t["BM_Sync"], "<= 0.05", 3);
    PrintRatioRow("switching a step to another device kind, painted / the sync", t["BM_SwitchDeviceKind"],
        t["BM_Sync"], "<= 0.05", 3);

    gSetup.Stop();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    benchmark::Shutdown();
    return 0;
}
