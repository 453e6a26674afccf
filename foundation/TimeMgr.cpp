/*
 * Converts between calendar fields and whole seconds counted from 2000-01-01, and turns such
 * values, durations, ordinals and angles into text. Both directions go through a day number
 * relative to 1970-01-01, computed with integer arithmetic, and mTimeBase shifts it to the 2000
 * base. The locale-styled texts meet in _FormatText, which converts the value, then hands the
 * record to the registered formatter or to FormatDateTimeFixed. The formatter pointer is shared by
 * all CTimeMgr objects, while the lock around its use belongs to each object.
 */
#include "foundation/TimeMgr.h"

#include "foundation/CCError.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (month 1 to 12, day 1 to 31).
constexpr std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, after which the calendar repeats. Subtracting 399 first makes the
    // truncating division round down for negative years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 0, 31, 61, 92 and so
    // on.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 2000-01-01 the era is 4, the year of the era 399 and the day of the era 146037, so the
    // result is 584388 + 146037 - 719468 = 10957.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate
{
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

// The inverse of DaysFromCivil, through the same March-based years and eras.
constexpr CivilDate CivilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula. Day of year 306 gives mp 10, then day 306 - 306 + 1 = 1 and month
    // 1; January and February add the year back below.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return { yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

// Floor division and its remainder, for rolling months over.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division truncates toward zero, so one is taken off when there is a remainder and the
    // signs differ: -1 / 12 becomes -1 instead of 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

constexpr std::int64_t kTimeBase = DaysFromCivil(2000, 1, 1) * kSecondsPerDay;
static_assert(kTimeBase == 946684800, "2000-01-01 in Unix seconds");

// The span of values whose year fits the record (1 to 65535).
constexpr std::int64_t kFirstValue = DaysFromCivil(1, 1, 1) * kSecondsPerDay - kTimeBase;
// Exclusive bound: the first second of the first year that 16 bits cannot hold.
constexpr std::int64_t kEndValue = DaysFromCivil(65536, 1, 1) * kSecondsPerDay - kTimeBase;

// Not owned here. A registered formatter has to stay alive as long as a text may still be made
// through it.
std::atomic<IDateFormatter*> gDateFormatter { nullptr };

const char* const kWeekdayNames[7]
    = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
const char* const kMonthNames[12] = { "January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December" };

CCString ArcText(double degrees, const char* positive, const char* negative)
{
    // The limit keeps the conversion to int below within range. NaN needs the isfinite test, as it
    // would pass the comparison.
    if (!std::isfinite(degrees) || std::fabs(degrees) > 1.0e9)
        return CCString("invalid");
    // Half a second of arc is 1/7200 degree. Adding it before the split lets the truncations round
    // to the nearest second and carries properly: 10 degrees 59' 59.6" comes out as 11 degrees 0'
    // 0", never as 60 seconds.
    const double a = std::fabs(degrees) + 1.0 / 7200.0;
    const int whole = static_cast<int>(a);
    const double f = (a - whole) * 60.0;
    const int minutes = static_cast<int>(f);
    const int seconds = static_cast<int>((f - minutes) * 60.0);
    char buffer[96];
    // The two %c bytes are the UTF-8 form of the degree sign. Since the test is for greater than
    // zero, an angle of 0 takes the negative word.
    std::snprintf(buffer, sizeof buffer, "%d%c%c %d%c %d%c %s", whole, static_cast<char>(0xC2),
        static_cast<char>(0xB0), minutes, '\'', seconds, '"', degrees > 0 ? positive : negative);
    return CCString(buffer);
}

} // namespace

IDateFormatter::~IDateFormatter() = default;

IDateFormatter* SetDateFormatter(IDateFormatter* formatter)
{
    return gDateFormatter.exchange(formatter);
}

