#include "database/ElementListClients.h"

#include "client/AppCore.h"
#include "client/ElemTypes.h"
#include "database/ViewSinks.h"
#include "foundation/CCError.h"
#include "foundation/XmlPacket.h"

#include <set>
#include <vector>

namespace {

const char kGetActionGroupList[] = "GetActionGroupList";
const char kGetDeviceList[] = "GetDeviceList";
const char kGetEventScheduleList[] = "GetEventScheduleList";
const char kGetEventTriggerList[] = "GetEventTriggerList";
const char kGetVariableList[] = "GetVariableList";
const char kReplacedAllDevices[] = "ReplacedAllDevices";

const CCString& TagActionGroup()
{
    static const CCString& text = *new CCString("ActionGroup");
    return text;
}
const CCString& TagDevice()
{
    static const CCString& text = *new CCString("Device");
    return text;
}
const CCString& TagSchedule()
{
    static const CCString& text = *new CCString("TDTrigger");
    return text;
}
const CCString& TagTrigger()
{
    static const CCString& text = *new CCString("Trigger");
    return text;
}
const CCString& TagVariable()
{
    static const CCString& text = *new CCString("Variable");
    return text;
}

[[noreturn]] void ThrowNeedsID()
{
    ThrowError(kInternalError, "lookup by ID required (instead of name)");
}

CXmlContainer SendFullLoadRequest(const char* name)
{
    return CAppCore::SendRequest(name, GetEmptyPayload(), elemlists::kFullLoadTimeoutSec);
}

// How one list's changes reach the views.
struct SViewRules
{
    std::int32_t elemType;
    bool editLeafOnAdd; // variables: an added variable is opened for editing
    bool updatesMainWindow; // all but variables
    bool bracketsElemArray; // devices: a replace is one change of the outline's element array
};

constexpr SViewRules kActionGroupRules { kElemType_ActionGroup, false, true, false };
constexpr SViewRules kDeviceRules { kElemType_Device, false, true, true };
constexpr SViewRules kScheduleRules { kElemType_Schedule, false, true, false };
constexpr SViewRules kTriggerRules { kElemType_Trigger, false, true, false };
constexpr SViewRules kVariableRules { kElemType_Variable, true, false, false };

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
        if (IListModelSink<T>* model = GetListModelSink<T>())
            shown = model->HandleServerReplace(id, elem);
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

// Every element of a full-load vector, loaded and checked by the rules of
// the template's InsertElem (in its order) before any reaches the cache, so
// a vector that cannot load whole changes nothing.
template <typename T> std::vector<T> LoadAll(const CXmlVector& items)
{
    std::vector<T> elems;
    elems.reserve(items.GetSize());
    std::set<std::uint64_t> ids;
    std::set<CCString> names;
    for (const CXmlContainer& item : items) {
        elems.push_back(TCListElemTraits<T>::MakeEmpty());
        T& elem = elems.back();
        elem.SED(item.GetDict());
        const bool usesIDs = elem.UsesIDKeys();
        const std::uint64_t id = usesIDs ? elem.GID() : 0;
        const CCString name = elem.UsesNameKeys() ? elem.GetName() : CCString();
        if (usesIDs && ids.count(id) != 0)
            ThrowError(kIDNotUniqueError);
        if (!name.IsEmpty() && names.count(name) != 0)
            ThrowError(kNameNotUniqueError);
        if (usesIDs && id == 0)
            ThrowError(kInternalError, "elem id key unassigned");
        if (usesIDs)
            ids.insert(id);
        if (!name.IsEmpty())
            names.insert(name);
    }
    return elems;
}

// Replaces the cache with the checked elements, in their order, telling no
// view. Should storing still fail, the cache is left empty rather than
// partly loaded.
template <typename T> void StoreAll(TCList_cachedClient<T>& list, const std::vector<T>& elems)
{
    list.TCList_cachedClient<T>::Clear();
    try {
        for (const T& elem : elems)
            list.TCList_cachedClient<T>::InsertElem(elem, false, false);
    } catch (...) {
        list.TCList_cachedClient<T>::Clear();
        throw;
    }
}

// The full load from a reply whose "Data" is the vector of elements.
template <typename T> void LoadReply(TCList_cachedClient<T>& list, const CXmlContainer& reply)
{
    StoreAll(list, LoadAll<T>(reply.GetVector()));
}

} // namespace

// ---- action groups ----------------------------------------------------------------------------

