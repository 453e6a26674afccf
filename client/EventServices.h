#pragma once

// What the client core needs of the event and action model: the text of a
// next trigger time (the sunrise and sunset texts of the status display).

#include "foundation/CCString.h"

#include <cstdint>

// -1 (all 32 bits set) gives "uninitialized"; 0 "none pending" when pending
// and "disabled" otherwise; any other value the short time text. A time that
// cannot be formatted is logged and gives "error calculating".
CCString FormatNextTriggerTime(std::uint64_t seconds, bool pending);
