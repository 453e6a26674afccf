#pragma once

// The test server's answers to the plugin dialogs the device dialog opens,
// as a plugin would give them, so that the demo's plugin devices can be set
// up end to end (other plugin dialogs keep the plain requests' answers):
//
//   "CallPluginFunc" "getDeviceConfigUiXml"   the device type's
//                                             "ConfigUIRawXml" from the
//                                             plugin's status
//   "CallPluginFunc" "getDeviceFactoryUiXml"  a one-field factory dialog
//   "UiGetValues2", "UiGetValues1" (factory)  the values the client sent
//                                             (the device's own), no errors
//   "UiValidate" of a device or factory dialog
//                                             accepted as typed
//   "UiClosed2"                               an empty answer
//   "UiClosed3"                               the root device's group as
//                                             "UiElemIdList"
//
// The handlers hold the server's lock while they run.

#include "tests/fakeserver/FakeServer.h"

#include <map>
#include <mutex>
#include <string>

namespace fakeserver {

void InstallDeviceLauncherHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex);

} // namespace fakeserver
