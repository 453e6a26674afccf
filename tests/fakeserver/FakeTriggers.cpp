/*
 * Adds the trigger editor's commands to a table of handlers keyed by request name. The handlers
 * keep references to the database and the mutex, so both must outlive the table, and each locks
 * the mutex before it touches the database.
 */
#include "tests/fakeserver/FakeTriggers.h"

#include "foundation/CCError.h"
#include "tests/fakeserver/FakeActionGroups.h"
#include "tests/fakeserver/FakeListProtocol.h"

#include <vector>

namespace fakeserver {

namespace {

// Anything but a dictionary reads as an empty one, so lookups can be chained without checks. The
// result can refer into data, which must outlive it.
const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

} // namespace

void InstallTriggerHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    handlers["FindEventTriggerUniqueName"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        return CFakeReply::String(UniqueElementName(database.GetList("Trigger"), "New Trigger").GetStdString());
    };
    for (const char* name : { "AddTrigger", "ReplaceTrigger" }) {
        handlers[name] = [&database, &mutex, command = std::string(name)](const CFakePacket& request) {
            std::lock_guard<std::mutex> hold(mutex);
            // The name is tested before the list protocol runs, so a refusal leaves the database
            // unchanged.
            const CCString sentName = DictOf(DictOf(request.data).Get("Trigger")).GetValue(CCString("Name"));
            if (IsRefusedName(sentName))
                return CFakeReply::Error(
                    kNameNotUniqueError, "the server refuses the name " + sentName.GetStdString());
            return ListReplyWithBroadcasts(database, command, request.data);
        };
    }
    handlers["GetMailSettings"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        CXmlDict settings { CCString("Data") };
        settings["PopServer"].SetString(database.GetPrefs().GetValue(CCString("PopServer")));
        return CFakeReply::Data(CXmlContainer(settings));
    };
}

} // namespace fakeserver
