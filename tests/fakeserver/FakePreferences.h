#pragma once

// The test server's answers to the server preferences window and the
// INSTEON debug window, beyond "GetPref" and "SetPref" (FakeServer.cpp):
//
//   "GetTimeSettings"            the location the server uses ("CustomLatitude"
//                                and "CustomLongitude" while
//                                "OverrideSystemLocation" is on, else
//                                kSystemLatitude and kSystemLongitude), the
//                                time now and the next sunset and sunrise of
//                                a summer day; reading changes nothing
//   "InsteonRawRead"             "InsteonRawReadState" broadcasts "Start",
//                                then "End" with the bytes as "MemStream"
//                                ("0A 1B ..."), from a memory per destination
//                                whose unwritten bytes are the low byte of
//                                their address
//   "InsteonRawWrite"            stores "WriteStream" (hexadecimal byte pairs)
//                                and broadcasts "InsteonRawWriteState"
//                                "Start" and "End", or "Failed" for bytes
//                                that do not parse
//   the other commands of the debug window
//                                answered empty, nothing done
//
// The handlers hold the server's lock while they run.

#include "tests/fakeserver/FakeServer.h"

#include <map>
#include <mutex>
#include <string>

namespace fakeserver {

inline constexpr double kSystemLatitude = 52.52;
inline constexpr double kSystemLongitude = 13.405;

void InstallPreferenceHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

} // namespace fakeserver
