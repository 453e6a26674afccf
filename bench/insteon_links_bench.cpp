// The INSTEON link editor at scale, as ratios in one run.
//
// One application core synchronises with the test server (in this process, on
// loopback) over a generated database of 10,000 devices (and 10,000 other
// elements); the application's list models are loaded from the mirror. The
// server answers the links of the interface with 1,000 links (700 in which it
// controls a device, 300 in which it responds), their partners spread over
// the devices. Measured, each as a ratio to the forced synchronisation of
// that database:
//   open    opening the link editor on those links, up to the links read,
//           shown in the tables and painted: what the user waits for (the
//           target and partner pop-ups filled from the 10,000 devices; the
//           links are read without blocking the window); also reported: the
//           time up to the window's first paint alone
//   sort    re-sorting the larger table by another column, painted
// The benchmarks run in rounds (--rounds=N, default 7), the order turning
// each round; the table gives the ratio of the minima and of the medians.
//
// The program points HOME and the XDG folders at a temporary folder. Without
// a display set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/QtResources.h"
#include "platform/QtRunLoop.h"
#include "plugins/PluginModels.h"
#include "tests/fakeserver/FakeServer.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/devices/InsteonLinksDialogController.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Median;
using bench::PrintRatioRow;

constexpr int kControlled = 700;
constexpr int kResponding = 300;
const char kTarget[] = "PowerLinc Interface";

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

bench::CEditorHouse gSetup;
// Each opening's time up to its first paint.
std::vector<double> gFirstPaint;

CXmlDict Link(const CDeviceWrapper& partner, int type, int index)
{
    const std::uint64_t address = 0x100000 + static_cast<std::uint64_t>(index);
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X", unsigned(address >> 16 & 0xFF), unsigned(address >> 8 & 0xFF),
        unsigned(address & 0xFF));
    const int group = 1 + index % 250;
    CXmlDict link(CCString("Link"));
    link["Type2"].SetLong(type);
    link["Status"].SetLong(1 + index % 4 / 3); // some wait for a sync
    link["RuntimeID"].SetULong(50000 + 2 * static_cast<std::uint64_t>(index));
    link["RuntimeID_bl"].SetULong(50001 + 2 * static_cast<std::uint64_t>(index));
    link["Persistent"].SetBool(true);
    link["DeviceNameUI"].SetString(partner.GetName());
    link["AddressValUI"].SetULong(address);
    link["AddressStrUI"].SetString(CCString(text));
    link["GroupNum"].SetLong(group);
    link["GroupNumUI"].SetLong(group);
    link["DataValid"].SetLong(1);
    for (const char* key : { "Data1", "Data1UI" })
        link[key].SetLong(index % 256);
    for (const char* key : { "Data2", "Data2UI" })
        link[key].SetLong(28);
    for (const char* key : { "Data3", "Data3UI" })
        link[key].SetLong(1);
    const bool partnerResponds = type == 2;
    link[partnerResponds ? "ControllerDevClass" : "ResponderDevClass"].SetLong(0);
    link[partnerResponds ? "ControllerInstnLinksDbFormat" : "ResponderInstnLinksDbFormat"].SetLong(2);
    link["ControllerNumControlGroups"].SetLong(250);
    link[partnerResponds ? "ResponderDevClass" : "ControllerDevClass"].SetLong(2);
    link[partnerResponds ? "ResponderInstnTypeIdUI" : "ControllerInstnTypeIdUI"].SetULong(0x100);
    link[partnerResponds ? "ResponderInstnLinksDbFormat" : "ControllerInstnLinksDbFormat"].SetLong(2);
    link["ResponderNumRespondGroups"].SetLong(1);
    return link;
}

// The interface's 1,000 links, served from then on.
void ServeTheLinks()
{
    std::vector<const CDeviceWrapper*> partners;
    auto walk = CDatabaseClient::GetCurrent()->GetDeviceEnumerator();
    while (const CDeviceWrapper* device = walk.Next())
        partners.push_back(device);
    CXmlVector controlled(CCString("ResponderList"));
    CXmlVector responding(CCString("ControllerList"));
    for (int i = 0; i < kControlled + kResponding; ++i) {
        const CDeviceWrapper& partner = *partners[static_cast<std::size_t>(i * 7) % partners.size()];
        if (i < kControlled)
            controlled.Append(CXmlContainer(Link(partner, 2, i)));
        else
            responding.Append(CXmlContainer(Link(partner, 1, i)));
    }
    CXmlDict reply(CCString("Data"));
    reply.Add(controlled);
    reply.Add(responding);
    reply.Add(CXmlVector(CCString("EmptyRecordList")));
    reply.Add(CXmlDict(CCString("ControllerGroupNames")));
    gSetup.server->ScriptReply("GetLinksForDevice", fakeserver::CFakeReply::Data(CXmlContainer(reply)));
}

