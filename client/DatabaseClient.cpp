/*
 * Loads and searches a local copy of the server's lists, and creates the client object that holds
 * it through a replaceable factory. CreateDatabaseClient falls back to CListDatabaseClient when no
 * factory is set. FetchAllLists must run first: it fills the element and folder lists by request,
 * and the look-ups and visits then walk those lists without asking the server. The base class
 * sends the requests that need no lists.
 */
#include "client/DatabaseClient.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/Mutex.h"

#include <utility>

CDatabaseClientBase::CDatabaseClientBase() = default;
CDatabaseClientBase::~CDatabaseClientBase() = default;

bool CDatabaseClientBase::UploadActionsToInterface(bool suppressErrorDialogs, bool onlyIfDirty)
{
    CXmlContainer payload(kXmlDict, CCString("Data"));
    CXmlDict& dict = payload.GetDict();
    dict["SuppressErrorDialogs"].SetBool(suppressErrorDialogs);
    dict["OnlyIfDirty"].SetBool(onlyIfDirty);
    return CAppCore::SendRequest("UploadActionsToInterface", payload, 60).GetLong() != 0;
}

std::uint64_t CDatabaseClientBase::GetNewUniqueGroupId()
{
    return CAppCore::SendRequest("GetNewUniqueGroupId", CXmlContainer::GetEmptyContainer(), 20).GetULong();
}

bool CDatabaseClientBase::RequestSceneName(std::uint16_t, TSceneNameHandler)
{
    return false;
}

// ---- the factory ------------------------------------------------------------------------

namespace {
CCMonitorMutex& _FactoryLock()
{
    // Built on first use, so a factory registered during another file's static initialisation
    // finds the lock ready; the factory below works the same way.
    static CCMonitorMutex lock;
    return lock;
}
TDatabaseClientFactory& _Factory()
{
    static TDatabaseClientFactory factory;
    return factory;
}
} // namespace

TDatabaseClientFactory SetDatabaseClientFactory(TDatabaseClientFactory factory)
{
    StAcquireMutex lock(_FactoryLock());
    // The swap leaves the previous factory in the parameter, so the caller gets it back and can
    // restore it later.
    std::swap(_Factory(), factory);
    return factory;
}

std::unique_ptr<CDatabaseClientBase> CreateDatabaseClient()
{
    TDatabaseClientFactory factory;
    {
        // Only the copy is made under the lock. The factory runs after its release, so a slow one
        // does not hold up a thread that is replacing it.
        StAcquireMutex lock(_FactoryLock());
        factory = _Factory();
    }
    // Calling an empty std::function would throw, so emptiness selects the fallback.
    if (factory)
        return factory();
    return std::make_unique<CListDatabaseClient>();
}

// ---- the least client ----------------------------------------------------------------

const char* const CListDatabaseClient::kFullLoadRequests[6] = {
    "GetActionGroupList",
    "GetDeviceList",
    "GetEventScheduleList",
    "GetEventTriggerList",
    "GetVariableList",
    "GetControlPageList",
};

CListDatabaseClient::CListDatabaseClient()
    : mElems { CXmlVector("Data"), CXmlVector("Data"), CXmlVector("Data"), CXmlVector("Data"),
        CXmlVector("Data"), CXmlVector("Data") }
    , mFolders { CXmlVector("Data"), CXmlVector("Data"), CXmlVector("Data"), CXmlVector("Data"),
        CXmlVector("Data"), CXmlVector("Data") }
{
}

CListDatabaseClient::~CListDatabaseClient() = default;

namespace {
// The reply's list; anything but a vector is refused.
CXmlVector _ReplyList(const CXmlContainer& reply)
{
    if (!reply.IsVector())
        ThrowError(kLowLevelBadParameterError, CCString("list reply is no vector"));
    return reply.GetVector();
}
} // namespace