CActionGroupListClient::CActionGroupListClient()
    : TCList_cachedClient<CActionGroup>(kElemType_ActionGroup, TagActionGroup(), TagActionGroup())
{
    RegisterBroadcastHandlers();
}

CActionGroupListClient::~CActionGroupListClient()
{
    RemoveCommandHandlers(this);
}

CXmlContainer CActionGroupListClient::_SendFullLoadRequest()
{
    return SendFullLoadRequest(kGetActionGroupList);
}

void CActionGroupListClient::FetchAll()
{
    TCList_cachedClient<CActionGroup>::Clear();
    LoadReply<CActionGroup>(*this, _SendFullLoadRequest());
}

CActionGroup& CActionGroupListClient::InsertElem(const CActionGroup& elem, bool select, bool atFront)
{
    CActionGroup& stored = TCList_cachedClient<CActionGroup>::InsertElem(elem, select, atFront);
    TellAdded(stored, select, kActionGroupRules);
    return stored;
}

void CActionGroupListClient::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<CActionGroup>::RemoveByID(id);
    TellRemoved<CActionGroup>(id, kActionGroupRules);
}

void CActionGroupListClient::ReplaceByID(std::uint64_t id, const CActionGroup& elem, bool select)
{
    TCList_cachedClient<CActionGroup>::ReplaceByID(id, elem, select);
    TellReplaced(id, elem, select, kActionGroupRules);
}

void CActionGroupListClient::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

void CActionGroupListClient::ReplaceByName(const CCString&, const CActionGroup&, bool)
{
    ThrowNeedsID();
}

void CActionGroupListClient::RegisterBroadcastHandlers()
{
    TCList_cachedClient<CActionGroup>::RegisterBroadcastHandlers();
}

// ---- devices ----------------------------------------------------------------------------------

CDeviceListClient::CDeviceListClient()
    : TCList_cachedClient<CDeviceWrapper>(kElemType_Device, TagDevice(), TagDevice())
{
    RegisterBroadcastHandlers();
}

CDeviceListClient::~CDeviceListClient()
{
    RemoveCommandHandlers(this);
}

CXmlContainer CDeviceListClient::_SendFullLoadRequest()
{
    return SendFullLoadRequest(kGetDeviceList);
}

void CDeviceListClient::FetchAll(const CXmlVector* devices)
{
    // The old cache serves until the new one has loaded whole.
    std::vector<CDeviceWrapper> loaded;
    if (devices) {
        loaded = LoadAll<CDeviceWrapper>(*devices);
    } else {
        const CXmlContainer reply = _SendFullLoadRequest();
        loaded = LoadAll<CDeviceWrapper>(reply.GetVector());
    }
    StoreAll(*this, loaded);
}

CDeviceWrapper& CDeviceListClient::InsertElem(const CDeviceWrapper& elem, bool select, bool atFront)
{
    CDeviceWrapper& stored = TCList_cachedClient<CDeviceWrapper>::InsertElem(elem, select, atFront);
    TellAdded(stored, select, kDeviceRules);
    return stored;
}

void CDeviceListClient::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<CDeviceWrapper>::RemoveByID(id);
    TellRemoved<CDeviceWrapper>(id, kDeviceRules);
}

void CDeviceListClient::ReplaceByID(std::uint64_t id, const CDeviceWrapper& elem, bool select)
{
    TCList_cachedClient<CDeviceWrapper>::ReplaceByID(id, elem, select);
    TellReplaced(id, elem, select, kDeviceRules);
}

void CDeviceListClient::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

void CDeviceListClient::ReplaceByName(const CCString&, const CDeviceWrapper&, bool)
{
    ThrowNeedsID();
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

// ---- schedules --------------------------------------------------------------------------------

CEventScheduleListClient::CEventScheduleListClient()
    : TCList_cachedClient<CEventSchedule>(kElemType_Schedule, TagSchedule(), TagSchedule())
{
    RegisterBroadcastHandlers();
}

CEventScheduleListClient::~CEventScheduleListClient()
{
    RemoveCommandHandlers(this);
}

CXmlContainer CEventScheduleListClient::_SendFullLoadRequest()
{
    return SendFullLoadRequest(kGetEventScheduleList);
}

void CEventScheduleListClient::FetchAll()
{
    TCList_cachedClient<CEventSchedule>::Clear();
    LoadReply<CEventSchedule>(*this, _SendFullLoadRequest());
}

CEventSchedule& CEventScheduleListClient::InsertElem(const CEventSchedule& elem, bool select, bool atFront)
{
    CEventSchedule& stored = TCList_cachedClient<CEventSchedule>::InsertElem(elem, select, atFront);
    TellAdded(stored, select, kScheduleRules);
    return stored;
}

void CEventScheduleListClient::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<CEventSchedule>::RemoveByID(id);
    TellRemoved<CEventSchedule>(id, kScheduleRules);
}

