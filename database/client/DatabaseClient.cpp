/*
 * Keeps one typed list per kind of element, plus one folder list per kind, and turns the calls of
 * the rest of the client into operations on the right list. Reads come straight from the cached
 * lists, while adds, duplicates, deletes, replaces and moves leave as commands and alter no cache
 * here. The way back is a broadcast: the lists handle their own, and a folder move comes through a
 * callback to the client, which must find the element in one of its six lists. A file-wide pointer
 * remembers the live client, so that a failed attempt to build another can give it back its
 * broadcast handlers. The factory at the end is how the core comes to build the client, and
 * FetchAllLists must have run before look-ups can find what the server holds.
 */
#include "database/client/DatabaseClient.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ElemTypes.h"
#include "foundation/CCError.h"
#include "foundation/CommandHandler.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/events/EventTrigger.h"

#include <memory>

namespace {

// The client whose lists follow the server; only one is meant to live.
CDatabaseClient* gLiveClient = nullptr;

// Guards the folder array, which is indexed by the type itself. Types 0 to 5 pass; -1, 6 or the
// device group type 200 throw before any array access.
void CheckElemType(int elemType)
{
    if (elemType < kElemType_ActionGroup || elemType > kElemType_ControlPage)
        ThrowError(kLowLevelBadParameterError);
}

// The cached element of the ID, or the list's not-found error.
template <typename TList> const auto& CachedByID(const TList& list, std::uint64_t id)
{
    const auto* elem = list.FindByID(id);
    // The dereference below relies on ThrowError leaving by exception. The list supplies its own
    // type, so one template words the error for each kind.
    if (elem == nullptr)
        ThrowError(kElementNotFoundError, ElementNotFoundText(id, list.GetElemType()));
    return *elem;
}

// Same contract as CachedByID, but keyed by name. The result is a reference to the list's element
// and not a copy, so a caller that needs the data after the list may have changed should copy it
// first.
template <typename TList> const auto& CachedByName(const TList& list, const CCString& name)
{
    const auto* elem = list.FindByName(name);
    if (elem == nullptr)
        ThrowError(kElementNotFoundError, ElementNotFoundText(name, list.GetElemType()));
    return *elem;
}

// A list's sender with the new element's server dictionary.
template <typename TList, typename T>
void SendReplace(TList& list, const CElemID& ref, const T& elem, bool select, bool wait)
{
    list.SendReplaceElem(ref, elem.WriteElemDict(kElemDictForm_Server), select, wait);
}

// The same without waiting: the handler gets the server's answer.
template <typename TList, typename T>
void SendReplaceAsync(TList& list, std::uint64_t id, const T& elem, bool select, CClientMgr::TReplyHandler handler)
{
    // The handler came in by value, so it is moved on and must not be used here afterwards.
    list.SendReplaceElemAsync(CElemID(id), elem.WriteElemDict(kElemDictForm_Server), select, std::move(handler));
}

} // namespace

const CCString& CDatabaseClient::InterfaceDeviceName()
{
    // The string is allocated once, on the first call, and never deleted. The reference therefore
    // stays valid even for code that runs while other statics are being destroyed at exit.
    static const CCString& name = *new CCString("PowerLinc Interface");
    return name;
}

// ---- life --------------------------------------------------------------------------------------

