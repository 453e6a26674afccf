#pragma once

// The rules of the schedule editor's Time/Date tab without any window: the
// sun details sheet's values, the countdown's pieces, the days a month has,
// the checks OK makes, and what saving clears of the rules a schedule does
// not use. The editor (TimeDateDialogController) and its tests use them.

#include "model/events/EventSchedule.h"

#include <cstdint>
#include <string>

namespace timedate {

inline constexpr std::uint64_t kUnsetTime = CEventSchedule::kUnsetTime;
inline constexpr std::uint64_t kSecondsPerDay = 86400;

// The fields' ranges: a value outside is clamped to the nearer end, never
// wrapped.
inline constexpr std::uint64_t kMaxSunOffsetMinutes = 720; // half a day either way
inline constexpr std::uint64_t kMaxRandomizeMinutes = 1440;
inline constexpr std::uint64_t kMaxCountdownHours = 9999;
inline constexpr std::uint64_t kMinRepeat = 1;
inline constexpr std::uint64_t kMaxRepeat = 999;
inline constexpr std::uint64_t kMaxYearRepeat = 99; // 0: once
inline constexpr std::int32_t kMinYear = 2000;
inline constexpr std::int32_t kMaxYear = 2099;

// The number clamped into [low, high]; a negative text value counts as low.
std::uint64_t Clamp(std::int64_t value, std::uint64_t low, std::uint64_t high);
// A time of day clamped into one day (0 to 86,399 seconds).
std::uint64_t ClampTimeOfDay(std::int64_t seconds);

// ---- the time rule ---------------------------------------------------------------------------

// Countdown in seconds from its three fields, each clamped to its range; the
// model stores 0 as 1.
std::uint64_t CountdownSeconds(std::int64_t hours, std::int64_t minutes, std::int64_t seconds);

// The working values of the sun details sheet.
struct SSunSheet
{
    enum EChoice { kAtEvent, kBefore, kAfter };
    EChoice choice = kAtEvent;
    std::uint64_t beforeMinutes = 0;
    std::uint64_t afterMinutes = 0;
    bool useStartCap = false;
    bool useEndCap = false;
    std::uint64_t startCap = 0; // seconds after midnight; kUnsetTime for other types
    std::uint64_t endCap = 0;

    // Minutes from the event: negative before it.
    std::int64_t OffsetMinutes() const;

    bool operator==(const SSunSheet& o) const
    {
        return choice == o.choice && beforeMinutes == o.beforeMinutes && afterMinutes == o.afterMinutes
            && useStartCap == o.useStartCap && useEndCap == o.useEndCap && startCap == o.startCap
            && endCap == o.endCap;
    }
    bool operator!=(const SSunSheet& o) const { return !(*this == o); }
};

// The sheet as it opens on the schedule: the offset split by its sign
// (truncated to whole minutes), the caps with their defaults when unset
// (06:00 and 08:00 for sunrise, 17:00 and 21:00 for sunset).
SSunSheet OpenSunSheet(const CEventSchedule& schedule);
// The sheet's OK: the offset (clamped) and the caps into the schedule.
void ApplySunSheet(const SSunSheet& sheet, CEventSchedule& schedule);

// What saving clears of the time rule the chosen time type does not use:
// time of day clears the sun offset and caps, sunrise and sunset the time of
// day, a countdown both.
void ClearUnusedTimeFields(CEventSchedule& schedule);

// ---- the date rule ---------------------------------------------------------------------------

// Days of the month; year 0 (any year) has a 29 February.
int DaysInMonth(int month, std::int32_t year);
// A date that exists: month 1 to 12, day within the month (year 0: any year).
bool IsValidDate(int month, int day, std::int32_t year);
// Whether the days pop-up offers the day for the month: 29 always, 30 but in
// February, 31 only in the long months; other month numbers as February.
bool DayEnabledForMonth(int day, int month);
// A one-time date rule (a date repeated every 0 years) has no end limit.
bool EnableEndLimit(int dateType, std::uint64_t yearRepeat);

// The repeat interval shown for each date type.
struct SRepeats
{
    std::uint64_t day = 1;
    std::uint64_t week = 1;
    std::uint64_t month = 1;
    std::uint64_t year = 1;
};
// Reads the stored interval into the date type's own field; the others stay 1.
SRepeats RepeatsOf(const CEventSchedule& schedule);
// The date type's interval into the schedule; the day-of-month list is
// emptied unless the type uses it.
void WriteRepeat(const SRepeats& repeats, CEventSchedule& schedule);

// What OK refuses in the rules: the string-table key of the alert, or empty
// when they can be saved. A date that does not exist (31 February) is never
// sent, nor a rule that picks no day.
std::string DateRuleProblem(const CEventSchedule& schedule, bool usesEndLimit);

} // namespace timedate
