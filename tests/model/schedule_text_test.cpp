// The texts of time/date schedules: the time rule, the date rule in its long
// and short forms, the full sentence and the next-trigger date and time, in
// English (United States) with TZ far from UTC, so that a stored wall-clock
// value must show unchanged; and that none of them throws.

#include "client/EventServices.h"
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "model/events/EventSchedule.h"
#include "platform/DateFormat.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using elemtest::CLogRecorder;

namespace {

// Locale, time zone and date formatter pinned for every test here.
class ScheduleTextTest : public ::testing::Test
{
protected:
    // In POSIX notation a minus sign means east of UTC, so this zone is 12 hours 45 minutes ahead,
    // and 13:45 in daylight time. A text that converted a stored time between zones would be off
    // by more than half a day. tzset has to follow setenv for the C library to take up the new
    // value.
    void SetUp() override
    {
        ::setenv("TZ", "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45", 1);
        ::tzset();
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Has to run before InstallQtDateFormatter puts its own formatter in place.
        // SetDateFormatter returns the pointer it replaces, and TearDown needs the earlier one.
        mPrevious = SetDateFormatter(nullptr);
        InstallQtDateFormatter();
    }
    // These settings belong to the whole process and would otherwise carry over into tests that
    // run later.
    void TearDown() override
    {
        SetDateFormatter(mPrevious);
        QLocale::setDefault(QLocale::c());
        ::unsetenv("TZ");
        ::tzset();
    }

    // Newer locale data puts a narrow no-break space before AM and PM.
    static std::string Plain(const CCString& text)
    {
        std::string s = text.GetStdString();
        // The character takes three bytes in UTF-8, so each pass swaps three bytes for one. The
        // search starts over every time and ends when none is left.
        for (std::size_t at; (at = s.find("\xE2\x80\xAF")) != std::string::npos;)
            s.replace(at, 3, " ");
        return s;
    }

    // Keeps the second half of each recorded pair, the message text, so that tests can compare
    // whole lists.
    static std::vector<std::string> Lines(const CLogRecorder& log)
    {
        std::vector<std::string> lines;
        for (const auto& line : log.lines)
            lines.push_back(line.second);
        return lines;
    }

    // Gives wall-clock seconds on the scale of CTimeMgr, by plain arithmetic with no time zone
    // involved. For 18:05 it adds 18 * 3600 + 5 * 60 = 65100 to the start of the day.
    static std::uint64_t At(std::uint16_t year, std::uint16_t month, std::uint16_t day, int hour, int minute)
    {
        CTimeMgr timeMgr;
        return static_cast<std::uint64_t>(
            timeMgr.DateToSeconds(year, month, day) + hour * 3600 + minute * 60);
    }

    // Owned elsewhere; kept here so that TearDown can put it back.
    IDateFormatter* mPrevious = nullptr;
};

// A formatter that fails, for the paths that must not throw.
class CFailingFormatter : public IDateFormatter
{
public:
    // Chooses which kind of exception is thrown, since callers have to survive the program's own
    // errors as well as standard ones.
    explicit CFailingFormatter(bool ownError)
        : mOwnError(ownError)
    {
    }
    CCString FormatDateTime(const CTimeMgr::DateTimeRec&, EStyle, EStyle) override
    {
        if (mOwnError)
            ThrowError(kStringEncodingError, "no text");
        throw std::runtime_error("formatter broke");
    }

private:
    bool mOwnError;
};

using S = CEventSchedule;

} // namespace