// The lists of a second client took over the broadcast names of the live
// one's lists as they were built; once they are gone again the live lists
// must have their handlers back, or they would stop following the server.
CDatabaseClient::CDatabaseClient()
try : mFolderLists{ CFolderListClient(kElemType_ActionGroup), CFolderListClient(kElemType_Device),
    CFolderListClient(kElemType_Schedule), CFolderListClient(kElemType_Trigger),
    CFolderListClient(kElemType_Variable), CFolderListClient(kElemType_ControlPage) } {
    // Scene names belong to one server's interface.
    CActionExecuteScene::ForgetSceneNames();
    // A folder list hears of moves but has no access to the element lists, so each gets a callback
    // into the client. The callback holds a bare this pointer; that works because the folder lists
    // are members and go away with the client.
    for (CFolderListClient& folders : mFolderLists)
        folders.SetElemMover([this](std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID) {
            _MoveCachedElem(elemType, elemID, folderID);
        });
    // The last step of building, so a constructor that fails never leaves the pointer at a
    // half-built client. A second client does not take the place of the first.
    if (gLiveClient == nullptr)
        gLiveClient = this;
} catch (...) {
    // When a constructor's function try block gets here, the members already built have been
    // destroyed, so none of them may be touched; only the other, live client is used. The pointer
    // is null when the very first client fails, and then there is nothing to restore.
    if (gLiveClient != nullptr) {
        // A failure while restoring is logged and swallowed, so that the caller still gets the
        // error that stopped the construction. The first failure ends the restoring, and the lists
        // after it are not reached.
        try {
            gLiveClient->mActionGroupList.RegisterBroadcastHandlers();
            gLiveClient->mDeviceList.RegisterBroadcastHandlers();
            gLiveClient->mScheduleList.RegisterBroadcastHandlers();
            gLiveClient->mTriggerList.RegisterBroadcastHandlers();
            gLiveClient->mVariableList.RegisterBroadcastHandlers();
            gLiveClient->mControlPageList.RegisterBroadcastHandlers();
            for (CFolderListClient& folders : gLiveClient->mFolderLists)
                folders.RegisterBroadcastHandlers();
        } catch (...) {
            LogCurrentException(CCString("CDatabaseClient::CDatabaseClient"));
        }
    }
    // Passes on the original error, not one from the inner block. A constructor cannot swallow its
    // failure here: the language would rethrow at the end of the handler anyway.
    throw;
}

// The body runs while the members still exist, so handlers registered under this client are
// removed before the lists they could reach are destroyed.
CDatabaseClient::~CDatabaseClient()
{
    RemoveCommandHandlers(this);
    // A second client that ends leaves the pointer to the live one alone.
    if (gLiveClient == this)
        gLiveClient = nullptr;
}

namespace {

// Changes only the folder ID of the cached element and sends nothing, since the server has already
// made the move. An element missing from the cache throws instead of being skipped.
template <typename TList> void MoveCached(TList& list, std::uint64_t elemID, std::uint64_t folderID)
{
    auto* elem = list.FindByID(elemID);
    if (elem == nullptr)
        ThrowError(kElementNotFoundError, ElementNotFoundText(elemID, list.GetElemType()));
    elem->SetFolderID(folderID);
}

} // namespace

// The lists are of different classes, so the run-time type has to be turned into a member by a
// switch; MoveCached then does the same work for each. A type outside the six throws.
void CDatabaseClient::_MoveCachedElem(std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID)
{
    switch (elemType) {
    case kElemType_ActionGroup:
        return MoveCached(mActionGroupList, elemID, folderID);
    case kElemType_Device:
        return MoveCached(mDeviceList, elemID, folderID);
    case kElemType_Schedule:
        return MoveCached(mScheduleList, elemID, folderID);
    case kElemType_Trigger:
        return MoveCached(mTriggerList, elemID, folderID);
    case kElemType_Variable:
        return MoveCached(mVariableList, elemID, folderID);
    case kElemType_ControlPage:
        return MoveCached(mControlPageList, elemID, folderID);
    default:
        ThrowError(kLowLevelBadParameterError);
    }
}

CDatabaseClient* CDatabaseClient::GetCurrent()
{
    // One test covers both failures: the cast gives null when the core has no client and also when
    // its client is of another class.
    auto* client = dynamic_cast<CDatabaseClient*>(CAppCore::GetDatabaseClient());
    if (client == nullptr)
        ThrowError(kUnexpectedNullError);
    return client;
}

