/*
 * Works out when a schedule fires next and answers the schedule and clock requests with it.
 * NextScheduleTime first turns the schedule's time rule into a second of the day, then walks
 * forward day by day until DayMatches accepts a date; a countdown skips the walk. StoreSchedule
 * writes that result into the schedule before the list protocol stores it, so the stored element
 * and the broadcasts carry the same firing time. Times are whole seconds since 2000-01-01 local
 * time, so midnight and day numbers come from plain division. InstallScheduleHandlers must run
 * after the plain list handlers are registered, because it replaces entries of the same name.
 */
#include "tests/fakeserver/FakeSchedules.h"

#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "tests/fakeserver/FakeActionGroups.h"
#include "tests/fakeserver/FakeListProtocol.h"
#include "tests/fakeserver/FakeSimulation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fakeserver {

namespace {

// Stands for "no time": returned when nothing fires, and a cap holding it is ignored.
constexpr std::uint64_t kUnset = 0xFFFFFFFFull;
constexpr std::uint64_t kDay = 86400;
// The simulation's sun (FakeSimulation.cpp) and a place to go with it.
constexpr std::uint64_t kSunrise = 5 * 3600 + 48 * 60;
// 20:27 is second 73620 of the day; sunrise at 5:48 is second 20880.
constexpr std::uint64_t kSunset = 20 * 3600 + 27 * 60;
constexpr double kLatitude = 47.6062;
constexpr double kLongitude = -122.3321;

const CXmlDict& DictOf(const CXmlContainer& data)
{
    // Anything but a dictionary reads as an empty one, so lookups fall back to defaults. The
    // result refers into data, which must outlive it.
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

// February has 29 days in 2000 and 2024 but 28 in 2100. A month outside 1 to 12 gives 0.
int DaysInMonth(int month, int year)
{
    static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 0;
}

// Month and day as one comparable number, with the year in front when given.
long long DateKey(long long year, long long month, long long day)
{
    // 15 March 2024 becomes 20240315. With year 0 it becomes 315, which compares dates within a
    // year.
    return (year * 100 + month) * 100 + day;
}

// The sun time of the day with its offset, held between the caps.
std::uint64_t SunTime(const CXmlDict& s, std::uint64_t event)
{
    // Signed arithmetic, as the offset may be negative: sunset 73620 with "SunDelta" -1800 gives
    // 71820, and a start cap of 72000 lifts it to 72000. The end cap is applied second, so it wins
    // when the caps cross.
    long long at = static_cast<long long>(event) + s.Get("SunDelta").GetLong();
    if (s.Get("UseStartCap").GetBool() && s.Get("TimeStartCap").GetULong() != kUnset)
        at = std::max(at, static_cast<long long>(s.Get("TimeStartCap").GetULong()));
    if (s.Get("UseEndCap").GetBool() && s.Get("TimeEndCap").GetULong() != kUnset)
        at = std::min(at, static_cast<long long>(s.Get("TimeEndCap").GetULong()));
    // Kept within 0 to 86399, so a large offset cannot push the event into another day.
    return static_cast<std::uint64_t>(std::max(0LL, std::min(at, static_cast<long long>(kDay - 1))));
}

// Tests the date limits first, then the rule of "DateType". dayNumber counts from the start date
// as day 0; the caller passes no negative one.
bool DayMatches(const CXmlDict& s, const CTimeMgr::DateTimeRec& date, std::int64_t dayNumber)
{
    const long long startMonth = s.Get("DateStartMonth").GetLong();
    const long long startDay = s.Get("DateStartDay").GetLong();
    const long long startYear = s.Get("DateStartYear").GetLong();
    const std::uint64_t every = s.Get("RepeatInterval").GetULong();
    const long long today = DateKey(date.year, date.month, date.day);
    const long long todayInYear = DateKey(0, date.month, date.day);
    // Before the start date, or after the end date, nothing fires.
    if (startMonth != 0 && startDay != 0) {
        // With a start year the full dates are compared. Without one, the start limits the days of
        // each year, and only while the end limit is on.
        if (startYear != 0 ? today < DateKey(startYear, startMonth, startDay)
                           : s.Get("UseEndLimit").GetBool() && todayInYear < DateKey(0, startMonth, startDay))
            return false;
    }
    if (s.Get("UseEndLimit").GetBool()) {
        const long long endYear = s.Get("DateEndYear").GetLong();
        const long long end = DateKey(endYear, s.Get("DateEndMonth").GetLong(), s.Get("DateEndDay").GetLong());
        // The end date itself still fires. An end year of 0 compares month and day alone.
        if (endYear != 0 ? today > end : todayInYear > end)
            return false;
    }
    switch (s.Get("DateType").GetLong()) {
    case 0:
        // An interval of 3 fires on day numbers 0, 3, 6 and so on; 0 and 1 both mean daily.
        return every <= 1 || dayNumber % static_cast<std::int64_t>(every) == 0;
    case 1:
        // Bit 0 of the mask belongs to dayOfWeek 1. Weeks are blocks of seven days from the start
        // date: with interval 2, days 0 to 6 may fire and days 7 to 13 may not.
        return (s.Get("DayFlag").GetULong() >> (date.dayOfWeek - 1) & 1) != 0
            && (every <= 1 || (dayNumber / 7) % static_cast<std::int64_t>(every) == 0);
    case 2:
        if (date.month != startMonth || date.day != startDay)
            return false;
        if (startYear == 0)
            return true;
        // Interval 0 fires once, in the start year. Interval 2 from 2024 fires in 2024, 2026 and
        // so on; earlier years were turned away by the start date test.
        return every == 0 ? date.year == startYear : (date.year - startYear) % static_cast<long long>(every) == 0;
    case 3:
        return (s.Get("DayOfMonthFlag").GetULong() >> (date.day - 1) & 1) != 0;
    case 4: {
        if (static_cast<std::uint64_t>(date.dayOfWeek - 1) != s.Get("WeekDay").GetULong())
            return false;
        const std::uint64_t weeks = s.Get("WeekFlag").GetULong();
        // In a month of 30 days this holds from the 24th on. Bit 4 therefore accepts both a fifth
        // occurrence and the last one, even when the last is the fourth.
        const bool last = date.day + 7 > DaysInMonth(date.month, date.year);
        return (weeks >> ((date.day - 1) / 7) & 1) != 0 || (last && (weeks & 16) != 0);
    }
    default:
        return false;
    }
}

// The add or replace as the list protocol does it, with the firing times of
// the schedule sent worked out first.
CFakeReply StoreSchedule(CFakeDatabase& database, const std::string& command, const CXmlContainer& data)
{
    CXmlDict request(DictOf(data));
    CXmlDict schedule(DictOf(request.Get("TDTrigger")));
    // May be kUnset, which is then stored as it is.
    const std::uint64_t next = NextScheduleTime(schedule, CFakeSimulation::Now());
    schedule["NextTriggerBase"].SetULong(next);
    schedule["NextTriggerActual"].SetULong(next);
    schedule.SetName(CCString("TDTrigger"));
    request["TDTrigger"] = CXmlContainer(schedule);
    std::vector<CFakeBroadcast> broadcasts;
    CFakeReply reply
        = CFakeReply::Data(CFakeListProtocol(database).Handle(command, CXmlContainer(request), broadcasts));
    for (const CFakeBroadcast& broadcast : broadcasts)
        reply = reply.ThenBroadcast(broadcast.name, broadcast.data);
    return reply;
}

} // namespace

std::uint64_t NextScheduleTime(const CXmlDict& s, std::uint64_t now)
{
    std::uint64_t timeOfDay = 0;
    switch (s.Get("TimeType").GetLong()) {
    case 0:
        timeOfDay = s.Get("Time").GetULong();
        // A time past the end of the day, kUnset included, means the schedule has no time to fire.
        if (timeOfDay >= kDay)
            return kUnset;
        break;
    case 1:
        timeOfDay = SunTime(s, kSunrise);
        break;
    case 2:
        timeOfDay = SunTime(s, kSunset);
        break;
    case 3:
        // A countdown ignores the date rules. At least one second is added, so the result lies
        // after now.
        return now + std::max<std::uint64_t>(1, s.Get("Countdown").GetULong());
    default:
        return kUnset;
    }
    const CTimeMgr clock;
    const std::uint64_t midnight = now - now % kDay;
    // Days count from the start date for the "every N" rules.
    std::int64_t startDayNumber = static_cast<std::int64_t>(midnight / kDay);
    // Without a usable start date, or when its conversion throws, today stays day 0 of the
    // interval rules.
    const long long startYear = s.Get("DateStartYear").GetLong();
    if (startYear >= 2000 && s.Get("DateStartMonth").GetLong() != 0 && s.Get("DateStartDay").GetLong() != 0) {
        try {
            startDayNumber = clock.DateToSeconds(static_cast<std::uint16_t>(startYear),
                                 static_cast<std::uint16_t>(s.Get("DateStartMonth").GetLong()),
                                 static_cast<std::uint16_t>(s.Get("DateStartDay").GetLong()))
                / static_cast<std::int64_t>(kDay);
        } catch (...) {
        }
    }
    for (std::uint64_t days = 0; days <= 2 * 366; ++days) {
        const std::uint64_t at = midnight + days * kDay + timeOfDay;
        // The firing must lie strictly after now; a schedule due this very second moves on to its
        // next matching day.
        if (at <= now)
            continue;
        const std::int64_t dayNumber = static_cast<std::int64_t>(at / kDay) - startDayNumber;
        // The sign is tested first, so days before the start date never reach the interval
        // arithmetic.
        if (dayNumber >= 0 && DayMatches(s, clock.SecondsToDateTime(static_cast<std::int64_t>(at)), dayNumber))
            return at;
    }
    return kUnset;
}

// The handlers keep references to the database and the mutex, so both must outlive the map. The
// ones that lock must be called without the mutex held.
void InstallScheduleHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    handlers["FindEventScheduleUniqueName"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        return CFakeReply::String(UniqueElementName(database.GetList("TDTrigger"), "New Schedule").GetStdString());
    };
    handlers["GetCurrentTime"] = [](const CFakePacket&) {
        return CFakeReply::String(std::to_string(CFakeSimulation::Now()));
    };
    handlers["GetTimeSettings"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& prefs = database.GetPrefs();
        const std::uint64_t now = CFakeSimulation::Now();
        // At the exact second of sunrise this already gives tomorrow's.
        const auto next = [now](std::uint64_t timeOfDay) {
            const std::uint64_t today = now - now % kDay + timeOfDay;
            return today > now ? today : today + kDay;
        };
        CXmlDict answer("Data");
        answer["Latitude"].SetDouble(
            prefs.HasKey(CCString("CustomLatitude")) ? prefs.Get("CustomLatitude").GetDouble() : kLatitude, 6);
        answer["Longitude"].SetDouble(
            prefs.HasKey(CCString("CustomLongitude")) ? prefs.Get("CustomLongitude").GetDouble() : kLongitude, 6);
        answer["CurrentTime"].SetULong(now);
        answer["NextSunrise"].SetULong(next(kSunrise));
        answer["NextSunset"].SetULong(next(kSunset));
        return CFakeReply::Data(CXmlContainer(answer));
    };
    for (const char* name : { "AddTDTrigger", "ReplaceTDTrigger" }) {
        handlers[name] = [&database, &mutex, command = std::string(name)](const CFakePacket& request) {
            std::lock_guard<std::mutex> hold(mutex);
            // Checked before StoreSchedule, so a refused name changes nothing and sends no
            // broadcasts.
            const CCString sentName = DictOf(DictOf(request.data).Get("TDTrigger")).GetValue(CCString("Name"));
            if (IsRefusedName(sentName))
                return CFakeReply::Error(
                    kNameNotUniqueError, "the server refuses the name " + sentName.GetStdString());
            return StoreSchedule(database, command, request.data);
        };
    }
}

} // namespace fakeserver
