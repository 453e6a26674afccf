/*
 * Keeps the cached element lists and the views in step. A change goes first through
 * TCList_cachedClient, which may throw, and then through one of the Tell functions, which look up
 * the sinks afresh and skip those that are absent. What differs between the lists sits in
 * compile-time tables keyed by element type, so one template serves them all. Full loads pass
 * through a TListLoader instead and bypass the Tell functions. Each concrete constructor registers
 * the broadcast handlers, and the template's destructor removes them.
 */
#include "database/ElementListClients.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ElemTypes.h"
#include "database/ListLoader.h"
#include "database/ViewSinks.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "foundation/XmlPacket.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace {

const char kGetActionGroupList[] = "GetActionGroupList";
const char kGetDeviceList[] = "GetDeviceList";
const char kGetEventScheduleList[] = "GetEventScheduleList";
const char kGetEventTriggerList[] = "GetEventTriggerList";
const char kGetVariableList[] = "GetVariableList";
const char kReplacedAllDevices[] = "ReplacedAllDevices";

// Each list's tag, which is also its list word.
template <typename T> const CCString& TagOf();
// The string is allocated once and never deleted, so the reference stays valid even while other
// statics are destroyed at exit.
template <> const CCString& TagOf<CActionGroup>()
{
    static const CCString& text = *new CCString("ActionGroup");
    return text;
}
template <> const CCString& TagOf<CDeviceWrapper>()
{
    static const CCString& text = *new CCString("Device");
    return text;
}
template <> const CCString& TagOf<CEventSchedule>()
{
    static const CCString& text = *new CCString("TDTrigger");
    return text;
}
template <> const CCString& TagOf<CEventWrapper>()
{
    static const CCString& text = *new CCString("Trigger");
    return text;
}
template <> const CCString& TagOf<CVariableElem>()
{
    static const CCString& text = *new CCString("Variable");
    return text;
}

// Does not return, so the by-name overrides that call it touch neither cache nor views.
[[noreturn]] void ThrowNeedsID()
{
    ThrowError(kInternalError, "lookup by ID required (instead of name)");
}

// How one list's changes reach the views.
struct SViewRules
{
    std::int32_t elemType;
    bool editLeafOnAdd; // variables: an added variable is opened for editing
    bool updatesMainWindow; // all but variables
    bool bracketsElemArray; // devices: a replace is one change of the outline's element array
};

// Each list's full-load request and view rules.
struct SListInfo
{
    const char* fullLoadRequest;
    SViewRules rules;
};

// The primary template holds a null request and zeroed rules and still compiles, so a new element
// type needs its own specialization here. A forgotten TagOf, by contrast, fails to link.
template <typename T> constexpr SListInfo kListInfo {};
template <>
constexpr SListInfo kListInfo<CActionGroup> { kGetActionGroupList,
    { kElemType_ActionGroup, false, true, false } };
template <>
constexpr SListInfo kListInfo<CDeviceWrapper> { kGetDeviceList, { kElemType_Device, false, true, true } };
template <>
constexpr SListInfo kListInfo<CEventSchedule> { kGetEventScheduleList,
    { kElemType_Schedule, false, true, false } };
template <>
constexpr SListInfo kListInfo<CEventWrapper> { kGetEventTriggerList,
    { kElemType_Trigger, false, true, false } };
// Reading the flags in order: true sends a selected addition to HandleServerEditLeaf instead of
// HandleServerSelectLeaf, the first false skips UpdateBindingsFor, the second skips the
// element-array bracket.
template <>
constexpr SListInfo kListInfo<CVariableElem> { kGetVariableList, { kElemType_Variable, true, false, false } };

// The outline's change notices around a device replace, balanced even when
// a view throws.
class StElemArrayChange
{
public:
    // The sink is looked up once and kept, so both notices go to the same object. When inactive or
    // without an outline the pointer is null and neither is sent.
    explicit StElemArrayChange(bool active)
        : mOutline(active ? GetDataTreeSink() : nullptr)
    {
        if (mOutline)
            mOutline->WillChangeElemArray();
    }
    // Also runs while an exception unwinds. Destructors are noexcept by default, so
    // DidChangeElemArray must not throw.
    ~StElemArrayChange()
    {
        if (mOutline)
            mOutline->DidChangeElemArray();
    }
    // A copy would send a second closing notice for one opening notice.
    StElemArrayChange(const StElemArrayChange&) = delete;
    StElemArrayChange& operator=(const StElemArrayChange&) = delete;

private:
    IDataTreeSink* mOutline;
};

