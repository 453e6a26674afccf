// Time/date schedules: the "TDTrigger" dictionary in both write forms and
// back, what loading reads and keeps, copying and class change, the
// day-of-month list parser and text, and the sort keys.

#include "model/elements/ListElem.h"
#include "model/events/EventBase.h"
#include "model/events/EventSchedule.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::Streamed;
using elemtest::Text;

namespace {

// The top-level keys of a dictionary in written order, "Key=value" for values
// and "Key{}" for nested dictionaries.
std::string Keys(const CXmlDict& dict)
{
    std::string out;
    // Entries are joined in the order the dictionary hands them out, so the expected strings check
    // the writer's key order as well as its values.
    for (const auto& entry : dict) {
        if (!out.empty())
            out += ' ';
        out += entry.first.GetStdString();
        // Nested dictionaries and vectors shrink to a mark, which keeps the expected strings free
        // of what an action group or a condition contains.
        if (entry.second.IsDict() || entry.second.IsVector())
            out += "{}";
        else
            out += "=" + entry.second.GetValue().GetStdString();
    }
    return out;
}

// What every schedule writes before its own keys, around them in key order.
const std::string kHead = "ActionGroup{} AutoDelete=false Class=100 Condition{} ";
// These keys sort directly after "Condition", so kHead + kDates forms one run. It fits schedules
// that set no dates; a case that sets a date or auto-delete spells out the whole string instead.
const std::string kDates = "DateEndDay=0 DateEndMonth=0 DateEndYear=0 DateStartDay=0 DateStartMonth=0 "
                           "DateStartYear=0 ";

// The name given here is the "Name=Morning" of the expected key strings, so the two must change
// together.
CEventSchedule NewSchedule()
{
    return CEventSchedule(CCString("Morning"));
}

// Keeps the second half of each recorded pair, the message text, in logging order. Comparing the
// whole vector therefore catches extra lines and wrong order, not just wrong words.
std::vector<std::string> LogLines(const CLogRecorder& log)
{
    std::vector<std::string> lines;
    for (const auto& line : log.lines)
        lines.push_back(line.second);
    return lines;
}

// Loads into a default-made schedule, so a key absent from the dictionary shows either the default
// or the value that loading puts in its place. An error thrown by LoadXml passes on to the calling
// test.
CEventSchedule Loaded(const CXmlDict& dict)
{
    CEventSchedule schedule;
    schedule.LoadXml(dict);
    return schedule;
}

} // namespace

// ---- XML ------------------------------------------------------------------------------------------

