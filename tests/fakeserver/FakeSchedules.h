#pragma once

// The test server's answers to what the schedule editor sends, beyond the
// plain list protocol:
//
//   "FindEventScheduleUniqueName"  a name no schedule has: "New Schedule",
//                                  then " 2", " 3" ... when taken
//   "GetCurrentTime"               the server's clock (seconds since
//                                  2000-01-01 of local time) as decimal text
//   "GetTimeSettings"              "Latitude" and "Longitude" (reals, the
//                                  preferences "CustomLatitude" and
//                                  "CustomLongitude" when set), "CurrentTime",
//                                  "NextSunrise" and "NextSunset"
//   "AddTDTrigger", "ReplaceTDTrigger"
//                                  as the list protocol does, with the
//                                  schedule's next firing worked out as the
//                                  server would; a name beginning with
//                                  kRefusedNamePrefix is refused with
//                                  "NameNotUniqueError"
//
// The handlers hold the server's lock while they run.

#include "tests/fakeserver/FakeServer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace fakeserver {

// The next time the schedule fires after now, both in seconds since
// 2000-01-01; 4294967295 when none comes within two years. Sunrise and
// sunset are the simulation's fixed times of day.
std::uint64_t NextScheduleTime(const CXmlDict& schedule, std::uint64_t now);

void InstallScheduleHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

} // namespace fakeserver