CCString FormatDateTimeFixed(
    const CTimeMgr::DateTimeRec& t, IDateFormatter::EStyle dateStyle, IDateFormatter::EStyle timeStyle)
{
    char date[96] = "";
    char time[32] = "";
    if (dateStyle == IDateFormatter::kLong) {
        // The name tables start at 0 and the fields at 1. A record filled by hand may still have
        // weekday 0, which gives an empty name and a text such as ", January 1, 2000".
        const char* weekday = t.dayOfWeek >= 1 && t.dayOfWeek <= 7 ? kWeekdayNames[t.dayOfWeek - 1] : "";
        const char* month = t.month >= 1 && t.month <= 12 ? kMonthNames[t.month - 1] : "";
        std::snprintf(
            date, sizeof date, "%s, %s %u, %04u", weekday, month, unsigned(t.day), unsigned(t.year));
    } else if (dateStyle != IDateFormatter::kNone) {
        // Short and medium dates look the same here, and so do medium and long times below.
        std::snprintf(
            date, sizeof date, "%04u-%02u-%02u", unsigned(t.year), unsigned(t.month), unsigned(t.day));
    }
    if (timeStyle == IDateFormatter::kShort)
        std::snprintf(time, sizeof time, "%02u:%02u", unsigned(t.hour), unsigned(t.minute));
    else if (timeStyle != IDateFormatter::kNone)
        std::snprintf(
            time, sizeof time, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    CCString text(date);
    // The space goes in only between two parts, so a date or a time alone has no stray blank.
    if (date[0] != '\0' && time[0] != '\0')
        text.Append(CCString::SpaceString());
    text.Append(CCString(time));
    return text;
}

CTimeMgr::CTimeMgr()
    : mTimeBase(kTimeBase)
{
}

CTimeMgr::~CTimeMgr() = default;

std::int64_t CTimeMgr::DateTimeToSeconds(const DateTimeRec& r) const
{
    // Only the year field is tested. Month 0 of 2000 passes, rolls back to December 1999 and gives
    // a negative value.
    if (r.year < 2000)
        ThrowError(kTimeCalculationError, "schedule date out-of-range");
    // Roll months over into years first, then let days, hours, minutes and
    // seconds run on from the first of that month, as timegm normalises.
    const std::int64_t monthIndex = std::int64_t(r.month) - 1;
    const std::int64_t year = std::int64_t(r.year) + FloorDiv(monthIndex, 12);
    // Month 13 has index 12, which gives the next year and month 1. Month 0 has index -1, which
    // gives the year before and month 12.
    const std::int64_t month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;
    // Counting on from the first lets any day number run over: day 0 of March 2024 is 29 February.
    // The 16-bit fields cannot overflow the 64-bit sums.
    const std::int64_t days = DaysFromCivil(year, month, 1) + std::int64_t(r.day) - 1;
    const std::int64_t seconds
        = days * kSecondsPerDay + std::int64_t(r.hour) * 3600 + std::int64_t(r.minute) * 60 + r.second;
    return seconds - mTimeBase;
}

std::int64_t CTimeMgr::DateToSeconds(std::uint16_t year, std::uint16_t month, std::uint16_t day) const
{
    // The time fields start at 0, so the value is that day's midnight: 2000-01-02 gives 86400.
    DateTimeRec r;
    r.year = year;
    r.month = month;
    r.day = day;
    return DateTimeToSeconds(r);
}

std::int64_t CTimeMgr::TimeOfDayToSeconds(
    std::uint16_t hour, std::uint16_t minute, std::uint16_t second) const
{
    DateTimeRec r;
    // The day whose midnight is value 0, so the result is the plain offset: 01:30:15 gives 5415,
    // and hour 25 runs on to 90000.
    r.year = 2000;
    r.month = 1;
    r.day = 1;
    r.hour = hour;
    r.minute = minute;
    r.second = second;
    return DateTimeToSeconds(r);
}

CTimeMgr::DateTimeRec CTimeMgr::SecondsToDateTime(std::int64_t value, std::uint16_t milliseconds) const
{
    DateTimeRec r;
    SecondsToDateTime(value, milliseconds, r);
    return r;
}

void CTimeMgr::SecondsToDateTime(std::int64_t value, std::uint16_t milliseconds, DateTimeRec& out) const
{
    // Tested before anything is written, so out is unchanged on a throw, and the narrowing of the
    // year below cannot lose bits.
    if (value < kFirstValue || value >= kEndValue)
        ThrowError(kTimeCalculationError, "gmtime call failed");
    const std::int64_t total = value + mTimeBase;
    // Rounding down keeps the second of the day between 0 and 86399 for times before 1970 too: a
    // total of -1 is day -1, second 86399.
    const std::int64_t days = FloorDiv(total, kSecondsPerDay);
    const std::int64_t secondOfDay = total - days * kSecondsPerDay;
    const CivilDate date = CivilFromDays(days);
    // 1970-01-01 was a Thursday (weekday 4 counting Sunday as 0).
    std::int64_t weekday = (days + 4) % 7;
    // The remainder of a negative number is negative or zero. Day -5 gives -1, corrected to 6, a
    // Saturday. Day 10957, 2000-01-01, gives 6 directly and is stored as 7.
    if (weekday < 0)
        weekday += 7;
    out.year = static_cast<std::uint16_t>(date.year);
    out.month = static_cast<std::uint16_t>(date.month);
    out.day = static_cast<std::uint16_t>(date.day);
    out.hour = static_cast<std::uint16_t>(secondOfDay / 3600);
    out.minute = static_cast<std::uint16_t>(secondOfDay / 60 % 60);
    out.second = static_cast<std::uint16_t>(secondOfDay % 60);
    out.milliseconds = milliseconds;
    out.dayOfWeek = static_cast<std::uint16_t>(weekday + 1);
}

CCString CTimeMgr::_FormatText(std::uint64_t value, int dateStyle, int timeStyle) const
{
    // A larger value would turn negative in the cast and could pass for an early date.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        ThrowError(kTimeCalculationError, "gmtime call failed");
    const DateTimeRec wallClock = SecondsToDateTime(static_cast<std::int64_t>(value));
    const auto date = static_cast<IDateFormatter::EStyle>(dateStyle);
    const auto time = static_cast<IDateFormatter::EStyle>(timeStyle);
    // Taken after the conversion, which needs no shared state, and held while the formatter runs,
    // so threads using the same CTimeMgr call it one at a time.
    StAcquireMutex lock(mLock);
    if (IDateFormatter* formatter = gDateFormatter.load())
        return formatter->FormatDateTime(wallClock, date, time);
    return FormatDateTimeFixed(wallClock, date, time);
}

CCString CTimeMgr::TimeText(std::uint64_t value) const
{
    return _FormatText(value, IDateFormatter::kNone, IDateFormatter::kShort);
}

CCString CTimeMgr::DateText(std::uint64_t value, bool shortStyle) const
{
    return _FormatText(
        value, shortStyle ? IDateFormatter::kShort : IDateFormatter::kLong, IDateFormatter::kNone);
}

CCString CTimeMgr::DateTimeText(std::uint64_t value) const
{
    return _FormatText(value, IDateFormatter::kMedium, IDateFormatter::kMedium);
}

CCString CTimeMgr::DateText(std::uint16_t year, std::uint16_t month, std::uint16_t day, bool shortStyle) const
{
    if (year == 0 || month == 0 || day == 0)
        return CCString("undefined");
    try {
        // Dates that do not exist roll over instead of failing: 30 February 2023 gives the text of
        // 2 March. A year below 2000 throws and ends in the handler, as does an exception from the
        // formatter.
        const std::int64_t value = DateToSeconds(year, month, day);
        if (value < 0)
            return CCString("out-of-range");
        return DateText(static_cast<std::uint64_t>(value), shortStyle);
    } catch (...) {
        return CCString("out-of-range");
    }
}

CCString CTimeMgr::MonthDayText(std::uint16_t month, std::uint16_t day)
{
    if (month == 0 || day == 0)
        return CCString("undefined");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u/%u", unsigned(month), unsigned(day));
    return CCString(buffer);
}

// Fixed layout that goes past the formatter and the lock, so the text does not depend on the
// locale. Values outside the calendar throw from SecondsToDateTime.
CCString CTimeMgr::TimestampText(std::int64_t value, std::int32_t milliseconds) const
{
    const DateTimeRec t = SecondsToDateTime(value);
    char buffer[48];
    if (milliseconds >= 0)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
            t.hour, t.minute, t.second, int(milliseconds));
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
            t.minute, t.second);
    return CCString(buffer);
}