void CDatabaseClient::FetchAllLists()
{
    // Each load is a small request that waits for its answer. With Nagle's
    // algorithm on, one sent while an earlier small packet (the last
    // "ClientConnectComplete", say) is still unacknowledged waits for the
    // server's delayed acknowledgement: tens of milliseconds for nothing.
    StClientNoDelay noDelay;
    // The noDelay object above lives until the function ends, also when a load throws, so it spans
    // all twelve loads. They run one after another: a delay of 40 ms on each would add up to 480
    // ms.
    mActionGroupList.FetchAll();
    mDeviceList.FetchAll();
    mScheduleList.FetchAll();
    mTriggerList.FetchAll();
    mVariableList.FetchAll();
    mControlPageList.FetchAll();
    for (CFolderListClient& folders : mFolderLists)
        folders.FetchAll();
}

// The type is used directly as the array index, so the constructor must list the folder lists in
// the order of the type values. With the order changed, a folder of one kind would be sent through
// the list of another.
CFolderListClient& CDatabaseClient::_FolderList(int elemType)
{
    CheckElemType(elemType);
    return mFolderLists[elemType];
}

// The const twin, needed by the folder walk, which is a const method. Both must keep the same
// check.
const CFolderListClient& CDatabaseClient::_FolderList(int elemType) const
{
    CheckElemType(elemType);
    return mFolderLists[elemType];
}

// ---- walks ---------------------------------------------------------------------------------------

TCListEnumConst<CActionGroup> CDatabaseClient::GetActionGroupEnumerator() const
{
    // This walk and the ones below read the client's own lists, so an enumerator should be
    // finished before the client can be dropped.
    return TCListEnumConst<CActionGroup>(mActionGroupList);
}

TCListEnumConst<CDeviceWrapper> CDatabaseClient::GetDeviceEnumerator() const
{
    return TCListEnumConst<CDeviceWrapper>(mDeviceList);
}

TCListEnumConst<CEventSchedule> CDatabaseClient::GetScheduleEnumerator() const
{
    return TCListEnumConst<CEventSchedule>(mScheduleList);
}

TCListEnumConst<CEventWrapper> CDatabaseClient::GetTriggerEnumerator() const
{
    return TCListEnumConst<CEventWrapper>(mTriggerList);
}

TCListEnumConst<CVariableElem> CDatabaseClient::GetVariableEnumerator() const
{
    return TCListEnumConst<CVariableElem>(mVariableList);
}

TCListEnumConst<CControlPage> CDatabaseClient::GetControlPageEnumerator() const
{
    return TCListEnumConst<CControlPage>(mControlPageList);
}

TCListEnumConst<CFolderElem> CDatabaseClient::GetFolderEnumerator(int elemType) const
{
    // The type is checked while the argument is worked out, so a bad one throws before an
    // enumerator exists.
    return TCListEnumConst<CFolderElem>(_FolderList(elemType));
}

// The visitor steers the walk: answering false ends it at once, true goes on to the next device.
// It runs while the enumerator is open, so it should not change the device list.
void CDatabaseClient::VisitDevices(const TVisitor& visit) const
{
    TCListEnumConst<CDeviceWrapper> devices(mDeviceList);
    while (const CDeviceWrapper* device = devices.Next()) {
        if (!visit(device->GetDevice()))
            return;
    }
}

// Unlike VisitDevices, this walk cannot be stopped by its visitor; it passes the name and plugin
// ID of each device whose protocol is the plugin one.
void CDatabaseClient::VisitPluginDevices(const TElemVisitor& visitor) const
{
    TCListEnumConst<CDeviceWrapper> devices(mDeviceList);
    while (const CDeviceWrapper* device = devices.Next()) {
        if (device->GetProtocol() == kPluginDeviceProtocol)
            visitor(device->GetName(), device->GetPluginID());
    }
}

void CDatabaseClient::VisitPluginTriggers(const TElemVisitor& visitor) const
{
    TCListEnumConst<CEventWrapper> triggers(mTriggerList);
    while (const CEventWrapper* trigger = triggers.Next()) {
        // The class is tested first because the plugin part is read only from triggers of that
        // class.
        if (trigger->GetClassID() == kPluginTriggerClass)
            visitor(trigger->GetName(), trigger->GetPluginTrigger().GetPluginID());
    }
}

