// The server connection against the test server on loopback: round trips of
// a small request, and 100,000 device-sized broadcasts through the framing,
// the packet reader and the main-thread queue to their handler. As the
// reference, the same bytes through a raw loopback socket with nothing done
// to them. After the run it prints the rates and the share of the raw rate.

#include "client/Authentication.h"
#include "client/ClientMgr.h"
#include "foundation/MainThread.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"
#include "platform/QtRunLoop.h"
#include "tests/fakeserver/FakeServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The builder of the wire bytes, the wait in BM_Broadcasts and the item rates all use this count.
// The wait tests for exact equality, so the bytes must hold just this many packets.
constexpr int kBroadcastCount = 100000;

// A device as the server broadcasts it when one changes.
CXmlContainer MakeDevice(int index)
{
    // Values are derived from the index, so each run sends the same bytes while IDs and names
    // differ from device to device: index 2 gets ID 1200000026, index 3 gets 1200000039.
    CXmlContainer device(kXmlDict, "Device");
    CXmlDict& d = device.GetDict();
    d["Address"].SetString(CCString::FromInsteonAddress(0x100000u + static_cast<unsigned>(index) * 7919u));
    d["Class"].SetLong(index % 10);
    // The ampersand and angle brackets must be escaped in XML text, so the payload is not made of
    // plain letters alone.
    d["Description"].SetString(CCString("Kitchen & hall <" + std::to_string(index) + ">"));
    d["FolderID"].SetULong(1000000000ull + static_cast<unsigned long long>(index % 40));
    d["ID"].SetULong(1200000000ull + static_cast<unsigned long long>(index) * 13);
    d["LastChanged"].SetLong(565000000 + index);
    d["Model"].SetString("SwitchLinc Dimmer");
    d["Name"].SetString(CCString("Kitchen SwitchLinc Dimmer " + std::to_string(index)));
    d["ObjVers"].SetLong(34);
    d["PluginID"].SetString("");
    d["PluginUiName"].SetString("");
    d["Protocol"].SetLong(1);
    d["StateImageTypeResolved"].SetLong(200 + index % 2);
    d["TypeFlags2"].SetULong(0x41);
    d["TypeName"].SetString("SwitchLinc Dimmer");
    d["Version"].SetLong(0x41);
    CXmlContainer states(kXmlDict, "States");
    CXmlDict& s = states.GetDict();
    // Brightness cycles through 0 to 100 and the on state follows parity, independently of each
    // other. Index 250 gives 48, "48%" and on; index 202 gives 0, yet also on.
    s["brightnessLevel"].SetLong(index % 101);
    s["brightnessLevel.ui"].SetString(CCString(std::to_string(index % 101) + "%"));
    s["onOffState"].SetBool(index % 2 == 0, kXmlBoolOnOff);
    d["States"] = states;
    return device;
}

// The wire bytes of the broadcasts, built once.
const std::string& BroadcastBytes()
{
    // Built on the first call and kept until exit, so callers may hold the reference. main makes
    // that first call for its printed line, which keeps the building out of the timed loops.
    static const std::string bytes = [] {
        std::string all;
        for (int i = 0; i < kBroadcastCount; ++i) {
            fakeserver::COutPacket packet;
            packet.type = "Broadcast";
            packet.name = "ReplacedDevice";
            packet.data = MakeDevice(i);
            all += fakeserver::FormatPacket(packet);
        }
        return all;
    }();
    return bytes;
}

// Holds the handlers the benchmarks wait on. Its counters are plain integers, which relies on the
// handlers running on the same thread that polls them in RunUntil. The handlers capture this
// object, so it has to outlive whatever delivers to them.
class CBenchCore : public CCMainThread
{
public:
    CBenchCore()
        : CCMainThread(1000)
    {
        GetCommandManager().AddHandler(
            "ReplacedDevice", this, [this](const CCString&, const CXmlContainer&) { ++received; }, false);
        // Keeps only the latest state; Start polls it to learn when the connection stands.
        GetCommandManager().AddHandler(
            "ConnectionState", this,
            [this](const CCString&, const CXmlContainer& d) { state = (int)d.GetLong(); }, false);
        GetCommandManager().AddHandler(
            "AuthenState", this, [](const CCString&, const CXmlContainer&) {}, false);
    }
    // Both hooks are empty, so they add no work of their own to the measured loop.
    void ProcessTimers(bool) override { }
    int64_t ProcessEvents(int) override { return 0; }

    long received = 0;
    int state = 0;
};

// Runs the main loop in short turns, since the handlers that make the condition true are served
// from it. The condition is tested before the clock: one already true returns at once, and one met
// in the last turn counts even past the limit. False means the time ran out.
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        GetMainRunLoop()->RunFor(1);
    }
    return true;
}

// The client connected to the test server, made on first use.
struct CSetup
{
    std::unique_ptr<CBenchCore> core;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<CClientMgr> manager;

