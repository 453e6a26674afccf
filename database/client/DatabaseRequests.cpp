// The database client's requests that are no list commands: fixed payloads,
// one request or command each, the reply converted.

#include "database/client/DatabaseClient.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/XmlPacket.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/X10Codes.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventTrigger.h"

#include <limits>

namespace {

// These keys are the spellings under which values travel in payloads and are looked up in replies,
// so a change here must be matched by whatever answers the request.
const CCString kKeyAddress("Address");
const CCString kKeyIgnoreDeviceId("IgnoreDeviceId");
const CCString kKeyCompareHouseCodeOnly("CompareHouseCodeOnly");
const CCString kKeyIgnorePlaceholders("IgnorePlaceholders");
const CCString kKeyIdList("IdList");
const CCString kKeyGroupId("GroupId");
const CCString kKeyGroupNum("GroupNum");
const CCString kKeyGroupNumber("GroupNumber");
const CCString kKeyGroupName("GroupName");
const CCString kKeyOnlyForControllerGroupNum("OnlyForControllerGroupNum");
const CCString kKeyChangedLinks("ChangedLinks");
const CCString kKeySuppressErrorDialogs("SuppressErrorDialogs");
const CCString kKeyOnlyIfDirty("OnlyIfDirty");
const CCString kKeyFilterList("FilterList");
const CCString kKeySelfId("SelfId");
const CCString kKeyIsSubElem("IsSubElem");
const CCString kKeyElemID("ElemID");
const CCString kKeyUserWantsToUpload("UserWantsToUpload");
const CCString kKeyType("Type");
const CCString kKeyNameDesc("NameDesc");
// The two values of a settings row's Type that UpdateInterfaceUploadSettings can act on; a changed
// row with another value is only logged.
const CCString kTypeTimeDateElem("TimeDateElem");
const CCString kTypeTriggerElem("TriggerElem");

// A copy of the reply's dictionary; any other reply: "LowLevelBadParameterError".
CXmlDict ReplyDict(const CXmlContainer& reply)
{
    return CXmlDict(reply.GetDict());
}

// The filter of the pop-up menus' element lists.
CXmlDict EnumListFilter(const CCString& filter, const CCString& selfID)
{
    CXmlDict dict(CCString("Data"));
    dict[kKeyFilterList].SetString(filter);
    // Without a selfID the key is left out altogether instead of being sent as an empty string.
    if (!selfID.IsEmpty())
        dict[kKeySelfId].SetString(selfID);
    return dict;
}

// The settings row at the index as a dictionary (anything else reads as empty).
const CXmlDict& SettingsRow(const CXmlVector& rows, std::size_t index)
{
    // The index must be below the vector's size. The result refers either into the vector or to
    // the shared empty dictionary, so it must not be kept longer than the rows.
    const CXmlContainer& row = rows[index];
    return row.IsDict() ? row.GetDict() : CXmlDict::GetEmptyDict();
}

// Whether the reference names the interface, whose controller groups are the
// scenes that scene actions send; a reference by ID goes through the cache.
bool IsInterfaceDevice(const CDeviceListClient& devices, const CElemID& ref)
{
    // A name held by the reference wins, even when it also has an ID; the cache is asked only for
    // a reference without a name.
    const CCString& name = ref.HasName() ? ref.GetName() : devices.GetNameByID(ref.GetID(), false);
    return name == CDatabaseClient::InterfaceDeviceName();
}

// Shared by the blocking and the asynchronous scene-name request, so both send the same request
// name.
const char kGetControllerGroupName[] = "GetControllerGroupNameForDeviceGroupNum";

// Starts from the reference's own dictionary and adds the group number beside it, so device and
// group sit at the same level of the payload.
CXmlContainer ControllerGroupNamePayload(const CElemID& deviceRef, std::uint16_t groupNum)
{
    CXmlContainer payload(deviceRef.ToXmlDict());
    payload.GetDict()[kKeyGroupNum].SetUShort(groupNum);
    return payload;
}

} // namespace