// The application's models, loaded from the mirror as after a synchronisation.
struct CApplicationModels
{
    CPluginModels plugins;
    MyNSApplication application { plugins };
    CApplicationModels() { application.devices().reloadListData(); }
};

// An editor on the links, painted: at once (the links are read without
// blocking the window), then once they are shown.
struct SOpened
{
    std::unique_ptr<InsteonLinksDialogController> editor;
    double firstPaint = 0;
    double linksShown = 0;
};

SOpened OpenEditor()
{
    SOpened opened;
    const auto start = Clock::now();
    opened.editor = std::make_unique<InsteonLinksDialogController>(CCString(kTarget), 0, -1, false);
    opened.editor->window()->show();
    opened.editor->window()->repaint();
    opened.firstPaint = Seconds(Clock::now() - start);
    bench::RunUntil([&] { return !opened.editor->isReading(); });
    opened.editor->window()->repaint();
    QCoreApplication::processEvents();
    opened.linksShown = Seconds(Clock::now() - start);
    return opened;
}

void BM_Sync(benchmark::State& state)
{
    bench::TimeSynchronisation(state, *gSetup.core);
}

void BM_OpenEditor(benchmark::State& state)
{
    for (auto _ : state) {
        CApplicationModels models;
        SOpened opened = OpenEditor();
        state.SetIterationTime(opened.linksShown);
        gFirstPaint.push_back(opened.firstPaint);
        state.counters["links"]
            = opened.editor->controllerPaneModel()->rowCount() + opened.editor->responderPaneModel()->rowCount();
        opened.editor->releaseAll();
    }
}

void BM_SortTable(benchmark::State& state)
{
    CApplicationModels models;
    std::unique_ptr<InsteonLinksDialogController> editor = OpenEditor().editor;
    auto* table = editor->window()->findChild<QTableView*>(QStringLiteral("controllerLinks"));
    int turn = 0;
    for (auto _ : state) {
        // Name, address, group and status in turn, each way.
        static const int kColumns[] = { 1, 2, 6, 0 };
        const int column = kColumns[turn % 4];
        const Qt::SortOrder order = turn / 4 % 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
        ++turn;
        const auto start = Clock::now();
        table->sortByColumn(column, order);
        table->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["rows"] = table->model()->rowCount();
    editor->releaseAll();
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path home = bench::PointHomeAtTemporaryFolder();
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
    ServeTheLinks();

    const std::vector<std::pair<std::string, void (*)(benchmark::State&)>> benchmarks
        = { { "BM_Sync", BM_Sync }, { "BM_OpenEditor", BM_OpenEditor }, { "BM_SortTable", BM_SortTable } };
    for (const auto& [name, function] : benchmarks)
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Iterations(name == "BM_SortTable" ? 8 : 1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(benchmarks, rounds, collector);

    auto& t = collector.times;
    std::printf("\n%d rounds; median ms: sync %.0f, open %.1f (first paint %.1f), sort %.2f\n", rounds,
        Median(t["BM_Sync"]) * 1e3, Median(t["BM_OpenEditor"]) * 1e3, Median(gFirstPaint) * 1e3,
        Median(t["BM_SortTable"]) * 1e3);
    std::printf("| %-62s | %7s | %7s | %-7s |\n", "measure", "min", "median", "goal");
    PrintRatioRow("opening the link editor, 1,000 links shown, painted / the sync", t["BM_OpenEditor"],
        t["BM_Sync"], "<= 0.05", 3);
    PrintRatioRow("the same up to the window's first paint only / the sync", gFirstPaint, t["BM_Sync"], "-", 3);
    PrintRatioRow("re-sorting the 700-link table, painted / the sync", t["BM_SortTable"], t["BM_Sync"], "<= 0.05", 4);

    gSetup.Stop();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