void CListDatabaseClient::FetchAllLists()
{
    // The loop index is also the element type, so the order of kFullLoadRequests matters: index 4
    // sends "GetVariableList" and fills mElems[4], the list that a look-up of type 4 searches.
    for (int type = 0; type < 6; ++type) {
        // Cleared before the request, so a failure leaves this list empty rather than stale. If
        // type 2 fails, lists 0 and 1 are new, 2 is empty, and 3 to 5 and all folder lists keep
        // what they held.
        mElems[type].Clear();
        mElems[type] = _ReplyList(CAppCore::SendRequest(
            kFullLoadRequests[type], CXmlContainer::GetEmptyContainer(), kFullLoadTimeoutSec));
    }
    for (int type = 0; type < 6; ++type) {
        mFolders[type].Clear();
        CXmlContainer payload(kXmlDict, CCString("Data"));
        payload.GetDict()["ElemType"].SetUShort(static_cast<std::uint16_t>(type));
        mFolders[type] = _ReplyList(CAppCore::SendRequest("GetFolderList", payload, kFullLoadTimeoutSec));
    }
}

void CListDatabaseClient::_CheckType(int elemType)
{
    // Guards the indexing of both six-entry arrays: -1 and 6 throw, 0 and 5 pass.
    if (elemType < 0 || elemType > 5)
        ThrowError(kLowLevelBadParameterError);
}

unsigned long CListDatabaseClient::LookupIDByName(int elemType, const CCString& name, bool mustExist)
{
    _CheckType(elemType);
    // A linear search in list order, so the first of several elements with the same name wins.
    // Entries that are not dictionaries are skipped.
    for (const CXmlContainer& item : mElems[elemType]) {
        if (item.IsDict() && item.GetDict().GetValue(XmlStrName()) == name)
            return item.GetDict().GetULong(XmlStrID());
    }
    if (mustExist)
        ThrowError(kElementNotFoundError, ElementNotFoundText(name, elemType));
    return 0;
}

CCString CListDatabaseClient::LookupNameByID(int elemType, unsigned long id, bool mustExist)
{
    _CheckType(elemType);
    for (const CXmlContainer& item : mElems[elemType]) {
        if (item.IsDict() && item.GetDict().GetULong(XmlStrID()) == id)
            return item.GetDict().GetValue(XmlStrName());
    }
    if (mustExist)
        ThrowError(kElementNotFoundError, ElementNotFoundText(static_cast<std::uint64_t>(id), elemType));
    // An element whose stored name is empty gives this same result, so with mustExist false an
    // empty name does not prove the ID is absent.
    return CCString();
}

void CListDatabaseClient::VisitPluginDevices(const TElemVisitor& visitor) const
{
    // The visitor runs inside the loop over the live list, so it must not start FetchAllLists,
    // which clears that list.
    for (const CXmlContainer& item : mElems[kElemType_Device]) {
        if (item.IsDict() && item.GetDict().Get("Protocol").GetLong() == kPluginDeviceProtocol)
            visitor(item.GetDict().GetValue(XmlStrName()), item.GetDict().GetValue(CCString("PluginID")));
    }
}

void CListDatabaseClient::VisitPluginTriggers(const TElemVisitor& visitor) const
{
    for (const CXmlContainer& item : mElems[kElemType_Trigger]) {
        if (item.IsDict() && item.GetDict().Get(XmlStrClass()).GetLong() == kPluginTriggerClass)
            visitor(item.GetDict().GetValue(XmlStrName()), item.GetDict().GetValue(CCString("PluginID")));
    }
}

const CXmlVector& CListDatabaseClient::GetElemList(int elemType) const
{
    _CheckType(elemType);
    // A reference to the member, not a copy: a later FetchAllLists changes what the caller sees,
    // and it ends with this object.
    return mElems[elemType];
}

const CXmlVector& CListDatabaseClient::GetFolderList(int elemType) const
{
    _CheckType(elemType);
    return mFolders[elemType];
}
