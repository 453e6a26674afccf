/*
 * Fills the handler map with answers about time and location, a simulated raw memory, and debug
 * commands that only need an acknowledgement. The raw read and write handlers share one SMemory,
 * so what one writes the other returns later. Those two and the time handler lock the server's
 * mutex; the acknowledging ones touch no state and do not.
 */
#include "tests/fakeserver/FakePreferences.h"

#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeSimulation.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace fakeserver {

namespace {

// Sunrise and sunset as on a summer day, in seconds of the day.
constexpr std::uint64_t kSunrise = 5 * 3600 + 48 * 60;
constexpr std::uint64_t kSunset = 20 * 3600 + 27 * 60;

// Days are cut at multiples of 86400 seconds. With now at 937620, which is day 10 plus 73620
// (20:27), today's sunset equals now; the comparison is strict, so the answer is the next day's,
// 1024020.
std::uint64_t NextTimeOfDay(std::uint64_t now, std::uint64_t timeOfDay)
{
    const std::uint64_t today = now - now % 86400 + timeOfDay;
    return today > now ? today : today + 86400;
}

const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

// Raw memory: the interface's (destination 0 with "DestIsPowerLinc") and each module's.
struct SMemory
{
    // Keyed by destination, then address; holds only bytes that were written.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint8_t> bytes;

    // Looks up without inserting, so reading leaves the map as it was. An unwritten 0x1234 reads
    // as 0x34.
    std::uint8_t Read(std::uint64_t dest, std::uint64_t address) const
    {
        const auto found = bytes.find({ dest, address });
        return found != bytes.end() ? found->second : static_cast<std::uint8_t>(address & 0xFF);
    }
};

// Bit 32 is set for every module, so that a module whose address is 0 does not share the
// interface's memory at key 0.
std::uint64_t Destination(const CXmlDict& data)
{
    return data.GetBool(CCString("DestIsPowerLinc")) ? 0 : data.GetULong(CCString("DestAddress")) | (1ull << 32);
}

// "0A1B 2C" into its bytes; false for anything but whole hexadecimal bytes.
bool ParseBytes(const std::string& text, std::vector<std::uint8_t>& out)
{
    std::string digits;
    for (const char c : text) {
        // Whitespace is dropped and does not separate bytes: "0 A1 B" becomes "0A1B" and gives 0A
        // and 1B. The casts matter, since these character functions are undefined for negative
        // values.
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    // Both refusals come before the first push_back, so a failed parse leaves the output
    // untouched. The conversion below then sees only pairs of valid digits.
    if (digits.empty() || digits.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Repeats the request's two addresses in each state broadcast, so that a receiver can relate it to
// the request.
CXmlContainer StateData(const CXmlDict& request, const char* state)
{
    CXmlContainer data(kXmlDict, CCString("Data"));
    data.GetDict()["DestAddress"].SetULong(request.GetULong(CCString("DestAddress")));
    data.GetDict()["MemAddress"].SetULong(request.GetULong(CCString("MemAddress")));
    data.GetDict()["State"].SetString(CCString(state));
    return data;
}

// The loop that installs these runs last and assigns over existing entries. A command that gets a
// handler of its own has to leave this table.
const char* const kQuietDebugCommands[] = { "ShowInterfaceClockTime", "SyncInterfaceClockTime",
    "InsteonStartLinkingMode", "InsteonStopLinkingMode", "InsteonPowerLincClearSalad",
    "InsteonPowerLincClearLinks", "InsteonPowerLincReadLinks", "InsteonPowerLincSyncLinks", "InsteonPing",
    "InsteonSendIdRequest", "InsteonRawReadLowMemoryMap", "InsteonRawReadLinksDatabase",
    "InsteonRawZeroLinksDatabase", "InsteonRawCommand", "InsteonRunDebugTest" };

} // namespace

void InstallPreferenceHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    handlers["GetTimeSettings"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& prefs = database.GetPrefs();
        const bool custom = prefs.Get("OverrideSystemLocation").GetBool();
        // Read once, so that the current time and both next times in the reply are based on the
        // same moment.
        const std::uint64_t now = CFakeSimulation::Now();
        CXmlContainer data(kXmlDict, CCString("Data"));
        data.GetDict()["Latitude"].SetDouble(
            custom ? prefs.Get("CustomLatitude").GetDouble() : kSystemLatitude, -1);
        data.GetDict()["Longitude"].SetDouble(
            custom ? prefs.Get("CustomLongitude").GetDouble() : kSystemLongitude, -1);
        data.GetDict()["CurrentTime"].SetULong(now);
        data.GetDict()["NextSunset"].SetULong(NextTimeOfDay(now, kSunset));
        data.GetDict()["NextSunrise"].SetULong(NextTimeOfDay(now, kSunrise));
        return CFakeReply::Data(data);
    };

    // Both handlers hold a copy of the pointer, which keeps the memory alive after this function
    // returns. Installing again starts with a fresh memory.
    auto memory = std::make_shared<SMemory>();
    handlers["InsteonRawRead"] = [memory, &mutex](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& data = DictOf(request.data);
        const std::uint64_t dest = Destination(data);
        const std::uint64_t address = data.GetULong(CCString("MemAddress"));
        // A longer request is cut to 256 bytes without an error; a length of 0 gives an empty
        // "MemStream".
        const std::uint64_t count = std::min<std::uint64_t>(data.GetULong(CCString("ReadLen")), 256);
        std::string text;
        for (std::uint64_t i = 0; i < count; ++i) {
            char byte[4];
            // Addresses wrap at 16 bits: two unwritten bytes read from 0xFFFF come from 0xFFFF and
            // 0x0000 and give "FF 00". The buffer of four holds two digits and the terminator.
            std::snprintf(byte, sizeof byte, "%02X", memory->Read(dest, (address + i) & 0xFFFF));
            text += (i ? " " : "") + std::string(byte);
        }
        CXmlContainer end = StateData(data, "End");
        end.GetDict()["MemStream"].SetString(CCString(text.c_str()));
        return CFakeReply::Empty()
            .ThenBroadcast("InsteonRawReadState", StateData(data, "Start"))
            .ThenBroadcast("InsteonRawReadState", end);
    };
    handlers["InsteonRawWrite"] = [memory, &mutex](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& data = DictOf(request.data);
        std::vector<std::uint8_t> bytes;
        // Parsed in full before anything is stored, so a bad stream changes no byte; "Start" is
        // still sent ahead of "Failed".
        if (!ParseBytes(data.GetValue(CCString("WriteStream")).GetStdString(), bytes))
            return CFakeReply::Empty()
                .ThenBroadcast("InsteonRawWriteState", StateData(data, "Start"))
                .ThenBroadcast("InsteonRawWriteState", StateData(data, "Failed"));
        const std::uint64_t dest = Destination(data);
        const std::uint64_t address = data.GetULong(CCString("MemAddress"));
        // Wraps as the read does, so bytes written across 0xFFFF are found again by the same
        // request range.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            memory->bytes[{ dest, (address + i) & 0xFFFF }] = bytes[i];
        return CFakeReply::Empty()
            .ThenBroadcast("InsteonRawWriteState", StateData(data, "Start"))
            .ThenBroadcast("InsteonRawWriteState", StateData(data, "End"));
    };
    for (const char* name : kQuietDebugCommands)
        handlers[name] = [](const CFakePacket&) { return CFakeReply::Empty(); };
}

} // namespace fakeserver
