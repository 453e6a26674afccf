// The schedule editor's rules without a window: the sun details sheet's
// values, countdown pieces, what saving clears, the days of a month, the
// checks OK makes, and the test server's next firing times.

#include "foundation/TimeMgr.h"
#include "model/events/EventSchedule.h"
#include "tests/fakeserver/FakeSchedules.h"
#include "ui/editors/TimeDateRules.h"

#include <gtest/gtest.h>

namespace {

using namespace timedate;
using S = CEventSchedule;

// Seconds in an hour. Times of day and caps in these tables are seconds after midnight, so 17 * H
// is 17:00 or 61200, and the unsigned type matches what the schedule's getters are compared with.
constexpr std::uint64_t H = 3600;

// Each use flag is worked out from its cap: passing kUnsetTime turns that cap off and stores it as
// unset, other values turn it on. Flag and value therefore agree in the schedules built here,
// which the tables below rely on when they expect one from the other.
S Sun(int type, std::int64_t delta, std::uint64_t startCap = kUnsetTime, std::uint64_t endCap = kUnsetTime)
{
    S s;
    s.SetTimeType(type);
    s.SetSunDelta(delta);
    s.SetUseStartCap(startCap != kUnsetTime);
    s.SetTimeStartCap(startCap);
    s.SetUseEndCap(endCap != kUnsetTime);
    s.SetTimeEndCap(endCap);
    return s;
}

// OpenSunSheet turns a signed offset in seconds into a choice plus whole minutes. The sign picks
// before or after, and the side not chosen stays at 0. A cap that is not in use still gets a value
// to show, which depends on sunrise or sunset, while its use flag remains false.
TEST(ScheduleRulesTest, TheSunSheetOpensOnTheOffsetsSignAndTheCapsDefaults)
{
    struct SCase
    {
        const char* name;
        S schedule;
        SSunSheet::EChoice choice;
        std::uint64_t before, after;
        bool useStart, useEnd;
        std::uint64_t startCap, endCap;
    };
    // An offset of -90 s gives 90 / 60 = 1 whole minute before, the remaining 30 s being dropped.
    // An offset of 600 s gives 10 minutes after. The time of day row has no sun event to take
    // defaults from, so its caps stay unset.
    const SCase cases[] = {
        { "sunrise, no caps", Sun(S::kTimeType_Sunrise, 0), SSunSheet::kAtEvent, 0, 0, false, false, 6 * H, 8 * H },
        { "sunset, no caps", Sun(S::kTimeType_Sunset, 0), SSunSheet::kAtEvent, 0, 0, false, false, 17 * H, 21 * H },
        { "minus 90 s truncates to 1 minute before", Sun(S::kTimeType_Sunset, -90), SSunSheet::kBefore, 1, 0, false,
            false, 17 * H, 21 * H },
        { "after, with caps", Sun(S::kTimeType_Sunrise, 600, 5 * H + 1800, 7 * H), SSunSheet::kAfter, 0, 10, true,
            true, 5 * H + 1800, 7 * H },
        { "time of day keeps the caps unset", Sun(S::kTimeType_TimeOfDay, 0), SSunSheet::kAtEvent, 0, 0, false,
            false, kUnsetTime, kUnsetTime },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SSunSheet sheet = OpenSunSheet(c.schedule);
        EXPECT_EQ(sheet.choice, c.choice);
        EXPECT_EQ(sheet.beforeMinutes, c.before);
        EXPECT_EQ(sheet.afterMinutes, c.after);
        EXPECT_EQ(sheet.useStartCap, c.useStart);
        EXPECT_EQ(sheet.useEndCap, c.useEnd);
        EXPECT_EQ(sheet.startCap, c.startCap);
        EXPECT_EQ(sheet.endCap, c.endCap);
    }
}

// This is the way back from the sheet to the schedule. ApplySunSheet has to write the offset and
// both caps with their flags, replacing whatever the schedule held before.
TEST(ScheduleRulesTest, TheSunSheetsOkWritesWholeMinutesWithinRangeAndUnsetsUnusedCaps)
{
    struct SCase
    {
        const char* name;
        SSunSheet sheet;
        std::int64_t delta;
        std::uint64_t startCap, endCap;
    };
    // Opening already reduced the 90 seconds to 1 minute, so OK writes -60. Merely opening the
    // sheet and accepting it can thus change a stored offset that is not a whole number of
    // minutes.
    SSunSheet minus90 = OpenSunSheet(Sun(S::kTimeType_Sunset, -90));
    SSunSheet tooFar;
    tooFar.choice = SSunSheet::kAfter;
    // The limit is 720 minutes, so 5000 ends as 720 * 60 = 43200 seconds.
    tooFar.afterMinutes = 5000;
    tooFar.useStartCap = true;
    // The expected 86399 is the last second of a day. Taking the remainder of a day instead would
    // give 200000 - 2 * 86400 = 27200, a plausible but wrong morning time.
    tooFar.startCap = 200000; // beyond a day
    SSunSheet unticked = OpenSunSheet(Sun(S::kTimeType_Sunrise, 0, 6 * H, 9 * H));
    // The sheet keeps 9 * H in its endCap field here; only the flag changes. The schedule must
    // still receive kUnsetTime, so the flag decides and not the leftover value.
    unticked.useEndCap = false;
    const SCase cases[] = {
        { "minus 90 s comes back as minus 60 s", minus90, -60, kUnsetTime, kUnsetTime },
        { "offsets and caps are clamped, not wrapped", tooFar, 720 * 60, 86399, kUnsetTime },
        { "an unticked cap is unset", unticked, 0, 6 * H, kUnsetTime },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The target starts with another offset and with both caps on, so a field that
        // ApplySunSheet forgot to write would show up as 12345, 1 or 2.
        S s = Sun(S::kTimeType_Sunset, 12345, 1, 2);
        ApplySunSheet(c.sheet, s);
        EXPECT_EQ(s.GetSunDelta(), c.delta);
        EXPECT_EQ(s.GetTimeStartCap(), c.startCap);
        EXPECT_EQ(s.GetUseStartCap(), c.startCap != kUnsetTime);
        EXPECT_EQ(s.GetTimeEndCap(), c.endCap);
        EXPECT_EQ(s.GetUseEndCap(), c.endCap != kUnsetTime);
    }
}

// Each field is limited by itself before the sum, with no carry into the next one: -1, 75, 99
// becomes 0 h, 59 min, 59 s, which is 3599 seconds. A sum of zero is raised to 1, so a countdown
// has a length of at least one second.
TEST(ScheduleRulesTest, CountdownFieldsAreClampedAndZeroIsOneSecond)
{
    struct SCase
    {
        std::int64_t h, m, s;
        std::uint64_t seconds;
    };
    const SCase cases[] = {
        { 0, 0, 0, 1 },
        { 1, 2, 3, 3723 },
        { -1, 75, 99, 59 * 60 + 59 },
        { 100000, 0, 0, kMaxCountdownHours * 3600 },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CountdownSeconds(c.h, c.m, c.s), c.seconds) << c.h << ":" << c.m << ":" << c.s;
}

// Time of day and the sun fields belong to their own time types and are reset for the others. The
// countdown and the random amount survive for each type in the table, also where the type does not
// use them.
TEST(ScheduleRulesTest, SavingClearsWhatTheTimeTypeDoesNotUse)
{
    struct SCase
    {
        int type;
        bool keepsTime;
        bool keepsSun;
    };
    // Type 9 stands for a value outside the four named types. Nothing is cleared for it, so saving
    // does not destroy the fields of a type the editor does not know.
    const SCase cases[] = {
        { S::kTimeType_TimeOfDay, true, false },
        { S::kTimeType_Sunrise, false, true },
        { S::kTimeType_Sunset, false, true },
        { S::kTimeType_Countdown, false, false },
        { 9, true, true },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        // All fields are filled whatever the type, a mixture that lets the checks tell a cleared
        // field from one that was empty from the start.
        S s = Sun(c.type, -600, 5 * H, 7 * H);
        s.SetTime(8 * H);
        s.SetCountdown(120);
        s.SetRandomizeAmount(300);
        ClearUnusedTimeFields(s);
        EXPECT_EQ(s.GetTime(), c.keepsTime ? 8 * H : kUnsetTime);
        EXPECT_EQ(s.GetSunDelta(), c.keepsSun ? -600 : 0);
        EXPECT_EQ(s.GetUseStartCap(), c.keepsSun);
        EXPECT_EQ(s.GetTimeEndCap(), c.keepsSun ? 7 * H : kUnsetTime);
        EXPECT_EQ(s.GetCountdown(), 120u);
        EXPECT_EQ(s.GetRandomizeAmount(), 300u);
    }
}

// A year of 0 means any year. 29 February is then accepted because some years have it, while 30
// February is refused because none does.
TEST(ScheduleRulesTest, DatesExistOnlyWithinTheirMonth)
{
    struct SCase
    {
        int month, day;
        std::int32_t year;
        bool valid;
    };
    // The leap year rows cover the whole Gregorian rule: 2028 divides by 4, 2100 divides by 100
    // but not by 400 and so has no 29th, and 2000 divides by 400 and has one.
    const SCase cases[] = {
        { 2, 31, 2026, false }, // never 3 March
        { 2, 30, 0, false },
        { 2, 29, 2028, true },
        { 2, 29, 2027, false },
        { 2, 29, 2100, false },
        { 2, 29, 2000, true },
        { 2, 29, 0, true }, // any year has one
        { 4, 31, 2026, false },
        { 4, 30, 2026, true },
        { 12, 31, 2026, true },
        { 13, 1, 2026, false },
        { 0, 1, 0, false },
        { 1, 0, 2026, false },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(IsValidDate(c.month, c.day, c.year), c.valid) << c.month << "/" << c.day << "/" << c.year;
}

// DayEnabledForMonth knows the month but not the year, so February offers the 29th at all times.
// Whether that day exists in the chosen year is left to IsValidDate. Months 0 and 13 get the same
// answer as February, the shortest list.
TEST(ScheduleRulesTest, TheDaysPopUpOffersTheDaysOfTheMonth)
{
    struct SCase
    {
        int month;
        bool d29, d30, d31;
    };
    const SCase cases[] = {
        { 1, true, true, true },
        { 2, true, false, false },
        { 4, true, true, false },
        { 11, true, true, false },
        { 12, true, true, true },
        { 0, true, false, false },
        { 13, true, false, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.month);
        EXPECT_TRUE(DayEnabledForMonth(28, c.month));
        EXPECT_EQ(DayEnabledForMonth(29, c.month), c.d29);
        EXPECT_EQ(DayEnabledForMonth(30, c.month), c.d30);
        EXPECT_EQ(DayEnabledForMonth(31, c.month), c.d31);
    }
}

TEST(ScheduleRulesTest, TheRepeatOfTheDateTypeIsWrittenAndOnlyDaysOfMonthKeepTheirList)
{
    // The four intervals differ from each other, so an interval taken from the wrong field cannot
    // pass by chance. The year's 0 stands for a date that happens once.
    SRepeats repeats;
    repeats.day = 2;
    repeats.week = 3;
    repeats.month = 4;
    repeats.year = 0;
    struct SCase
    {
        int dateType;
        std::uint64_t interval;
        bool keepsDays;
    };
    const SCase cases[] = {
        { S::kDateType_EveryNDays, 2, false },
        { S::kDateType_WeekdaysEveryNWeeks, 3, false },
        { S::kDateType_DateEveryNYears, 0, false },
        { S::kDateType_DaysOfMonthEveryNMonths, 4, true },
        { S::kDateType_WeekdayOfWeeksEveryNMonths, 4, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.dateType);
        S s;
        s.SetDateType(c.dateType);
        // Each type starts with a day list, so WriteRepeat has something to clear for the four
        // types that do not use it.
        s.SetDayOfMonthFromText(CCString("1, 15"));
        WriteRepeat(repeats, s);
        EXPECT_EQ(s.GetRepeatInterval(), c.interval);
        EXPECT_EQ(s.GetDayOfMonthFlags() != 0, c.keepsDays);
        // Reading it back puts the interval in the type's own field.
        const SRepeats read = RepeatsOf(s);
        // The date type itself is the index, so the order here must follow the types' values:
        // days, weeks, years, months, months. The month field appears twice because both monthly
        // types share it.
        const std::uint64_t fields[] = { read.day, read.week, read.year, read.month, read.month };
        EXPECT_EQ(fields[c.dateType], c.interval);
    }
    // Only the combination of a yearly date with an interval of 0 rules out an end, since such a
    // date happens once. The same 0 with the daily type leaves the end limit available.
    EXPECT_FALSE(EnableEndLimit(S::kDateType_DateEveryNYears, 0));
    EXPECT_TRUE(EnableEndLimit(S::kDateType_DateEveryNYears, 1));
    EXPECT_TRUE(EnableEndLimit(S::kDateType_EveryNDays, 0));
}

// DateRuleProblem returns the key of a message, or an empty string when OK may go on. It checks
// only what the date type uses: no weekdays chosen is a problem for type 1 but not for type 0.
TEST(ScheduleRulesTest, OkRefusesDatesThatDoNotExistAndRulesWithoutADay)
{
    struct SCase
    {
        const char* name;
        int dateType;
        int startMonth, startDay;
        std::int32_t startYear;
        bool usesEnd;
        int endMonth, endDay;
        std::uint64_t dayFlags, weekFlags, daysOfMonth;
        const char* problem;
    };
    // 127 has all seven weekday bits set. Each refused row breaks a single rule and leaves the
    // other fields acceptable, so the key returned can only come from that rule.
    const SCase cases[] = {
        { "fine", 0, 1, 1, 2026, false, 0, 0, 127, 1, 0, "" },
        { "31 February", 0, 2, 31, 2026, false, 0, 0, 127, 1, 0, "ErrScheduleStartDateInvalid" },
        { "29 February of a common year", 2, 2, 29, 2027, false, 0, 0, 127, 1, 0, "ErrScheduleStartDateInvalid" },
        { "29 February of any year", 2, 2, 29, 0, false, 0, 0, 127, 1, 0, "" },
        { "31 April as the end", 0, 1, 1, 2026, true, 4, 31, 127, 1, 0, "ErrScheduleEndDateInvalid" },
        { "an unused end is not checked", 0, 1, 1, 2026, false, 4, 31, 127, 1, 0, "" },
        { "no weekday", 1, 1, 1, 2026, false, 0, 0, 0, 1, 0, "ErrScheduleNoDayChosen" },
        { "no day of the month", 3, 1, 1, 2026, false, 0, 0, 127, 1, 0, "ErrScheduleNoDayChosen" },
        { "no week of the month", 4, 1, 1, 2026, false, 0, 0, 127, 0, 0, "ErrScheduleNoDayChosen" },
        { "weekdays unused by the type", 0, 1, 1, 2026, false, 0, 0, 0, 0, 0, "" },
        { "a day of the month", 3, 1, 1, 2026, false, 0, 0, 0, 0, 1u << 14, "" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        S s;
        s.SetDateType(c.dateType);
        s.SetDateStart(static_cast<std::uint8_t>(c.startMonth), static_cast<std::uint8_t>(c.startDay), c.startYear);
        s.SetUseEndLimit(c.usesEnd);
        // The end is filled in even where it is unused, once with 31 April. That row shows that
        // usesEnd, and not the presence of a date, decides whether the end is checked.
        s.SetDateEnd(static_cast<std::uint8_t>(c.endMonth), static_cast<std::uint8_t>(c.endDay), 2026);
        s.SetDayFlags(c.dayFlags);
        s.SetWeekFlags(c.weekFlags);
        s.SetDayOfMonthFlags(c.daysOfMonth);
        EXPECT_EQ(DateRuleProblem(s, c.usesEnd), c.problem);
    }
}

// The fake server's answer is checked against a fixed moment passed in as now, so the results do
// not depend on the day the test runs.
TEST(ScheduleRulesTest, TheTestServerWorksOutTheNextFiring)
{
    const CTimeMgr clock;
    // Wednesday 2026-12-16 10:00.
    const std::uint64_t now = static_cast<std::uint64_t>(clock.DateToSeconds(2026, 12, 16)) + 10 * H;
    const std::uint64_t midnight = now - 10 * H;
    // NextScheduleTime takes the dictionary that travels to the server rather than the object, so
    // each schedule goes through its server form first.
    const auto dict = [](const S& s) { return s.WriteElemDict(kElemDictForm_Server); };
    struct SCase
    {
        const char* name;
        S schedule;
        std::uint64_t next;
    };
    // Several schedules below are copies of this one and change only what their case is about. The
    // start in January 2026 lies before now and therefore does not hold any of them back.
    S later;
    later.SetTime(11 * H);
    later.SetDateStart(1, 1, 2026);
    S earlier = later;
    earlier.SetTime(9 * H);
    S friday = later;
    friday.SetDateType(S::kDateType_WeekdaysEveryNWeeks);
    // Sunday is the lowest weekday bit, so Friday is 1 << 5 = 32. From Wednesday the 16th that is
    // two days ahead.
    friday.SetDayFlags(32);
    S countdown;
    countdown.SetTimeType(S::kTimeType_Countdown);
    countdown.SetCountdown(900);
    // The cap moves a later sunset back to 19:00 and leaves an earlier one alone, so the expected
    // time also requires the server's sunset not to fall before 19:00.
    S capped = Sun(S::kTimeType_Sunset, 0, kUnsetTime, 19 * H);
    capped.SetDateStart(1, 1, 2026);
    S newYear = later;
    newYear.SetDateType(S::kDateType_DateEveryNYears);
    newYear.SetDateStart(1, 1, 0);
    S ended = later;
    ended.SetUseEndLimit(true);
    // The end lies fifteen days before now, so no firing is left and the answer is kUnsetTime
    // rather than a time in the past.
    ended.SetDateEnd(12, 1, 2026);
    const SCase cases[] = {
        { "later today", later, midnight + 11 * H },
        { "tomorrow", earlier, midnight + 86400 + 9 * H },
        { "on Friday", friday, midnight + 2 * 86400 + 11 * H },
        { "a countdown", countdown, now + 900 },
        { "sunset held by its latest time", capped, midnight + 19 * H },
        { "New Year", newYear, static_cast<std::uint64_t>(clock.DateToSeconds(2027, 1, 1)) + 11 * H },
        { "past its end", ended, kUnsetTime },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(fakeserver::NextScheduleTime(dict(c.schedule), now), c.next) << c.name;
}

} // namespace
