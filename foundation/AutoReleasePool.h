#pragma once

// A scoped autorelease pool around a unit of work (a worker pass, a queued
// command). Linux has no autorelease pools, so this does nothing; it keeps the
// call sites shaped as they would be where pools exist.

class StAutoReleasePool
{
public:
    StAutoReleasePool() = default;
    virtual ~StAutoReleasePool() = default;
    StAutoReleasePool(const StAutoReleasePool&) = delete;
    StAutoReleasePool& operator=(const StAutoReleasePool&) = delete;

    // Drains the current pool and opens a fresh one.
    void Renew() { }
};
