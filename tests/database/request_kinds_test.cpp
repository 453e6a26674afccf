// Whether each request the client sends may change the server's data: the
// word that an action was cut off by a silence is told for those only.

#include "client/RequestKinds.h"
#include "client/ServerPacket.h"
#include "database/ElementListClients.h"
#include "database/FolderListClient.h"
#include "tests/database/support/ListTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr ERequestKind kReads = ERequestKind::kReads;
constexpr ERequestKind kChanges = ERequestKind::kChanges;
constexpr ERequestKind kUnknown = ERequestKind::kUnknown;

const char* KindText(ERequestKind kind)
{
    return kind == kReads ? "reads" : kind == kChanges ? "changes" : "unknown";
}

CXmlContainer Flag(const char* key, bool value)
{
    CXmlContainer payload(kXmlDict, CCString("Data"));
    payload.GetDict()[key].SetBool(value);
    return payload;
}

CXmlContainer Text(const char* key, const char* value)
{
    CXmlContainer payload(kXmlDict, CCString("Data"));
    payload.GetDict()[key].SetString(CCString(value));
    return payload;
}

void ExpectKind(const CCString& name, const CXmlContainer& payload, ERequestKind kind)
{
    EXPECT_STREQ(KindText(RequestKind(name, payload)), KindText(kind)) << name.GetStdString();
    EXPECT_EQ(MayChangeServerData(kPacketRequest, name, payload), kind != kReads) << name.GetStdString();
}

} // namespace

// Every request name the client sends, to the server or to a plugin, with
// the payload where one name both asks and acts.
TEST(RequestKinds, EveryRequestTheClientSendsIsAReadOrAChange)
{
    struct SCase
    {
        const char* name;
        ERequestKind kind;
        CXmlContainer payload = CXmlContainer();
    };
    const SCase cases[] = {
        // The synchronisation and the application core.
        { "GetDatabaseName", kReads },
        { "GetDatabaseFilePath", kReads },
        { "GetInterfaceStatusList", kReads },
        { "GetPluginStatusList", kReads },
        { "GetActionGroupList", kReads },
        { "GetDeviceList", kReads },
        { "GetEventScheduleList", kReads },
        { "GetEventTriggerList", kReads },
        { "GetVariableList", kReads },
        { "GetControlPageList", kReads },
        { "GetFolderList", kReads },
        { "GetHttpPortNum", kReads },
        { "GetPref", kReads },
        { "VersionUpdateCheckNow", kReads },
        { "UploadActionsToInterface", kChanges },
        // The database's own questions, and the group ID it hands out.
        { "FindUnusedX10Address", kReads },
        { "IsX10AddressUsed", kReads },
        { "GetDeviceGroupIds", kReads },
        { "GetControllerGroupNameForDeviceGroupNum", kReads },
        { "GetLinksForDevice", kReads },
        { "GetInterfaceUploadSettings", kReads },
        { "GetNewUniqueGroupId", kChanges },
        // Editors: default names, settings, the server's clock, scripts.
        { "FindDeviceUniqueName", kReads },
        { "FindEventTriggerUniqueName", kReads },
        { "FindEventScheduleUniqueName", kReads },
        { "FindActionGroupUniqueName", kReads },
        { "FindVariableUniqueName", kReads },
        { "FindControlPageUniqueName", kReads },
        { "FindFolderUniqueName", kReads },
        { "GetCurrentTime", kReads },
        { "GetTimeSettings", kReads },
        { "GetMailSettings", kReads },
        { "CompileScriptSource", kReads },
        { "ExecuteScriptSource", kChanges },
        // Devices and interfaces.
        { "GetX10DeviceTypeList", kReads },
        { "GetDevTypeDescFromX10TypeName", kReads },
        { "GetDevTypePropsFromX10TypeName", kReads },
        { "CalcDevClassFromX10TypeName", kReads },
        { "CalcDevTypeFlagsFromX10TypeName", kReads },
        { "CalcX10FlagsFromX10TypeName", kReads },
        { "CalcX10SprinklerFlagsFromX10TypeName", kReads },
        { "GetWikiStringForDevice", kReads },
        { "GetSerialPortList", kReads },
        { "IsFtdiDriverInstalled", kReads },
        // Windows of the main window: the log, dependencies.
        { "GetLogHistory", kReads },
        { "GetActionGroupListDependencies", kReads },
        { "GetDeviceListDependencies", kReads },
        { "GetEventScheduleListDependencies", kReads },
        { "GetEventTriggerListDependencies", kReads },
        { "GetVariableListDependencies", kReads },
        { "GetControlPageListDependencies", kReads },
        // Control pages and their images.
        { "GetWebBackgroundImageFileList", kReads },
        { "GetWebControlImageFileList", kReads },
        { "GetWebBackgroundImageFile", kReads },
        { "GetWebControlImageFile", kReads },
        // The list protocol's requests that the lists below do not make.
        { "AddControlPage", kChanges },
        { "ReplaceControlPage", kChanges },
        { "DupControlPage", kChanges },
        { "ControlPageEnumList", kReads },
        // A plugin bundle: the preflight only asks what an install would do.
        { "InstallPlugin", kReads, Flag("PreFlight", true) },
        { "InstallPlugin", kChanges, Flag("PreFlight", false) },
        { "InstallPlugin", kChanges },
        // Plugins: a device's states, a dialog's XML and values, its lists.
        { "CalcDeviceFunc", kReads },
        { "CallPluginFunc", kReads, Text("FuncName", "getPrefsConfigUiXml") },
        { "CallPluginFunc", kReads, Text("FuncName", "getDeviceFactoryUiXml") },
        { "CallPluginFunc", kReads, Text("FuncName", "getDeviceConfigUiXml") },
        { "CallPluginFunc", kReads, Text("FuncName", "getEventConfigUiXml") },
        { "CallPluginFunc", kReads, Text("FuncName", "getActionConfigUiXml") },
        { "CallPluginFunc", kReads, Text("FuncName", "getMenuActionConfigUiXml") },
        { "CallPluginFunc", kChanges, Text("FuncName", "resetAllDevices") },
        { "CallPluginFunc", kChanges },
        { "UiGetValues1", kReads },
        { "UiGetValues2", kReads },
        { "GetUiDynamicList", kReads },
        // A dialog's values are checked; the factory's and a menu item's
        // methods act (include devices, run the item).
        { "UiValidate", kReads, Text("UiFuncName", "validatePrefsConfigUi") },
        { "UiValidate", kReads, Text("UiFuncName", "validateDeviceConfigUi") },
        { "UiValidate", kReads, Text("UiFuncName", "validateEventConfigUi") },
        { "UiValidate", kReads, Text("UiFuncName", "validateActionConfigUi") },
        { "UiValidate", kChanges, Text("UiFuncName", "validateDeviceFactoryUi") },
        { "UiValidate", kChanges, Text("UiFuncName", "runMenuItemNow") },
        { "UiValidate", kChanges },
        { "UiAction", kChanges },
        { "UiClosed1", kChanges },
        { "UiClosed2", kChanges },
        { "UiClosed3", kChanges },
    };
    for (const SCase& c : cases)
        ExpectKind(CCString(c.name), c.payload, c.kind);
}

