// The browser's list models at scale, as ratios in one run.
//
// One application core synchronises with the test server (in this process, on
// loopback) over a generated database of 10,000 devices and 10,000 other
// elements (2,000 triggers, schedules and action groups, 3,800 variables, 200
// control pages). Measures, each as a ratio:
//   build     building all six list models from the mirror (each made and
//             reloaded as the application does) / the forced synchronisation
//   replaced  100,000 "ReplacedDevice" broadcasts read and dispatched to the
//             cache with the device list registered as its view sink / the same
//             with no sink registered (the cache alone)
//   window    opening the main window over the loaded models, up to its
//             first paint / the synchronisation
//   resort    re-sorting the device pane by another column, painted / the
//             synchronisation
// The broadcasts pass ten times over the devices, every other pass under new
// names (--same-names: the names stay). The benchmarks run in rounds
// (--rounds=N, default 7), the order turning each round; the table gives the
// ratio of the minima and of the medians. Every broadcast is read from
// its packet text in both; the reader alone on the same texts is measured
// too, for scale.
//
// The program points HOME and the XDG folders at a temporary folder, since
// the core reads and writes its settings there. The models need a Qt
// application; without a display set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "controlpages/ControlPageViewSink.h"
#include "database/ViewSinks.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CommandHandler.h"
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
#include "plugins/PluginModels.h"
#include "ui/shell/MainWindow.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kReplacedCount = 100000;
// With --same-names every device is replaced by itself, name unchanged.
bool gRename = true;
// One benchmark alone (--only=NAME), for a profiler.
std::string gOnly;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// ---- a private home ---------------------------------------------------------------------

std::filesystem::path gHome;

void PointHomeAtTemporaryFolder()
{
    gHome = bench::PointHomeAtTemporaryFolder();
}

// ---- the models, as the application makes and registers them ------------------------------

struct CModels
{
    DeviceList devices;
    CDeviceViewSink deviceSink { devices };
    TriggerActionList triggers;
    CTriggerViewSink triggerSink { triggers };
    TimeDateActionsList schedules;
    CScheduleViewSink scheduleSink { schedules };
    ActionGroupList actionGroups;
    CActionGroupViewSink actionGroupSink { actionGroups };
    ControlPageList controlPages;
    CControlPageListSink controlPageSink { controlPages };
    VarList variables;
    CVariableViewSink variableSink { variables };

    CModels()
    {
        SetListModelSink<CDeviceWrapper>(&deviceSink);
        SetListModelSink<CEventWrapper>(&triggerSink);
        SetListModelSink<CEventSchedule>(&scheduleSink);
        SetListModelSink<CActionGroup>(&actionGroupSink);
        SetControlPageViewSink(&controlPageSink);
        SetListModelSink<CVariableElem>(&variableSink);
    }
    ~CModels()
    {
        SetListModelSink<CVariableElem>(nullptr);
        SetControlPageViewSink(nullptr);
        SetListModelSink<CActionGroup>(nullptr);
        SetListModelSink<CEventSchedule>(nullptr);
        SetListModelSink<CEventWrapper>(nullptr);
        SetListModelSink<CDeviceWrapper>(nullptr);
    }
    // What the shell does for each list when the mirror reloads.
    void ReloadAll()
    {
        devices.reloadListData();
        triggers.reloadListData();
        schedules.reloadListData();
        actionGroups.reloadListData();
        controlPages.reloadListData();
        variables.reloadListData();
    }
    int RowCount() const
    {
        return devices.rowCount() + triggers.rowCount() + schedules.rowCount() + actionGroups.rowCount()
            + controlPages.rowCount() + variables.rowCount();
    }
};

// ---- the setup ---------------------------------------------------------------------------------

using bench::RunUntil;

