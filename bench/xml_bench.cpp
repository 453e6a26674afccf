// Typed XML throughput on a device database of 10,000 devices in compact
// packet form (about 12 MB): expat alone with empty callbacks, the same fed
// in the reader's pieces, our parser building nothing, our reader building
// the least tree and its own, and our compact writer writing that tree back. After the run it
// prints our reader's throughput as a share of expat's.

#include "foundation/CCString.h"
#include "foundation/MemoryStream.h"
#include "foundation/NodePool.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kDeviceCount = 10000;

CXmlContainer MakeDevice(int index)
{
    static const char* const kModels[] = { "LampLinc (dual-band)", "SwitchLinc Dimmer", "KeypadLinc Relay",
        "Motion Sensor", "Appliance Module", "Thermostat (2441TH)" };
    static const char* const kRooms[] = { "Kitchen", "Porch", "Living Room", "Garage", "Bedroom", "Office" };
    const char* model = kModels[index % 6];
    const char* room = kRooms[(index / 6) % 6];

    CXmlContainer device(kXmlDict, "Device");
    CXmlDict& d = device.GetDict();
    d["Address"].SetString(CCString::FromInsteonAddress(0x100000u + static_cast<unsigned>(index) * 7919u));
    d["Class"].SetLong(index % 10);
    d["Configured"].SetBool(index % 17 != 0);
    d["Description"].SetString(CCString(std::string(room) + " & hall <" + std::to_string(index) + ">"));
    d["DisplayInRemoteUI"].SetBool(index % 3 != 0);
    d["EnableRX"].SetBool(true, kXmlBoolYesNo);
    d["FolderID"].SetULong(1000000000ull + static_cast<unsigned long long>(index % 40));
    d["ID"].SetULong(1200000000ull + static_cast<unsigned long long>(index) * 13);
    d["LastChanged"].SetLong(565000000 + index);
    d["Model"].SetString(model);
    d["Name"].SetString(CCString(std::string(room) + " " + model + " " + std::to_string(index)));
    d["ObjVers"].SetLong(34);
    d["PluginID"].SetString("");
    d["PluginUiName"].SetString("");
    d["Protocol"].SetLong(index % 5 == 0 ? 0 : 1);
    d["StateImageTypeResolved"].SetLong(200 + index % 2);
    d["SupportsAllOff"].SetBool(true, kXmlBoolOnOff);
    d["TypeFlags2"].SetULong(0x41);
    d["TypeName"].SetString(model);
    d["Version"].SetLong(0x41);

    CXmlContainer states(kXmlDict, "States");
    CXmlDict& s = states.GetDict();
    s["brightnessLevel"].SetLong(index % 101);
    s["brightnessLevel.ui"].SetString(CCString(std::to_string(index % 101) + "%"));
    s["energyAccumTotal"].SetDouble(index * 0.137, 3);
    s["onOffState"].SetBool(index % 2 == 0, kXmlBoolOnOff);
    d["States"] = states;

    return device;
}

const CXmlContainer& Database()
{
    static const CXmlContainer database = [] {
        CXmlContainer list(kXmlVector, "Data");
        CXmlVector& items = list.GetVector();
        for (int i = 0; i < kDeviceCount; ++i)
            items.Append(MakeDevice(i));
        return list;
    }();
    return database;
}

const std::string& DatabaseText()
{
    static const std::string text = CXmlWriter::ToText(Database()).GetStdString();
    return text;
}

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) { }
void XMLCALL EmptyEnd(void*, const XML_Char*) { }
void XMLCALL EmptyText(void*, const XML_Char*, int) { }