// After the cache took the element. Only an element its list model shows
// gets a leaf in the outline (no list model: none does).
template <typename T> void TellAdded(const T& stored, bool select, const SViewRules& rules)
{
    IListModelSink<T>* model = GetListModelSink<T>();
    if (!model || !model->HandleServerAdd(stored))
        return;
    IDataTreeSink* outline = GetDataTreeSink();
    if (!outline)
        return;
    const std::uint64_t id = stored.GID();
    // The leaf has to exist before it can be selected or opened for editing.
    outline->HandleServerAddLeaf(rules.elemType, id);
    if (!select)
        return;
    if (rules.editLeafOnAdd)
        outline->HandleServerEditLeaf(rules.elemType, id);
    else
        outline->HandleServerSelectLeaf(rules.elemType, id);
}

// After every removal, whether or not the views showed the element.
template <typename T> void TellRemoved(std::uint64_t id, const SViewRules& rules)
{
    // Works from the ID alone, because the element has already left the cache.
    if (IListModelSink<T>* model = GetListModelSink<T>())
        model->HandleServerRemove(id);
    if (IDataTreeSink* outline = GetDataTreeSink())
        outline->HandleServerRemoveLeaf(id, rules.elemType);
}

// After the cache took the new content. The list model gets the element as
// received; the main window refreshes whatever the model answered.
template <typename T> void TellReplaced(std::uint64_t id, const T& elem, bool select, const SViewRules& rules)
{
    // Stays false without a list model, which also rules out the selection at the end.
    bool shown = false;
    {
        // The inner scope closes the bracket before the main window refreshes and the selection
        // moves.
        StElemArrayChange bracket(rules.bracketsElemArray);
        IListModelSink<T>* model = GetListModelSink<T>();
        if (model)
            shown = model->HandleServerReplace(id, elem);
        // Only a list model decides what the outline shows.
        if (model) {
            // The outline is told even when shown is false; the flag carries the model's answer to
            // it.
            if (IDataTreeSink* outline = GetDataTreeSink())
                outline->HandleServerReplaceLeaf(rules.elemType, id, shown);
        }
    }
    if (rules.updatesMainWindow) {
        if (IMainWindowSink* mainWindow = GetMainWindowSink())
            mainWindow->UpdateBindingsFor(rules.elemType);
    }
    // Selects by the ID in the received element, whereas the leaf was replaced under the ID the
    // caller passed.
    if (shown && select) {
        if (IDataTreeSink* outline = GetDataTreeSink())
            outline->HandleServerSelectLeaf(rules.elemType, elem.GID());
    }
}

} // namespace

// ---- the shared list -------------------------------------------------------------------------

template <typename T>
TElementListClient<T>::TElementListClient()
    : TCList_cachedClient<T>(kListInfo<T>.rules.elemType, TagOf<T>(), TagOf<T>())
{
}

template <typename T> TElementListClient<T>::~TElementListClient()
{
    // Registered handlers may capture this, so they must go before the object does. If a concrete
    // constructor throws, this destructor still runs and drops handlers already registered.
    RemoveCommandHandlers(this);
}

template <typename T>
CXmlContainer TElementListClient<T>::_SendFullLoadRequest(const CClientMgr::TReplyItems& items)
{
    return CAppCore::SendStreamedRequest(
        CCString(kListInfo<T>.fullLoadRequest), GetEmptyPayload(), elemlists::kFullLoadTimeoutSec, items);
}

template <typename T> void TElementListClient<T>::FetchAll()
{
    TCList_cachedClient<T>::Clear();
    TListLoader<T> loader(this->GetElemType());
    // The runner may take items while the reply is being read; AddAll then adds those left in the
    // vector. Both steps feed the same loader, and Store comes last, so an error before it leaves
    // the cache as Clear left it.
    CXmlContainer reply = _SendFullLoadRequest(loader.Runner());
    loader.AddAll(reply.GetVector());
    loader.Store(*this);
}