std::string BroadcastText(const std::string& name, const CXmlContainer& data)
{
    fakeserver::COutPacket packet;
    packet.type = fakeserver::kTypeBroadcast;
    packet.name = name;
    packet.data = data;
    std::string text = fakeserver::FormatPacket(packet);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

struct CSetup
{
    std::unique_ptr<testdb::CTestDatabase> database;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CAppCore> core;
    // Each cached device replaced round the list, every other pass under a
    // new name (so that rows really change), ten passes in all.
    std::vector<std::string> replaced;
    std::size_t otherElements = 0;
    bool ok = false;

    bool Start()
    {
        testdb::CTestDatabaseSpec spec;
        spec.devices = 10000;
        spec.triggers = 2000;
        spec.schedules = 2000;
        spec.actionGroups = 2000;
        spec.variables = 3800;
        spec.controlPages = 200;
        otherElements = spec.triggers + spec.schedules + spec.actionGroups + spec.variables + spec.controlPages;
        database = std::make_unique<testdb::CTestDatabase>(spec);

        const CXmlVector& devices = database->GetList("Device");
        const std::int64_t count = devices.GetSize();
        replaced.reserve(kReplacedCount);
        for (int i = 0; i < kReplacedCount; ++i) {
            const int pass = static_cast<int>(i / count);
            CXmlContainer device = devices[i % count];
            if (gRename && pass % 2 == 1) {
                const std::string name = device.GetDict().GetValue("Name").GetStdString();
                device.GetDict()["Name"].SetString(CCString(name + " ~" + std::to_string(pass)));
            }
            device.SetName("NewDevice");
            CXmlContainer data(kXmlDict, "Data");
            data.GetDict()["NewDevice"] = device;
            data.GetDict()["SelectElem"].SetBool(false);
            replaced.push_back(BroadcastText("ReplacedDevice", data));
        }

        // The connection's own synchronisation comes first.
        ok = bench::StartServerAndSync(*database, server, core);
        return ok;
    }

    void Stop()
    {
        core.reset();
        server.reset();
        database.reset();
    }
};

CSetup gSetup;

// ---- the benchmarks --------------------------------------------------------------------------

// A new database client loading every list, as a forced synchronisation
// does; no model is registered.
void BM_Sync(benchmark::State& state)
{
    bench::TimeSynchronisation(state, *gSetup.core);
}

// All six list models made, registered and reloaded from the mirror.
void BM_BuildModels(benchmark::State& state)
{
    int rows = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto models = std::make_unique<CModels>();
        models->ReloadAll();
        state.SetIterationTime(Seconds(Clock::now() - start));
        rows = models->RowCount();
        models.reset();
    }
    state.counters["rows"] = rows;
}

void ApplyBroadcasts()
{
    CCommandManager& manager = CCMainThread::GetInstance()->GetCommandManager();
    const CCString name("ReplacedDevice");
    for (const std::string& text : gSetup.replaced) {
        const CXmlContainer packet = CXmlReader::ReadContainer(text.data(), text.size());
        StCommandLocker(manager, name, false).Call(packet.GetDict().Get("Data"));
    }
}

// The cache took the last pass's names.
bool CacheFollowed()
{
    const auto* client = dynamic_cast<const CDatabaseClient*>(CAppCore::GetDatabaseClient());
    const CXmlVector& devices = gSetup.database->GetList("Device");
    const std::int64_t last = (kReplacedCount - 1) / devices.GetSize();
    std::string name = devices[0].GetDict().GetValue("Name").GetStdString();
    if (gRename && last % 2 == 1)
        name += " ~" + std::to_string(last);
    return client && client->DeviceNameExists(CCString(name));
}

void BM_ReplacedCacheOnly(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        ApplyBroadcasts();
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (!CacheFollowed())
            state.SkipWithError("the cache did not follow the broadcasts");
    }
}

// The same with every model registered (and built, untimed, beforehand).
void BM_ReplacedWithModels(benchmark::State& state)
{
    for (auto _ : state) {
        auto models = std::make_unique<CModels>();
        models->ReloadAll();
        int changes = 0;
        QObject::connect(&models->devices, &QAbstractItemModel::dataChanged, [&changes] { ++changes; });
        const auto start = Clock::now();
        ApplyBroadcasts();
        state.SetIterationTime(Seconds(Clock::now() - start));
        state.counters["dataChanged"] = changes;
        if (!CacheFollowed())
            state.SkipWithError("the cache did not follow the broadcasts");
        models.reset();
    }
}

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
        application.dataTree().reloadTreeData();
    }
};

// Drawn as the user would first see it.
void ShowAndPaint(QWidget* window)
{
    window->show();
    window->repaint();
    QCoreApplication::processEvents();
}

// Opening the main window over loaded models, up to its first paint.
void BM_OpenMainWindow(benchmark::State& state)
{
    for (auto _ : state) {
        CApplicationModels models;
        const auto start = Clock::now();
        auto window = std::make_unique<MainWindowController>(models.application.dataTree());
        window->setOutlineViewSelection(0);
        ShowAndPaint(window->window());
        state.SetIterationTime(Seconds(Clock::now() - start));
        window.reset();
    }
}