// The reply is one number in text form that packs both codes. Both outputs are set only after it
// has passed the check, so a throw leaves the caller's values as they were.
void CDatabaseClient::FindUnusedX10Address(std::uint8_t& houseCode, std::uint8_t& unitCode)
{
    const CCString reply
        = CAppCore::SendStringRequest("FindUnusedX10Address", CCString(), kCommandTimeoutSec);
    // The range is checked before the cast because narrowing would hide a bad reply: 65536 would
    // turn into 0 and be unpacked as a different address.
    if (!reply.IsLong() || reply.ToLong() < 0 || reply.ToLong() > std::numeric_limits<std::uint16_t>::max())
        ThrowError(kLowLevelBadParameterError, CCString("no X10 address in reply"));
    const auto packed = static_cast<std::uint16_t>(reply.ToLong());
    houseCode = X10GetHouseCode(packed);
    unitCode = X10GetUnitCode(packed);
}

// Takes house and unit code packed in one 16-bit number. The comparison itself happens at the
// receiver; this only forwards the two options and returns the reply's boolean.
bool CDatabaseClient::IsX10AddressUsed(
    std::uint16_t packedAddress, std::uint64_t ignoreDeviceID, bool compareHouseCodeOnly)
{
    CXmlContainer payload(kXmlDict, CCString("Data"));
    CXmlDict& dict = payload.GetDict();
    dict[kKeyAddress].SetUShort(packedAddress);
    dict[kKeyIgnoreDeviceId].SetULong(ignoreDeviceID);
    dict[kKeyCompareHouseCodeOnly].SetBool(compareHouseCodeOnly);
    return CAppCore::SendRequest("IsX10AddressUsed", payload, kShortRequestTimeoutSec).GetBool();
}

// Needs a reference with an ID: one that holds only a name gives an empty list without any
// request. The group ID is optional, and a null pointer skips it.
CXmlVector CDatabaseClient::GetDeviceGroupIds(
    const CElemID& deviceRef, bool ignorePlaceholders, std::uint64_t* outGroupID)
{
    CXmlVector ids(kKeyIdList);
    // Cleared first, so the early return below and the throwing paths leave 0 here and not an old
    // value.
    if (outGroupID != nullptr)
        *outGroupID = 0;
    if (!deviceRef.HasID())
        return ids;

    CXmlContainer payload(deviceRef.ToXmlDict());
    payload.GetDict()[kKeyIgnorePlaceholders].SetBool(ignorePlaceholders);
    const CXmlDict reply = ReplyDict(CAppCore::SendRequest("GetDeviceGroupIds", payload, kRequestTimeoutSec));
    // This refers into the local reply, so the vector is copied into ids before the reply goes
    // away.
    const CXmlContainer& list = reply.Get(kKeyIdList);
    if (!list.IsVector())
        ThrowError(kLowLevelBadParameterError, CCString("reply holds no IdList vector"));
    ids = list.GetVector();
    if (outGroupID != nullptr)
        *outGroupID = reply.GetULong(kKeyGroupId);
    return ids;
}

CCString CDatabaseClient::GetControllerGroupNameForDeviceGroupNum(
    const CElemID& deviceRef, std::uint16_t groupNum)
{
    const CCString name = CAppCore::SendRequest(
        kGetControllerGroupName, ControllerGroupNamePayload(deviceRef, groupNum), kShortRequestTimeoutSec)
                              .GetValue();
    // Only the interface's groups are scenes. Without this test, the name of group 5 on some other
    // device would be remembered as the name of scene 5.
    if (IsInterfaceDevice(mDeviceList, deviceRef))
        CActionExecuteScene::RememberSceneName(groupNum, name);
    return name;
}

