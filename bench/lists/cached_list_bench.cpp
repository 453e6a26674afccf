// Applying the server's "Replaced" broadcasts to a cached list of 10,000
// folders: 100,000 broadcast packets (each element replaced ten times, every
// other time under a new name) parsed and applied, against parsing the same
// packets alone. After the run it prints the time per broadcast and its ratio
// to the parse alone, which is the floor any cache could reach.

#include "database/CachedListClient.h"
#include "database/FolderElem.h"

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Two benchmarks walk the same prebuilt packet texts: one only parses them, the other also hands
// each packet's data to a folder cache. Packets() builds the texts once, and main calls it before
// the run, which keeps that cost out of the timings. Each benchmark sets its item count, from
// which the library derives a rate; CRateReporter stores the rates by function name, and main
// reads them once the run has returned.
constexpr int kElemCount = 10000;
// Ten rounds over the list, numbered 0 to 9. The check at the end of BM_ParseAndApply expects
// round 9 to be the last, so it depends on both counts.
constexpr int kBroadcastCount = 100000;

// Odd rounds carry their number and even ones do not, so successive rounds never give a folder the
// same name: index 7 is "Folder 7" in round 2 and "Folder 7 (3)" in round 3.
std::string Name(int index, int round)
{
    return "Folder " + std::to_string(index) + (round % 2 == 0 ? "" : " (" + std::to_string(round) + ")");
}

// The broadcasts as the connection receives them: whole packets in compact text.
const std::vector<std::string>& Packets()
{
    static const std::vector<std::string> packets = [] {
        std::vector<std::string> out;
        out.reserve(kBroadcastCount);
        for (int i = 0; i < kBroadcastCount; ++i) {
            const int index = i % kElemCount;
            const int round = i / kElemCount;
            CFolderElem folder(CCString(Name(index, round)));
            folder.SetID(static_cast<std::uint64_t>(index) + 1);
            folder.SetDescription(CCString("revision " + std::to_string(round)));
            CXmlDict elem = folder.WriteElemDict(kElemDictForm_Server);
            elem.SetName("NewFolder");
            CXmlContainer packet(kXmlDict, "Packet");
            CXmlDict& p = packet.GetDict();
            p["Type"].SetString("Broadcast");
            p["Target"].SetString("Client");
            p["Name"].SetString("ReplacedDeviceFolder");
            CXmlContainer data(kXmlDict, "Data");
            data.GetDict().Add(elem);
            data.GetDict()["SelectElem"].SetBool(false);
            p["Data"] = data;
            out.push_back(CXmlWriter::ToText(packet).GetStdString());
        }
        return out;
    }();
    return packets;
}

class CFolderCache : public TCList_cachedClient<CFolderElem>
{
public:
    CFolderCache()
        : TCList_cachedClient<CFolderElem>(1, "Folder", "DeviceFolder")
    {
        for (int i = 0; i < kElemCount; ++i) {
            // Starts from the names of round 1, so that the packets of round 0 already rename
            // every folder. The IDs follow the same index + 1 as in the packets.
            CFolderElem folder(CCString(Name(i, 1)));
            folder.SetID(static_cast<std::uint64_t>(i) + 1);
            InsertElem(folder, false, false);
        }
    }
};

void BM_ParseOnly(benchmark::State& state)
{
    const std::vector<std::string>& packets = Packets();
    for (auto _ : state) {
        for (const std::string& text : packets) {
            // The tree is freed inside the loop, here as in BM_ParseAndApply, so both timings
            // include it.
            CXmlContainer packet = CXmlReader::ReadContainer(text.data(), text.size());
            benchmark::DoNotOptimize(packet);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBroadcastCount);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseAndApply(benchmark::State& state)
{
    const std::vector<std::string>& packets = Packets();
    // Filled before the timed loop and kept across iterations. Each pass ends with round 9, so the
    // names checked below do not depend on the iteration count.
    CFolderCache cache;
    const CCString name("ReplacedDeviceFolder");
    for (auto _ : state) {
        for (const std::string& text : packets) {
            const CXmlContainer packet = CXmlReader::ReadContainer(text.data(), text.size());
            cache.OnReplacedBroadcast(name, packet.GetDict().Get("Data"));
        }
    }
    if (cache.GetCount() != static_cast<std::uint64_t>(kElemCount) || !cache.FindByName(CCString(Name(7, 9))))
        state.SkipWithError("the cache did not follow the broadcasts");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBroadcastCount);
}
BENCHMARK(BM_ParseAndApply)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Remembers each benchmark's broadcasts per second so main can print the ratio.
class CRateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The key is the bare function name, without suffixes such as the minimum time, so
            // main can look it up.
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("%d \"Replaced\" broadcasts on a cached list of %d folders, %.1f MB of packet text\n",
        kBroadcastCount, kElemCount, [] {
            std::size_t bytes = 0;
            for (const std::string& text : Packets())
                bytes += text.size();
            return static_cast<double>(bytes) / 1e6;
        }());
    CRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a filter reads as 0 here, and the test below then avoids dividing by
    // it. Rates are inverse times: 200,000 parsed and 100,000 applied per second give 5 us, 10 us
    // and a ratio of 2.00.
    const double parse = reporter.rates["BM_ParseOnly"];
    const double apply = reporter.rates["BM_ParseAndApply"];
    if (parse > 0 && apply > 0) {
        std::printf("per broadcast: %.2f us parsed and applied, %.2f us parsed only (%.2f times the parse)\n",
            1e6 / apply, 1e6 / parse, parse / apply);
    }
    benchmark::Shutdown();
    return 0;
}
