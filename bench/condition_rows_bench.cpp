// The condition editor's rule rows at scale, as a ratio in one run.
//
// One application core synchronises with the test server (in this process, on
// loopback) over the generated database of 10,000 devices and the default
// other elements. Measured:
//   sync    a forced synchronisation (a new database client loading every list)
//   write   turning the rows of a 50-rule condition (dark and daylight, time,
//           date, variable and device rules on devices across the list, every
//           value field edited) back into a condition
// The ratio write / sync is the goal; the benchmarks run in rounds
// (--rounds=N, default 7), the order turning each round.
//
// The program points HOME and the XDG folders at a temporary folder. The rule
// editor needs a Qt application; without a display set QT_QPA_PLATFORM=offscreen.

#include "bench/support/BenchClient.h"
#include "bench/support/BenchSupport.h"
#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceWrapper.h"
#include "model/events/ConditionElem.h"
#include "platform/QtResources.h"
#include "platform/QtRunLoop.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/support/testdb/TestDatabase.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/editors/ConditionRules.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Median;
using bench::Min;
using bench::PrintRatioRow;

constexpr int kRuleCount = 50;

std::filesystem::path gHome;
testdb::CTestDatabase* gDatabase = nullptr;
std::unique_ptr<fakeserver::CFakeServer> gServer;
std::unique_ptr<CAppCore> gCore;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Ten rules of each kind; device rules on devices spread over the list, on
// their first listed state.
CConditionElem FiftyRules(const SConditionSnapshots& snapshots)
{
    CConditionList list;
    const CDatabaseClient* client = CDatabaseClient::GetCurrent();
    std::size_t deviceIndex = 0;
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
            rule.SetVarID(snapshots.varArray.empty() ? 0 : snapshots.varArray[(i * 97) % snapshots.varArray.size()].id);
            rule.SetVarState(CConditionElem::kCompare_Equal);
            rule.SetVarValue(CCString("on"));
            break;
        default: {
            rule.SetType(CConditionElem::kType_DeviceState);
            // The next device with a number state, from a thousand devices further on.
            for (; deviceIndex < snapshots.devArray.size(); deviceIndex += 7) {
                const std::uint64_t id = snapshots.devArray[deviceIndex].id;
                // A plugin device's states come from its plugin, which does not run here.
                if (snapshots.devArray[deviceIndex].protocolKind == 999 || !client->GetDeviceByID(id).HasStateValues())
                    continue;
                CXmlVector states { CCString("States") };
                try {
                    states = client->GetDeviceByID(id).BuildStateList();
                } catch (const CCError&) {
                    continue;
                }
                for (const CXmlContainer& state : states)
                    if (state.IsDict() && state.GetDict().Get("Type").GetLong() == 100) {
                        rule.SetDevID(id);
                        rule.SetDevState(state.GetDict().GetValue(CCString("Key")));
                        rule.SetDevComp(CConditionElem::kCompare_Greater);
                        rule.SetDevValue(CCString("10"));
                        break;
                    }
                if (rule.GetDevID() != 0)
                    break;
            }
            deviceIndex += 1000;
            if (rule.GetDevID() == 0)
                rule.SetType(CConditionElem::kType_Dark);
            break;
        }
        }
        list.AddCondition(rule);
    }
    CConditionElem condition;
    condition.SetType(CConditionElem::kType_RuleList);
    condition.SetConditionList(list);
    return condition;
}

void BM_Sync(benchmark::State& state)
{
    bench::TimeSynchronisation(state, *gCore);
}

// The rows built and edited untimed; their writing timed.
void BM_WriteRows(benchmark::State& state)
{
    for (auto _ : state) {
        SConditionSnapshots snapshots = ConditionSnapshotsFromDatabase();
        const CConditionElem condition = FiftyRules(snapshots);
        ConditionRules rules(std::move(snapshots.varArray), std::move(snapshots.devArray), DatabaseDeviceSource());
        CRuleEditorModel model(rules);
        rules.InsertRows(model, condition, 0, -1);
        for (int row = 1; row < model.NumberOfRows(); ++row)
            for (std::size_t place = 0; place < model.DisplayValues(row).size(); ++place) {
                CRuleValue value = model.DisplayValues(row)[place];
                if (value.kind == CRuleValue::kText) {
                    value.text = QStringLiteral("12");
                    model.SetValue(row, static_cast<int>(place), value);
                }
            }
        CConditionList list;
        QString error;
        const auto start = Clock::now();
        const bool written = rules.WriteList(model, 0, list, &error);
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (!written || list.GetConditionCount() != kRuleCount) {
            state.SkipWithError("the rows were not written");
            return;
        }
        state.counters["rows"] = model.NumberOfRows();
    }
}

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

    testdb::CTestDatabase database { testdb::CTestDatabaseSpec() };
    gDatabase = &database;
    if (!bench::StartServerAndSync(database, gServer, gCore)) {
        std::fprintf(stderr, "could not synchronise with the test server\n");
        return 1;
    }
    std::printf("database: %zu devices; a condition of %d rules\n", database.GetSpec().devices, kRuleCount);

    const std::vector<std::string> names = { "BM_Sync", "BM_WriteRows" };
    for (const std::string& name : names)
        benchmark::RegisterBenchmark(name.c_str(), name == "BM_Sync" ? BM_Sync : BM_WriteRows)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    bench::CTimeCollector collector;
    bench::RunInTurningRounds(names, rounds, collector);

    auto& t = collector.times;
    std::printf("\n%d rounds; median ms: sync %.1f, writing the rows %.3f\n", rounds, Median(t["BM_Sync"]) * 1e3,
        Median(t["BM_WriteRows"]) * 1e3);
    std::printf("| %-62s | %7s | %7s | %-7s |\n", "measure", "min", "median", "goal");
    PrintRatioRow("writing the rows of a 50-rule condition / the synchronisation", t["BM_WriteRows"],
        t["BM_Sync"], "<= 0.01", 4);

    gCore.reset();
    gServer.reset();
    UninstallQtRunLoop();
    std::error_code ignored;
    std::filesystem::remove_all(gHome, ignored);
    benchmark::Shutdown();
    return 0;
}
