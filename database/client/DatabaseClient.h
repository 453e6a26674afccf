#pragma once

// CDatabaseClient: the client's facade over the server's database. The
// application core builds one at every synchronisation (through the factory
// that RegisterDatabaseClientFactory installs), has it load every list and
// drops it when the connection ends or the load fails. Editors, views, device
// tools and the core reach the mirrored lists only through it: read-only
// walks, look-ups by ID or name, name tests, and every change sent to the
// server as a list command. Nothing here changes a cache; the server's
// broadcast that answers a command does.
//
// Besides the list commands it offers typed requests that no cache can
// answer (X10 addresses, INSTEON groups and links, interface upload settings,
// filtered element lists for pop-up menus).
//
// It owns, built in this order and destroyed in the reverse one: the five
// element lists, the control-page list, the six folder lists (element types
// 0 to 5) and the progress tracker. Every list registers its broadcast
// handlers when it is built, so the client follows the server from the
// moment it exists.
//
// This lives in its own library (orvane_dbclient) because it owns the
// control-page list, whose library already builds on the database layer.
//
// Main thread only.

#include "client/DatabaseClient.h"
#include "client/ProgressTracker.h"
#include "controlpages/ControlPageListClient.h"
#include "database/ElementListClients.h"
#include "database/FolderListClient.h"
#include "database/List.h"
#include "model/elements/DeviceListSource.h"

#include <cstdint>

class CDatabaseClient : public CDatabaseClientBase, public IDeviceListSource
{
public:
    // Request timeouts, in seconds.
    static constexpr std::uint32_t kShortRequestTimeoutSec = 8;
    static constexpr std::uint32_t kCommandTimeoutSec = 10;
    static constexpr std::uint32_t kRequestTimeoutSec = 20;
    static constexpr std::uint32_t kLongRequestTimeoutSec = 60;

    // The device whose controller groups are the interface's scenes.
    static const CCString& InterfaceDeviceName(); // "PowerLinc Interface"

    // Builds the members in order; a member that refuses (a second variable
    // list: "SingletonError") takes the ones built before it down again and
    // its error reaches the caller. Forgets the scene names of the previous
    // server.
    CDatabaseClient();
    // Removes the client's own handlers, then the members go in reverse order.
    ~CDatabaseClient() override;

    // The core's database client as the full one: "UnexpectedNullError" when
    // there is none or it is another kind. Never null.
    static CDatabaseClient* GetCurrent();

    // ---- loading ---------------------------------------------------------------------------
    // Every cache in full: action groups, devices, schedules, triggers,
    // variables, control pages, then the folders of types 0 to 5. The first
    // failing load ends it and its error reaches the caller; the core then
    // drops this client, so partly loaded caches are never used.
    void FetchAllLists() override;

    // ---- read-only walks (a list being changed: "NestedEnumError") -------------------------
    TCListEnumConst<CActionGroup> GetActionGroupEnumerator() const;
    TCListEnumConst<CDeviceWrapper> GetDeviceEnumerator() const;
    TCListEnumConst<CEventSchedule> GetScheduleEnumerator() const;
    TCListEnumConst<CEventWrapper> GetTriggerEnumerator() const;
    TCListEnumConst<CVariableElem> GetVariableEnumerator() const;
    TCListEnumConst<CControlPage> GetControlPageEnumerator() const;
    // Element types 0 to 5; another: "LowLevelBadParameterError", nothing opened.
    TCListEnumConst<CFolderElem> GetFolderEnumerator(int elemType) const;

    // ---- changes: sent to the server; the caches follow its broadcasts ---------------------
    // A folder reference with ID 0 and no name puts the element at the top level.
    void AddActionGroup(const CActionGroup& group, const CElemID& folderRef, bool select, bool wait);
    // A request (20 s): the device as the server stored it, with its new ID.
    CDeviceWrapper AddDevice(const CDeviceWrapper& device, const CElemID& folderRef, bool select);
    void AddSchedule(const CEventSchedule& schedule, const CElemID& folderRef, bool select, bool wait);
    void AddTrigger(const CEventWrapper& trigger, const CElemID& folderRef, bool select, bool wait);
    void AddVariable(const CVariableElem& variable, const CElemID& folderRef, bool select, bool wait);
    void AddControlPage(const CControlPage& page, const CElemID& folderRef, bool select, bool wait);
    void AddFolder(int elemType, const CFolderElem& folder, bool select, bool wait);

    // Requests (20 s): the duplicate as the server made it.
    CActionGroup DuplicateActionGroup(const CElemID& ref, bool select, const CCString& newName);
    CDeviceWrapper DuplicateDevice(const CElemID& ref, bool select, const CCString& newName);
    CEventSchedule DuplicateSchedule(const CElemID& ref, bool select, const CCString& newName);
    CEventWrapper DuplicateTrigger(const CElemID& ref, bool select, const CCString& newName);
    CVariableElem DuplicateVariable(const CElemID& ref, bool select, const CCString& newName);
    CControlPage DuplicateControlPage(const CElemID& ref, bool select, const CCString& newName);