TEST_F(ScheduleTextTest, TimeRule)
{
    struct Case
    {
        const char* what;
        // Changes only what the case is about. Whatever it leaves alone keeps the value of a new
        // schedule, so these rows also pin the defaults, such as time of day as the time type and
        // 15 minutes as the countdown.
        std::function<void(S&)> setup;
        std::string text;
        // Messages expected in the log, in order. An empty list means that nothing may be logged.
        std::vector<std::string> lines;
    };
    // Times are seconds since midnight: 27000 is 7 * 3600 + 30 * 60, hence 7:30 AM.
    const Case cases[] = {
        { "time of day", [](S& s) { s.SetTime(27000); }, "7:30 AM", {} },
        { "time of day in the evening", [](S& s) { s.SetTime(20 * 3600 + 5 * 60); }, "8:05 PM", {} },
        { "sunrise", [](S& s) { s.SetTimeType(1); }, "sunrise", {} },
        { "sunrise 30 minutes before, both bounds",
            [](S& s) {
                s.SetTimeType(1);
                // Seconds relative to the sun event, negative for before: -1800 gives "- 30 mins".
                s.SetSunDelta(-1800);
                s.SetUseStartCap(true);
                // The bounds are times of day, not offsets, and each one shows only while its own
                // use flag is set.
                s.SetTimeStartCap(6 * 3600);
                s.SetUseEndCap(true);
                s.SetTimeEndCap(8 * 3600);
            },
            "sunrise - 30 mins (6:00 AM earliest / 8:00 AM latest)", {} },
        { "sunset 90 minutes after",
            [](S& s) {
                s.SetTimeType(2);
                // 5400 seconds are split into 1 hour and 30 minutes.
                s.SetSunDelta(5400);
            },
            "sunset + 1 hours 30 mins", {} },
        { "sunset, latest only",
            [](S& s) {
                s.SetTimeType(2);
                s.SetUseEndCap(true);
                s.SetTimeEndCap(21 * 3600);
            },
            "sunset (9:00 PM latest)", {} },
        { "sunrise, earliest only, bound values ignored when unused",
            [](S& s) {
                s.SetTimeType(1);
                s.SetUseStartCap(true);
                s.SetTimeStartCap(5 * 3600 + 45 * 60);
                // The end bound has a value but its use flag stays off, so it must not appear in
                // the text.
                s.SetTimeEndCap(1);
            },
            "sunrise (5:45 AM earliest)", {} },
        { "countdown", [](S& s) { s.SetTimeType(3); }, "every 15 mins", {} },
        { "countdown of two days",
            [](S& s) {
                s.SetTimeType(3);
                // Adds up to 183600 seconds, shown as days and hours; the minutes are zero and are
                // left out.
                s.SetCountdown(2 * 86400 + 3 * 3600);
            },
            "every 2 days 3 hours", {} },
        { "unknown time type", [](S& s) { s.SetTimeType(4); }, "error",
            { "error calculating trigger description" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new schedule for each case, because the setups do not undo what they change.
        CEventSchedule s;
        c.setup(s);
        // Created after the setup and just before the call, so it records what DescribeTime logs
        // and not what the setters might.
        CLogRecorder log;
        EXPECT_EQ(Plain(s.DescribeTime()), c.text);
        EXPECT_EQ(Lines(log), c.lines);
    }
}

TEST_F(ScheduleTextTest, DateRuleLongAndShort)
{
    struct Case
    {
        const char* what;
        // Starts from a new schedule, whose date rule is every day with an interval of 1 and no
        // range.
        std::function<void(S&)> setup;
        std::string longText;
        std::string shortText; // empty: as the long text
    };
    const Case cases[] = {
        // Every N days.
        { "every day", [](S&) {}, "every day ", "" },
        { "every day with a countdown says nothing", [](S& s) { s.SetTimeType(3); }, "", "" },
        { "countdown every day until an end date",
            [](S& s) {
                // With a countdown the time text already says how often, so an interval of 1 day
                // adds nothing here. A range is still shown.
                s.SetTimeType(3);
                s.SetUseEndLimit(true);
                s.SetDateEnd(1, 31, 2012);
            },
            "until 1/31/12", "" },
        { "countdown every other day",
            [](S& s) {
                s.SetTimeType(3);
                // Any interval other than 1 has to be spelled out even with a countdown. The
                // trailing space is part of the text and stays when no range follows.
                s.SetRepeatInterval(2);
            },
            "every other day ", "" },
        { "every 3rd day", [](S& s) { s.SetRepeatInterval(3); }, "every 3rd day ", "" },
        { "every 22nd day", [](S& s) { s.SetRepeatInterval(22); }, "every 22nd day ", "" },
        { "no day interval", [](S& s) { s.SetRepeatInterval(0); }, "-day repeat interval invalid-", "" },
        // Weekdays every N weeks.
        { "weekdays",
            [](S& s) {
                s.SetDateType(1);
                // Bit 0 is Sunday and bit 6 Saturday. 62 is 2 + 4 + 8 + 16 + 32, Monday to Friday,
                // and each day that is off shows as a dash.
                s.SetDayFlags(62);
            },
            "on -MTWTF- every week ", "" },
        { "all week every 3 weeks",
            [](S& s) {
                s.SetDateType(1);
                // No day flags are set in this case, so it also shows that a new schedule has all
                // seven days on.
                s.SetRepeatInterval(3);
            },
            "on SMTWTFS every 3 weeks ", "" },
        { "weekend every other week",
            [](S& s) {
                s.SetDateType(1);
                // 65 is 1 + 64, the first and last bits: Sunday and Saturday.
                s.SetDayFlags(65);
                s.SetRepeatInterval(2);
            },
            "on S-----S every other week ", "" },
        // A date every N years, or once.
        { "once on a date",
            [](S& s) {
                s.SetDateType(2);
                // For a yearly date an interval of 0 means once. For the daily rule above the same
                // 0 is invalid.
                s.SetRepeatInterval(0);
                // The arguments run month, day, year, unlike DateToSeconds, which starts with the
                // year.
                s.SetDateStart(12, 25, 2011);
            },
            "on 12/25/11 ", "" },
        { "once, until an end date",
            [](S& s) {
                s.SetDateType(2);
                s.SetRepeatInterval(0);
                s.SetDateStart(12, 25, 2011);
                s.SetUseEndLimit(true);
                // The start date is already named after "on", so the range part gives only the end
                // and does not switch to "between".
                s.SetDateEnd(1, 1, 2012);
            },
            "on 12/25/11 until 1/1/12", "" },
        { "every year from a day of any year",
            [](S& s) {
                s.SetDateType(2);
                // Year 0 stands for any year, and the text then leaves the year out.
                s.SetDateStart(7, 4, 0);
            },
            "every year from 7/4", "" },
        { "every other year",
            [](S& s) {
                s.SetDateType(2);
                s.SetRepeatInterval(2);
                s.SetDateStart(2, 29, 2024);
            },
            "every other year from 2/29/24", "" },
        { "every 5 years",
            [](S& s) {
                s.SetDateType(2);
                s.SetRepeatInterval(5);
                s.SetDateStart(1, 1, 2010);
            },
            "every 5 years from 1/1/10", "" },
        { "date without a day",
            [](S& s) {
                s.SetDateType(2);
                // A day of 0 means that the date was never filled in, and this replaces the whole
                // rule, interval included.
                s.SetDateStart(3, 0, 2012);
            },
            "-date uninitialized-", "" },
        // Days of the month.
        { "days of the month",
            [](S& s) {
                s.SetDateType(3);
                // Bit n - 1 stands for day n, so bits 0 and 14 give the 1st and the 15th.
                s.SetDayOfMonthFlags(1 | (1 << 14));
            },
            "on the 1st, 15th every month ", "on 1st, 15th every month " },
        { "a day every other month",
            [](S& s) {
                s.SetDateType(3);
                // Bit 30 is the highest one in use, day 31.
                s.SetDayOfMonthFlags(1 << 30);
                s.SetRepeatInterval(2);
            },
            "on the 31st every other month ", "on 31st every other month " },
        { "a day every 6 months",
            [](S& s) {
                s.SetDateType(3);
                s.SetDayOfMonthFlags(1 << 1);
                s.SetRepeatInterval(6);
            },
            "on the 2nd every 6 months ", "on 2nd every 6 months " },
        { "no day of the month", [](S& s) { s.SetDateType(3); }, "-no valid days-of-month-", "" },
        // A weekday of chosen weeks.
        { "last Friday",
            [](S& s) {
                s.SetDateType(4);
                // Weeks are bits too: 1 first, 2 second, 4 third, 8 fourth and 16 last. Weekdays
                // are plain numbers from 0 for Sunday to 6 for Saturday.
                s.SetWeekFlags(16);
                s.SetWeekDay(5);
            },
            "on the last Friday every month ", "on last Fri every month " },
        { "first and second Monday every other month",
            [](S& s) {
                s.SetDateType(4);
                // 3 is 1 + 2, first and second. The short form uses ordinals with a slash and cuts
                // the weekday to three letters.
                s.SetWeekFlags(3);
                s.SetWeekDay(1);
                s.SetRepeatInterval(2);
            },
            "on the first and second Monday every other month ", "on 1st/2nd Mon every other month " },
        { "second and fourth Saturday every 3 months",
            [](S& s) {
                s.SetDateType(4);
                // 10 is 2 + 8, second and fourth.
                s.SetWeekFlags(10);
                s.SetWeekDay(6);
                s.SetRepeatInterval(3);
            },
            "on the second and fourth Saturday every 3 months ", "on 2nd/4th Sat every 3 months " },
        { "third and fourth Sunday",
            [](S& s) {
                s.SetDateType(4);
                // 12 is 4 + 8, third and fourth. No weekday is set, so Sunday comes from the
                // default of 0.
                s.SetWeekFlags(12);
            },
            "on the third and fourth Sunday every month ", "on 3rd/4th Sun every month " },
        { "second and third is no choice",
            [](S& s) {
                s.SetDateType(4);
                // 6 is 2 + 4. Not every mix of week bits has a text: this one is rejected although
                // second and third are each valid in other pairs.
                s.SetWeekFlags(6);
            },
            "-week number invalid-", "" },
        { "weekday 7",
            [](S& s) {
                s.SetDateType(4);
                // The week flags keep their valid default, so the weekday is the part being
                // refused; 6 is the highest one allowed.
                s.SetWeekDay(7);
            },
            "-day-of-week invalid-", "" },
        // Unknown date types only have a range.
        { "unknown date type", [](S& s) { s.SetDateType(9); }, "", "" },
        { "unknown date type with a start",
            [](S& s) {
                s.SetDateType(9);
                s.SetDateStart(5, 6, 2013);
            },
            "from 5/6/13", "" },
        // Ranges.
        { "between two dates",
            [](S& s) {
                s.SetDateStart(1, 1, 2012);
                s.SetUseEndLimit(true);
                // With both ends known the wording changes from "from" and "until" to "between ...
                // and".
                s.SetDateEnd(12, 31, 2012);
            },
            "every day between 1/1/12 and 12/31/12", "" },
        { "between two days of any year",
            [](S& s) {
                s.SetDateStart(3, 1, 0);
                s.SetUseEndLimit(true);
                s.SetDateEnd(10, 31, 0);
            },
            "every day between 3/1 and 10/31", "" },
        { "an end date without a month",
            [](S& s) {
                s.SetUseEndLimit(true);
                // Unlike an incomplete start date, an end date in use is never dropped; without a
                // month it reads "undefined".
                s.SetDateEnd(0, 5, 2012);
            },
            "every day until undefined", "" },
        { "a start without a day gives no from",
            [](S& s) {
                // Day 0 makes the start count as absent, so "from" is left out and the end date
                // stands alone.
                s.SetDateStart(4, 0, 2012);
                s.SetUseEndLimit(true);
                s.SetDateEnd(6, 1, 0);
            },
            "every day until 6/1", "" },
        { "an end date not used", [](S& s) { s.SetDateEnd(6, 1, 2012); }, "every day ", "" },
        { "a start date the calendar cannot hold", [](S& s) { s.SetDateStart(1, 1, 1999); },
            "every day from out-of-range", "" },
        { "a start year beyond 16 bits", [](S& s) { s.SetDateStart(1, 1, 70000); },
            "every day from out-of-range", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEventSchedule s;
        c.setup(s);
        CLogRecorder log;
        EXPECT_EQ(Plain(s.DescribeDate(true)), c.longText);
        // An empty shortText stands for the long text, so a case where both forms are really empty
        // passes through the same rule.
        EXPECT_EQ(Plain(s.DescribeDate(false)), c.shortText.empty() ? c.longText : c.shortText);
        // Invalid dates and intervals are reported in the text alone. Unlike an unknown time type,
        // they leave no line in the log.
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST_F(ScheduleTextTest, FullSentence)
{
    // The time text and the date text are joined by one space. The space at the end belongs to the
    // date text.
    CEventSchedule daily;
    daily.SetTime(27000);
    EXPECT_EQ(Plain(daily.Describe()), "7:30 AM every day ");

    CEventSchedule weekdays;
    weekdays.SetTimeType(2);
    weekdays.SetSunDelta(-600);
    weekdays.SetDateType(1);
    weekdays.SetDayFlags(62);
    // The start date sets the range as well, which adds "from 3/1/12" after the weekly rule.
    weekdays.SetDateStart(3, 1, 2012);
    EXPECT_EQ(Plain(weekdays.Describe()), "sunset - 10 mins on -MTWTF- every week from 3/1/12");

    // The long date form: "on the".
    CEventSchedule monthly;
    monthly.SetTimeType(3);
    monthly.SetCountdown(3600);
    // Neither week nor weekday is set, so the default of first Sunday shows.
    monthly.SetDateType(4);
    EXPECT_EQ(Plain(monthly.Describe()), "every 1 hours on the first Sunday every month ");
}

TEST_F(ScheduleTextTest, NextTriggerTexts)
{
    const std::uint64_t evening = At(2012, 3, 4, 18, 5);
    struct Case
    {
        const char* what;
        std::uint64_t time;
        // Matters only while the time is 0, where it separates "none pending" from "disabled".
        // Unset values and real times give the same text either way.
        bool pending;
        std::string date;
        std::string timeText;
    };
    // Unset is recognised as the highest 32-bit value and as the highest 64-bit one. The time base
    // is tested with 1, because 0 already means that there is no next time.
    const Case cases[] = {
        { "unset", 4294967295ull, true, "uninitialized", "uninitialized" },
        { "unset, 64-bit form", UINT64_MAX, false, "uninitialized", "uninitialized" },
        { "nothing pending", 0, true, "none pending", "none pending" },
        { "disabled", 0, false, "disabled", "disabled" },
        { "a firing time", evening, true, "3/4/12", "6:05 PM" },
        { "a firing time, not pending", evening, false, "3/4/12", "6:05 PM" },
        { "the time base", 1, true, "1/1/00", "12:00 AM" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogRecorder log;
        EXPECT_EQ(Plain(FormatNextTriggerDate(c.time, c.pending)), c.date);
        EXPECT_EQ(Plain(FormatNextTriggerTime(c.time, c.pending)), c.timeText);
        EXPECT_TRUE(log.lines.empty());
    }

    // Beyond the calendar: logged, never thrown.
    CLogRecorder log;
    // The highest signed 64-bit value is not one of the two unset marks, so it goes on to the
    // calendar and fails there. Each call logs one line of its own.
    EXPECT_EQ(FormatNextTriggerDate(0x7FFFFFFFFFFFFFFFull, true), "error calculating");
    EXPECT_EQ(FormatNextTriggerTime(0x7FFFFFFFFFFFFFFFull, true), "error calculating");
    EXPECT_EQ(Lines(log),
        (std::vector<std::string> {
            "error calculating next trigger date", "error calculating next trigger time" }));
}

TEST_F(ScheduleTextTest, ScheduleNextTriggerTextsFollowEnabledAndConfigured)
{
    // Loads a schedule from a minimal trigger dictionary plus the given keys, so each case states
    // just the keys it depends on.
    const auto loaded = [](const std::string& keys) {
        CEventSchedule s;
        s.LoadXml(elemtest::Parse(
            "<TDTrigger type=\"dict\"><Class type=\"integer\">100</Class>" + keys + "</TDTrigger>"));
        return s;
    };
    const std::string none = "<NextTriggerActual type=\"integer\">0</NextTriggerActual>";
    const std::string enabled = "<Enabled type=\"bool\">true</Enabled>";

    // There is no Configured key here and the schedule still counts as configured; being enabled
    // as well, it reads "none pending".
    const CEventSchedule pending = loaded(enabled + none);
    EXPECT_EQ(pending.GetNextTriggerDateText(), "none pending");
    EXPECT_EQ(pending.GetNextTriggerTimeText(), "none pending");

    // Enabled alone is not enough: an explicit Configured of false gives the same text as a
    // disabled schedule.
    const CEventSchedule unconfigured
        = loaded(enabled + none + "<Configured type=\"bool\">false</Configured>");
    EXPECT_EQ(unconfigured.GetNextTriggerDateText(), "disabled");
    EXPECT_EQ(unconfigured.GetNextTriggerTimeText(), "disabled");

    // Without an Enabled key the schedule is not enabled.
    const CEventSchedule disabled = loaded(none);
    EXPECT_EQ(disabled.GetNextTriggerTimeText(), "disabled");

    // Never loaded, so its next time is still unset, which wins over the question of being
    // enabled.
    const CEventSchedule fresh;
    EXPECT_EQ(fresh.GetNextTriggerDateText(), "uninitialized");

    const CEventSchedule firing = loaded(enabled + "<NextTriggerActual type=\"integer\">"
        + std::to_string(At(2011, 12, 25, 7, 30)) + "</NextTriggerActual>");
    EXPECT_EQ(Plain(firing.GetNextTriggerDateText()), "12/25/11");
    EXPECT_EQ(Plain(firing.GetNextTriggerTimeText()), "7:30 AM");
}

TEST_F(ScheduleTextTest, FailingFormatterNeverThrows)
{
    for (bool ownError : { true, false }) {
        SCOPED_TRACE(ownError ? "CCError" : "std::exception");
        CFailingFormatter failing(ownError);
        // Keeps the Qt formatter from SetUp so that it can go back in at the end of each pass.
        IDateFormatter* const installed = SetDateFormatter(&failing);

        CEventSchedule s;
        s.SetTime(27000);
        // Gives Describe a date to format, so that the time part and the date part both reach the
        // failing formatter.
        s.SetDateStart(1, 1, 2012);
        {
            CLogRecorder log;
            EXPECT_EQ(s.DescribeTime(), "error calculating");
            EXPECT_EQ(Lines(log), std::vector<std::string> { "error calculating schedule description" });
        }
        {
            CLogRecorder log;
            // Each part deals with its own failure: the time text turns into "error calculating",
            // while in the date text only the date itself is replaced and "every day from" stays.
            EXPECT_EQ(s.Describe(), "error calculating every day from out-of-range");
        }
        {
            CLogRecorder log;
            // 1000 is an ordinary time, neither 0 nor unset, so the call really gets as far as the
            // formatter.
            EXPECT_EQ(FormatNextTriggerDate(1000, true), "error calculating");
            EXPECT_EQ(FormatNextTriggerTime(1000, true), "error calculating");
            EXPECT_EQ(Lines(log),
                (std::vector<std::string> {
                    "error calculating next trigger date", "error calculating next trigger time" }));
        }
        // Sunrise bounds go through the formatter too.
        s.SetTimeType(1);
        // Plain sunrise needs no formatter; the bound is what brings it in. Its failure replaces
        // the whole time text, the word sunrise included.
        s.SetUseEndCap(true);
        EXPECT_EQ(s.DescribeTime(), "error calculating");

        // failing is destroyed at the end of this pass, so it must not stay installed. The checks
        // above are EXPECTs, which carry on after a failure and let this line run.
        SetDateFormatter(installed);
    }
}

// With a core that has not started (no time manager yet) the texts are the same.
class ScheduleTextWithCoreTest : public elemtest::FakeDatabaseTest
{
protected:
    // The base fixture is set up first and torn down last. No Qt formatter is installed
    // afterwards, so these tests run with none at all.
    void SetUp() override
    {
        elemtest::FakeDatabaseTest::SetUp();
        mPrevious = SetDateFormatter(nullptr);
    }
    void TearDown() override
    {
        SetDateFormatter(mPrevious);
        elemtest::FakeDatabaseTest::TearDown();
    }
    IDateFormatter* mPrevious = nullptr;
};

// Without a formatter the texts use fixed forms, a 24-hour time and year-month-day with leading
// zeros, so Plain is not needed here.
TEST_F(ScheduleTextWithCoreTest, FixedFormsWithoutAFormatter)
{
    CEventSchedule s;
    s.SetTime(27000);
    s.SetDateStart(12, 25, 2011);
    EXPECT_EQ(s.Describe(), "07:30 every day from 2011-12-25");
    CTimeMgr timeMgr;
    // 18 * 3600 + 300 is 65100 seconds into the day, which reads 18:05.
    const std::uint64_t at = static_cast<std::uint64_t>(timeMgr.DateToSeconds(2012, 3, 4)) + 18 * 3600 + 300;
    EXPECT_EQ(FormatNextTriggerDate(at, true), "2012-03-04");
    EXPECT_EQ(FormatNextTriggerTime(at, true), "18:05");
}
