/*
 * Installs the server's answers to three action group messages and the naming and reply helpers
 * behind them. Each handler takes the mutex, then reads or changes the database. An add or replace
 * has its name checked first and only then goes to the list protocol, whose broadcasts are
 * attached to the reply.
 */
#include "tests/fakeserver/FakeActionGroups.h"

#include "foundation/CCError.h"
#include "tests/fakeserver/FakeListProtocol.h"

#include <cstring>
#include <vector>

namespace fakeserver {

namespace {

const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

// The name of the group that an add or replace sends.
CCString SentGroupName(const CXmlContainer& data)
{
    return DictOf(DictOf(data).Get("ActionGroup")).GetValue(CCString("Name"));
}

} // namespace

bool IsRefusedName(const CCString& name)
{
    // Only the start is compared, with case: "Refused" and "Refused 2" match, "refused" does not.
    return std::strncmp(name.GetCString(), kRefusedNamePrefix, std::strlen(kRefusedNamePrefix)) == 0;
}

CCString UniqueElementName(const CXmlVector& list, const char* base)
{
    const auto taken = [&list](const CCString& name) {
        for (const CXmlContainer& each : list)
            if (DictOf(each).GetValue(CCString("Name")) == name)
                return true;
        return false;
    };
    CCString candidate(base);
    // The first free number wins: with the base name and " 3" taken, the result ends in " 2".
    for (long n = 2; taken(candidate); ++n)
        candidate = CCString(base) + CCString(" ") + CCString(n);
    return candidate;
}

CFakeReply ListReplyWithBroadcasts(CFakeDatabase& database, const std::string& name, const CXmlContainer& data)
{
    std::vector<CFakeBroadcast> broadcasts;
    // Handle fills broadcasts while it makes the data, so it has to run before the loop that
    // attaches them in order.
    CFakeReply reply = CFakeReply::Data(CFakeListProtocol(database).Handle(name, data, broadcasts));
    for (const CFakeBroadcast& broadcast : broadcasts)
        reply = reply.ThenBroadcast(broadcast.name, broadcast.data);
    return reply;
}

void InstallActionGroupHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    handlers["FindActionGroupUniqueName"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        return CFakeReply::String(
            UniqueElementName(database.GetList("ActionGroup"), "New Action Group").GetStdString());
    };
    for (const char* name : { "AddActionGroup", "ReplaceActionGroup" }) {
        handlers[name] = [&database, &mutex, command = std::string(name)](const CFakePacket& request) {
            std::lock_guard<std::mutex> hold(mutex);
            // The name is checked before the list protocol runs, so a refused element leaves the
            // list as it was.
            const CCString sentName = SentGroupName(request.data);
            if (IsRefusedName(sentName))
                return CFakeReply::Error(
                    kNameNotUniqueError, "the server refuses the name " + sentName.GetStdString());
            return ListReplyWithBroadcasts(database, command, request.data);
        };
    }
}

} // namespace fakeserver