CCString CTimeMgr::OrdinalText(std::uint64_t n)
{
    const char* suffix = "th";
    const std::uint64_t lastTwo = n % 100;
    // Numbers ending in 11, 12 or 13 keep "th" whatever their last digit: 111 gives 111th, but 121
    // gives 121st.
    if (lastTwo < 11 || lastTwo > 13) {
        switch (n % 10) {
        case 1:
            suffix = "st";
            break;
        case 2:
            suffix = "nd";
            break;
        case 3:
            suffix = "rd";
            break;
        default:
            break;
        }
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu%s", static_cast<unsigned long long>(n), suffix);
    return CCString(buffer);
}

CCString CTimeMgr::DurationText(std::uint64_t s, bool clockStyle)
{
    using ull = unsigned long long;
    const ull minutes = s / 60 % 60;
    const ull seconds = s % 60;
    char buffer[96];
    if (clockStyle) {
        // Hours are the whole quotient, so 90061 seconds show as 25:01:01.
        std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu", ull(s / 3600), minutes, seconds);
    } else if (s < 86400) {
        // Below a day, at most two units are shown and smaller ones are dropped, not rounded: 3665
        // gives "1 hours 1 mins", 3605 gives "1 hours" and 0 gives "0 secs".
        const ull hours = s / 3600;
        if (hours != 0 && minutes != 0)
            std::snprintf(buffer, sizeof buffer, "%llu hours %llu mins", hours, minutes);
        else if (hours != 0)
            std::snprintf(buffer, sizeof buffer, "%llu hours", hours);
        else if (minutes == 0)
            std::snprintf(buffer, sizeof buffer, "%llu secs", seconds);
        else if (seconds != 0)
            std::snprintf(buffer, sizeof buffer, "%llu mins %llu secs", minutes, seconds);
        else
            std::snprintf(buffer, sizeof buffer, "%llu mins", minutes);
    } else {
        // From one day on, minutes and seconds are dropped: 93784 gives "1 days 2 hours", and
        // 86400 up to 89999 give "1 days".
        const ull days = s / 86400;
        const ull hours = s / 3600 % 24;
        if (hours != 0)
            std::snprintf(buffer, sizeof buffer, "%llu days %llu hours", days, hours);
        else
            std::snprintf(buffer, sizeof buffer, "%llu days", days);
    }
    return CCString(buffer);
}

CCString LatitudeText(double degrees)
{
    return ArcText(degrees, "North", "South");
}

CCString LongitudeText(double degrees)
{
    return ArcText(degrees, "East", "West");
}
