#pragma once

// Life in the house, for trying the client by hand (orvane-testserver
// --simulate): every interval the server turns one device on or off (or to
// another level), writes a line to its event log, changes one variable's
// value and tells the time, and every logged-in client hears of it as from
// the server: "ReplacedDevice", "LogStream", "ReplacedVariable" and
// "UpdatedTimeInfo". Devices and variables are taken in turn; those whose
// value it cannot change (a thermostat, a text variable) are passed over. A
// changed device carries its new state texts (FakeDeviceStates.h).

#include "tests/fakeserver/FakeServer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace fakeserver {

class CFakeSimulation
{
public:
    // interval 0: no thread; the caller calls Step.
    CFakeSimulation(CFakeServer& server, std::chrono::milliseconds interval);
    ~CFakeSimulation();
    CFakeSimulation(const CFakeSimulation&) = delete;
    CFakeSimulation& operator=(const CFakeSimulation&) = delete;

    // One round: a device change and its log line, a variable change (each
    // only when the database has an element it can change) and the time.
    void Step();

    // The server's clock: seconds since 2000-01-01 00:00:00 of local time.
    static std::uint64_t Now();

private:
    void _Run(std::chrono::milliseconds interval);
    void _ChangeDevice();
    void _ChangeVariable();
    void _SendTime();

    CFakeServer& mServer;
    std::size_t mNextDevice = 0;
    std::size_t mNextVariable = 0;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    std::thread mThread;
};

} // namespace fakeserver
