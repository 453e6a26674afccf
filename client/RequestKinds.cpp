#include "client/RequestKinds.h"

#include "client/ServerPacket.h"

#include <cstddef>
#include <map>
#include <string>

namespace {

// Every name is listed: its form does not tell ("GetNewUniqueGroupId" hands
// out an ID, "CalcDeviceFunc" only asks).

// Requests whose answer is all they do. A default name is only proposed
// (the add that takes it is the change); the X10 type's Calc requests work
// out numbers from the type's name; the update check only asks the server
// for the newest version's text; a plugin device's CalcDeviceFunc asks for
// its states.
const char* const kReadingRequests[] = {
    // The synchronisation and the application core.
    "GetDatabaseName",
    "GetDatabaseFilePath",
    "GetInterfaceStatusList",
    "GetPluginStatusList",
    "GetActionGroupList",
    "GetDeviceList",
    "GetEventScheduleList",
    "GetEventTriggerList",
    "GetVariableList",
    "GetControlPageList",
    "GetFolderList",
    "GetHttpPortNum",
    "GetPref",
    "VersionUpdateCheckNow",
    // The database's questions.
    "FindUnusedX10Address",
    "IsX10AddressUsed",
    "GetDeviceGroupIds",
    "GetControllerGroupNameForDeviceGroupNum",
    "GetLinksForDevice",
    "GetInterfaceUploadSettings",
    // Editors.
    "FindDeviceUniqueName",
    "FindEventTriggerUniqueName",
    "FindEventScheduleUniqueName",
    "FindActionGroupUniqueName",
    "FindVariableUniqueName",
    "FindControlPageUniqueName",
    "FindFolderUniqueName",
    "GetCurrentTime",
    "GetTimeSettings",
    "GetMailSettings",
    "CompileScriptSource",
    // Devices and interfaces.
    "GetX10DeviceTypeList",
    "GetDevTypeDescFromX10TypeName",
    "GetDevTypePropsFromX10TypeName",
    "CalcDevClassFromX10TypeName",
    "CalcDevTypeFlagsFromX10TypeName",
    "CalcX10FlagsFromX10TypeName",
    "CalcX10SprinklerFlagsFromX10TypeName",
    "GetWikiStringForDevice",
    "GetSerialPortList",
    "IsFtdiDriverInstalled",
    // The log and the dependencies windows.
    "GetLogHistory",
    "GetActionGroupListDependencies",
    "GetDeviceListDependencies",
    "GetEventScheduleListDependencies",
    "GetEventTriggerListDependencies",
    "GetVariableListDependencies",
    "GetControlPageListDependencies",
    // Control pages' images.
    "GetWebBackgroundImageFileList",
    "GetWebControlImageFileList",
    "GetWebBackgroundImageFile",
    "GetWebControlImageFile",
    // Plugins: a device's states, a dialog's values and lists.
    "CalcDeviceFunc",
    "UiGetValues1",
    "UiGetValues2",
    "GetUiDynamicList",
};

// Requests that act. A new group ID is the server's to hand out once; a
// closed dialog's values are the plugin's to keep (the factory's close may
// drop the devices it made); a dialog's field callback may do anything.
const char* const kChangingRequests[] = {
    "UploadActionsToInterface",
    "GetNewUniqueGroupId",
    "ExecuteScriptSource",
    "UiAction",
    "UiClosed1",
    "UiClosed2",
    "UiClosed3",
};

// The list protocol's requests: a list's word with these around it.
const char* const kListWords[] = {
    "ActionGroup",
    "Device",
    "TDTrigger",
    "Trigger",
    "Variable",
    "ControlPage",
    "ActionGroupFolder",
    "DeviceFolder",
    "TDTriggerFolder",
    "TriggerFolder",
    "VariableFolder",
    "ControlPageFolder",
};
struct SListForm
{
    const char* before;
    const char* after;
    ERequestKind kind;
};
const SListForm kListForms[] = {
    { "Get", "", ERequestKind::kReads },
    { "LookupName", "", ERequestKind::kReads },
    { "LookupID", "", ERequestKind::kReads },
    { "", "Exists", ERequestKind::kReads },
    { "", "Count", ERequestKind::kReads },
    { "", "EnumList", ERequestKind::kReads },
    { "Add", "", ERequestKind::kChanges },
    { "Dup", "", ERequestKind::kChanges },
    { "Replace", "", ERequestKind::kChanges },
    { "Remove", "", ERequestKind::kChanges },
};

// The validations that only check a dialog's values; the device factory's
// includes devices, and a plugin menu item's own method runs the item.
const char* const kCheckingValidations[] = {
    "validatePrefsConfigUi",
    "validateDeviceConfigUi",
    "validateEventConfigUi",
    "validateActionConfigUi",
};

// The plugin functions that the client calls by name: each hands a dialog's
// configuration XML.
const char* const kReadingPluginFuncs[] = {
    "getPrefsConfigUiXml",
    "getDeviceFactoryUiXml",
    "getDeviceConfigUiXml",
    "getEventConfigUiXml",
    "getActionConfigUiXml",
    "getMenuActionConfigUiXml",
};

const std::map<std::string, ERequestKind>& KindsByName()
{
    static const auto* kinds = [] {
        auto* made = new std::map<std::string, ERequestKind>;
        for (const char* name : kReadingRequests)
            (*made)[name] = ERequestKind::kReads;
        for (const char* name : kChangingRequests)
            (*made)[name] = ERequestKind::kChanges;
        for (const char* word : kListWords) {
            for (const SListForm& form : kListForms)
                (*made)[std::string(form.before) + word + form.after] = form.kind;
        }
        return made;
    }();
    return *kinds;
}

// Whether the payload's text under key is one of these.
template <std::size_t N>
bool TextIsOneOf(const CXmlContainer& payload, const char* key, const char* const (&texts)[N])
{
    if (payload.GetType() != kXmlDict)
        return false;
    const std::string text = payload.GetDict().GetValue(CCString(key)).GetStdString();
    for (const char* one : texts) {
        if (text == one)
            return true;
    }
    return false;
}

ERequestKind ReadsIf(bool reads)
{
    return reads ? ERequestKind::kReads : ERequestKind::kChanges;
}

} // namespace

ERequestKind RequestKind(const CCString& name, const CXmlContainer& payload)
{
    const std::string text = name.GetStdString();
    // A plugin bundle's preflight only asks what installing it would do.
    if (text == "InstallPlugin")
        return ReadsIf(payload.GetType() == kXmlDict && payload.GetDict().GetBool(CCString("PreFlight")));
    if (text == "UiValidate")
        return ReadsIf(TextIsOneOf(payload, "UiFuncName", kCheckingValidations));
    if (text == "CallPluginFunc")
        return ReadsIf(TextIsOneOf(payload, "FuncName", kReadingPluginFuncs));
    const auto& kinds = KindsByName();
    const auto found = kinds.find(text);
    return found == kinds.end() ? ERequestKind::kUnknown : found->second;
}

bool MayChangeServerData(int packetType, const CCString& name, const CXmlContainer& payload)
{
    return packetType != kPacketRequest || RequestKind(name, payload) != ERequestKind::kReads;
}