    void DeleteActionGroup(std::uint64_t id, bool wait);
    void DeleteDevice(std::uint64_t id, bool wait);
    void DeleteSchedule(std::uint64_t id, bool wait);
    void DeleteTrigger(std::uint64_t id, bool wait);
    void DeleteVariable(std::uint64_t id, bool wait);
    void DeleteControlPage(std::uint64_t id, bool wait);
    // No wait.
    void DeleteControlPageByName(const CCString& name);
    void DeleteFolder(int elemType, std::uint64_t folderID, bool deleteChildren, bool wait);
    void DeleteFolderByRef(int elemType, const CElemID& folderRef, bool deleteChildren, bool wait);

    // The action group's add and replace commands as requests that do not
    // wait: the handler gets the server's answer or its refusal on the main
    // thread (what an editor's OK waits for).
    void AddActionGroupAsync(
        const CActionGroup& group, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler);
    void ReplaceActionGroupAsync(
        std::uint64_t id, const CActionGroup& group, bool select, CClientMgr::TReplyHandler handler);
    // The same for the trigger list (the trigger editor's OK).
    void AddTriggerAsync(
        const CEventWrapper& trigger, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler);
    void ReplaceTriggerAsync(
        std::uint64_t id, const CEventWrapper& trigger, bool select, CClientMgr::TReplyHandler handler);
    // The same for control pages (the page editor's OK).
    void AddControlPageAsync(
        const CControlPage& page, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler);
    void ReplaceControlPageAsync(
        std::uint64_t id, const CControlPage& page, bool select, CClientMgr::TReplyHandler handler);
    // The same for schedules.
    void AddScheduleAsync(
        const CEventSchedule& schedule, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler);
    void ReplaceScheduleAsync(
        std::uint64_t id, const CEventSchedule& schedule, bool select, CClientMgr::TReplyHandler handler);

    // The new element's server dictionary replaces the element with the ID.
    void ReplaceActionGroup(std::uint64_t id, const CActionGroup& group, bool select, bool wait);
    void ReplaceSchedule(std::uint64_t id, const CEventSchedule& schedule, bool select, bool wait);
    void ReplaceTrigger(std::uint64_t id, const CEventWrapper& trigger, bool select, bool wait);
    void ReplaceVariable(std::uint64_t id, const CVariableElem& variable, bool select, bool wait);
    void ReplaceControlPage(std::uint64_t id, const CControlPage& page, bool select, bool wait);
    // Also clears the given device's "StatesStructChanged" once it is sent;
    // answers that device.
    CDeviceWrapper& ReplaceDevice(std::uint64_t id, CDeviceWrapper& device, bool select, bool wait);
    // No wait.
    void ReplaceControlPageByName(const CCString& name, const CControlPage& page, bool select);
    // "MoveToFolder" (10 s, no wait).
    void MoveToFolder(int elemType, std::uint64_t elemID, std::uint64_t folderID);

    // ---- look-ups in the caches; nothing is sent, ID 0 and "" are never found ---------------
    // Types 0 to 5; 200 (device groups): "LowLevelBadParameterError"; any
    // other type: "ElementNotFoundError" when it must exist, else 0 / "".
    unsigned long LookupIDByName(int elemType, const CCString& name, bool mustExist) override;
    CCString LookupNameByID(int elemType, unsigned long id, bool mustExist) override;

    // Byte-exact name tests; never throw.
    bool ActionGroupNameExists(const CCString& name) const;
    bool DeviceNameExists(const CCString& name) const;
    bool ScheduleNameExists(const CCString& name) const;
    bool TriggerNameExists(const CCString& name) const;
    bool VariableNameExists(const CCString& name) const;
    bool ControlPageNameExists(const CCString& name) const;
    bool DeviceIDExists(std::uint64_t id) const;
    bool VariableIDExists(std::uint64_t id) const;

    // The cached element; missing: "ElementNotFoundError" with the ID (or
    // name) text of its kind.
    const CActionGroup& GetActionGroupByID(std::uint64_t id) const;
    const CDeviceWrapper& GetDeviceByID(std::uint64_t id) const;
    const CEventSchedule& GetScheduleByID(std::uint64_t id) const;
    const CEventWrapper& GetTriggerByID(std::uint64_t id) const;
    const CVariableElem& GetVariableByID(std::uint64_t id) const;
    const CControlPage& GetControlPageByID(std::uint64_t id) const;
    const CDeviceWrapper& GetDeviceByName(const CCString& name) const;
    const CControlPage& GetControlPageByName(const CCString& name) const;
    bool IsVariableReadOnly(std::uint64_t id) const;
    // "GetDevice" (20 s): the device as the server holds it now; the cache
    // does not change.
    CDeviceWrapper FetchDevice(std::uint64_t id);

