#pragma once

// The test server's answers to the client's requests beyond the list
// protocol and the scene names (FakeServer.h), over its in-memory database
// (FakeDatabase.h). Every one answers in the form the client reads; the server
// keeps no interface, web server or link tables, so those answers are the ones
// of a server without them:
//
//   "GetPluginStatusList"      the "Plugin" dictionaries
//   "GetInterfaceStatusList"   the "InterfaceStatus" dictionaries
//   "GetLogHistory"            the last "LineCount" entries of the log history
//   "GetHttpPortNum"           "0": no web pages are served
//   "UploadActionsToInterface" false: no upload starts
//   "GetNewUniqueGroupId"      a group ID above every device's "GroupID" and
//                              every one handed out before
//   "FindUnusedX10Address"     the first packed X10 address (A1, A2, ... P16)
//                              that no X10 device has; 65535 when all are taken
//   "IsX10AddressUsed"         whether an X10 device other than
//                              "IgnoreDeviceId" has "Address" (with
//                              "CompareHouseCodeOnly", its house code)
//   "GetDeviceGroupIds"        "IdList": the IDs of the devices that share the
//                              device's "GroupID" (the device alone without
//                              one), placeholders left out with
//                              "IgnorePlaceholders"; "GroupId"
//   "GetLinksForDevice"        no link records: three empty lists, no group
//                              names, "SyncState" 0
//   "GetInterfaceUploadSettings"  "CompatList": one entry per schedule and
//                              trigger, "UserWantsToUpload" from its
//                              "UploadToInterface"; empty interface texts
//   "Get...ListDependencies"   (devices, triggers, schedules, action groups,
//                              control pages, variables): "devices",
//                              "triggers", "schedules", "actionGroups",
//                              "controlPages", "variables", each the elements
//                              (Name, ID) that hold, below their top level, an
//                              integer entry whose key ends in "ID" with one of
//                              the "IdList" IDs
//   "CalcDeviceFunc"           to a plugin (the packet's target) for one of its
//                              devices: "getDeviceStateList" answers the
//                              "States" of the device's type in the plugin's
//                              "DevicesDict", "getDeviceDisplayStateId" the
//                              device's "DisplayStateId"; a plugin that is not
//                              running: "PacketTargetNotConnectedError"
//   "CallPluginFunc", "UiGetValues1", "UiGetValues2", "UiValidate",
//   "UiAction", "UiClosed1", "UiClosed2", "GetUiDynamicList"
//                              to a plugin of "PluginConfigUiList": its "Xml",
//                              its "Values", the request's values echoed, no
//                              dynamic items; "UiValidate" refuses the fields
//                              of "Errors" whose values fit none of their
//                              "Patterns" (FakeDatabase.h), each with its text, and
//                              accepts when it refuses none; "UiClosed1" not
//                              cancelled keeps its values as the new "Values";
//                              any other target: "PacketTargetNotConnectedError"
//   "FindFolderUniqueName"     ("ElemType", "BaseID") a folder name free in
//                              that folder list: the name of folder "BaseID",
//                              or "New Folder", followed by " 2", " 3" ... when
//                              taken
//
// A device named by "ID"/"Name" that does not exist is refused with
// "ElementNotFoundError" and the client's texts. Not locked: the server calls
// it under its own lock.

#include "tests/fakeserver/FakeDatabase.h"

#include "foundation/Xml.h"

#include <string>
#include <vector>

namespace fakeserver {

class CFakeRequests
{
public:
    explicit CFakeRequests(CFakeDatabase& database)
        : mDatabase(database)
    {
    }

    // Every request name answered here.
    static std::vector<std::string> GetMessageNames();

    // The reply payload of one request; target is the packet's "Target".
    CXmlContainer Handle(const std::string& name, const std::string& target, const CXmlContainer& data);

private:
    CFakeDatabase& mDatabase;
};

} // namespace fakeserver