// Returns true once the request is handed over, which says nothing about its outcome; success or
// failure reaches the caller through the handler alone. Unlike the blocking form, this does not
// remember the name itself.
bool CDatabaseClient::RequestSceneName(std::uint16_t groupNum, TSceneNameHandler handler)
{
    CAppCore::SendRequestAsync(CCString(kGetControllerGroupName),
        ControllerGroupNamePayload(CElemID(InterfaceDeviceName()), groupNum), kShortRequestTimeoutSec,
        [handler = std::move(handler)](const CXmlContainer& reply, const CCError* error) {
            // On an error the reply is not read: the handler gets an empty name together with the
            // error pointer, so it should test the pointer and not the name.
            handler(error ? CCString() : reply.GetValue(), error);
        });
    return true;
}

CXmlDict CDatabaseClient::GetLinksForDevice(const CElemID& deviceRef, std::uint16_t controllerGroupNum)
{
    CXmlContainer payload(deviceRef.ToXmlDict());
    // Group 0 stands for no restriction: the key is then omitted and the request covers the device
    // as a whole.
    if (controllerGroupNum != 0)
        payload.GetDict()[kKeyOnlyForControllerGroupNum].SetUShort(controllerGroupNum);
    return ReplyDict(CAppCore::SendRequest("GetLinksForDevice", payload, kLongRequestTimeoutSec));
}

// Sends the same payload as GetLinksForDevice but hands the raw reply to the handler. The
// dictionary check of the blocking form does not happen here, so the handler has to deal with a
// reply of another kind.
void CDatabaseClient::GetLinksForDeviceAsync(
    const CElemID& deviceRef, std::uint16_t controllerGroupNum, CClientMgr::TReplyHandler handler)
{
    CXmlContainer payload(deviceRef.ToXmlDict());
    if (controllerGroupNum != 0)
        payload.GetDict()[kKeyOnlyForControllerGroupNum].SetUShort(controllerGroupNum);
    CAppCore::SendRequestAsync(CCString("GetLinksForDevice"), payload, kLongRequestTimeoutSec, std::move(handler));
}

void CDatabaseClient::SaveChangedDeviceLinks(const CElemID& deviceRef, const CXmlVector& changedLinks)
{
    CXmlContainer payload(deviceRef.ToXmlDict());
    // Add is given no key, so the vector goes in under its own name. Working on a copy allows the
    // rename to ChangedLinks without touching the caller's vector.
    CXmlVector links(changedLinks);
    links.SetName(kKeyChangedLinks);
    payload.GetDict().Add(links);
    CAppCore::SendCommand("SaveChangedDeviceLinks", payload, false, kCommandTimeoutSec);
}

void CDatabaseClient::SaveControllerGroupName(
    const CElemID& deviceRef, std::uint16_t groupNum, const CCString& groupName)
{
    CXmlContainer payload(deviceRef.ToXmlDict());
    CXmlDict& dict = payload.GetDict();
    // This command carries the group number as GroupNumber, while the name request above uses
    // GroupNum; the two keys are not interchangeable.
    dict[kKeyGroupNumber].SetUShort(groupNum);
    dict[kKeyGroupName].SetString(groupName);
    CAppCore::SendCommand("SaveControllerGroupName", payload, false, kCommandTimeoutSec);
    // Runs after the command, so if SendCommand throws, the remembered scene name stays at its old
    // value.
    if (IsInterfaceDevice(mDeviceList, deviceRef))
        CActionExecuteScene::RememberSceneName(groupNum, groupName);
}

CXmlDict CDatabaseClient::GetInterfaceUploadSettings()
{
    return ReplyDict(
        CAppCore::SendRequest("GetInterfaceUploadSettings", GetEmptyPayload(), kLongRequestTimeoutSec));
}

bool CDatabaseClient::UploadActionsToInterface(bool suppressErrorDialogs, bool onlyIfDirty)
{
    CXmlContainer payload(kXmlDict, CCString("Data"));
    CXmlDict& dict = payload.GetDict();
    dict[kKeySuppressErrorDialogs].SetBool(suppressErrorDialogs);
    dict[kKeyOnlyIfDirty].SetBool(onlyIfDirty);
    return CAppCore::SendRequest("UploadActionsToInterface", payload, kLongRequestTimeoutSec).GetBool();
}