    // ---- other -------------------------------------------------------------------------------
    void PreviewControlPageElemChange(const CElemID& pageRef, const CPageElem& elem, std::uint64_t controlID);
    CProgressTracker& GetProgressTracker() { return mProgressTracker; }

    // ---- database requests ------------------------------------------------------------------
    // "FindUnusedX10Address" (string request, 10 s): the free address split
    // into house and unit code. A reply that names none (0xFFFF): the split's
    // "house/device code uninitialized"; no number: "LowLevelBadParameterError".
    void FindUnusedX10Address(std::uint8_t& houseCode, std::uint8_t& unitCode);
    // "IsX10AddressUsed" (8 s).
    bool IsX10AddressUsed(
        std::uint16_t packedAddress, std::uint64_t ignoreDeviceID, bool compareHouseCodeOnly);
    // "GetDeviceGroupIds" (20 s): the reply's "IdList" vector and, when
    // asked, its "GroupId". A reference without an ID sends nothing and
    // answers an empty "IdList" (group ID 0).
    CXmlVector GetDeviceGroupIds(
        const CElemID& deviceRef, bool ignorePlaceholders, std::uint64_t* outGroupID = nullptr);
    // "GetControllerGroupNameForDeviceGroupNum" (8 s). The interface's group
    // names are remembered for the scene action's descriptions.
    CCString GetControllerGroupNameForDeviceGroupNum(const CElemID& deviceRef, std::uint16_t groupNum);
    // The same request for the interface, without waiting (8 s); the answer
    // is remembered by whoever handles it. Always true.
    bool RequestSceneName(std::uint16_t groupNum, TSceneNameHandler handler) override;
    // "GetLinksForDevice" (60 s); controller group 0 asks for every link.
    CXmlDict GetLinksForDevice(const CElemID& deviceRef, std::uint16_t controllerGroupNum);
    // The same without waiting: the handler gets the reply's data or the
    // error on the main thread.
    void GetLinksForDeviceAsync(
        const CElemID& deviceRef, std::uint16_t controllerGroupNum, CClientMgr::TReplyHandler handler);
    // Commands, no wait (10 s).
    void SaveChangedDeviceLinks(const CElemID& deviceRef, const CXmlVector& changedLinks);
    void SaveControllerGroupName(const CElemID& deviceRef, std::uint16_t groupNum, const CCString& groupName);
    // "GetInterfaceUploadSettings" (60 s).
    CXmlDict GetInterfaceUploadSettings();
    // "UploadActionsToInterface" (60 s): true when an upload started.
    bool UploadActionsToInterface(bool suppressErrorDialogs, bool onlyIfDirty) override;
    // L + "EnumList" (20 s), sorted by name: "FilterList" as given, "SelfId"
    // only when the own ID text is not empty.
    CXmlVector GetDeviceEnumList(const CCString& filter, const CCString& selfID);
    CXmlVector GetTriggerEnumList(const CCString& filter, const CCString& selfID);
    CXmlVector GetScheduleEnumList(const CCString& filter, const CCString& selfID);
    CXmlVector GetActionGroupEnumList(const CCString& filter, const CCString& selfID);
    CXmlVector GetControlPageEnumList(const CCString& filter, const CCString& selfID);
    CXmlVector GetVariableEnumList(const CCString& filter, const CCString& selfID);

    // From the device cache alone: the cached sprinkler's zone name, else
    // "zone" and the number.
    CCString GetSprinklerZoneName(std::uint64_t deviceID, std::uint16_t zone) const;
    // Sends the upload flag of every schedule and trigger whose
    // "UserWantsToUpload" changed between the two settings lists; mismatched
    // lists are logged, never thrown.
    void UpdateInterfaceUploadSettings(const CXmlVector& oldSettings, const CXmlVector& newSettings);

    // ---- what the core and the model walk ----------------------------------------------------
    void VisitPluginDevices(const TElemVisitor& visitor) const override;
    void VisitPluginTriggers(const TElemVisitor& visitor) const override;
    void VisitDevices(const TVisitor& visit) const override;

private:
    CFolderListClient& _FolderList(int elemType);
    const CFolderListClient& _FolderList(int elemType) const;
    // A "MovedToFolder" broadcast: the cached element takes the new folder ID,
    // so that a later replace sends where the element really is.
    void _MoveCachedElem(std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID);

    CActionGroupListClient mActionGroupList;
    CDeviceListClient mDeviceList;
    CEventScheduleListClient mScheduleList;
    CEventTriggerListClient mTriggerList;
    CVariableListClient mVariableList;
    CControlPageListClient mControlPageList;
    CFolderListClient mFolderLists[6];
    CProgressTracker mProgressTracker;
};

// Makes the core build a CDatabaseClient at every synchronisation. The
// application calls it once at start-up.
void RegisterDatabaseClientFactory();
