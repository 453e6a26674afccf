/*
 * Changes the test server's database step by step so that connected clients see devices, variables
 * and the clock move. A round runs device, variable, then time, either on the simulation's own
 * thread once per interval or when the caller asks for it. Changes go through the server's
 * ReplaceElement, which sends the matching broadcast; the log line and the time are broadcast
 * directly. Two running counters carry the position in the device and variable lists from one
 * round to the next. They have no lock, so rounds must not run on two threads at once.
 */
#include "tests/fakeserver/FakeSimulation.h"

#include "tests/fakeserver/FakeDeviceStates.h"

#include "foundation/CCError.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace fakeserver {

namespace {

// Levels a dimmer or a fan is turned on to, in turn.
constexpr std::uint64_t kLevels[] = { 100, 40, 75, 20, 60 };

// 2000-01-01 00:00:00 in seconds since 1970-01-01.
constexpr std::int64_t kTimeBase = 946684800;

// Sunrise and sunset as on a summer day, in seconds of the day.
constexpr std::uint64_t kSunrise = 5 * 3600 + 48 * 60;
constexpr std::uint64_t kSunset = 20 * 3600 + 27 * 60;

// The next time of day after now.
std::uint64_t NextTimeOfDay(std::uint64_t now, std::uint64_t timeOfDay)
{
    // Midnight of the current day plus the wanted time; this works because the clock counts local
    // seconds from a midnight. At 06:00 (21600) sunrise (20880) has passed and moves to tomorrow,
    // while sunset (73620) is still today. A time equal to now also gives tomorrow.
    const std::uint64_t today = now - now % 86400 + timeOfDay;
    return today > now ? today : today + 86400;
}

struct SLogType
{
    int type;
    const char* name;
    const char* colour;
};

// The server's log types for a change reported by a device of a protocol.
SLogType LogTypeOf(std::int64_t protocol)
{
    switch (protocol) {
    case 0:
        return { 6, "Received X10", "00 00 C0" };
    case 1:
        return { 8, "Received INSTEON", "00 00 C0" };
    default:
        return { 21, "Updated", "40 40 40" };
    }
}

// A variable's value one step on: a truth value flipped, a whole number
// counted up, a decimal moved by a half; empty for any other text.
std::string NextValue(const std::string& value, std::size_t round)
{
    if (value == "true")
        return "false";
    if (value == "false")
        return "true";
    if (value.empty())
        return std::string();
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // The whole text must parse as a number, so "12 km" is passed over like plain words.
    if (end == nullptr || *end != '\0')
        return std::string();
    char text[64];
    // The text decides the kind, not the number: "7" becomes "8", while "7.0" stays a decimal and
    // becomes "7.5" on an even round and "6.5" on an odd one. Alternating the sign keeps a decimal
    // near its starting value.
    if (value.find_first_of(".eE") == std::string::npos) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number) + 1);
    } else {
        std::snprintf(text, sizeof text, "%.1f", number + (round % 2 == 0 ? 0.5 : -0.5));
    }
    return text;
}

} // namespace

CFakeSimulation::CFakeSimulation(CFakeServer& server, std::chrono::milliseconds interval)
    : mServer(server)
{
    // With interval 0 no thread exists and the destructor has nothing to join. The server is held
    // by reference and used from the thread, so it must outlive this object.
    if (interval.count() > 0)
        mThread = std::thread([this, interval] { _Run(interval); });
}

CFakeSimulation::~CFakeSimulation()
{
    {
        // The flag is set under the mutex so that the thread cannot check it, find it false and
        // then miss the notification before it sleeps. A round already running is finished before
        // the join returns.
        std::lock_guard<std::mutex> hold(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable())
        mThread.join();
}

std::uint64_t CFakeSimulation::Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // Adding the local offset before removing the base gives wall-clock seconds: at UTC+1,
    // 2000-01-01 00:00:00 UTC yields 3600.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + local.tm_gmtoff - kTimeBase);
}

void CFakeSimulation::_Run(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> hold(mMutex);
    // The wait answers false when the interval ran out, which starts a round, and true once
    // stopping. The first round therefore comes one interval after the start.
    while (!mWake.wait_for(hold, interval, [this] { return mStopping; })) {
        // Released during the round so the destructor can set the flag meanwhile; the next wait
        // checks it before sleeping.
        hold.unlock();
        try {
            Step();
        } catch (const CCError& error) {
            // A client may just have removed the element; the next round goes on.
            std::fprintf(stderr, "simulation: %s\n", error.GetDescription().GetCString());
        }
        hold.lock();
    }
}

void CFakeSimulation::Step()
{
    // An error thrown here skips the variable and the time for this round. The counter has already
    // moved on, so the next round tries the next device.
    _ChangeDevice();
    _ChangeVariable();
    _SendTime();
}