void BM_ExpatOnly(benchmark::State& state)
{
    const std::string& text = DatabaseText();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
        XML_SetCharacterDataHandler(parser, EmptyText);
        const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        if (status != XML_STATUS_OK)
            state.SkipWithError("expat failed");
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpatOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the reader costs before it builds anything. Expat fed as the reader
// feeds it, in pieces of 64 KiB: expat counts lines and columns over every
// byte of a piece that is not the last, which one final call skips.
void BM_ExpatInPieces(benchmark::State& state)
{
    constexpr std::size_t kPiece = 64 * 1024;
    const std::string& text = DatabaseText();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
        XML_SetCharacterDataHandler(parser, EmptyText);
        XML_Status status = XML_STATUS_OK;
        for (std::size_t offset = 0; status == XML_STATUS_OK && offset < text.size(); offset += kPiece) {
            const std::size_t piece = std::min(kPiece, text.size() - offset);
            status = XML_Parse(parser, text.data() + offset, static_cast<int>(piece),
                offset + piece == text.size() ? XML_TRUE : XML_FALSE);
        }
        if (status != XML_STATUS_OK)
            state.SkipWithError("expat failed");
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpatInPieces)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Our parser with callbacks that keep nothing: the reader less its tree.
class CNoTree : public IXmlParserCB
{
public:
    void StartElement(const char*, const CXmlAttributeMap&) override { }
    void EndElement(const char*) override { }
    void CharacterData(const char*, std::size_t) override { }
    void Comment(const char*) override { }
};

void BM_ParserNoTree(benchmark::State& state)
{
    const std::string& text = DatabaseText();
    CNoTree target;
    for (auto _ : state) {
        CXmlParser parser;
        parser.Parse(text.data(), text.size(), &target);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParserNoTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Our reader into the least tree of this kind: per element one pooled block
// as large as an atomic node, with a name, a value text and a type, freed
// after. What the reader's tree costs beyond this is its dictionaries,
// vectors and names.
class CLeastTree : public IXmlElem
{
public:
    ~CLeastTree() override
    {
        for (SNode* node : mNodes) {
            node->~SNode();
            NodePool::Free(node, sizeof(SNode));
        }
    }
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override
    {
        mNodes.push_back(new (NodePool::Allocate(sizeof(SNode))) SNode { &name, std::string(), type, 1 });
        return (type == kXmlDict || type == kXmlVector) ? this : nullptr;
    }
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override
    {
        mNodes.back()->value.append(text, length);
    }
    void StreamToXml(CXmlWriter& writer) const override { }

private:
    struct SNode
    {
        const CCString* name;
        std::string value;
        TXmlValueType type;
        std::uint64_t uses;
    };
    std::vector<SNode*> mNodes;
};

void BM_ReadLeastTreeAndFree(benchmark::State& state)
{
    const std::string& text = DatabaseText();
    for (auto _ : state) {
        CLeastTree tree;
        CXmlReader reader(text.data(), text.size());
        reader.Read(&tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadLeastTreeAndFree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadTree(benchmark::State& state)
{
    const std::string& text = DatabaseText();
    for (auto _ : state) {
        CXmlContainer tree = CXmlReader::ReadContainer(text.data(), text.size());
        benchmark::DoNotOptimize(tree);
        // Freeing the tree is the owner's cost, later, not the reader's.
        state.PauseTiming();
        tree = CXmlContainer();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with the tree freed inside the timing, for comparison.
void BM_ReadTreeAndFree(benchmark::State& state)
{
    const std::string& text = DatabaseText();
    for (auto _ : state) {
        CXmlContainer tree = CXmlReader::ReadContainer(text.data(), text.size());
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadTreeAndFree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The writer into one memory stream sized for the text and emptied before
// each pass, so that the numbers are the writer's own rather than the
// kernel's page faults on a fresh 10 MB block.
void BM_WriteCompact(benchmark::State& state)
{
    const std::string& text = DatabaseText();
    const CXmlContainer tree = CXmlReader::ReadContainer(text.data(), text.size());
    CMemoryStream stream(16 << 20, 32768);
    for (auto _ : state) {
        stream.Reset();
        CXmlWriter writer(stream, false, false);
        writer.Write(tree);
        benchmark::DoNotOptimize(stream.GetData());
    }
    if (stream.GetSize() != text.size())
        state.SkipWithError("written text differs in size from the database text");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// As the connection writes a packet: a fresh stream of 64 KB growing in
// 32 KB steps (the stream's growth dominates at this size).
void BM_WritePacketStream(benchmark::State& state)
{
    const std::string& text = DatabaseText();
    const CXmlContainer tree = CXmlReader::ReadContainer(text.data(), text.size());
    for (auto _ : state) {
        CMemoryStream stream(65536, 32768);
        CXmlWriter writer(stream, false, false);
        writer.Write(tree);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WritePacketStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Remembers each benchmark's throughput so main can print the ratios.
class CRateReporter : public benchmark::ConsoleReporter
{
public:
    CRateReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    // Large blocks (expat's copy of the text, the streams) come from the heap
    // and are reused, so that no variant pays this machine's page faults on
    // fresh mappings: they vary far more under load than the parsing itself.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("database: %d devices, %.2f MB of compact packet text\n", kDeviceCount,
        static_cast<double>(DatabaseText().size()) / 1e6);
    CRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The median when the run was repeated, else the single run.
    auto rate = [&](const std::string& prefix) {
        double single = 0.0;
        for (const auto& [name, value] : reporter.rates) {
            if (name.rfind(prefix + "/", 0) != 0)
                continue;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_median") == 0)
                return value;
            const bool aggregate = name.size() > 5
                && (name.compare(name.size() - 5, 5, "_mean") == 0
                    || name.compare(name.size() - 3, 3, "_cv") == 0
                    || name.compare(name.size() - 7, 7, "_stddev") == 0);
            if (!aggregate)
                single = value;
        }
        return single;
    };
    const double expat = rate("BM_ExpatOnly");
    const double reader = rate("BM_ReadTree");
    const double readerFree = rate("BM_ReadTreeAndFree");
    const double writer = rate("BM_WriteCompact");
    if (expat > 0 && reader > 0) {
        std::printf("expat alone: %.1f MB/s, reader: %.1f MB/s (%.1f MB/s with freeing the tree), writer: "
                    "%.1f MB/s\n",
            expat / 1e6, reader / 1e6, readerFree / 1e6, writer / 1e6);
        std::printf("reader / expat = %.2f (target >= 0.50); writer / reader = %.2f (target > 1)\n",
            reader / expat, writer / reader);
    }
    const double pieces = rate("BM_ExpatInPieces");
    const double noTree = rate("BM_ParserNoTree");
    const double leastTree = rate("BM_ReadLeastTreeAndFree");
    if (expat > 0 && pieces > 0 && noTree > 0 && leastTree > 0 && readerFree > 0)
        std::printf(
            "share of expat's throughput: expat in the reader's pieces %.2f, our parser without a tree "
            "%.2f, our reader into the least tree %.2f, the reader with its tree freed %.2f\n",
            pieces / expat, noTree / expat, leastTree / expat, readerFree / expat);
    benchmark::Shutdown();
    return 0;
}
