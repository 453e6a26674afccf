#pragma once

// The application's own event-log types, handed to the CLogStream constructor
// at start-up; they become log types 6 to 22.

#include "foundation/CCString.h"

#include <cstddef>

constexpr std::size_t kAppLogTypeCount = 17;
extern const CCString kAppLogTypeNames[kAppLogTypeCount];