void CEventScheduleListClient::ReplaceByID(std::uint64_t id, const CEventSchedule& elem, bool select)
{
    TCList_cachedClient<CEventSchedule>::ReplaceByID(id, elem, select);
    TellReplaced(id, elem, select, kScheduleRules);
}

void CEventScheduleListClient::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

void CEventScheduleListClient::ReplaceByName(const CCString&, const CEventSchedule&, bool)
{
    ThrowNeedsID();
}

void CEventScheduleListClient::RegisterBroadcastHandlers()
{
    TCList_cachedClient<CEventSchedule>::RegisterBroadcastHandlers();
}

// ---- triggers ---------------------------------------------------------------------------------

CEventTriggerListClient::CEventTriggerListClient()
    : TCList_cachedClient<CEventWrapper>(kElemType_Trigger, TagTrigger(), TagTrigger())
{
    RegisterBroadcastHandlers();
}

CEventTriggerListClient::~CEventTriggerListClient()
{
    RemoveCommandHandlers(this);
}

CXmlContainer CEventTriggerListClient::_SendFullLoadRequest()
{
    return SendFullLoadRequest(kGetEventTriggerList);
}

void CEventTriggerListClient::FetchAll()
{
    TCList_cachedClient<CEventWrapper>::Clear();
    LoadReply<CEventWrapper>(*this, _SendFullLoadRequest());
}

CEventWrapper& CEventTriggerListClient::InsertElem(const CEventWrapper& elem, bool select, bool atFront)
{
    CEventWrapper& stored = TCList_cachedClient<CEventWrapper>::InsertElem(elem, select, atFront);
    TellAdded(stored, select, kTriggerRules);
    return stored;
}

void CEventTriggerListClient::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<CEventWrapper>::RemoveByID(id);
    TellRemoved<CEventWrapper>(id, kTriggerRules);
}

void CEventTriggerListClient::ReplaceByID(std::uint64_t id, const CEventWrapper& elem, bool select)
{
    TCList_cachedClient<CEventWrapper>::ReplaceByID(id, elem, select);
    TellReplaced(id, elem, select, kTriggerRules);
}

void CEventTriggerListClient::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

void CEventTriggerListClient::ReplaceByName(const CCString&, const CEventWrapper&, bool)
{
    ThrowNeedsID();
}

void CEventTriggerListClient::RegisterBroadcastHandlers()
{
    TCList_cachedClient<CEventWrapper>::RegisterBroadcastHandlers();
}

// ---- variables --------------------------------------------------------------------------------

CVariableListClient* CVariableListClient::sLiveInstance = nullptr;

CVariableListClient::CVariableListClient()
    : TCList_cachedClient<CVariableElem>(kElemType_Variable, TagVariable(), TagVariable())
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
    RemoveCommandHandlers(this);
    sLiveInstance = nullptr;
}

CXmlContainer CVariableListClient::_SendFullLoadRequest()
{
    return SendFullLoadRequest(kGetVariableList);
}

void CVariableListClient::FetchAll()
{
    TCList_cachedClient<CVariableElem>::Clear();
    LoadReply<CVariableElem>(*this, _SendFullLoadRequest());
}

CVariableElem& CVariableListClient::InsertElem(const CVariableElem& elem, bool select, bool atFront)
{
    CVariableElem& stored = TCList_cachedClient<CVariableElem>::InsertElem(elem, select, atFront);
    TellAdded(stored, select, kVariableRules);
    return stored;
}

void CVariableListClient::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<CVariableElem>::RemoveByID(id);
    TellRemoved<CVariableElem>(id, kVariableRules);
}

void CVariableListClient::ReplaceByID(std::uint64_t id, const CVariableElem& elem, bool select)
{
    TCList_cachedClient<CVariableElem>::ReplaceByID(id, elem, select);
    TellReplaced(id, elem, select, kVariableRules);
}

void CVariableListClient::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

void CVariableListClient::ReplaceByName(const CCString&, const CVariableElem&, bool)
{
    ThrowNeedsID();
}

void CVariableListClient::RegisterBroadcastHandlers()
{
    TCList_cachedClient<CVariableElem>::RegisterBroadcastHandlers();
}
