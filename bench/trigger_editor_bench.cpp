// The trigger editor at scale, as a ratio in one run.
//
// One application core synchronises with the test server (in this process, on
// loopback) over a generated database of 10,000 devices (and 10,000 other
// elements); the application's list models are loaded from the mirror. One
// more trigger is served: a device state change whose condition has 50 rules
// (dark and daylight, time, date, variable and device rules). Measured, each
// as a ratio to the forced synchronisation of that database:
//   open    opening the editor on that trigger on its Conditions tab, up to
//           its first paint (the device pop-up holding its device until
//           the user reaches it, the rules made rows)
// The benchmarks run in rounds (--rounds=N, default 7), the order turning
// each round; the table gives the ratio of the minima and of the medians.
//
// The program points HOME and the XDG folders at a temporary folder. Without
// a display set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceWrapper.h"
#include "model/events/ConditionElem.h"
#include "model/events/ConditionList.h"
#include "model/events/EventTrigger.h"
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
#include "ui/editors/TriggerDialogController.h"

#include <QApplication>
#include <QComboBox>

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
using bench::Min;
using bench::PrintRatioRow;

constexpr int kRuleCount = 50;
constexpr std::uint64_t kTriggerId = 8000000001ull;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

using CSetup = bench::CEditorHouse;

CSetup gSetup;

// The first listed state of type 100 (a number) of the device, or empty.
CCString NumberState(const CDeviceWrapper& device)
{
    if (device.GetProtocolKind() == 999 || !device.HasStateValues())
        return CCString();
    try {
        for (const CXmlContainer& state : device.BuildStateList())
            if (state.IsDict() && state.GetDict().Get("Type").GetLong() == 100)
                return state.GetDict().GetValue(CCString("Key"));
    } catch (const CCError&) {
    }
    return CCString();
}

// Ten rules of each kind, on devices and variables spread over the lists.
CConditionElem FiftyRules()
{
    const CDatabaseClient& client = *CDatabaseClient::GetCurrent();
    std::vector<std::uint64_t> variables;
    {
        auto walk = client.GetVariableEnumerator();
        while (const CVariableElem* variable = walk.Next())
            variables.push_back(variable->GID());
    }
    std::vector<std::pair<std::uint64_t, CCString>> devices;
    {
        auto walk = client.GetDeviceEnumerator();
        std::size_t index = 0;
        while (const CDeviceWrapper* device = walk.Next())
            if (index++ % 500 == 0)
                if (const CCString key = NumberState(*device); !key.IsEmpty())
                    devices.emplace_back(device->GID(), key);
    }
    CConditionList list;
    for (int i = 0; i < kRuleCount; ++i) {
        CConditionElem rule;
        switch (i % 5) {
        case 0: rule.SetType(i % 2 ? CConditionElem::kType_Dark : CConditionElem::kType_Daylight); break;
        case 1:
            rule.SetType(CConditionElem::kType_Time);
            rule.SetTimeDateCompareOperator(CConditionElem::kTimeDate_Between);
            rule.SetStartTimeDate(3600 * (i % 24));
            rule.SetEndTimeDate(3600 * ((i + 3) % 24));
            break;
        case 2:
            rule.SetType(CConditionElem::kType_Date);
            rule.SetTimeDateCompareOperator(CConditionElem::kTimeDate_Equal);
            rule.SetStartTimeDate(86400 * (i % 300));
            break;
        case 3:
            rule.SetType(CConditionElem::kType_Variable);
            rule.SetVarID(variables.empty() ? 0 : variables[(i * 97) % variables.size()]);
            rule.SetVarState(CConditionElem::kCompare_Equal);
            rule.SetVarValue(CCString("on"));
            break;
        default:
            if (devices.empty()) {
                rule.SetType(CConditionElem::kType_Dark);
                break;
            }
            rule.SetType(CConditionElem::kType_DeviceState);
            rule.SetDevID(devices[static_cast<std::size_t>(i) % devices.size()].first);
            rule.SetDevState(devices[static_cast<std::size_t>(i) % devices.size()].second);
            rule.SetDevComp(CConditionElem::kCompare_Greater);
            rule.SetDevValue(CCString("10"));
            break;
        }
        list.AddCondition(rule);
    }
    CConditionElem condition;
    condition.SetType(CConditionElem::kType_RuleList);
    condition.SetConditionList(list);
    return condition;
}

// The trigger of the measure, served from then on; the mirror takes it with a
// synchronisation.
bool ServeTheTrigger()
{
    const CDatabaseClient& client = *CDatabaseClient::GetCurrent();
    std::uint64_t device = 0;
    {
        auto walk = client.GetDeviceEnumerator();
        std::size_t index = 0;
        while (const CDeviceWrapper* each = walk.Next())
            if (index++ > 5000 && !NumberState(*each).IsEmpty()) {
                device = each->GID();
                break;
            }
    }
    CEventWrapper trigger(kEventClass_DevStateChange, CCString("Bench Fifty Rules"), CCString());
    trigger.GetEvent().SetID(kTriggerId);
    trigger.GetDevStateChange().SetDeviceID(device);
    trigger.GetEvent().GetCondition() = FiftyRules();
    gSetup.server->AddElement("Trigger", CXmlContainer(trigger.WriteElemDict(kElemDictForm_Server)));
    gSetup.core->_InstallDatabaseClient(nullptr);
    gSetup.core->SyncWithServer(false, false);
    return CAppCore::IsAppEnabled() && CDatabaseClient::GetCurrent()->GetTriggerByID(kTriggerId)
        .GetEvent().GetCondition().ConditionList().GetConditionCount() == kRuleCount;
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
    }
};

void BM_Sync(benchmark::State& state)
{
    bench::TimeSynchronisation(state, *gSetup.core);
}

void BM_OpenEditor(benchmark::State& state)
{
    for (auto _ : state) {
        CApplicationModels models;
        const auto start = Clock::now();
        auto editor = std::make_unique<TriggerDialogController>(kTriggerId, CCString("Edit Trigger"), 1);
        editor->window()->show();
        editor->window()->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(Seconds(Clock::now() - start));
        state.counters["devices"] = editor->deviceListPopup() ? editor->deviceListPopup()->count() : 0;
        editor->releaseAll();
        editor.reset();
    }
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
    if (!gSetup.Start() || !ServeTheTrigger()) {
        std::fprintf(stderr, "could not synchronise with the test server\n");
        return 1;
    }

    const std::vector<std::pair<std::string, void (*)(benchmark::State&)>> benchmarks
        = { { "BM_Sync", BM_Sync }, { "BM_OpenEditor", BM_OpenEditor } };
    for (const auto& [name, function] : benchmarks)
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(benchmarks, rounds, collector);

    auto& t = collector.times;
    std::printf("\n%d rounds; median ms: sync %.0f, open %.1f\n", rounds, Median(t["BM_Sync"]) * 1e3,
        Median(t["BM_OpenEditor"]) * 1e3);
    std::printf("| %-62s | %7s | %7s | %-7s |\n", "measure", "min", "median", "goal");
    PrintRatioRow("opening the editor on a 50-rule trigger, painted / the sync", t["BM_OpenEditor"], t["BM_Sync"],
        "<= 0.05", 3);

    gSetup.Stop();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
