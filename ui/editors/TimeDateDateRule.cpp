// The date half of the schedule rules: days of a month, the repeat
// intervals, and the checks OK makes.

#include "ui/editors/TimeDateRules.h"

#include "client/Keys.h"

namespace timedate {

// A month outside 1 to 12 gives 0, and IsValidDate relies on that: no day from 1 up fits such a
// month.
int DaysInMonth(int month, std::int32_t year)
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        // Year 0 is what the year pop-ups call "every year", so 29 February is accepted with it.
        if (year == 0)
            return 29;
        // 2024 and 2000 give 29; 2023 and 1900 give 28.
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
        return 0;
    }
}

bool IsValidDate(int month, int day, std::int32_t year)
{
    return year >= 0 && day >= 1 && day <= DaysInMonth(month, year);
}

// Takes no year, so 29 February stays enabled in the day pop-ups. IsValidDate settles it once the
// year is known: 29 February 2023 is refused, 29 February 2024 passes.
bool DayEnabledForMonth(int day, int month)
{
    if (day <= 29)
        return day >= 1;
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return day <= 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return day == 30;
    default:
        return false;
    }
}

// Only a date with a year repeat of 0, "only once", has no use for an end; a repeat of 1 or more
// keeps it.
bool EnableEndLimit(int dateType, std::uint64_t yearRepeat)
{
    return !(dateType == CEventSchedule::kDateType_DateEveryNYears && yearRepeat == 0);
}

// The schedule holds one interval, the editor one per unit. Only the unit of the current date type
// is filled from the schedule; the others keep the defaults of SRepeats.
SRepeats RepeatsOf(const CEventSchedule& schedule)
{
    SRepeats repeats;
    const std::uint64_t interval = schedule.GetRepeatInterval();
    switch (schedule.GetDateType()) {
    case CEventSchedule::kDateType_EveryNDays:
        repeats.day = interval;
        break;
    case CEventSchedule::kDateType_WeekdaysEveryNWeeks:
        repeats.week = interval;
        break;
    case CEventSchedule::kDateType_DateEveryNYears:
        repeats.year = interval;
        break;
    case CEventSchedule::kDateType_DaysOfMonthEveryNMonths:
    case CEventSchedule::kDateType_WeekdayOfWeeksEveryNMonths:
        repeats.month = interval;
        break;
    default:
        break;
    }
    return repeats;
}

// The reverse of RepeatsOf: the current date type picks which of the four intervals is stored. An
// unknown type leaves the schedule as it is.
void WriteRepeat(const SRepeats& repeats, CEventSchedule& schedule)
{
    switch (schedule.GetDateType()) {
    case CEventSchedule::kDateType_EveryNDays:
        schedule.SetRepeatInterval(repeats.day);
        break;
    case CEventSchedule::kDateType_WeekdaysEveryNWeeks:
        schedule.SetRepeatInterval(repeats.week);
        break;
    case CEventSchedule::kDateType_DateEveryNYears:
        schedule.SetRepeatInterval(repeats.year);
        break;
    case CEventSchedule::kDateType_WeekdayOfWeeksEveryNMonths:
        schedule.SetRepeatInterval(repeats.month);
        break;
    case CEventSchedule::kDateType_DaysOfMonthEveryNMonths:
        schedule.SetRepeatInterval(repeats.month);
        return; // the only type that keeps its day-of-month list
    default:
        return;
    }
    schedule.SetDayOfMonthFlags(0);
}

// Returns the key of the first problem found, or an empty string when there is none. The dates are
// checked before the chosen days.
std::string DateRuleProblem(const CEventSchedule& schedule, bool usesEndLimit)
{
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::int32_t year = 0;
    schedule.GetDateStart(month, day, year);
    if (!IsValidDate(month, day, year))
        return kStrErrScheduleStartDateInvalid;
    if (usesEndLimit) {
        schedule.GetDateEnd(month, day, year);
        if (!IsValidDate(month, day, year))
            return kStrErrScheduleEndDateInvalid;
    }
    switch (schedule.GetDateType()) {
    case CEventSchedule::kDateType_WeekdaysEveryNWeeks:
        // The masks keep the bits that stand for a choice: 7 weekdays here, 31 days and 5 weeks
        // below. Flags of 0x80 hold no weekday and count as none chosen.
        if ((schedule.GetDayFlags() & 0x7F) == 0)
            return kStrErrScheduleNoDayChosen;
        break;
    case CEventSchedule::kDateType_DaysOfMonthEveryNMonths:
        if ((schedule.GetDayOfMonthFlags() & 0x7FFFFFFF) == 0)
            return kStrErrScheduleNoDayChosen;
        break;
    case CEventSchedule::kDateType_WeekdayOfWeeksEveryNMonths:
        if ((schedule.GetWeekFlags() & 0x1F) == 0)
            return kStrErrScheduleNoDayChosen;
        break;
    default:
        break;
    }
    return std::string();
}

} // namespace timedate
