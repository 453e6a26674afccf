/*
 * Checks conversions between calendar fields and seconds counted from the start of 2000, and the
 * texts made from dates, durations and coordinates. Tests build a record from plain numbers, turn
 * it into seconds, and compare the way back as one string or against the C library's UTC calendar.
 * The time zone and the installed date formatter are shared by the whole process, so tests that
 * change them put the earlier ones back.
 */
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kDay = 86400;

// Pins TZ for the scope and restores what was there.
class StTimeZone
{
public:
    explicit StTimeZone(const char* zone)
    {
        // The pointer refers to the environment itself, which setenv may change, so the value is
        // copied before TZ is overwritten.
        const char* old = std::getenv("TZ");
        mHadOld = old != nullptr;
        if (old)
            mOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Sets or removes TZ as it was found, then calls tzset so that the C library takes up the
    // change.
    ~StTimeZone()
    {
        if (mHadOld)
            ::setenv("TZ", mOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells a TZ that was unset from one that was set but empty; the two are restored differently.
    bool mHadOld = false;
    std::string mOld;
};

// Zones far from UTC, with and without daylight saving and with odd offsets;
// POSIX rules, so they hold without the time-zone database.
const char* const kZones[] = { "UTC0", "EST5EDT,M3.2.0,M11.1.0", "NPT-5:45",
    "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45", "LINT-14", "HST10" };

// If f does not throw, the caller still gets an error object, and its own check of the kind or
// message is what fails.
template <typename F> CCError ErrorThrown(F&& f)
{
    try {
        f();
    } catch (const CCError& e) {
        return e;
    }
    return CCError("", "", false);
}

// Does no range check, so tests can pass a month of 13 or a day of 0. Milliseconds and day of the
// week keep the record's defaults.
CTimeMgr::DateTimeRec Rec(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    CTimeMgr::DateTimeRec r;
    r.year = static_cast<std::uint16_t>(y);
    r.month = static_cast<std::uint16_t>(mo);
    r.day = static_cast<std::uint16_t>(d);
    r.hour = static_cast<std::uint16_t>(h);
    r.minute = static_cast<std::uint16_t>(mi);
    r.second = static_cast<std::uint16_t>(s);
    return r;
}

// Puts all eight fields into one string, so a single comparison covers them and a failure prints
// the whole value. The number after w runs from 1 for Sunday to 7 for Saturday.
std::string Fields(const CTimeMgr::DateTimeRec& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u w%u", r.year, r.month, r.day, r.hour,
        r.minute, r.second, r.milliseconds, r.dayOfWeek);
    return text;
}

// Keeps the arguments of the last call and returns a fixed text, so a test can see both what was
// passed in and that the answer came from here.
class RecordingFormatter : public IDateFormatter
{
public:
    CCString FormatDateTime(const CTimeMgr::DateTimeRec& t, EStyle dateStyle, EStyle timeStyle) override
    {
        last = t;
        lastDate = dateStyle;
        lastTime = timeStyle;
        return CCString("formatted");
    }
    CTimeMgr::DateTimeRec last;
    EStyle lastDate = kNone;
    EStyle lastTime = kNone;
};

TEST(TimeMgr, KnownDatesIncludingLeapYears)
{
    CTimeMgr tm;
    // The Unix time of 2000-01-01 00:00 UTC: 10957 days of 86400 seconds.
    EXPECT_EQ(tm.GetTimeBase(), 946684800);
    struct Case
    {
        int y, m, d;
        std::int64_t days;
    };
    // Days are counted from 2000-01-01. For 2004-03-01, four years give 4 * 365 + 1 and January
    // and February add 31 + 29 = 60. A century from 2000 has 36525 days, and the full 400-year
    // cycle 146097.
    const Case cases[] = {
        { 2000, 1, 1, 0 }, { 2000, 2, 29, 59 }, // 2000 is a leap year (divisible by 400)
        { 2000, 3, 1, 60 }, { 2000, 12, 31, 365 }, { 2001, 1, 1, 366 },
        { 2001, 3, 1, 366 + 59 }, // 2001 is not
        { 2004, 3, 1, 4 * 365 + 1 + 60 }, { 2100, 3, 1, 36525 + 59 }, // 2100 is not (divisible by 100 only)
        { 2400, 3, 1, 146097 + 60 }, // 2400 is
    };
    for (const Case& c : cases)
        EXPECT_EQ(tm.DateToSeconds(c.y, c.m, c.d), c.days * kDay) << c.y << "-" << c.m << "-" << c.d;
    // One day apart means no 29 February in 2100; the two days for 2400 leave room for one.
    EXPECT_EQ(tm.DateToSeconds(2100, 3, 1) - tm.DateToSeconds(2100, 2, 28), kDay);
    EXPECT_EQ(tm.DateToSeconds(2400, 3, 1) - tm.DateToSeconds(2400, 2, 28), 2 * kDay);
    EXPECT_EQ(tm.TimeOfDayToSeconds(13, 30, 15), 13 * 3600 + 30 * 60 + 15);
}

TEST(TimeMgr, OutOfRangeFieldsRollOverAsTheCalendarDoes)
{
    CTimeMgr tm;
    EXPECT_EQ(tm.DateTimeToSeconds(Rec(2000, 1, 1, 24, 0, 0)), tm.DateToSeconds(2000, 1, 2));
    // 2001 has no 29 February, so the extra day runs on into 1 March; in 2000 it takes a 30th to
    // do so.
    EXPECT_EQ(tm.DateTimeToSeconds(Rec(2001, 2, 29)), tm.DateToSeconds(2001, 3, 1));
    EXPECT_EQ(tm.DateTimeToSeconds(Rec(2000, 2, 30)), tm.DateToSeconds(2000, 3, 1));
    EXPECT_EQ(tm.DateTimeToSeconds(Rec(2000, 13, 1)), tm.DateToSeconds(2001, 1, 1));
    // Fields roll backwards too: day 0 is the last day of the month before, and month 0 is
    // December of the year before.
    EXPECT_EQ(tm.DateTimeToSeconds(Rec(2001, 3, 0)), tm.DateToSeconds(2001, 2, 28));
    EXPECT_EQ(tm.DateTimeToSeconds(Rec(2001, 0, 1)), tm.DateToSeconds(2000, 12, 1));
    EXPECT_EQ(tm.DateTimeToSeconds(Rec(2000, 1, 1, 0, 0, 90)), 90);
    // Milliseconds and the day of the week are ignored.
    CTimeMgr::DateTimeRec r = Rec(2000, 1, 1, 0, 0, 5);
    r.milliseconds = 999;
    r.dayOfWeek = 3;
    EXPECT_EQ(tm.DateTimeToSeconds(r), 5);
}

TEST(TimeMgr, YearsBefore2000AreRefused)
{
    CTimeMgr tm;
    const CCError e = ErrorThrown([&] { tm.DateToSeconds(1999, 12, 31); });
    EXPECT_EQ(e.GetKind(), kTimeCalculationError);
    EXPECT_EQ(e.GetMessage(), "schedule date out-of-range");
    // The record form must refuse early years as well, here year 0.
    EXPECT_EQ(ErrorThrown([&] { tm.DateTimeToSeconds(Rec(0, 1, 1)); }).GetKind(), kTimeCalculationError);
}

TEST(TimeMgr, SecondsToDateTime)
{
    CTimeMgr tm;
    EXPECT_EQ(Fields(tm.SecondsToDateTime(0)), "2000-01-01 00:00:00.000 w7"); // a Saturday
    EXPECT_EQ(Fields(tm.SecondsToDateTime(86399, 250)), "2000-01-01 23:59:59.250 w7");
    // Reading goes below zero although DateToSeconds refuses 1999, so the two directions do not
    // cover the same range.
    EXPECT_EQ(Fields(tm.SecondsToDateTime(-1)), "1999-12-31 23:59:59.000 w6");
    EXPECT_EQ(Fields(tm.SecondsToDateTime(59 * kDay + 3661)), "2000-02-29 01:01:01.000 w3");
    // The largest unsigned 32-bit count must come through without wrapping or turning negative.
    EXPECT_EQ(Fields(tm.SecondsToDateTime(0xFFFFFFFFll)), "2136-02-07 06:28:15.000 w3");
    CTimeMgr::DateTimeRec out;
    tm.SecondsToDateTime(60 * kDay, 0, out);
    EXPECT_EQ(Fields(out), "2000-03-01 00:00:00.000 w4");

    // Adding the base to the largest value would overflow 64 bits, and 2^50 seconds is some 35
    // million years, too many for a 16-bit year. All are refused with the same message.
    for (std::int64_t v : { std::numeric_limits<std::int64_t>::max(),
             std::numeric_limits<std::int64_t>::min(), std::int64_t(1) << 50 }) {
        const CCError e = ErrorThrown([&] { tm.SecondsToDateTime(v); });
        EXPECT_EQ(e.GetKind(), kTimeCalculationError) << v;
        EXPECT_EQ(e.GetMessage(), "gmtime call failed") << v;
    }
}

// Both directions against the C library's UTC calendar over random values,
// under zones far from UTC: no zone ever shifts a value.
TEST(TimeMgr, AgreesWithTheUtcCalendarInEveryTimeZone)
{
    // A fixed seed, so that a failure can be repeated.
    std::mt19937_64 random(20000101);
    std::uniform_int_distribution<std::int64_t> values(-kDay * 365, kDay * 365 * 600);
    // Places where leap-year slips show: 1 January, 29 February and 1 March 2000, then 1 March
    // 2100 and 1 January 2400.
    std::vector<std::int64_t> samples = { 0, 59 * kDay, 60 * kDay, 36525 * kDay + 59 * kDay, 146097 * kDay };
    for (int i = 0; i < 4000; ++i)
        samples.push_back(values(random));

    for (const char* zone : kZones) {
        StTimeZone pin(zone);
        CTimeMgr tm;
        if (std::string(zone) != "UTC0") {
            // The zone really is in force for the C library's local time.
            const std::time_t noon = 946684800 + 12 * 3600;
            std::tm local {};
            ASSERT_NE(::localtime_r(&noon, &local), nullptr);
            // Noon UTC must read differently in local time, or the zone was not applied and the
            // checks below would prove nothing. In a POSIX rule the offset is what is added to
            // local time to reach UTC, so NPT-5:45 shows 17:45 and HST10 shows 02:00.
            ASSERT_NE(local.tm_hour * 60 + local.tm_min, 12 * 60) << zone;
        }
        for (std::int64_t v : samples) {
            const std::time_t unix = static_cast<std::time_t>(v + 946684800);
            std::tm expected {};
            ASSERT_NE(::gmtime_r(&unix, &expected), nullptr);
            const CTimeMgr::DateTimeRec r = tm.SecondsToDateTime(v);
            ASSERT_EQ(r.year, expected.tm_year + 1900) << zone << " " << v;
            // The C library counts months and weekdays from 0 and years from 1900, while the
            // record holds the full year and counts from 1.
            ASSERT_EQ(r.month, expected.tm_mon + 1) << zone << " " << v;
            ASSERT_EQ(r.day, expected.tm_mday) << zone << " " << v;
            ASSERT_EQ(r.hour, expected.tm_hour) << zone << " " << v;
            ASSERT_EQ(r.minute, expected.tm_min) << zone << " " << v;
            ASSERT_EQ(r.second, expected.tm_sec) << zone << " " << v;
            ASSERT_EQ(r.dayOfWeek, expected.tm_wday + 1) << zone << " " << v;
            // Samples reach back into 1999, which can be read but not converted back.
            if (r.year >= 2000) {
                ASSERT_EQ(tm.DateTimeToSeconds(r), v) << zone;
            }
            // Checks the reference side too: the C library's own inverse has to return the same
            // value.
            ASSERT_EQ(::timegm(&expected) - 946684800, v) << zone;
        }
        // A time of day is the same number of seconds whatever the zone,
        // including the hours a daylight-saving change skips or repeats.
        EXPECT_EQ(tm.DateTimeToSeconds(Rec(2021, 3, 14, 2, 30, 0)) - tm.DateToSeconds(2021, 3, 14), 9000)
            << zone;
        // 01:30 comes twice on this day under the same rule, yet has the single value 1.5 * 3600 =
        // 5400.
        EXPECT_EQ(tm.DateTimeToSeconds(Rec(2021, 11, 7, 1, 30, 0)) - tm.DateToSeconds(2021, 11, 7), 5400)
            << zone;
        EXPECT_EQ(tm.TimestampText(tm.DateTimeToSeconds(Rec(2021, 3, 14, 2, 30, 0))), "2021-03-14 02:30:00")
            << zone;
    }
}

TEST(TimeMgr, TimestampText)
{
    CTimeMgr tm;
    EXPECT_EQ(tm.TimestampText(kDay - 1), "2000-01-01 23:59:59");
    EXPECT_EQ(tm.TimestampText(kDay - 1, 7), "2000-01-01 23:59:59.007");
    // An explicit 0 still prints .000; only leaving the argument out drops the milliseconds.
    EXPECT_EQ(
        tm.TimestampText(tm.DateTimeToSeconds(Rec(2024, 2, 29, 8, 5, 3)), 0), "2024-02-29 08:05:03.000");
}

TEST(TimeMgr, OrdinalText)
{
    // The suffix depends on the last two digits: 11 to 13 take th, also in 111 to 113, while 21
    // and 101 follow their last digit.
    const std::pair<std::uint64_t, const char*> cases[] = { { 0, "0th" }, { 1, "1st" }, { 2, "2nd" },
        { 3, "3rd" }, { 4, "4th" }, { 10, "10th" }, { 11, "11th" }, { 12, "12th" }, { 13, "13th" },
        { 14, "14th" }, { 21, "21st" }, { 22, "22nd" }, { 23, "23rd" }, { 101, "101st" }, { 111, "111th" },
        { 112, "112th" }, { 113, "113th" }, { 1002, "1002nd" } };
    for (const auto& c : cases)
        EXPECT_EQ(CTimeMgr::OrdinalText(c.first), c.second) << c.first;
}

TEST(TimeMgr, DurationText)
{
    struct Case
    {
        std::uint64_t seconds;
        bool clock;
        const char* text;
    };
    // Without the clock form at most two units appear, and a second unit of zero is left out.
    // 90061 is 86400 + 3600 + 60 + 1, so it gives 1 days 1 hours, or 25:01:01 as a clock, whose
    // hours run on past 24 and may take three digits.
    const Case cases[] = {
        { 0, false, "0 secs" },
        { 59, false, "59 secs" },
        { 60, false, "1 mins" },
        { 61, false, "1 mins 1 secs" },
        { 3600, false, "1 hours" },
        { 3661, false, "1 hours 1 mins" }, // seconds are not shown with hours
        { 86399, false, "23 hours 59 mins" },
        { 86400, false, "1 days" },
        { 90061, false, "1 days 1 hours" }, // minutes and seconds are not shown with days
        { 90061, true, "25:01:01" },
        { 0, true, "00:00:00" },
        { 360000, true, "100:00:00" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTimeMgr::DurationText(c.seconds, c.clock), c.text) << c.seconds << " " << c.clock;
}

TEST(TimeMgr, LatitudeAndLongitudeText)
{
    const std::string degree = "\xC2\xB0";
    // Only values above zero count as North or East, so 0 reads South here and West below.
    EXPECT_EQ(LatitudeText(0).GetStdString(), "0" + degree + " 0' 0\" South");
    // Rounding has to carry: 0.99999 degrees is 3599.96 seconds, which rounds to 3600 and becomes
    // a whole degree, not 60 seconds.
    EXPECT_EQ(LatitudeText(47.99999).GetStdString(), "48" + degree + " 0' 0\" North");
    // 0.8688 * 3600 = 3127.68 rounds to 3128, which is 52 minutes and 8 seconds.
    EXPECT_EQ(LatitudeText(-33.8688).GetStdString(), "33" + degree + " 52' 8\" South");
    EXPECT_EQ(LongitudeText(-122.5).GetStdString(), "122" + degree + " 30' 0\" West");
    EXPECT_EQ(LongitudeText(151.2093).GetStdString(), "151" + degree + " 12' 33\" East");
    EXPECT_EQ(LongitudeText(0).GetStdString(), "0" + degree + " 0' 0\" West");
    EXPECT_EQ(LatitudeText(std::nan("")), "invalid");
    EXPECT_EQ(LongitudeText(HUGE_VAL), "invalid");
}

TEST(TimeMgr, DateTextOfYearMonthDay)
{
    CTimeMgr tm;
    EXPECT_EQ(tm.DateText(1999, 12, 31, true), "out-of-range");
    EXPECT_EQ(tm.DateText(2020, 0, 1, true), "undefined");
    // A zero year reads undefined, not out-of-range, so zero parts have to be tested before the
    // year limit.
    EXPECT_EQ(tm.DateText(0, 1, 1, false), "undefined");
    EXPECT_EQ(tm.DateText(2020, 1, 0, false), "undefined");
    EXPECT_EQ(tm.DateText(2020, 2, 29, true), "2020-02-29");
    EXPECT_EQ(CTimeMgr::MonthDayText(12, 25), "12/25");
    EXPECT_EQ(CTimeMgr::MonthDayText(0, 25), "undefined");
    EXPECT_EQ(CTimeMgr::MonthDayText(3, 0), "undefined");
}

TEST(TimeMgr, FixedFormsWithoutAFormatter)
{
    // The zone lies hours away from UTC, yet 13:05 must print as 13:05: the value is already
    // wall-clock time.
    StTimeZone pin("PST8PDT,M3.2.0,M11.1.0");
    CTimeMgr tm;
    const std::uint64_t value = static_cast<std::uint64_t>(tm.DateTimeToSeconds(Rec(2000, 1, 1, 13, 5, 9)));
    EXPECT_EQ(tm.TimeText(value), "13:05");
    EXPECT_EQ(tm.DateText(value, true), "2000-01-01");
    EXPECT_EQ(tm.DateText(value, false), "Saturday, January 1, 2000");
    EXPECT_EQ(tm.DateTimeText(value), "2000-01-01 13:05:09");
    // The check must see the unsigned value. Taken as signed it would be -1, which
    // SecondsToDateTime accepts as the last second of 1999.
    EXPECT_EQ(ErrorThrown([&] { tm.TimeText(~std::uint64_t(0)); }).GetKind(), kTimeCalculationError);
}

TEST(TimeMgr, FormatterGetsTheWallClockValueAndTheStyles)
{
    RecordingFormatter formatter;
    // The formatter is a local object, so the previous one is kept and put back at the end.
    IDateFormatter* previous = SetDateFormatter(&formatter);
    {
        StTimeZone pin("NPT-5:45");
        CTimeMgr tm;
        const std::uint64_t value
            = static_cast<std::uint64_t>(tm.DateTimeToSeconds(Rec(2016, 7, 4, 23, 59, 1)));
        struct Case
        {
            std::function<CCString()> call;
            IDateFormatter::EStyle date, time;
        };
        const Case cases[] = {
            { [&] { return tm.TimeText(value); }, IDateFormatter::kNone, IDateFormatter::kShort },
            { [&] { return tm.DateText(value, true); }, IDateFormatter::kShort, IDateFormatter::kNone },
            { [&] { return tm.DateText(value, false); }, IDateFormatter::kLong, IDateFormatter::kNone },
            { [&] { return tm.DateTimeText(value); }, IDateFormatter::kMedium, IDateFormatter::kMedium },
        };
        for (const Case& c : cases) {
            // Cleared before each call, so one that never reached the formatter could not pass on
            // the record left by the call before.
            formatter.last = CTimeMgr::DateTimeRec();
            EXPECT_EQ(c.call(), "formatted");
            EXPECT_EQ(Fields(formatter.last), "2016-07-04 23:59:01.000 w2");
            EXPECT_EQ(formatter.lastDate, c.date);
            EXPECT_EQ(formatter.lastTime, c.time);
        }
    }
    SetDateFormatter(previous);
}

} // namespace
