#pragma once

// Time values as the server keeps them: whole seconds counted from
// 2000-01-01 00:00:00 of wall-clock time. A value names a date and a time on
// the clock of the place where the server runs, not an instant, so every
// conversion here uses a UTC calendar both ways and no time-zone or
// daylight-saving shift is ever applied, whatever TZ says.
//
// The calendar arithmetic is our own (proleptic Gregorian), so it is
// reentrant and does not depend on the C library's time-zone state.

#include "foundation/CCString.h"
#include "foundation/Mutex.h"

#include <cstdint>

class CTimeMgr
{
public:
    // The calendar form of a time value.
    struct DateTimeRec
    {
        std::uint16_t year = 0; // four digits
        std::uint16_t month = 0; // 1 to 12
        std::uint16_t day = 0; // day of the month
        std::uint16_t hour = 0;
        std::uint16_t minute = 0;
        std::uint16_t second = 0;
        std::uint16_t milliseconds = 0;
        std::uint16_t dayOfWeek = 0; // 1 Sunday to 7 Saturday
    };

    // Absolute time of the platform's date formatters counts from 2001-01-01,
    // one leap year (366 days) after our time base.
    static constexpr std::int64_t kAbsoluteTimeOffset = 31622400;

    CTimeMgr();
    virtual ~CTimeMgr();
    CTimeMgr(const CTimeMgr&) = delete;
    CTimeMgr& operator=(const CTimeMgr&) = delete;

    // 2000-01-01 00:00:00 in seconds since 1970-01-01 (UTC calendar).
    std::int64_t GetTimeBase() const { return mTimeBase; }

    // Year, month, day, hour, minute and second to a time value. Fields out
    // of range roll over as a calendar normalises them (24:00:00 is the next
    // day's midnight, month 13 is January of the next year, day 0 the last day
    // of the month before). A year below 2000: "TimeCalculationError"
    // "schedule date out-of-range"; a result the calendar cannot hold:
    // "TimeCalculationError" "timegm call failed". Milliseconds and the day of
    // the week are ignored.
    std::int64_t DateTimeToSeconds(const DateTimeRec& record) const;
    std::int64_t DateToSeconds(std::uint16_t year, std::uint16_t month, std::uint16_t day) const;
    // That time of day on 2000-01-01: hour * 3600 + minute * 60 + second.
    std::int64_t TimeOfDayToSeconds(std::uint16_t hour, std::uint16_t minute, std::uint16_t second) const;

    // A time value to its calendar form; the milliseconds are copied in
    // unchanged. A value whose year falls outside 1 to 65535:
    // "TimeCalculationError" "gmtime call failed".
    DateTimeRec SecondsToDateTime(std::int64_t value, std::uint16_t milliseconds = 0) const;
    void SecondsToDateTime(std::int64_t value, std::uint16_t milliseconds, DateTimeRec& out) const;

    // Texts in the current locale (through the registered IDateFormatter;
    // fixed forms without one), always of the wall-clock value unchanged.
    // Values too large for the calendar throw as SecondsToDateTime does.
    CCString TimeText(std::uint64_t value) const; // short time style, no date
    CCString DateText(std::uint64_t value, bool shortStyle) const; // short or long date style, no time
    CCString DateTimeText(std::uint64_t value) const; // medium date and time styles
    // "undefined" when any of the three is 0; "out-of-range" when the date
    // cannot be converted or formatted; otherwise DateText of that day.
    CCString DateText(std::uint16_t year, std::uint16_t month, std::uint16_t day, bool shortStyle) const;

    // "month/day" in plain decimal; "undefined" when either is 0.
    static CCString MonthDayText(std::uint16_t month, std::uint16_t day);
    // "YYYY-MM-DD hh:mm:ss", or with ".mmm" when milliseconds >= 0 (none: -1).
    CCString TimestampText(std::int64_t value, std::int32_t milliseconds = -1) const;
    // 1st, 2nd, 3rd, 4th, ... 11th, 12th, 13th, ... 21st, ...
    static CCString OrdinalText(std::uint64_t n);
    // Clock style "hh:mm:ss" (hours not wrapped at 24), or words: "2 days 3
    // hours", "1 hours 5 mins", "4 mins 2 secs", "7 secs" (always plural).
    static CCString DurationText(std::uint64_t seconds, bool clockStyle);

private:
    CCString _FormatText(std::uint64_t value, int dateStyle, int timeStyle) const;

    mutable CCMonitorMutex mLock;
    std::int64_t mTimeBase;
};

using TDateTime = CTimeMgr::DateTimeRec;

// Locale-styled date and time texts for CTimeMgr. The platform layer
// implements it and registers it at start-up; without one CTimeMgr uses
// fixed English forms. The record is the wall-clock date and time to show
// as it is (the formatter must apply no time-zone shift).
class IDateFormatter
{
public:
    enum EStyle : int {
        kNone = 0,
        kShort = 1,
        kMedium = 2,
        kLong = 3,
    };
    virtual ~IDateFormatter();
    virtual CCString FormatDateTime(
        const CTimeMgr::DateTimeRec& wallClock, EStyle dateStyle, EStyle timeStyle)
        = 0;
};

// Replaces the formatter and returns the previous one; null restores the
// fixed forms. The caller keeps ownership. Meant for start-up and tests.
IDateFormatter* SetDateFormatter(IDateFormatter* formatter);

// The fixed forms used without a formatter: short date "YYYY-MM-DD", long
// date "Saturday, January 1, 2000", short time "hh:mm", medium time
// "hh:mm:ss", medium date and time "YYYY-MM-DD hh:mm:ss".
CCString FormatDateTimeFixed(const CTimeMgr::DateTimeRec& wallClock, IDateFormatter::EStyle dateStyle,
    IDateFormatter::EStyle timeStyle);

// Degrees, minutes and seconds of arc rounded to the nearest second, then the
// hemisphere: "47° 30' 0\" North". Zero is South (West). A value that is
// not finite or beyond any angle gives "invalid".
CCString LatitudeText(double degrees);
CCString LongitudeText(double degrees);