// ---- adds ----------------------------------------------------------------------------------------

void CDatabaseClient::AddActionGroup(
    const CActionGroup& group, const CElemID& folderRef, bool select, bool wait)
{
    mActionGroupList.SendAddElem(group, folderRef, select, wait);
}

CDeviceWrapper CDatabaseClient::AddDevice(const CDeviceWrapper& device, const CElemID& folderRef, bool select)
{
    // The given device is const and does not receive the new ID, so callers must go on with the
    // returned one.
    return mDeviceList.SendAddElemAndWait(device, folderRef, select);
}

void CDatabaseClient::AddSchedule(
    const CEventSchedule& schedule, const CElemID& folderRef, bool select, bool wait)
{
    mScheduleList.SendAddElem(schedule, folderRef, select, wait);
}

void CDatabaseClient::AddTrigger(
    const CEventWrapper& trigger, const CElemID& folderRef, bool select, bool wait)
{
    mTriggerList.SendAddElem(trigger, folderRef, select, wait);
}

void CDatabaseClient::AddVariable(
    const CVariableElem& variable, const CElemID& folderRef, bool select, bool wait)
{
    mVariableList.SendAddElem(variable, folderRef, select, wait);
}

void CDatabaseClient::AddControlPage(
    const CControlPage& page, const CElemID& folderRef, bool select, bool wait)
{
    mControlPageList.SendAddElem(page, folderRef, select, wait);
}

// The element type picks the folder list, and a wrong one throws before anything is sent. Folders
// get an empty parent reference, so this call cannot put one folder inside another.
void CDatabaseClient::AddFolder(int elemType, const CFolderElem& folder, bool select, bool wait)
{
    _FolderList(elemType).SendAddElem(folder, CElemID::GetEmpty(), select, wait);
}

// ---- duplicates ----------------------------------------------------------------------------------

CActionGroup CDatabaseClient::DuplicateActionGroup(const CElemID& ref, bool select, const CCString& newName)
{
    // The duplicate is returned by value and is separate from the cache, which gets its own
    // through the broadcast. Code that needs the new element at once should use the returned one
    // instead of looking it up.
    return mActionGroupList.SendDupElem(ref, select, newName);
}

CDeviceWrapper CDatabaseClient::DuplicateDevice(const CElemID& ref, bool select, const CCString& newName)
{
    return mDeviceList.SendDupElem(ref, select, newName);
}

CEventSchedule CDatabaseClient::DuplicateSchedule(const CElemID& ref, bool select, const CCString& newName)
{
    return mScheduleList.SendDupElem(ref, select, newName);
}

CEventWrapper CDatabaseClient::DuplicateTrigger(const CElemID& ref, bool select, const CCString& newName)
{
    return mTriggerList.SendDupElem(ref, select, newName);
}

CVariableElem CDatabaseClient::DuplicateVariable(const CElemID& ref, bool select, const CCString& newName)
{
    return mVariableList.SendDupElem(ref, select, newName);
}

CControlPage CDatabaseClient::DuplicateControlPage(const CElemID& ref, bool select, const CCString& newName)
{
    return mControlPageList.SendDupElem(ref, select, newName);
}

// ---- deletes -------------------------------------------------------------------------------------

void CDatabaseClient::DeleteActionGroup(std::uint64_t id, bool wait)
{
    mActionGroupList.SendRemoveElem(CElemID(id), wait);
}

void CDatabaseClient::DeleteDevice(std::uint64_t id, bool wait)
{
    mDeviceList.SendRemoveElem(CElemID(id), wait);
}

void CDatabaseClient::DeleteSchedule(std::uint64_t id, bool wait)
{
    mScheduleList.SendRemoveElem(CElemID(id), wait);
}

void CDatabaseClient::DeleteTrigger(std::uint64_t id, bool wait)
{
    mTriggerList.SendRemoveElem(CElemID(id), wait);
}

void CDatabaseClient::DeleteVariable(std::uint64_t id, bool wait)
{
    mVariableList.SendRemoveElem(CElemID(id), wait);
}