    bool Start()
    {
        // The manager's existence marks an earlier attempt. Later calls only report whether the
        // link is up; they neither reconnect nor wait again after a failure.
        if (manager)
            return core->state == kConnStateConnected;
        // The core comes first so its handlers are registered before the manager can report a
        // connection state.
        core = std::make_unique<CBenchCore>();
        fakeserver::CFakeServerConfig config;
        config.heartbeatInterval = 0ms;
        config.record = false;
        config.maxPacketSize = 1u << 30;
        server = std::make_unique<fakeserver::CFakeServer>(config);
        const std::uint16_t port = server->Start();
        server->ScriptReply("Ping", fakeserver::CFakeReply::String("pong"));
        CClientMgrOptions options;
        // Ten minutes, ten times the longest wait RunUntil allows by default.
        options.heartbeatTimeoutMs = 600000;
        manager = std::make_unique<CClientMgr>(options);
        manager->StartNewThread(true);
        CClientMgr::ConnectRequest("127.0.0.1", port, kClientTypeOrvane, kClientNameOrvane, "", "");
        return RunUntil([this] { return core->state == kConnStateConnected; }, 10s);
    }
    void Stop()
    {
        // The reverse of the order of creation: the core goes last because its handlers point into
        // it. Resetting empty pointers does nothing, so this also works when no benchmark has
        // called Start.
        manager.reset();
        server.reset();
        core.reset();
    }
};

CSetup& Setup()
{
    static CSetup setup;
    return setup;
}

void BM_RequestRoundTrip(benchmark::State& state)
{
    if (!Setup().Start()) {
        state.SkipWithError("could not connect to the test server");
        return;
    }
    const CXmlContainer payload(kXmlString, "Data", "ping");
    for (auto _ : state) {
        CXmlContainer reply = CClientMgr::SendRequest("Ping", payload, 5);
        benchmark::DoNotOptimize(reply.GetValue().GetLength());
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because much of a round trip is spent waiting or on other threads, which
// this thread's CPU time would miss.
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_Broadcasts(benchmark::State& state)
{
    if (!Setup().Start()) {
        state.SkipWithError("could not connect to the test server");
        return;
    }
    const std::string& bytes = BroadcastBytes();
    CBenchCore& core = *Setup().core;
    for (auto _ : state) {
        // Without the reset, the full count left by the previous iteration would end the wait at
        // once.
        core.received = 0;
        Setup().server->SendRaw(bytes);
        if (!RunUntil([&] { return core.received == kBroadcastCount; })) {
            state.SkipWithError("broadcasts did not all arrive");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBroadcastCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Broadcasts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same bytes over a raw loopback TCP connection, read and thrown away.
void BM_RawSocket(benchmark::State& state)
{
    const std::string& bytes = BroadcastBytes();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    // The port was left at zero, so the system picked a free one. This call writes it back into
    // the address that connect uses next.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int reader = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);

    std::string buffer(65536, '\0');
    for (auto _ : state) {
        // Sending needs its own thread: the bytes far exceed what the socket buffers hold, so one
        // thread would block in send with nobody reading.
        std::thread send([&] {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = ::send(writer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                // send may accept only part of the data, so the next call continues from this
                // offset.
                sent += static_cast<std::size_t>(n);
            }
        });
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // A thread must be joined before its object is destroyed, and the next iteration starts a
        // new one.
        send.join();
    }
    ::close(writer);
    ::close(reader);
    state.SetItemsProcessed(state.iterations() * kBroadcastCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RawSocket)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

class CRateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            for (const char* counter : { "bytes_per_second", "items_per_second" }) {
                auto it = run.counters.find(counter);
                // The library adds settings to the name, giving keys such as
                // "BM_Broadcasts/iterations:3/real_time:items_per_second". Rate therefore matches
                // the start of the name and searches for the counter.
                if (it != run.counters.end())
                    rates[run.benchmark_name() + ":" + counter] = it->second.value;
            }
        }
    }
    double Rate(const std::string& prefix, const char* counter) const
    {
        for (const auto& [name, value] : rates)
            if (name.rfind(prefix, 0) == 0 && name.find(counter) != std::string::npos)
                return value;
        // Also the result for a benchmark that was filtered out or failed before setting its
        // counters.
        return 0.0;
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    InstallQtRunLoop();
    std::printf("%d broadcasts of a device, %.2f MB of packet text (%.0f bytes each)\n", kBroadcastCount,
        static_cast<double>(BroadcastBytes().size()) / 1e6,
        static_cast<double>(BroadcastBytes().size()) / kBroadcastCount);

    CRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Done here, while the application and its run loop still exist; the static setup itself is
    // destroyed only after main returns.
    Setup().Stop();
    UninstallQtRunLoop();

    const double roundTrips = reporter.Rate("BM_RequestRoundTrip", "items_per_second");
    const double broadcasts = reporter.Rate("BM_Broadcasts", "items_per_second");
    const double broadcastBytes = reporter.Rate("BM_Broadcasts", "bytes_per_second");
    const double rawBytes = reporter.Rate("BM_RawSocket", "bytes_per_second");
    std::printf("small request: %.0f round trips/s\n", roundTrips);
    std::printf("broadcasts: %.0f/s, %.1f MB/s through framing, parsing and the main-thread queue\n",
        broadcasts, broadcastBytes / 1e6);
    // Avoids dividing by zero when the raw benchmark gave no rate. With 300 MB/s against 2000 MB/s
    // raw, the line shows 15.0%.
    if (rawBytes > 0)
        std::printf("raw loopback socket: %.1f MB/s; broadcasts reach %.1f%% of it\n", rawBytes / 1e6,
            100.0 * broadcastBytes / rawBytes);
    return 0;
}