// This method and the five like it below differ only in the list they ask; filter and selfID take
// the same path through EnumListFilter.
CXmlVector CDatabaseClient::GetDeviceEnumList(const CCString& filter, const CCString& selfID)
{
    return mDeviceList.FetchEnumList(true, EnumListFilter(filter, selfID));
}

CXmlVector CDatabaseClient::GetTriggerEnumList(const CCString& filter, const CCString& selfID)
{
    return mTriggerList.FetchEnumList(true, EnumListFilter(filter, selfID));
}

CXmlVector CDatabaseClient::GetScheduleEnumList(const CCString& filter, const CCString& selfID)
{
    return mScheduleList.FetchEnumList(true, EnumListFilter(filter, selfID));
}

CXmlVector CDatabaseClient::GetActionGroupEnumList(const CCString& filter, const CCString& selfID)
{
    return mActionGroupList.FetchEnumList(true, EnumListFilter(filter, selfID));
}

CXmlVector CDatabaseClient::GetControlPageEnumList(const CCString& filter, const CCString& selfID)
{
    return mControlPageList.FetchEnumList(true, EnumListFilter(filter, selfID));
}

CXmlVector CDatabaseClient::GetVariableEnumList(const CCString& filter, const CCString& selfID)
{
    return mVariableList.FetchEnumList(true, EnumListFilter(filter, selfID));
}

CCString CDatabaseClient::GetSprinklerZoneName(std::uint64_t deviceID, std::uint16_t zone) const
{
    // The leading :: is required: inside the class the plain name finds this two-argument member
    // and hides the free function.
    return ::GetSprinklerZoneName(*this, deviceID, zone);
}

// Compares the two lists row by row and sends one enable or disable message for each top-level
// element whose upload flag changed. Messages go out during the walk, so when row 2 fails the ID
// check, changes from rows 0 and 1 have already been sent.
void CDatabaseClient::UpdateInterfaceUploadSettings(
    const CXmlVector& oldSettings, const CXmlVector& newSettings)
{
    // The loop indexes both lists with one counter, so equal sizes are a precondition for reading
    // the old rows.
    if (oldSettings.GetSize() != newSettings.GetSize()) {
        LogErrorF("new upload settings list size not equal to old");
        return;
    }
    for (std::size_t index = 0; index < newSettings.GetSize(); ++index) {
        const CXmlDict& oldRow = SettingsRow(oldSettings, index);
        const CXmlDict& newRow = SettingsRow(newSettings, index);
        // Sub-element rows are passed over before the ID check, so their IDs need not match
        // between the lists.
        if (oldRow.GetBool(kKeyIsSubElem) || newRow.GetBool(kKeyIsSubElem))
            continue;
        const std::uint64_t elemID = newRow.GetULong(kKeyElemID);
        // Rows are paired by position, not searched by ID; the same elements in another order stop
        // the update here.
        if (oldRow.GetULong(kKeyElemID) != elemID) {
            LogErrorF("new upload settings not equal to old");
            return;
        }
        const bool upload = newRow.GetBool(kKeyUserWantsToUpload);
        // An unchanged flag sends nothing, so calling this with two equal lists has no effect.
        if (oldRow.GetBool(kKeyUserWantsToUpload) == upload)
            continue;
        const CCString& type = newRow.GetValue(kKeyType);
        if (type == kTypeTimeDateElem) {
            CEventSchedule::SendEnableDisableUpload(CElemID(elemID), upload, false);
            LogDebugF("updated upload setting for schedule %s", newRow.GetValue(kKeyNameDesc).GetCString());
        } else if (type == kTypeTriggerElem) {
            CEventTrigger::SendEnableDisableUpload(CElemID(elemID), upload, false);
            LogDebugF("updated upload setting for trigger %s", newRow.GetValue(kKeyNameDesc).GetCString());
        } else {
            // An unknown type skips just this row; the loop goes on with the next one.
            LogErrorF("update upload settings: unknown elem type");
        }
    }
}