void CDatabaseClient::DeleteControlPage(std::uint64_t id, bool wait)
{
    mControlPageList.SendRemoveElem(CElemID(id), wait);
}

// The name itself goes into the reference; it is not turned into an ID or looked up in the cache
// here.
void CDatabaseClient::DeleteControlPageByName(const CCString& name)
{
    mControlPageList.SendRemoveElem(CElemID(name), false);
}

// Wraps the ID in a reference and leaves the type check and the sending to DeleteFolderByRef, so
// both forms behave alike.
void CDatabaseClient::DeleteFolder(int elemType, std::uint64_t folderID, bool deleteChildren, bool wait)
{
    DeleteFolderByRef(elemType, CElemID(folderID), deleteChildren, wait);
}

void CDatabaseClient::DeleteFolderByRef(
    int elemType, const CElemID& folderRef, bool deleteChildren, bool wait)
{
    // Folders have a remove call of their own because it must also carry whether the elements
    // inside are deleted.
    _FolderList(elemType).SendRemoveFolder(folderRef, deleteChildren, wait);
}

// ---- replaces ------------------------------------------------------------------------------------

void CDatabaseClient::AddActionGroupAsync(
    const CActionGroup& group, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler)
{
    mActionGroupList.SendAddElemAsync(group, folderRef, select, std::move(handler));
}

// Unlike ReplaceActionGroup there is no wait flag: the outcome reaches the caller only through the
// handler, so code that depends on success belongs there and not after the call.
void CDatabaseClient::ReplaceActionGroupAsync(
    std::uint64_t id, const CActionGroup& group, bool select, CClientMgr::TReplyHandler handler)
{
    SendReplaceAsync(mActionGroupList, id, group, select, std::move(handler));
}

void CDatabaseClient::AddTriggerAsync(
    const CEventWrapper& trigger, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler)
{
    mTriggerList.SendAddElemAsync(trigger, folderRef, select, std::move(handler));
}

void CDatabaseClient::ReplaceTriggerAsync(
    std::uint64_t id, const CEventWrapper& trigger, bool select, CClientMgr::TReplyHandler handler)
{
    SendReplaceAsync(mTriggerList, id, trigger, select, std::move(handler));
}

void CDatabaseClient::AddControlPageAsync(
    const CControlPage& page, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler)
{
    mControlPageList.SendAddElemAsync(page, folderRef, select, std::move(handler));
}

void CDatabaseClient::ReplaceControlPageAsync(
    std::uint64_t id, const CControlPage& page, bool select, CClientMgr::TReplyHandler handler)
{
    SendReplaceAsync(mControlPageList, id, page, select, std::move(handler));
}

void CDatabaseClient::AddScheduleAsync(
    const CEventSchedule& schedule, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler)
{
    mScheduleList.SendAddElemAsync(schedule, folderRef, select, std::move(handler));
}

void CDatabaseClient::ReplaceScheduleAsync(
    std::uint64_t id, const CEventSchedule& schedule, bool select, CClientMgr::TReplyHandler handler)
{
    SendReplaceAsync(mScheduleList, id, schedule, select, std::move(handler));
}

// The dictionary stands for the whole element, its folder included, and not just for the changed
// fields. Start from the current cached element, or an outdated value such as an old folder goes
// back to the server.
void CDatabaseClient::ReplaceActionGroup(std::uint64_t id, const CActionGroup& group, bool select, bool wait)
{
    SendReplace(mActionGroupList, CElemID(id), group, select, wait);
}

void CDatabaseClient::ReplaceSchedule(
    std::uint64_t id, const CEventSchedule& schedule, bool select, bool wait)
{
    SendReplace(mScheduleList, CElemID(id), schedule, select, wait);
}

void CDatabaseClient::ReplaceTrigger(std::uint64_t id, const CEventWrapper& trigger, bool select, bool wait)
{
    SendReplace(mTriggerList, CElemID(id), trigger, select, wait);
}

