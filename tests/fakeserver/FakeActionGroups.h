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

// What the editors' handlers share: a name beginning with kRefusedNamePrefix;
// the base name, then " 2", " 3" ... until no element of the list has it;
// the list protocol's answer followed by its broadcasts.
bool IsRefusedName(const CCString& name);
CCString UniqueElementName(const CXmlVector& list, const char* base);
CFakeReply ListReplyWithBroadcasts(CFakeDatabase& database, const std::string& name, const CXmlContainer& data);

void InstallActionGroupHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

} // namespace fakeserver