template <typename T> T& TElementListClient<T>::InsertElem(const T& elem, bool select, bool atFront)
{
    // The qualified call reaches the base version instead of recursing into this override. If it
    // throws, TellAdded is skipped; if a view throws later, the element is already cached and is
    // not taken out here.
    T& stored = TCList_cachedClient<T>::InsertElem(elem, select, atFront);
    TellAdded(stored, select, kListInfo<T>.rules);
    return stored;
}

template <typename T> void TElementListClient<T>::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<T>::RemoveByID(id);
    // T must be spelled out, since no argument of TellRemoved lets the compiler deduce it.
    TellRemoved<T>(id, kListInfo<T>.rules);
}

template <typename T> void TElementListClient<T>::ReplaceByID(std::uint64_t id, const T& elem, bool select)
{
    TCList_cachedClient<T>::ReplaceByID(id, elem, select);
    TellReplaced(id, elem, select, kListInfo<T>.rules);
}

template <typename T> void TElementListClient<T>::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

template <typename T> void TElementListClient<T>::ReplaceByName(const CCString&, const T&, bool)
{
    ThrowNeedsID();
}

// These match the extern template lines in the header; another element type needs a line in both
// places.
template class TElementListClient<CActionGroup>;
template class TElementListClient<CDeviceWrapper>;
template class TElementListClient<CEventSchedule>;
template class TElementListClient<CEventWrapper>;
template class TElementListClient<CVariableElem>;

// ---- the five lists ---------------------------------------------------------------------------

CActionGroupListClient::CActionGroupListClient()
{
    RegisterBroadcastHandlers();
}

CDeviceListClient::CDeviceListClient()
{
    // Virtual calls in a constructor reach only the class built so far. Called here, the override
    // below runs; called from the template's constructor, it would not, and ReplacedAllDevices
    // would stay unregistered.
    RegisterBroadcastHandlers();
}

// Hides the template's FetchAll rather than overriding it, so a call through a TElementListClient
// reference runs the version that clears first.
void CDeviceListClient::FetchAll(const CXmlVector* devices)
{
    // The old cache serves until the new one has loaded whole.
    TListLoader<CDeviceWrapper> loader(GetElemType());
    // Only a null pointer asks the server; an empty vector counts as a list of no devices.
    if (devices) {
        loader.AddAll(*devices);
    } else {
        CXmlContainer reply = _SendFullLoadRequest(loader.Runner());
        loader.AddAll(reply.GetVector());
    }
    loader.Store(*this);
}

void CDeviceListClient::RegisterBroadcastHandlers()
{
    TCList_cachedClient<CDeviceWrapper>::RegisterBroadcastHandlers();
    // Registered under this, the key by which the template's destructor removes it.
    RegisterCommandHandler(kReplacedAllDevices, this,
        [this](const CCString& name, const CXmlContainer& data) { OnReplacedAllDevices(name, data); });
}

void CDeviceListClient::OnReplacedAllDevices(const CCString&, const CXmlContainer& data)
{
    // If this throws, neither reload below runs. On success the views reload whole, as Store
    // reports no single changes to them here.
    FetchAll(&data.GetVector());
    if (IDeviceListSink* model = GetListModelSink<CDeviceWrapper>())
        model->ReloadListData();
    if (IDataTreeSink* outline = GetDataTreeSink())
        outline->ReloadLeaves(kElemType_Device);
}

CEventScheduleListClient::CEventScheduleListClient()
{
    RegisterBroadcastHandlers();
}

CEventTriggerListClient::CEventTriggerListClient()
{
    RegisterBroadcastHandlers();
}

CVariableListClient* CVariableListClient::sLiveInstance = nullptr;

CVariableListClient::CVariableListClient()
{
    // The check precedes the assignment, so a refused second instance leaves the pointer on the
    // first.
    if (sLiveInstance)
        ThrowError(kSingletonError, "CVariableListClient already exists");
    sLiveInstance = this;
    // A constructor that throws never gets its own destructor run, so the pointer is reset here;
    // otherwise it would dangle and block every later construction.
    try {
        RegisterBroadcastHandlers();
    } catch (...) {
        sLiveInstance = nullptr;
        throw;
    }
}

CVariableListClient::~CVariableListClient()
{
    sLiveInstance = nullptr;
}
