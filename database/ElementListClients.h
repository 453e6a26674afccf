#pragma once

// The five element lists of the database client: action groups, devices,
// time/date schedules, triggers and variables. Each binds the cached list
// template to one element type (its tag is also its list word), loads its
// whole list in one request, and passes every change of its cache on to the
// views after the cache has taken it: its list model (IListModelSink<T>),
// the outline (IDataTreeSink) and the main window (IMainWindowSink). A change
// the cache refuses reaches no view. The outline gets a leaf (and a
// selection) only for an element the list model answers it shows, so
// without a list model it hears of no addition; removals reach it always.
// The main window refreshes after every replace but a variable's.
//
// A full load tells no view; whoever asked for it reloads the views from the
// whole cache afterwards. A full load that fails leaves no partly loaded
// cache: the element lists are left empty (the device list: as they were)
// and the error reaches the caller.
//
// The lists change by ID only: RemoveByName and ReplaceByName are refused.
//
// Main thread only. Only the database client builds and destroys them.

#include "database/CachedListClient.h"
#include "model/actions/ActionGroup.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventWrapper.h"

#include <cstdint>

// The empty elements that a broadcast or a reply is loaded into.
template <> struct TCListElemTraits<CDeviceWrapper>
{
    static CDeviceWrapper MakeEmpty() { return CDeviceWrapper(kDeviceClass_Device, kDeviceProtocol_Insteon); }
};
template <> struct TCListElemTraits<CVariableElem>
{
    static CVariableElem MakeEmpty() { return CVariableElem(CCString(), CCString(), false); }
};

namespace elemlists {
inline constexpr std::uint32_t kFullLoadTimeoutSec = 60;
} // namespace elemlists

// One element list: the cache of T with the request that loads it whole and
// the views it tells. The five lists below differ only in their element type,
// their full-load request and a few view rules.
template <typename T> class TElementListClient : public TCList_cachedClient<T>
{
public:
    ~TElementListClient() override;

    // Empties the cache, then loads it (empty payload, 60 s). A failed
    // request or a refused element: the error reaches the caller, the cache
    // is left empty.
    void FetchAll();

    T& InsertElem(const T& elem, bool select, bool atFront) override;
    void RemoveByID(std::uint64_t id) override;
    void ReplaceByID(std::uint64_t id, const T& elem, bool select) override;
    // "InternalError" "lookup by ID required (instead of name)", nothing changed.
    void RemoveByName(const CCString& name) override;
    void ReplaceByName(const CCString& name, const T& elem, bool select) override;

protected:
    // The subclass registers the broadcast handlers once it is whole, so its
    // own handlers are among them.
    TElementListClient();

    // The full-load request; the reply's "Data". The items of its vector may
    // come to the runner first, as they are read; the vector keeps the rest.
    virtual CXmlContainer _SendFullLoadRequest(const CClientMgr::TReplyItems& items);
};

extern template class TElementListClient<CActionGroup>;
extern template class TElementListClient<CDeviceWrapper>;
extern template class TElementListClient<CEventSchedule>;
extern template class TElementListClient<CEventWrapper>;
extern template class TElementListClient<CVariableElem>;

// "ActionGroup", element type 0, loaded by "GetActionGroupList".
class CActionGroupListClient : public TElementListClient<CActionGroup>
{
public:
    // Registers the broadcast handlers ("UnexpectedNullError" without a main thread).
    CActionGroupListClient();
};

// "Device", element type 1, loaded by "GetDeviceList"; also applies
// "ReplacedAllDevices". A replace reaches the list model between the
// outline's element-array change notices.
class CDeviceListClient : public TElementListClient<CDeviceWrapper>
{
public:
    CDeviceListClient();

    // Without a vector asks the server (empty payload, 60 s); with one
    // rebuilds the cache from its device dictionaries and sends nothing.
    // The new cache is built aside and replaces the old one only when every
    // device has loaded: a failed request or a refused device (a repeated ID
    // or name, ID 0, no dictionary) reaches the caller and leaves the old
    // cache whole.
    void FetchAll(const CXmlVector* devices = nullptr);

    // The template's three, then "ReplacedAllDevices".
    void RegisterBroadcastHandlers() override;

    // "ReplacedAllDevices": the "Data" vector replaces the whole cache
    // (FetchAll with it); then the device list model and the outline reload.
    // A vector that fails to load tells no one and leaves the cache whole.
    void OnReplacedAllDevices(const CCString& name, const CXmlContainer& data);
};

// "TDTrigger", element type 2, loaded by "GetEventScheduleList". The list
// model does not show internal schedules ("Type" above 1).
class CEventScheduleListClient : public TElementListClient<CEventSchedule>
{
public:
    CEventScheduleListClient();
};

// "Trigger", element type 3, loaded by "GetEventTriggerList".
class CEventTriggerListClient : public TElementListClient<CEventWrapper>
{
public:
    CEventTriggerListClient();
};

// "Variable", element type 4, loaded by "GetVariableList". At most one lives
// at a time. An added variable with selection is opened for editing in the
// outline; a replaced one does not refresh the main window.
class CVariableListClient : public TElementListClient<CVariableElem>
{
public:
    // A second one while one lives: "SingletonError" "CVariableListClient
    // already exists".
    CVariableListClient();
    ~CVariableListClient() override;

private:
    static CVariableListClient* sLiveInstance;
};