TEST(ScheduleXml, KeysByTimeTypeDateTypeAndForm)
{
    // One row: setup changes a schedule from NewSchedule(), which is then written in the given
    // form and compared with keys as one string.
    struct Case
    {
        const char* what;
        std::function<void(CEventSchedule&)> setup;
        int form;
        std::string keys;
    };
    // Time type 0 writes "Time", types 1 and 2 write "SunDelta" with both caps and their switches,
    // and type 3 writes "Countdown". Date type 1 adds "DayFlag", type 3 "DayOfMonthFlag", type 4
    // "WeekDay" and "WeekFlag"; types 0 and 2 add nothing. 4294967295 is kUnsetTime as it appears
    // in text.
    const Case cases[] = {
        { "new, stream form", [](CEventSchedule&) {}, kElemDictForm_Stream,
            kHead + kDates
                + "DateType=0 Enabled=true Name=Morning ObjVers=7 RandomizeAmount=0 RepeatInterval=1 "
                  "Time=4294967295 TimeType=0 Type=0 UploadToInterface=true UseEndLimit=false" },
        { "new, server form: next-trigger times too", [](CEventSchedule&) {}, kElemDictForm_Server,
            kHead + kDates
                + "DateType=0 Enabled=true Name=Morning NextTriggerActual=4294967295 "
                  "NextTriggerBase=4294967295 ObjVers=7 RandomizeAmount=0 RepeatInterval=1 "
                  "Time=4294967295 TimeType=0 Type=0 UploadToInterface=true UseEndLimit=false" },
        { "time of day writes no caps even when they are set",
            [](CEventSchedule& s) {
                // Seconds since midnight: 27000 / 60 = 450 minutes, which is 07:30.
                s.SetTime(27000);
                // The cap switch and the sun offset are set on purpose, yet neither shows up in
                // the expected keys, because the time type is still time of day.
                s.SetUseStartCap(true);
                s.SetSunDelta(-60);
            },
            kElemDictForm_Stream,
            kHead + kDates
                + "DateType=0 Enabled=true Name=Morning ObjVers=7 RandomizeAmount=0 RepeatInterval=1 "
                  "Time=27000 TimeType=0 Type=0 UploadToInterface=true UseEndLimit=false" },
        { "sunset with negative offset, caps, weekdays",
            [](CEventSchedule& s) {
                s.SetTimeType(CEventSchedule::kTimeType_Sunset);
                // The offset is signed and has to keep its minus sign through writing and reading.
                s.SetSunDelta(-1800);
                s.SetUseEndCap(true);
                // Only the end cap gets a value. The start cap is still written, as unset and with
                // UseStartCap=false, since the sun types write both caps whether used or not.
                s.SetTimeEndCap(72000);
                s.SetDateType(CEventSchedule::kDateType_WeekdaysEveryNWeeks);
                // Bit 0 is Sunday and bit 6 Saturday, so 62 = 2 + 4 + 8 + 16 + 32 stands for
                // Monday to Friday.
                s.SetDayFlags(62);
                s.SetRandomizeAmount(300);
            },
            kElemDictForm_Stream,
            kHead + kDates
                + "DateType=1 DayFlag=62 Enabled=true Name=Morning ObjVers=7 RandomizeAmount=300 "
                  "RepeatInterval=1 SunDelta=-1800 TimeEndCap=72000 TimeStartCap=4294967295 TimeType=2 "
                  "Type=0 UploadToInterface=true UseEndCap=true UseEndLimit=false UseStartCap=false" },
        { "countdown on days of the month, with dates",
            [](CEventSchedule& s) {
                s.SetTimeType(CEventSchedule::kTimeType_Countdown);
                s.SetCountdown(600);
                s.SetDateType(CEventSchedule::kDateType_DaysOfMonthEveryNMonths);
                // Bit 0 is day 1, so 0x4001 has bits 0 and 14 set: days 1 and 15. In the
                // dictionary it is the decimal 16385.
                s.SetDayOfMonthFlags(0x4001);
                s.SetRepeatInterval(3);
                // The arguments run month, day, year, while the keys sort as day, month, year.
                // December 25 therefore reads "DateStartDay=25 DateStartMonth=12".
                s.SetDateStart(12, 25, 2011);
                s.SetUseEndLimit(true);
                // Year 0 is written as it stands; writing puts no other year in its place.
                s.SetDateEnd(1, 6, 0);
                s.SetAutoDelete(true);
            },
            kElemDictForm_Stream,
            "ActionGroup{} AutoDelete=true Class=100 Condition{} Countdown=600 DateEndDay=6 DateEndMonth=1 "
            "DateEndYear=0 DateStartDay=25 DateStartMonth=12 DateStartYear=2011 DateType=3 "
            "DayOfMonthFlag=16385 Enabled=true Name=Morning ObjVers=7 RandomizeAmount=0 RepeatInterval=3 "
            "TimeType=3 Type=0 UploadToInterface=true UseEndLimit=true" },
        { "weekday of chosen weeks, internal type, server form",
            [](CEventSchedule& s) {
                s.SetTimeType(CEventSchedule::kTimeType_Sunrise);
                s.SetDateType(CEventSchedule::kDateType_WeekdayOfWeeksEveryNMonths);
                // Bit 4 marks the last week of the month, and weekday 5 is Friday, so this is the
                // last Friday.
                s.SetWeekFlags(16);
                s.SetWeekDay(5);
                // Type 2 makes the schedule internal. WriteElemDict still returns a full
                // dictionary; it is the element's own streaming that leaves such a schedule out.
                s.SetType(2);
            },
            kElemDictForm_Server,
            kHead + kDates
                + "DateType=4 Enabled=true Name=Morning NextTriggerActual=4294967295 "
                  "NextTriggerBase=4294967295 ObjVers=7 RandomizeAmount=0 RepeatInterval=1 SunDelta=0 "
                  "TimeEndCap=4294967295 TimeStartCap=4294967295 TimeType=1 Type=2 UploadToInterface=true "
                  "UseEndCap=false UseEndLimit=false UseStartCap=false WeekDay=5 WeekFlag=16" },
        { "a yearly date and an unknown time type write no time keys",
            [](CEventSchedule& s) {
                // No time type has the number 9. The number itself is still written and read back,
                // but no time, cap or countdown key goes with it.
                s.SetTimeType(9);
                s.SetDateType(CEventSchedule::kDateType_DateEveryNYears);
                // The yearly date has no key of its own; its month and day travel in the start
                // date keys.
                s.SetDateStart(7, 4, 0);
            },
            kElemDictForm_Stream,
            "ActionGroup{} AutoDelete=false Class=100 Condition{} DateEndDay=0 DateEndMonth=0 DateEndYear=0 "
            "DateStartDay=4 DateStartMonth=7 DateStartYear=0 DateType=2 Enabled=true Name=Morning "
            "ObjVers=7 RandomizeAmount=0 RepeatInterval=1 TimeType=9 Type=0 UploadToInterface=true "
            "UseEndLimit=false" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new schedule for each row, so no setting leaks from one case into the next.
        CEventSchedule schedule = NewSchedule();
        c.setup(schedule);
        const CXmlDict written = schedule.WriteElemDict(c.form);
        EXPECT_EQ(written.GetName(), "TDTrigger");
        // Comparing one long string makes an extra key fail the case just as an absent one does.
        EXPECT_EQ(Keys(written), c.keys);

        // Back through a fresh schedule: the same dictionary again.
        const CEventSchedule reread = Loaded(written);
        // The full text also covers the nested dictionaries that Keys shortens. Settings that were
        // not written are lost on reading, such as the cap switch of the time-of-day case, but the
        // second dictionary still comes out the same.
        EXPECT_EQ(Text(reread.WriteElemDict(c.form)), Text(written));
    }
}

// The next trigger times are loaded from a dictionary that has them and written back only when the
// server form is asked for. After a trip through the stream form they are unset again.
TEST(ScheduleXml, NextTriggerTimesTravelOnlyInTheServerForm)
{
    // The two times differ by 60 so that a mix-up of base and actual would show.
    const CXmlDict fromServer
        = Parse("<TDTrigger type=\"dict\"><Name type=\"string\">Night</Name>"
                "<Class type=\"integer\">100</Class><Enabled type=\"bool\">true</Enabled>"
                "<TimeType type=\"integer\">0</TimeType><Time type=\"integer\">79200</Time>"
                "<NextTriggerBase type=\"integer\">400000000</NextTriggerBase>"
                "<NextTriggerActual type=\"integer\">400000060</NextTriggerActual>"
                "</TDTrigger>");
    const CEventSchedule schedule = Loaded(fromServer);
    EXPECT_EQ(schedule.GetNextTriggerBase(), 400000000u);
    EXPECT_EQ(schedule.GetNextTriggerActual(), 400000060u);

    const CXmlDict server = schedule.WriteElemDict(kElemDictForm_Server);
    EXPECT_EQ(server.GetValue("NextTriggerBase"), "400000000");
    EXPECT_EQ(server.GetValue("NextTriggerActual"), "400000060");
    const CXmlDict stream = schedule.WriteElemDict(kElemDictForm_Stream);
    EXPECT_FALSE(stream.HasKey("NextTriggerBase"));
    EXPECT_FALSE(stream.HasKey("NextTriggerActual"));

    // A streamed copy read back knows no next trigger time.
    EXPECT_EQ(Loaded(stream).GetNextTriggerActual(), CEventSchedule::kUnsetTime);
    // The element streams itself in the stream form.
    EXPECT_EQ(Streamed(schedule), Text(stream));
}

// Loading reads the keys that belong to the dictionary's own time type and date type. Some are
// read even when absent and then become 0 or false; others replace the old value only when
// present. Fields of the other types stay as they were, so code that reuses a schedule for several
// loads can see older values.
TEST(ScheduleXml, LoadingReadsTheTypesKeysAndKeepsTheRest)
{
    // A schedule that holds a value in every field the next loads may skip.
    const auto seeded = [] {
        // The values differ from those of a new schedule, for example countdown 300 against 900,
        // day flags 3 against 127 and interval 9 against 1. That way a kept value can be told from
        // one reset to its default.
        CEventSchedule s;
        s.SetTime(100);
        s.SetSunDelta(-5);
        s.SetUseStartCap(true);
        s.SetTimeStartCap(200);
        s.SetCountdown(300);
        s.SetDayFlags(3);
        s.SetDayOfMonthFlags(4);
        s.SetWeekFlags(8);
        s.SetWeekDay(6);
        s.SetDateStart(2, 3, 2020);
        s.SetDateEnd(4, 5, 2021);
        s.SetUseEndLimit(true);
        s.SetRepeatInterval(9);
        s.SetType(1);
        return s;
    };
    // Left unclosed so that each case can append its keys and the end tag. Class 100 is the class
    // LoadXml accepts here.
    const std::string open = "<TDTrigger type=\"dict\"><Class type=\"integer\">100</Class>";

    {
        SCOPED_TRACE("countdown read as 0 stays 0; weekday of weeks without WeekDay reads Sunday");
        CEventSchedule s = seeded();
        s.LoadXml(Parse(open
            + "<TimeType type=\"integer\">3</TimeType><Countdown type=\"integer\">0</Countdown>"
              "<DateType type=\"integer\">4</DateType><WeekFlag type=\"integer\">2</WeekFlag></TDTrigger>"));
        // Loading does not go through the lower limit of SetCountdown, which turns 0 into 1.
        EXPECT_EQ(s.GetCountdown(), 0u);
        EXPECT_EQ(s.GetWeekFlags(), 2u);
        // Date type 4 reads "WeekDay" even when it is absent, so the seeded 6 gives way to 0.
        EXPECT_EQ(s.GetWeekDay(), 0);
        // Keys of other types and absent optional keys keep their values.
        EXPECT_EQ(s.GetTime(), 100u);
        // The offset belongs to sunrise and sunset, and this dictionary is a countdown, so it is
        // not read.
        EXPECT_EQ(s.GetSunDelta(), -5);
        EXPECT_EQ(s.GetDayFlags(), 3u);
        EXPECT_EQ(s.GetDayOfMonthFlags(), 4u);
        // "RepeatInterval", "Type", "UseEndLimit" and the date keys are read only when present,
        // whatever the time and date types are.
        EXPECT_EQ(s.GetRepeatInterval(), 9u);
        EXPECT_EQ(s.GetType(), 1);
        EXPECT_TRUE(s.GetUseEndLimit());
        // The getter fills its arguments in the order month, day, year. Starting from 0 makes sure
        // that the values checked below really come from the call.
        std::uint8_t month = 0, day = 0;
        std::int32_t year = 0;
        s.GetDateStart(month, day, year);
        EXPECT_EQ(month, 2);
        EXPECT_EQ(day, 3);
        EXPECT_EQ(year, 2020);
        s.GetDateEnd(month, day, year);
        EXPECT_EQ(month, 4);
        EXPECT_EQ(day, 5);
        EXPECT_EQ(year, 2021);
        // Not enabled: the key was absent.
        EXPECT_FALSE(s.IsEnabled());
    }
    {
        SCOPED_TRACE("the bare minimum: time of day 0, every day type, absent keys read 0");
        CEventSchedule s = seeded();
        s.LoadXml(Parse(open + "</TDTrigger>"));
        EXPECT_EQ(s.GetTimeType(), 0);
        // An absent "TimeType" means 0, time of day, and that type reads "Time" in any case. The
        // result is 0, which is midnight, and not kUnsetTime or the seeded 100.
        EXPECT_EQ(s.GetTime(), 0u);
        EXPECT_EQ(s.GetDateType(), 0);
        EXPECT_FALSE(s.GetAutoDelete());
        EXPECT_EQ(s.GetRandomizeAmount(), 0u);
        // The countdown is not part of a time-of-day schedule, so the seeded value stays.
        EXPECT_EQ(s.GetCountdown(), 300u);
    }
    {
        SCOPED_TRACE("sunrise caps only when present; weekday mask always");
        CEventSchedule s = seeded();
        s.LoadXml(Parse(open
            + "<TimeType type=\"integer\">1</TimeType><UseEndCap type=\"bool\">true</UseEndCap>"
              "<DateType type=\"integer\">1</DateType><RootID type=\"integer\">12</RootID>"
              "<DateStartMonth type=\"integer\">300</DateStartMonth></TDTrigger>"));
        // For the sun types the offset is read even when absent, so -5 becomes 0, while the start
        // cap and its switch below keep their seeded values.
        EXPECT_EQ(s.GetSunDelta(), 0);
        EXPECT_TRUE(s.GetUseStartCap());
        EXPECT_EQ(s.GetTimeStartCap(), 200u);
        EXPECT_TRUE(s.GetUseEndCap());
        // Date type 1 reads its weekday mask even when absent. The result is no weekday at all,
        // neither the seeded 3 nor the default 127.
        EXPECT_EQ(s.GetDayFlags(), 0u);
        EXPECT_EQ(s.GetRootID(), 12u);
        // An 8-bit field does not wrap a larger stored value into a real month.
        std::uint8_t month = 0, day = 0;
        std::int32_t year = 0;
        s.GetDateStart(month, day, year);
        // The stored month is 300. Cutting it to 8 bits would give 300 - 256 = 44; loading stops
        // at the largest 8-bit value instead.
        EXPECT_EQ(month, 255);
    }
}

TEST(ScheduleXml, ClassesAndLegacyForms)
{
    // A schedule stored before "Class" existed is known by its "TimeType".
    const CEventSchedule legacy = Loaded(Parse("<TDTrigger type=\"dict\"><Name type=\"string\">Old</Name>"
                                               "<Type type=\"integer\">1</Type><TimeType type=\"integer\">2"
                                               "</TimeType></TDTrigger>"));
    // The dictionary has no "Class" key and is accepted all the same, with its fields read in the
    // usual way.
    EXPECT_EQ(legacy.GetName(), "Old");
    EXPECT_EQ(legacy.GetTimeType(), CEventSchedule::kTimeType_Sunset);
    EXPECT_EQ(legacy.GetType(), 1);

    // Another class is refused before anything changes.
    CEventSchedule target;
    // A marker value: the refused dictionary carries Time 1 and a name, so either would show if
    // fields were assigned before the class check.
    target.SetTime(55);
    auto error = ErrorOf([&] {
        target.LoadXml(Parse("<TDTrigger type=\"dict\"><Name type=\"string\">T</Name><Class "
                             "type=\"integer\">500</Class><Time type=\"integer\">1</Time></TDTrigger>"));
    });
    // An assertion that ends the test, because the next lines look inside the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "class value mismatch when loading instance from XML");
    EXPECT_EQ(target.GetTime(), 55u);
    EXPECT_TRUE(target.GetName().IsEmpty());
}

// An internal schedule, here type 2, streams as empty text, while type 1 streams normally. Only
// the element's own streaming makes this difference; writing the dictionary directly still works.
TEST(ScheduleXml, InternalSchedulesStreamNothing)
{
    CEventSchedule listed = NewSchedule();
    listed.SetType(1);
    EXPECT_FALSE(listed.IsInternalType());
    EXPECT_FALSE(Streamed(listed).empty());

    CEventSchedule internal = NewSchedule();
    internal.SetType(2);
    EXPECT_TRUE(internal.IsInternalType());
    EXPECT_EQ(Streamed(internal), "");
    // The server form still carries it.
    EXPECT_EQ(internal.WriteElemDict(kElemDictForm_Server).GetValue("Type"), "2");
}

// ---- copies and class change ---------------------------------------------------------------------

TEST(ScheduleCopy, CloneCopyFromAndClassChange)
{
    CEventSchedule source(CCString("Evening"), CCString("porch"));
    // The ID, the stealth flag and the configured flag are set here because the class change
    // further down has to carry them over.
    source.SetID(31);
    source.SetTimeType(CEventSchedule::kTimeType_Sunset);
    source.SetSunDelta(600);
    source.SetDateType(CEventSchedule::kDateType_DaysOfMonthEveryNMonths);
    source.SetDayOfMonthFlags(5);
    source.SetStealth(true);
    source.SetConfigured(false);

    const std::unique_ptr<CListElem> clone = source.Clone();
    // Clone returns a pointer to the base class, so the cast checks that the copy is a whole
    // schedule and not just its base part.
    ASSERT_NE(dynamic_cast<CEventSchedule*>(clone.get()), nullptr);
    EXPECT_EQ(
        Text(clone->WriteElemDict(kElemDictForm_Server)), Text(source.WriteElemDict(kElemDictForm_Server)));

    CEventSchedule target;
    target.copyFrom(&source);
    EXPECT_EQ(
        Text(target.WriteElemDict(kElemDictForm_Server)), Text(source.WriteElemDict(kElemDictForm_Server)));

    // A plain event is another class: refused, target unchanged.
    CEventBase plain(0, CCString("Elem"));
    // A copy from an event of another class throws, and so does a copy from null in the next
    // check.
    EXPECT_TRUE(ErrorOf([&] { target.copyFrom(&plain); }));
    EXPECT_TRUE(ErrorOf([&] { target.copyFrom(nullptr); }));
    // 600 came with the successful copy above, so both refused copies left it alone.
    EXPECT_EQ(target.GetSunDelta(), 600);

    // The class change keeps the common fields and resets the schedule's own.
    const CEventSchedule changed(static_cast<const CEventBase&>(source));
    // The cast to CEventBase selects the class-change constructor. Passing the source as it is
    // would select the copy constructor and keep the schedule's own fields.
    EXPECT_EQ(changed.GetClassID(), 100);
    EXPECT_EQ(changed.GetXmlTag(), "TDTrigger");
    EXPECT_EQ(changed.GetName(), "Evening");
    EXPECT_EQ(changed.GetDescription(), "porch");
    EXPECT_EQ(changed.GID(), 31u);
    EXPECT_TRUE(changed.IsStealth());
    EXPECT_FALSE(changed.IsConfigured());
    // The source was a sunset schedule with offset 600 and day-of-month flags 5, so these zeros
    // come from the reset.
    EXPECT_EQ(changed.GetTimeType(), 0);
    EXPECT_EQ(changed.GetSunDelta(), 0);
    EXPECT_EQ(changed.GetDayOfMonthFlags(), 0u);
    // A reset time is kUnsetTime and not 0, because 0 would mean midnight.
    EXPECT_EQ(changed.GetTime(), CEventSchedule::kUnsetTime);
}

TEST(ScheduleFields, DefaultsAndCountdown)
{
    CEventSchedule s;
    EXPECT_EQ(s.GetClassID(), 100);
    EXPECT_EQ(s.GetCountdown(), 900u);
    // 127 has the seven weekday bits set, which is every day of the week. The week flags below
    // start with bit 0, the first week.
    EXPECT_EQ(s.GetDayFlags(), 127u);
    EXPECT_EQ(s.GetWeekFlags(), 1u);
    EXPECT_EQ(s.GetRepeatInterval(), 1u);
    EXPECT_EQ(s.GetTimeStartCap(), CEventSchedule::kUnsetTime);
    EXPECT_EQ(s.GetNextTriggerActual(), CEventSchedule::kUnsetTime);
    s.SetCountdown(0);
    // The setter raises 0 to 1; larger values such as 45 pass unchanged.
    EXPECT_EQ(s.GetCountdown(), 1u);
    s.SetCountdown(45);
    EXPECT_EQ(s.GetCountdown(), 45u);
}

// ---- days of the month -------------------------------------------------------------------------

TEST(ScheduleDaysOfMonth, ParsingTypedLists)
{
    const std::string kInvalid = "time date trigger day-of-month value is invalid (ignoring)";
    // The message repeats the number as typed, in full, so a large value is not shown in a
    // shortened form.
    const auto outOfRange = [](const char* value) {
        return std::string("time date trigger day-of-month ") + value + " is out-of-range (ignoring)";
    };
    struct Case
    {
        const char* text;
        std::uint64_t flags;
        std::vector<std::string> lines;
    };
    // Comma and semicolon both separate pieces, and day n sets bit n - 1. A bad piece is logged
    // and skipped while the others still count: "0, 32, soon, 5" sets just bit 4 for day 5. A
    // number too long for the parser counts as invalid, not as out of range, and a repeated day
    // sets its bit once. Empty text gives no days and no log line.
    const Case cases[] = {
        { "1, 15; 31", (1u << 0) | (1u << 14) | (1u << 30), {} },
        { "0, 32, soon, 5", 1u << 4, { outOfRange("0"), outOfRange("32"), kInvalid } },
        // Blanks at either end of a piece are no part of the number.
        { "15 ", 1u << 14, {} },
        { " 3 ,\t7\t; 9  ", (1u << 2) | (1u << 6) | (1u << 8), {} },
        // The full value is checked: narrowed, 65537 would have been day 1.
        { "65537", 0, { outOfRange("65537") } },
        { "4294967298, 2", 1u << 1, { outOfRange("4294967298") } },
        { "-3", 0, { outOfRange("-3") } },
        { "99999999999999999999", 0, { kInvalid } },
        { "1 2", 0, { kInvalid } },
        { "2.5", 0, { kInvalid } },
        { "", 0, {} },
        { "31,31", 1u << 30, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CEventSchedule s;
        // Starting with 16 days set shows that parsing replaces the old flags and does not add to
        // them.
        s.SetDayOfMonthFlags(0xFFFF);
        // The recorder has to exist before the parser runs, or its messages would not be caught.
        CLogRecorder log;
        s.SetDayOfMonthFromText(CCString(c.text));
        EXPECT_EQ(s.GetDayOfMonthFlags(), c.flags);
        EXPECT_EQ(LogLines(log), c.lines);
    }
}

TEST(ScheduleDaysOfMonth, Text)
{
    CEventSchedule s;
    // With no day chosen the text is empty.
    EXPECT_EQ(s.GetDayOfMonthText(true), "");
    s.SetDayOfMonthFlags((1u << 0) | (1u << 1) | (1u << 2) | (1u << 21));
    // The argument switches the ordinal endings on: bit 21 is day 22 and ends in "nd". The days 11
    // to 13 further down end in "th" although their last digits are 1 to 3.
    EXPECT_EQ(s.GetDayOfMonthText(true), "1st, 2nd, 3rd, 22nd");
    EXPECT_EQ(s.GetDayOfMonthText(false), "1, 2, 3, 22");
    // Bit 40 needs the 64-bit constant, since a shift by 40 is not defined for a 32-bit one.
    s.SetDayOfMonthFlags((1u << 10) | (1u << 11) | (1u << 12) | (1u << 30) | (1ull << 31) | (1ull << 40));
    // Bits past day 31 mean nothing.
    EXPECT_EQ(s.GetDayOfMonthText(true), "11th, 12th, 13th, 31st");
    // What the parser reads back is what the text says.
    CEventSchedule back;
    back.SetDayOfMonthFromText(s.GetDayOfMonthText(false));
    // Bits 31 and 40 would be days 32 and 41. They are absent from the text, so they do not come
    // back.
    EXPECT_EQ(back.GetDayOfMonthFlags(), (1u << 10) | (1u << 11) | (1u << 12) | (1u << 30));
}

// ---- sort keys -------------------------------------------------------------------------------------

TEST(ScheduleSort, DateSortWeights)
{
    struct Case
    {
        const char* what;
        std::function<void(CEventSchedule&)> setup;
        std::uint16_t weight;
    };
    using S = CEventSchedule;
    // The top four bits rank the date type: B every day, C weekdays, D days of the month, E
    // weekday of weeks, F a date. The lower 12 bits order schedules of one type, so values too
    // large for them are cut: 5000 - 4096 = 904.
    const Case cases[] = {
        { "every day", [](S&) {}, 0xB001 },
        { "every 5000th day keeps 12 bits", [](S& s) { s.SetRepeatInterval(5000); },
            0xB000 | (5000 & 0xFFF) },
        { "no weekday",
            [](S& s) {
                s.SetDateType(1);
                s.SetDayFlags(0);
            },
            0xC000 },
        { "Monday to Friday",
            [](S& s) {
                // Number of chosen days times 256 plus the first chosen day: five days starting on
                // Monday give 5 * 256 + 1, so 0xC501.
                s.SetDateType(1);
                s.SetDayFlags(62);
            },
            0xC000 + 5 * 256 + 1 },
        { "every day of the week", [](S& s) { s.SetDateType(1); }, 0xC000 + 7 * 256 },
        { "Saturday only",
            [](S& s) {
                s.SetDateType(1);
                s.SetDayFlags(64);
            },
            0xC000 + 256 + 6 },
        { "a date in 2011",
            [](S& s) {
                // Year index times 256, month times 16, then half the day rounded down: 2011 -
                // 2006 = 5, month 12 and 25 / 2 = 12 give 0xF5CC. The next three cases show the
                // index held between 0 and 15.
                s.SetDateType(2);
                s.SetDateStart(12, 25, 2011);
            },
            0xF000 + 5 * 256 + 12 * 16 + 12 },
        { "a date in 2005 uses index 0",
            [](S& s) {
                s.SetDateType(2);
                s.SetDateStart(3, 1, 2005);
            },
            0xF000 + 3 * 16 + 0 },
        { "a date in 2030 uses index 15",
            [](S& s) {
                s.SetDateType(2);
                s.SetDateStart(1, 31, 2030);
            },
            0xF000 + 15 * 256 + 16 + 15 },
        { "a date in 2021 uses index 15 too",
            [](S& s) {
                s.SetDateType(2);
                s.SetDateStart(1, 2, 2021);
            },
            0xF000 + 15 * 256 + 16 + 1 },
        { "three days of the month",
            [](S& s) {
                // The low part counts the chosen days: 7 has three bits set.
                s.SetDateType(3);
                s.SetDayOfMonthFlags(7);
            },
            0xD003 },
        { "last Friday",
            [](S& s) {
                // Week flags times 16 plus the weekday: 16 * 16 + 5 gives 0xE105.
                s.SetDateType(4);
                s.SetWeekFlags(16);
                s.SetWeekDay(5);
            },
            0xE000 + 16 * 16 + 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEventSchedule s;
        c.setup(s);
        EXPECT_EQ(s.GetDateSortWeight(), c.weight);
    }
}

TEST(ScheduleSort, UnknownDateTypeIsLoggedAndSortsWithoutThrowing)
{
    CEventSchedule odd;
    odd.SetDateType(7);
    {
        // This recorder ends with its block, so the one used for the sort below starts empty.
        CLogRecorder log;
        EXPECT_EQ(odd.GetDateSortWeight(), CEventSchedule::kUnknownDateSortWeight);
        EXPECT_EQ(LogLines(log),
            std::vector<std::string> { "error calculating schedule date sort weight (date type 7)" });
    }
    // A list sort with such a schedule in it completes.
    std::vector<CEventSchedule> list(3);
    list[0].SetTime(600);
    list[1] = odd;
    // One minute against the ten minutes of the first entry.
    list[1].SetTime(60);
    list[2].SetTimeType(CEventSchedule::kTimeType_Countdown);
    CLogRecorder log;
    // The comparison works out both weights on each call, so an unknown date type may be logged
    // many times during one sort. An error thrown from here would leave the sort unfinished.
    std::sort(list.begin(), list.end(), [](const CEventSchedule& a, const CEventSchedule& b) {
        return a.GetSortWeight() < b.GetSortWeight();
    });
    // Countdowns rank 12 in the top bits and times of day 15, so the countdown comes first
    // whatever the date weights are.
    EXPECT_EQ(list[0].GetTimeType(), CEventSchedule::kTimeType_Countdown);
    EXPECT_EQ(list[1].GetDateType(), 7);
    EXPECT_EQ(list[2].GetTime(), 600u);
    // Only checked for being non-empty, because the number of comparisons is up to the library's
    // sort.
    EXPECT_FALSE(log.lines.empty());
}

TEST(ScheduleSort, SortWeights)
{
    struct Case
    {
        const char* what;
        std::function<void(CEventSchedule&)> setup;
        std::uint64_t weight;
    };
    using S = CEventSchedule;
    // Bits 28 to 31 rank the time type: 12 countdown, 13 sunrise, 14 sunset, 15 time of day. The
    // date weight follows in bits 12 to 27 and the minutes of the day in the lowest 12. For 07:30
    // that is 27000 / 60 = 450, and 300000 minutes are cut to 992.
    const Case cases[] = {
        { "daily at 07:30", [](S& s) { s.SetTime(27000); }, (15ull << 28) | (0xB001ull << 12) | 450 },
        { "time of day keeps 12 bits of minutes", [](S& s) { s.SetTime(300000 * 60ull); },
            (15ull << 28) | (0xB001ull << 12) | (300000 & 0xFFF) },
        { "sunrise Monday to Friday",
            [](S& s) {
                s.SetTimeType(1);
                s.SetDateType(1);
                s.SetDayFlags(62);
                // Set but left out of the weight: for sunrise and sunset the minute bits stay 0.
                s.SetTime(27000);
            },
            (13ull << 28) | (0xC501ull << 12) },
        { "sunset every other day",
            [](S& s) {
                s.SetTimeType(2);
                s.SetRepeatInterval(2);
            },
            (14ull << 28) | (0xB002ull << 12) },
        { "countdown keeps 28 bits, no date weight",
            [](S& s) {
                s.SetTimeType(3);
                // A countdown uses the lower 28 bits for its own value, so the leading digits 12
                // fall away. There is no room for a date weight, and date type 9 has no effect.
                s.SetCountdown(0x123456789ull);
                s.SetDateType(9);
            },
            (12ull << 28) | 0x3456789 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEventSchedule s;
        c.setup(s);
        EXPECT_EQ(s.GetSortWeight(), c.weight);
    }

    CEventSchedule odd;
    odd.SetTimeType(4);
    CLogRecorder log;
    // An unknown time type gives 0, below the weights in the table above, and writes this one log
    // line.
    EXPECT_EQ(odd.GetSortWeight(), 0u);
    EXPECT_EQ(LogLines(log), std::vector<std::string> { "error calculating trigger time sort weight" });
}

TEST(ScheduleSort, NextTriggerStateAndSortValue)
{
    // One row: the stored next trigger time and the two flags, with the state and the sort value
    // they lead to.
    struct Case
    {
        const char* what;
        std::uint64_t actual;
        bool enabled;
        bool configured;
        int state;
        std::uint64_t sortValue;
    };
    // An unset time is recognised before the flags are looked at, and a real time counts as
    // pending even when disabled. Only time 0 depends on the flags: none pending needs both
    // enabled and configured. The states without a time sort as kUnsetTime minus 10, 11 or 12,
    // after real times and in the order disabled, none pending, unset.
    const Case cases[] = {
        { "unset", 4294967295ull, true, true, CEventSchedule::kNextTriggerState_Uninitialized,
            4294967285ull },
        { "unset while disabled", 4294967295ull, false, false,
            CEventSchedule::kNextTriggerState_Uninitialized, 4294967285ull },
        { "none pending", 0, true, true, CEventSchedule::kNextTriggerState_NonePending, 4294967284ull },
        { "enabled, not configured", 0, true, false, CEventSchedule::kNextTriggerState_Disabled,
            4294967283ull },
        { "disabled", 0, false, true, CEventSchedule::kNextTriggerState_Disabled, 4294967283ull },
        { "pending", 400000060ull, false, true, CEventSchedule::kNextTriggerState_Pending, 400000060ull },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The next trigger time reaches the schedule through loading, the same way as in the
        // server form test.
        const std::string dict = "<TDTrigger type=\"dict\"><Class type=\"integer\">100</Class><Enabled "
                                 "type=\"bool\">"
            + std::string(c.enabled ? "true" : "false") + "</Enabled><Configured type=\"bool\">"
            + (c.configured ? "true" : "false") + "</Configured><NextTriggerActual type=\"integer\">"
            + std::to_string(c.actual) + "</NextTriggerActual></TDTrigger>";
        const CEventSchedule s = Loaded(Parse(dict));
        EXPECT_EQ(s.GetNextTriggerState(), c.state);
        EXPECT_EQ(s.GetNextTriggerSortValue(), c.sortValue);
    }
}
