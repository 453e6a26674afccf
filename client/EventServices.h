#pragma once

// The texts of next trigger times, shared by the schedules of the event model
// and by the status display of the application edge (next sunrise and
// sunset), and the time manager those texts come from.

#include "foundation/CCString.h"

#include <cstdint>

class CTimeMgr;

// A next trigger time that the server has not computed: 4294967295 (all 32
// bits set), or the same -1 in its 64-bit form.
bool IsUnsetTriggerTime(std::uint64_t seconds);

// "uninitialized" for an unset time; "none pending" for 0 when pending and
// "disabled" otherwise; any other value the short date text
// (FormatNextTriggerDate) or the short time text (FormatNextTriggerTime). A
// time that cannot be formatted is logged and gives "error calculating".
CCString FormatNextTriggerDate(std::uint64_t seconds, bool pending);
CCString FormatNextTriggerTime(std::uint64_t seconds, bool pending);

// The time manager of the event texts: the core's once it has one, else one
// of our own. The texts depend only on the registered date formatter, so
// elements describe themselves the same way before the core has started.
const CTimeMgr& GetEventTextTimeMgr();
