/*
 * Passes a plugin's id to observers through a shared string, because the observable itself
 * announces only a key; handlers therefore read the id while they are being notified.
 */
#include "ui/plugins/PluginListsUpdated.h"

namespace {

constexpr char kKey[] = "pluginListsUpdated";

CObservable& Updates()
{
    static CObservable* updates = new CObservable; // outlives every window at exit
    return *updates;
}

CCString& UpdatedPluginId()
{
    static CCString* id = new CCString;
    return *id;
}

} // namespace

CObservation ObservePluginListsUpdated(std::function<void(const CCString& pluginId)> handler)
{
    return Updates().Observe(kKey, [handler = std::move(handler)](const std::string&) { handler(UpdatedPluginId()); });
}

void NotifyPluginListsUpdated(const CCString& pluginId)
{
    // Stored before the announcement, or handlers would read the previous id.
    UpdatedPluginId() = pluginId;
    Updates().NotifyChanged(kKey);
}