void CDatabaseClient::ReplaceVariable(std::uint64_t id, const CVariableElem& variable, bool select, bool wait)
{
    SendReplace(mVariableList, CElemID(id), variable, select, wait);
}

void CDatabaseClient::ReplaceControlPage(std::uint64_t id, const CControlPage& page, bool select, bool wait)
{
    SendReplace(mControlPageList, CElemID(id), page, select, wait);
}

// The device is not const because its change flag is cleared here. The returned reference is the
// caller's own object, not the cached device.
CDeviceWrapper& CDatabaseClient::ReplaceDevice(
    std::uint64_t id, CDeviceWrapper& device, bool select, bool wait)
{
    SendReplace(mDeviceList, CElemID(id), device, select, wait);
    // Must come after the send: the dictionary is written while the flag is still set, and if
    // sending throws, the flag survives for the next try. With wait false it is cleared without
    // the server's answer.
    device.ClearStatesStructChanged();
    return device;
}

void CDatabaseClient::ReplaceControlPageByName(const CCString& name, const CControlPage& page, bool select)
{
    SendReplace(mControlPageList, CElemID(name), page, select, false);
}

// One command serves all kinds, so the type travels with it as a 16-bit number and no list is
// chosen. The cached element keeps its old folder ID until the server's broadcast reaches
// _MoveCachedElem.
void CDatabaseClient::MoveToFolder(int elemType, std::uint64_t elemID, std::uint64_t folderID)
{
    CListElem::SendMoveToFolder(
        static_cast<std::int16_t>(elemType), CElemID(elemID), CElemID(folderID), false);
}

// ---- look-ups ------------------------------------------------------------------------------------

namespace {
// Device groups have IDs of their own but no cached list.
constexpr int kElemType_DeviceGroup = 200;
} // namespace

// The mustExist flag decides what a missing name does: true throws, false gives 0, which is never
// a real ID. For example, type 7 with false gives 0 and with true throws, while type 200 throws
// either way.
unsigned long CDatabaseClient::LookupIDByName(int elemType, const CCString& name, bool mustExist)
{
    switch (elemType) {
    case kElemType_ActionGroup:
        return mActionGroupList.GetIDByName(name, mustExist);
    case kElemType_Device:
        return mDeviceList.GetIDByName(name, mustExist);
    case kElemType_Schedule:
        return mScheduleList.GetIDByName(name, mustExist);
    case kElemType_Trigger:
        return mTriggerList.GetIDByName(name, mustExist);
    case kElemType_Variable:
        return mVariableList.GetIDByName(name, mustExist);
    case kElemType_ControlPage:
        return mControlPageList.GetIDByName(name, mustExist);
    case kElemType_DeviceGroup:
        // Ignores mustExist, because a caller asking for a device group here has chosen the wrong
        // call, and an answer of 0 would look like a missing name. ThrowError must not return, or
        // control would run on into the default case.
        ThrowError(kLowLevelBadParameterError);
    default:
        if (mustExist)
            ThrowError(kElementNotFoundError, ElementNotFoundText(name, elemType));
        return 0;
    }
}

// The mirror of LookupIDByName, with an empty string in place of 0 for not found. A change to the
// cases of one belongs in the other too.
CCString CDatabaseClient::LookupNameByID(int elemType, unsigned long id, bool mustExist)
{
    switch (elemType) {
    case kElemType_ActionGroup:
        return mActionGroupList.GetNameByID(id, mustExist);
    case kElemType_Device:
        return mDeviceList.GetNameByID(id, mustExist);
    case kElemType_Schedule:
        return mScheduleList.GetNameByID(id, mustExist);
    case kElemType_Trigger:
        return mTriggerList.GetNameByID(id, mustExist);
    case kElemType_Variable:
        return mVariableList.GetNameByID(id, mustExist);
    case kElemType_ControlPage:
        return mControlPageList.GetNameByID(id, mustExist);
    case kElemType_DeviceGroup:
        ThrowError(kLowLevelBadParameterError);
    default:
        // The ID is cast because unsigned long and std::uint64_t are different types on some
        // platforms; the cast selects the error text made for IDs.
        if (mustExist)
            ThrowError(kElementNotFoundError, ElementNotFoundText(static_cast<std::uint64_t>(id), elemType));
        return CCString();
    }
}

