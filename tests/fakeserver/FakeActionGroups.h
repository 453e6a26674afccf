#pragma once

// The test server's answers to what the action group editor sends, beyond
// the plain list protocol:
//
//   "FindActionGroupUniqueName"  a name no action group has: "New Action
//                                Group", then " 2", " 3" ... when taken
//   "AddActionGroup", "ReplaceActionGroup"
//                                as the list protocol does (FakeListProtocol.h),
//                                except that a name beginning with
//                                kRefusedNamePrefix is refused with
//                                "NameNotUniqueError", so that tests and the
//                                demo can see a refusal
//
// The handlers hold the server's lock while they run.

#include "tests/fakeserver/FakeServer.h"

#include <map>
#include <mutex>
#include <string>

namespace fakeserver {

inline constexpr char kRefusedNamePrefix[] = "Refused";

void InstallActionGroupHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

} // namespace fakeserver
