#pragma once

#include <cstdint>

// A pseudo-random number from 0 to 2,147,483,647, for temporary file names.
// Seeded once per process from the clock, the process id and the system's
// entropy source, so concurrent runs do not repeat each other's names.
// Safe to call from any thread.
std::int32_t GetRandomNumber();