void CFakeSimulation::_ChangeDevice()
{
    const CXmlVector devices = mServer.GetList("Device");
    const std::size_t count = devices.GetSize();
    // At most one full pass over the list, so a list without a suitable device ends the search,
    // and an empty one never reaches the modulo below.
    for (std::size_t tried = 0; tried < count; ++tried) {
        const std::size_t round = mNextDevice++;
        const CXmlContainer& found = devices[static_cast<std::int64_t>(round % count)];
        if (!found.IsDict())
            continue;
        CXmlDict device(found.GetDict());
        const std::int64_t classCode = device.Get("Class").GetLong();
        if (classCode != kRelay && classCode != kDimmer && classCode != kSensor && classCode != kSpeedControl)
            continue;
        CXmlDict states(device.Get("States").IsDict() ? device.Get("States").GetDict() : CXmlDict("States"));
        const bool on = !device.Get("IsOn").GetBool();
        std::string what = on ? "on" : "off";
        device["IsOn"].SetBool(on);
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        if (classCode == kDimmer || classCode == kSpeedControl) {
            // The number of full passes picks the level, not the round itself. A dimmer that
            // starts off and is toggled only here is on at passes 0, 2, 4, 6 and 8, giving 100,
            // 75, 60, 40 and 20: with five levels, skipping every other one still reaches them
            // all.
            const std::uint64_t level = on ? kLevels[round / count % std::size(kLevels)] : 0;
            // The device's own values are in tenths of a percent.
            if (classCode == kDimmer) {
                device["BrightValue"].SetULong(level * 10);
                states["brightnessLevel"].SetULong(level);
            } else {
                device["SpeedValue"].SetULong(level * 10);
                states["speedLevel"].SetULong(level);
                states["speedIndex"].SetULong(SpeedIndexOfValue(level * 10, device.Get("NumDiscreteVals").GetUShort()));
            }
            // Full level and off are logged without a number: "on", "off", but "on to 40".
            if (on && level != 100)
                what += " to " + std::to_string(level);
        }
        states.SetName(CCString("States"));
        // The changed states go back into the device before the state texts are refreshed, since
        // that call is given only the device.
        device["States"] = CXmlContainer(states);
        RefreshStateTexts(device);
        ForgetResolvedStateImage(device);
        // Read once, so the device's two change times and the log entry agree.
        const std::uint64_t now = Now();
        device["LastChanged"].SetULong(now);
        device["LastStateChanged"].SetULong(now);
        // Replaced before logging: when the server refuses the change by throwing, no log line
        // claims it happened.
        mServer.ReplaceElement("Device", device);

        const SLogType type = LogTypeOf(device.Get("Protocol").GetLong());
        CXmlDict entry("Data");
        entry["ShowTimeStamp"].SetBool(true);
        entry["TimeCount"].SetULong(now);
        entry["TimeMillisecs"].SetULong(0);
        entry["Type"].SetLong(type.type);
        entry["TypeStr"].SetString(type.name);
        entry["TypeColor"].SetString(type.colour);
        entry["Message"].SetString("\"" + device.GetValue(CCString("Name")).GetStdString() + "\" " + what);
        entry["MessageColor"].SetString("00 00 00");
        mServer.SendBroadcast("LogStream", CXmlContainer(entry));
        return;
    }
}

void CFakeSimulation::_ChangeVariable()
{
    const CXmlVector variables = mServer.GetList("Variable");
    const std::size_t count = variables.GetSize();
    for (std::size_t tried = 0; tried < count; ++tried) {
        const std::size_t round = mNextVariable++;
        const CXmlContainer& found = variables[static_cast<std::int64_t>(round % count)];
        if (!found.IsDict())
            continue;
        CXmlDict variable(found.GetDict());
        // The pass number is used here too, so each decimal alternates between up and down however
        // many variables the list holds.
        const std::string value
            = NextValue(variable.GetValue(CCString("Value")).GetStdString(), round / count);
        if (value.empty())
            continue;
        variable["Value"].SetString(value);
        mServer.ReplaceElement("Variable", variable);
        return;
    }
}

void CFakeSimulation::_SendTime()
{
    const std::uint64_t now = Now();
    std::uint64_t nextTrigger = 0;
    for (const CXmlContainer& schedule : mServer.GetList("TDTrigger")) {
        const std::uint64_t next
            = schedule.IsDict() ? schedule.GetDict().Get("NextTriggerActual").GetULong() : 0;
        // Keeps the earliest time still ahead; schedules that are past or have no time are
        // ignored, and 0 is sent when none remains.
        if (next > now && (nextTrigger == 0 || next < nextTrigger))
            nextTrigger = next;
    }
    CXmlDict info("Data");
    info["CurrentTime"].SetULong(now);
    info["NextTriggerTime"].SetULong(nextTrigger);
    info["NextSunsetTime"].SetULong(NextTimeOfDay(now, kSunset));
    info["NextSunriseTime"].SetULong(NextTimeOfDay(now, kSunrise));
    mServer.SendBroadcast("UpdatedTimeInfo", CXmlContainer(info));
}

} // namespace fakeserver
