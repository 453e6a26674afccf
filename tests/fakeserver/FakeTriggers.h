#pragma once

// The test server's answers to what the trigger editor sends, beyond the
// plain list protocol:
//
//   "FindEventTriggerUniqueName"  a name no trigger has: "New Trigger", then
//                                 " 2", " 3" ... when taken
//   "AddTrigger", "ReplaceTrigger"
//                                 as the list protocol does, except that a
//                                 name beginning with kRefusedNamePrefix is
//                                 refused with "NameNotUniqueError"
//   "GetMailSettings"             the mail settings of the e-mail panel:
//                                 "PopServer" from the preference
//                                 "PopServer" (empty when unset)
//
// The handlers hold the server's lock while they run.

#include "tests/fakeserver/FakeServer.h"

#include <map>
#include <mutex>
#include <string>

namespace fakeserver {

void InstallTriggerHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

} // namespace fakeserver