bool CDatabaseClient::ActionGroupNameExists(const CCString& name) const
{
    // A null result is the whole answer here, so a missing name gives false, where the getters
    // that answer a reference would throw.
    return mActionGroupList.FindByName(name) != nullptr;
}

bool CDatabaseClient::DeviceNameExists(const CCString& name) const
{
    return mDeviceList.FindByName(name) != nullptr;
}

bool CDatabaseClient::ScheduleNameExists(const CCString& name) const
{
    return mScheduleList.FindByName(name) != nullptr;
}

bool CDatabaseClient::TriggerNameExists(const CCString& name) const
{
    return mTriggerList.FindByName(name) != nullptr;
}

bool CDatabaseClient::VariableNameExists(const CCString& name) const
{
    return mVariableList.FindByName(name) != nullptr;
}

bool CDatabaseClient::ControlPageNameExists(const CCString& name) const
{
    return mControlPageList.FindByName(name) != nullptr;
}

// Lets a caller test an ID first when a missing device is an ordinary case and not an error, since
// GetDeviceByID throws for it.
bool CDatabaseClient::DeviceIDExists(std::uint64_t id) const
{
    return mDeviceList.FindByID(id) != nullptr;
}

bool CDatabaseClient::VariableIDExists(std::uint64_t id) const
{
    return mVariableList.FindByID(id) != nullptr;
}

const CActionGroup& CDatabaseClient::GetActionGroupByID(std::uint64_t id) const
{
    return CachedByID(mActionGroupList, id);
}

const CDeviceWrapper& CDatabaseClient::GetDeviceByID(std::uint64_t id) const
{
    return CachedByID(mDeviceList, id);
}

const CEventSchedule& CDatabaseClient::GetScheduleByID(std::uint64_t id) const
{
    return CachedByID(mScheduleList, id);
}

const CEventWrapper& CDatabaseClient::GetTriggerByID(std::uint64_t id) const
{
    return CachedByID(mTriggerList, id);
}

const CVariableElem& CDatabaseClient::GetVariableByID(std::uint64_t id) const
{
    return CachedByID(mVariableList, id);
}

const CControlPage& CDatabaseClient::GetControlPageByID(std::uint64_t id) const
{
    return CachedByID(mControlPageList, id);
}

const CDeviceWrapper& CDatabaseClient::GetDeviceByName(const CCString& name) const
{
    return CachedByName(mDeviceList, name);
}

const CControlPage& CDatabaseClient::GetControlPageByName(const CCString& name) const
{
    return CachedByName(mControlPageList, name);
}

// An unknown ID throws through GetVariableByID instead of answering false, so false always means a
// cached variable that can be written.
bool CDatabaseClient::IsVariableReadOnly(std::uint64_t id) const
{
    return GetVariableByID(id).GetReadOnly();
}

// Asks the server, unlike GetDeviceByID, so it costs a round trip and can fail with the
// connection. The result is the caller's own copy and may differ from the cached device.
CDeviceWrapper CDatabaseClient::FetchDevice(std::uint64_t id)
{
    return mDeviceList.FetchElem(CElemID(id));
}

// ---- other ---------------------------------------------------------------------------------------

void CDatabaseClient::PreviewControlPageElemChange(
    const CElemID& pageRef, const CPageElem& elem, std::uint64_t controlID)
{
    // Only the one page element and the control ID are handed on with the page reference; the
    // cached page is neither read nor replaced here.
    mControlPageList.SendPreviewControlPageElemChange(pageRef, elem, controlID);
}

// ---- the factory ---------------------------------------------------------------------------------

void RegisterDatabaseClientFactory()
{
    // Each call builds a new client with empty lists, so nothing cached from an earlier connection
    // carries over. An error from the constructor passes through to whoever called the factory.
    SetDatabaseClientFactory([] { return std::make_unique<CDatabaseClient>(); });
}
