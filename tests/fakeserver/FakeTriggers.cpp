#include "tests/fakeserver/FakeTriggers.h"

#include "foundation/CCError.h"
#include "tests/fakeserver/FakeActionGroups.h"
#include "tests/fakeserver/FakeListProtocol.h"

#include <cstring>
#include <vector>

namespace fakeserver {

namespace {

const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

bool NameTaken(const CXmlVector& list, const CCString& name)
{
    for (const CXmlContainer& each : list)
        if (DictOf(each).GetValue(CCString("Name")) == name)
            return true;
    return false;
}

CFakeReply ListReply(CFakeDatabase& database, const std::string& name, const CXmlContainer& data)
{
    std::vector<CFakeBroadcast> broadcasts;
    CFakeReply reply = CFakeReply::Data(CFakeListProtocol(database).Handle(name, data, broadcasts));
    for (const CFakeBroadcast& broadcast : broadcasts)
        reply = reply.ThenBroadcast(broadcast.name, broadcast.data);
    return reply;
}

} // namespace

void InstallTriggerHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    handlers["FindEventTriggerUniqueName"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlVector& triggers = database.GetList("Trigger");
        const CCString base("New Trigger");
        CCString candidate = base;
        for (long n = 2; NameTaken(triggers, candidate); ++n)
            candidate = base + CCString(" ") + CCString(n);
        return CFakeReply::String(candidate.GetStdString());
    };
    for (const char* name : { "AddTrigger", "ReplaceTrigger" }) {
        handlers[name] = [&database, &mutex, command = std::string(name)](const CFakePacket& request) {
            std::lock_guard<std::mutex> hold(mutex);
            const CCString sentName = DictOf(DictOf(request.data).Get("Trigger")).GetValue(CCString("Name"));
            if (std::strncmp(sentName.GetCString(), kRefusedNamePrefix, std::strlen(kRefusedNamePrefix)) == 0)
                return CFakeReply::Error(
                    kNameNotUniqueError, "the server refuses the name " + sentName.GetStdString());
            return ListReply(database, command, request.data);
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
