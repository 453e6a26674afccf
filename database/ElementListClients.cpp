#include "database/ElementListClients.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ElemTypes.h"
#include "database/ViewSinks.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "foundation/XmlPacket.h"

#include <deque>
#include <set>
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
template <>
constexpr SListInfo kListInfo<CVariableElem> { kGetVariableList, { kElemType_Variable, true, false, false } };

// The outline's change notices around a device replace, balanced even when
// a view throws.
class StElemArrayChange
{
public:
    explicit StElemArrayChange(bool active)
        : mOutline(active ? GetDataTreeSink() : nullptr)
    {
        if (mOutline)
            mOutline->WillChangeElemArray();
    }
    ~StElemArrayChange()
    {
        if (mOutline)
            mOutline->DidChangeElemArray();
    }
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
    if (IListModelSink<T>* model = GetListModelSink<T>())
        model->HandleServerRemove(id);
    if (IDataTreeSink* outline = GetDataTreeSink())
        outline->HandleServerRemoveLeaf(id, rules.elemType);
}

// After the cache took the new content. The list model gets the element as
// received; the main window refreshes whatever the model answered.
template <typename T> void TellReplaced(std::uint64_t id, const T& elem, bool select, const SViewRules& rules)
{
    bool shown = false;
    {
        StElemArrayChange bracket(rules.bracketsElemArray);
        IListModelSink<T>* model = GetListModelSink<T>();
        if (model)
            shown = model->HandleServerReplace(id, elem);
        // Only a list model decides what the outline shows.
        if (model) {
            if (IDataTreeSink* outline = GetDataTreeSink())
                outline->HandleServerReplaceLeaf(rules.elemType, id, shown);
        }
    }
    if (rules.updatesMainWindow) {
        if (IMainWindowSink* mainWindow = GetMainWindowSink())
            mainWindow->UpdateBindingsFor(rules.elemType);
    }
    if (shown && select) {
        if (IDataTreeSink* outline = GetDataTreeSink())
            outline->HandleServerSelectLeaf(rules.elemType, elem.GID());
    }
}

// The elements of a full load, loaded and checked item by item, in the
// vector's order, by the rules of the template's InsertElem, into a list and
// maps of their own beside the cache: a list that cannot load whole changes
// nothing, and one that does takes the cache's place at once. An item of the
// caller's own (not const) gives up its tree once it is loaded, so the tree
// and the elements made from it are never both whole in memory. It is freed
// here and now: its nodes go back to the node pool cheaply on any thread,
// while the connection's thread, busy reading the rest of the list, would
// free it only once the whole reply is read.
template <typename T> class TListLoader
{
public:
    template <typename TItem> void Add(TItem& item)
    {
        // A large list takes a while: the window stays served meanwhile.
        ServeWindowSystemIfDue();
        auto& nodes = mLoaded.nodes;
        nodes.push_back(TCListElemTraits<T>::MakeEmpty());
        const auto position = std::prev(nodes.end());
        try {
            T& elem = *position;
            elem.SED(static_cast<const CXmlContainer&>(item).GetDict());
            if constexpr (!std::is_const_v<TItem>)
                CXmlContainer().Swap(item);
            const bool usesIDs = elem.UsesIDKeys();
            const std::uint64_t id = usesIDs ? elem.GID() : 0;
            const CCString name = elem.UsesNameKeys() ? elem.GetName() : CCString();
            listproto::CheckNewKeys(usesIDs, id, name, mLoaded.ids, mLoaded.names);
            if (usesIDs)
                mLoaded.ids.emplace_hint(mLoaded.ids.end(), id, position);
            if (!name.IsEmpty())
                mLoaded.names.emplace(name, position);
        } catch (...) {
            // The keys of the refused element were not entered.
            nodes.erase(position);
            throw;
        }
    }
    template <typename V> void AddAll(V& items)
    {
        for (auto& item : items)
            Add(item);
    }
    // The runner of a streamed full load.
    CClientMgr::TReplyItems Runner()
    {
        return [this](std::vector<CXmlContainer>& items) { AddAll(items); };
    }

    // Replaces the cache with the checked elements, in their order, telling
    // no view. What the cache held is freed with the loader.
    void Store(TCList_cachedClient<T>& list) { list.AdoptLoaded(mLoaded); }

private:
    typename TCList_cachedClient<T>::SLoaded mLoaded;
};

} // namespace

// ---- the shared list -------------------------------------------------------------------------

template <typename T>
TElementListClient<T>::TElementListClient()
    : TCList_cachedClient<T>(kListInfo<T>.rules.elemType, TagOf<T>(), TagOf<T>())
{
}

template <typename T> TElementListClient<T>::~TElementListClient()
{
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
    TListLoader<T> loader;
    CXmlContainer reply = _SendFullLoadRequest(loader.Runner());
    loader.AddAll(reply.GetVector());
    loader.Store(*this);
}

template <typename T> T& TElementListClient<T>::InsertElem(const T& elem, bool select, bool atFront)
{
    T& stored = TCList_cachedClient<T>::InsertElem(elem, select, atFront);
    TellAdded(stored, select, kListInfo<T>.rules);
    return stored;
}

template <typename T> void TElementListClient<T>::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<T>::RemoveByID(id);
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
    RegisterBroadcastHandlers();
}

void CDeviceListClient::FetchAll(const CXmlVector* devices)
{
    // The old cache serves until the new one has loaded whole.
    TListLoader<CDeviceWrapper> loader;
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
    RegisterCommandHandler(kReplacedAllDevices, this,
        [this](const CCString& name, const CXmlContainer& data) { OnReplacedAllDevices(name, data); });
}

void CDeviceListClient::OnReplacedAllDevices(const CCString&, const CXmlContainer& data)
{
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
    if (sLiveInstance)
        ThrowError(kSingletonError, "CVariableListClient already exists");
    sLiveInstance = this;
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
