/*
 * Draws numbers from one Mersenne Twister shared by the process, seeded on first use and guarded
 * by a lock.
 */
#include "foundation/Random.h"

#include <chrono>
#include <mutex>
#include <random>

#include <unistd.h>

namespace {

std::uint32_t EntropyWord()
{
    try {
        return std::random_device {}();
    } catch (...) {
        return 0; // the clock and the process id still seed the generator
    }
}

std::mt19937& Generator()
{
    static std::mt19937 generator = [] {
        std::seed_seq seeds {
            EntropyWord(),
            static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()),
            static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<std::uint32_t>(::getpid()),
        };
        return std::mt19937(seeds);
    }();
    return generator;
}

// Each draw changes the generator's state; the static's thread-safe initialisation covers only its
// seeding.
std::mutex gRandomLock;

} // namespace

std::int32_t GetRandomNumber()
{
    std::lock_guard<std::mutex> lock(gRandomLock);
    // Dropping the lowest of 32 bits keeps the result non-negative: 0xFFFFFFFF becomes 2147483647.
    return static_cast<std::int32_t>(Generator()() >> 1);
}