// The device pane sorted by another column (status, then address), painted.
void BM_ResortDevices(benchmark::State& state)
{
    for (auto _ : state) {
        CApplicationModels models;
        auto window = std::make_unique<MainWindowController>(models.application.dataTree());
        window->setOutlineViewSelection(0);
        ShowAndPaint(window->window());
        auto* table = qobject_cast<QTableView*>(window->pane(0).listView ? window->pane(0).listView() : nullptr);
        if (!table) {
            state.SkipWithError("no device table");
            return;
        }
        const auto start = Clock::now();
        table->sortByColumn(DeviceList::kColStatus, Qt::AscendingOrder);
        table->viewport()->repaint();
        table->sortByColumn(DeviceList::kColAddress, Qt::DescendingOrder);
        table->viewport()->repaint();
        QCoreApplication::processEvents();
        // Two sorts: the figure is one.
        state.SetIterationTime(Seconds(Clock::now() - start) / 2);
        window.reset();
    }
}

// Our reader alone on the broadcast texts.
void BM_ParseBroadcasts(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const std::string& text : gSetup.replaced)
            benchmark::DoNotOptimize(CXmlReader::ReadContainer(text.data(), text.size()));
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
}

// ---- the report ------------------------------------------------------------------------------

using bench::Median;
using bench::Min;
using bench::PrintRatioRow;

} // namespace

int main(int argc, char** argv)
{
    PointHomeAtTemporaryFolder();
    int rounds = 7;
    std::vector<char*> args = bench::TakeOwnArguments(argc, argv, rounds,
        { { "--same-names", [](const char*) { gRename = false; } },
            { "--only=", [](const char* name) { gOnly = name; } } });
    const std::string only = gOnly;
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
    std::printf("database: %zu devices, %zu other elements; %d ReplacedDevice broadcasts\n",
        gSetup.database->GetSpec().devices, gSetup.otherElements, kReplacedCount);

    std::vector<std::string> names = { "BM_Sync", "BM_BuildModels", "BM_ReplacedCacheOnly",
        "BM_ReplacedWithModels", "BM_ParseBroadcasts", "BM_OpenMainWindow", "BM_ResortDevices" };
    for (const std::string& name : names) {
        benchmark::RegisterBenchmark(name.c_str(),
            name == "BM_Sync"                    ? BM_Sync
                : name == "BM_BuildModels"       ? BM_BuildModels
                : name == "BM_ReplacedCacheOnly" ? BM_ReplacedCacheOnly
                : name == "BM_ReplacedWithModels" ? BM_ReplacedWithModels
                : name == "BM_OpenMainWindow"     ? BM_OpenMainWindow
                : name == "BM_ResortDevices"      ? BM_ResortDevices
                                                  : BM_ParseBroadcasts)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    if (!only.empty())
        names = { only };
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(names, rounds, collector);

    auto& t = collector.times;
    std::printf("\n%d rounds; median ms: sync %.0f, build %.0f, replaced cache %.0f, with models %.0f, "
                "reader alone %.0f\n",
        rounds, Median(t["BM_Sync"]) * 1e3, Median(t["BM_BuildModels"]) * 1e3,
        Median(t["BM_ReplacedCacheOnly"]) * 1e3, Median(t["BM_ReplacedWithModels"]) * 1e3,
        Median(t["BM_ParseBroadcasts"]) * 1e3);
    std::printf("| %-62s | %7s | %7s | %-7s |\n", "measure", "min", "median", "goal");
    PrintRatioRow(
        "building all six list models / the synchronisation", t["BM_BuildModels"], t["BM_Sync"], "<= 0.5", 2);
    PrintRatioRow("100,000 ReplacedDevice, cache and models / cache alone", t["BM_ReplacedWithModels"],
        t["BM_ReplacedCacheOnly"], "<= 2", 2);
    PrintRatioRow("opening the main window after synchronising / the synchronisation", t["BM_OpenMainWindow"],
        t["BM_Sync"], "<= 0.25", 2);
    PrintRatioRow("re-sorting the device pane by another column / the synchronisation", t["BM_ResortDevices"],
        t["BM_Sync"], "<= 0.25", 2);

    gSetup.Stop();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    benchmark::Shutdown();
    return 0;
}
