#pragma once

// "pluginListsUpdated": a plugin's status or lists changed. The shell posts it
// with the plugin's identifier; windows that show a plugin's device types
// follow it. Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"

#include <functional>

[[nodiscard]] CObservation ObservePluginListsUpdated(std::function<void(const CCString& pluginId)> handler);
void NotifyPluginListsUpdated(const CCString& pluginId);