// A name the client does not send, whatever it looks like, counts as a
// change; a command may always change something.
TEST(RequestKinds, AnUnknownRequestAndEveryCommandMayChangeTheData)
{
    for (const char* name :
        { "Isolate", "Getaway", "GetReady", "LookupNameSomething", "SomePluginAction", "" })
        ExpectKind(CCString(name), CXmlContainer(), kUnknown);
    for (const int type : { kPacketCommand, kPacketBlockingCommand }) {
        for (const char* name : { "GetDeviceList", "SetPref", "ReplaceDevice" })
            EXPECT_TRUE(MayChangeServerData(type, CCString(name), CXmlContainer())) << type << " " << name;
    }
}

// The list protocol's requests, as every list of the database builds them
// from its word: the queries read, the rest change.
TEST(RequestKinds, TheListProtocolOfEveryList)
{
    listtest::CTestMainThread mainThread;
    const auto check = [](const auto& list) {
        SCOPED_TRACE(list.GetListWord().GetStdString());
        for (const CCString* name :
            { &list.GetGetRequest(), &list.GetLookupNameRequest(), &list.GetLookupIDRequest(),
                &list.GetExistsRequest(), &list.GetCountRequest(), &list.GetEnumListRequest() })
            ExpectKind(*name, CXmlContainer(), kReads);
        for (const CCString* name : { &list.GetAddCommand(), &list.GetDupRequest(), &list.GetReplaceCommand(),
                 &list.GetRemoveCommand() })
            ExpectKind(*name, CXmlContainer(), kChanges);
    };
    check(CActionGroupListClient());
    check(CDeviceListClient());
    check(CEventScheduleListClient());
    check(CEventTriggerListClient());
    check(CVariableListClient());
    for (std::int32_t type = 0; type < 6; ++type)
        check(CFolderListClient(type));
}
