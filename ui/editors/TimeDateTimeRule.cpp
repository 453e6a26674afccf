// The time half of the schedule rules: countdown pieces, the sun details
// sheet and what saving clears.

#include "ui/editors/TimeDateRules.h"

#include <algorithm>

namespace timedate {

namespace {

// Converts between what the schedule stores, in seconds, and what the time rule's fields show.
// OpenSunSheet splits the signed sun offset into a choice and a count of whole minutes and fills
// in missing caps; ApplySunSheet goes the other way, with OffsetMinutes picking the one count the
// choice names. Clamp bounds the countdown pieces and the times of day. ClearUnusedTimeFields goes
// by the schedule's time type, so the type must be set before it runs.
constexpr std::uint64_t kSunriseStartCap = 6 * 3600;
constexpr std::uint64_t kSunriseEndCap = 8 * 3600;
constexpr std::uint64_t kSunsetStartCap = 17 * 3600;
constexpr std::uint64_t kSunsetEndCap = 21 * 3600;

} // namespace

std::uint64_t Clamp(std::int64_t value, std::uint64_t low, std::uint64_t high)
{
    // Negatives are caught before the cast, which would turn -1 into a huge unsigned number and so
    // into high.
    if (value < 0 || static_cast<std::uint64_t>(value) < low)
        return low;
    return std::min(static_cast<std::uint64_t>(value), high);
}

std::uint64_t ClampTimeOfDay(std::int64_t seconds)
{
    return Clamp(seconds, 0, kSecondsPerDay - 1);
}

std::uint64_t CountdownSeconds(std::int64_t hours, std::int64_t minutes, std::int64_t seconds)
{
    // Each piece is clamped before the sum, with no carry: 1 h, 75 min, 10 s gives 3600 + 59 * 60
    // + 10 = 7150.
    const std::uint64_t total = Clamp(hours, 0, kMaxCountdownHours) * 3600 + Clamp(minutes, 0, 59) * 60
        + Clamp(seconds, 0, 59);
    return total == 0 ? 1 : total;
}

std::int64_t SSunSheet::OffsetMinutes() const
{
    switch (choice) {
    case kBefore:
        return -static_cast<std::int64_t>(std::min(beforeMinutes, kMaxSunOffsetMinutes));
    case kAfter:
        return static_cast<std::int64_t>(std::min(afterMinutes, kMaxSunOffsetMinutes));
    case kAtEvent:
        break;
    }
    return 0;
}

SSunSheet OpenSunSheet(const CEventSchedule& schedule)
{
    SSunSheet sheet;
    const std::int64_t delta = schedule.GetSunDelta();
    if (delta < 0) {
        sheet.choice = SSunSheet::kBefore;
        // Division truncates toward zero: -90 seconds opens as 1 minute before, -30 as 0 minutes
        // with kBefore still chosen.
        sheet.beforeMinutes = static_cast<std::uint64_t>(-(delta / 60));
    } else if (delta > 0) {
        sheet.choice = SSunSheet::kAfter;
        sheet.afterMinutes = static_cast<std::uint64_t>(delta / 60);
    }
    const int type = schedule.GetTimeType();
    const bool sunrise = type == CEventSchedule::kTimeType_Sunrise;
    const bool sunset = type == CEventSchedule::kTimeType_Sunset;
    sheet.useStartCap = schedule.GetUseStartCap();
    sheet.startCap = schedule.GetTimeStartCap();
    // An unset cap opens switched off whatever its stored flag says; the default is only a
    // starting time for the picker.
    if (sheet.startCap == kUnsetTime) {
        sheet.useStartCap = false;
        sheet.startCap = sunrise ? kSunriseStartCap : sunset ? kSunsetStartCap : kUnsetTime;
    }
    sheet.useEndCap = schedule.GetUseEndCap();
    sheet.endCap = schedule.GetTimeEndCap();
    if (sheet.endCap == kUnsetTime) {
        sheet.useEndCap = false;
        sheet.endCap = sunrise ? kSunriseEndCap : sunset ? kSunsetEndCap : kUnsetTime;
    }
    return sheet;
}

void ApplySunSheet(const SSunSheet& sheet, CEventSchedule& schedule)
{
    schedule.SetSunDelta(sheet.OffsetMinutes() * 60);
    // Switching a cap off also drops its time, so the next opening shows the default again.
    schedule.SetUseStartCap(sheet.useStartCap);
    schedule.SetUseEndCap(sheet.useEndCap);
    // A cap the sheet's picker never held (another time type) stays unset.
    schedule.SetTimeStartCap(
        sheet.useStartCap && sheet.startCap != kUnsetTime ? ClampTimeOfDay(static_cast<std::int64_t>(sheet.startCap))
                                                          : kUnsetTime);
    schedule.SetTimeEndCap(
        sheet.useEndCap && sheet.endCap != kUnsetTime ? ClampTimeOfDay(static_cast<std::int64_t>(sheet.endCap))
                                                      : kUnsetTime);
}

void ClearUnusedTimeFields(CEventSchedule& schedule)
{
    const auto clearSun = [&schedule] {
        schedule.SetSunDelta(0);
        schedule.SetUseStartCap(false);
        schedule.SetUseEndCap(false);
        schedule.SetTimeStartCap(kUnsetTime);
        schedule.SetTimeEndCap(kUnsetTime);
    };
    switch (schedule.GetTimeType()) {
    case CEventSchedule::kTimeType_TimeOfDay:
        clearSun();
        break;
    case CEventSchedule::kTimeType_Sunrise:
    case CEventSchedule::kTimeType_Sunset:
        // The sun offset and caps stay, as they are this type's own values.
        schedule.SetTime(kUnsetTime);
        break;
    case CEventSchedule::kTimeType_Countdown:
        schedule.SetTime(kUnsetTime);
        clearSun();
        break;
    default:
        break;
    }
}

} // namespace timedate
