#pragma once

// The mirror of one server list in the client.
//
// TCList_sharedMixinClient<T> speaks the list protocol: from one list word L
// it builds the name of every command, request and broadcast of the list
// ("Add" + L, "Dup" + L, ..., "Replaced" + L, L + "EnumList") and sends the
// list's messages with their payloads.
//
// TCList_cachedClient<T> keeps the cache: the elements in a TCList<T> plus a
// map from element ID and one from element name to the cached element. The
// cache never changes on the client's initiative: an edit goes to the server
// as a command, and the cache changes when the server broadcasts the result
// ("Added" + L, "Removed" + L, "Replaced" + L) or when the list is loaded
// again. Every refusal (an unknown ID, a duplicate ID or name, a payload
// without the element) is raised before the cache changes, so a leaf that
// tells its views after the template step never tells them of a change that
// did not happen.
//
// Leaves bind the template to one element type, override InsertElem,
// RemoveByID and ReplaceByID to pass each change on to their views (after
// calling the template's version), and end their constructor with
// RegisterBroadcastHandlers. T needs what CListElem and CListElemWrapper both
// offer: UsesIDKeys, UsesNameKeys, UsesFolderIDs, GID, GetName,
// WriteElemDict(form), SED(dict), copy construction and assignment. The
// type's empty element (what a broadcast or a reply is loaded into) comes from
// TCListElemTraits<T>::MakeEmpty, which a leaf specialises when T has no
// suitable default constructor.
//
// Main thread only.

#include "client/AppCore.h"
#include "database/List.h"
#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/CommandHandler.h"
#include "foundation/Xml.h"
#include "model/elements/ListElem.h"
#include "model/elements/ListElemWrapper.h"

#include <cstdint>
#include <exception>
#include <map>
#include <utility>
#include <type_traits>

template <typename T> struct TCListElemTraits
{
    static T MakeEmpty() { return T(); }
};

// The payload keys and fixed names of the list protocol, made once.
namespace listproto {
const CCString& KeyElemType(); // "ElemType"
const CCString& KeySelectElem(); // "SelectElem"
const CCString& KeyNewName(); // "NewName"
const CCString& KeySortByName(); // "SortByName"
const CCString& FolderPrefix(); // "Folder" (of "FolderID", "FolderName")
const CCString& DataName(); // "Data"

inline constexpr std::uint32_t kCommandTimeoutSec = 10;
inline constexpr std::uint32_t kRequestTimeoutSec = 20;
} // namespace listproto

template <typename T> class TCList_sharedMixinClient
{
public:
    TCList_sharedMixinClient(std::int32_t elemType, const CCString& tag, const CCString& listWord)
        : mElemType(elemType)
        , mTag(tag)
        , mReplacedElemKey(CCString("New") + tag)
        , mListWord(listWord)
        , mAddCommand(CCString("Add") + listWord)
        , mDupRequest(CCString("Dup") + listWord)
        , mRemoveCommand(CCString("Remove") + listWord)
        , mReplaceCommand(CCString("Replace") + listWord)
        , mAddedBroadcast(CCString("Added") + listWord)
        , mRemovedBroadcast(CCString("Removed") + listWord)
        , mReplacedBroadcast(CCString("Replaced") + listWord)
        , mGetRequest(CCString("Get") + listWord)
        , mLookupNameRequest(CCString("LookupName") + listWord)
        , mLookupIDRequest(CCString("LookupID") + listWord)
        , mExistsRequest(listWord + CCString("Exists"))
        , mCountRequest(listWord + CCString("Count"))
        , mEnumListRequest(listWord + CCString("EnumList"))
    {
    }
    virtual ~TCList_sharedMixinClient() = default;
    TCList_sharedMixinClient(const TCList_sharedMixinClient&) = delete;
    TCList_sharedMixinClient& operator=(const TCList_sharedMixinClient&) = delete;

    // ---- the list's words ---------------------------------------------------------
    std::int32_t GetElemType() const { return mElemType; }
    const CCString& GetTag() const { return mTag; }
    const CCString& GetReplacedElemKey() const { return mReplacedElemKey; }
    const CCString& GetListWord() const { return mListWord; }
    const CCString& GetAddCommand() const { return mAddCommand; }
    const CCString& GetDupRequest() const { return mDupRequest; }
    const CCString& GetRemoveCommand() const { return mRemoveCommand; }
    const CCString& GetReplaceCommand() const { return mReplaceCommand; }
    const CCString& GetAddedBroadcast() const { return mAddedBroadcast; }
    const CCString& GetRemovedBroadcast() const { return mRemovedBroadcast; }
    const CCString& GetReplacedBroadcast() const { return mReplacedBroadcast; }
    const CCString& GetGetRequest() const { return mGetRequest; }
    const CCString& GetLookupNameRequest() const { return mLookupNameRequest; }
    const CCString& GetLookupIDRequest() const { return mLookupIDRequest; }
    const CCString& GetExistsRequest() const { return mExistsRequest; }
    const CCString& GetCountRequest() const { return mCountRequest; }
    const CCString& GetEnumListRequest() const { return mEnumListRequest; }

    // ---- changes: the cache follows when the server broadcasts them ------------------
    // "Add" + L as a command (10 s): "ElemType", "SelectElem", the target
    // folder's "FolderID"/"FolderName" when the element lives in folders, and
    // the element under the tag.
    void SendAddElem(const T& elem, const CElemID& folderRef, bool select, bool wait)
    {
        _SendCommand(mAddCommand, _AddPayload(elem, folderRef, select), wait, listproto::kCommandTimeoutSec);
    }
    // The same as a request (20 s): the element as the server stored it.
    T SendAddElemAndWait(const T& elem, const CElemID& folderRef, bool select)
    {
        return _ElemFromReply(
            _SendRequest(mAddCommand, _AddPayload(elem, folderRef, select), listproto::kRequestTimeoutSec));
    }
    // "Dup" + L (20 s): "ID"/"Name" of the original, "ElemType", "SelectElem",
    // "NewName"; the duplicate as the server made it.
    T SendDupElem(const CElemID& ref, bool select, const CCString& newName)
    {
        CXmlDict payload = ref.ToXmlDict();
        _AddElemType(payload);
        payload[listproto::KeySelectElem()].SetBool(select);
        payload[listproto::KeyNewName()].SetString(newName);
        return _ElemFromReply(_SendRequest(mDupRequest, payload, listproto::kRequestTimeoutSec));
    }
    // "Remove" + L (10 s): "ID"/"Name", "ElemType".
    void SendRemoveElem(const CElemID& ref, bool wait)
    {
        CXmlDict payload = ref.ToXmlDict();
        _AddElemType(payload);
        _SendCommand(mRemoveCommand, payload, wait, listproto::kCommandTimeoutSec);
    }
    // "Replace" + L (10 s): "ID"/"Name" of the element to replace, "ElemType",
    // "SelectElem" and the new element's dictionary (WriteElemDict in the
    // server form) under its own name.
    void SendReplaceElem(const CElemID& ref, const CXmlDict& newElemDict, bool select, bool wait)
    {
        _SendCommand(mReplaceCommand, _ReplacePayload(ref, newElemDict, select), wait, listproto::kCommandTimeoutSec);
    }
    // The add and replace commands sent as requests that do not wait (10 s):
    // the handler gets the server's answer or its refusal on the main thread,
    // so an editor learns whether its change was taken without blocking.
    void SendAddElemAsync(const T& elem, const CElemID& folderRef, bool select, CClientMgr::TReplyHandler handler)
    {
        CAppCore::SendRequestAsync(mAddCommand, CXmlContainer(_AddPayload(elem, folderRef, select)),
            listproto::kCommandTimeoutSec, std::move(handler));
    }
    void SendReplaceElemAsync(
        const CElemID& ref, const CXmlDict& newElemDict, bool select, CClientMgr::TReplyHandler handler)
    {
        CAppCore::SendRequestAsync(mReplaceCommand, CXmlContainer(_ReplacePayload(ref, newElemDict, select)),
            listproto::kCommandTimeoutSec, std::move(handler));
    }

    // ---- queries (20 s each); the cache does not change ----------------------------------
    virtual T FetchElem(const CElemID& ref)
    {
        return _ElemFromReply(_SendRequest(mGetRequest, ref.ToXmlDict(), listproto::kRequestTimeoutSec));
    }
    virtual CCString FetchName(const CElemID& ref)
    {
        return _SendRequest(mLookupNameRequest, ref.ToXmlDict(), listproto::kRequestTimeoutSec).GetValue();
    }
    virtual std::uint64_t FetchID(const CElemID& ref)
    {
        return _SendRequest(mLookupIDRequest, ref.ToXmlDict(), listproto::kRequestTimeoutSec).GetULong();
    }
    // The answer is read leniently.
    virtual bool FetchExists(const CElemID& ref)
    {
        return _SendRequest(mExistsRequest, ref.ToXmlDict(), listproto::kRequestTimeoutSec).GetBool();
    }
    // The filter's keys are the payload.
    virtual std::uint64_t FetchCount(const CXmlDict& filter)
    {
        CXmlDict payload(listproto::DataName());
        payload.Merge(filter);
        return _SendRequest(mCountRequest, payload, listproto::kRequestTimeoutSec).GetULong();
    }
    // "SortByName", then the filter's keys (a filter key of that name wins).
    // A reply that is no vector: "LowLevelBadParameterError".
    virtual CXmlVector FetchEnumList(bool sortByName, const CXmlDict& filter)
    {
        CXmlDict payload(listproto::DataName());
        payload[listproto::KeySortByName()].SetBool(sortByName);
        payload.Merge(filter);
        const CXmlContainer reply = _SendRequest(mEnumListRequest, payload, listproto::kRequestTimeoutSec);
        return CXmlVector(reply.GetVector());
    }

protected:
    // The road to the server (the application core); a test may listen in.
    virtual void _SendCommand(
        const CCString& name, const CXmlDict& payload, bool wait, std::uint32_t timeoutSec)
    {
        CAppCore::SendCommand(name, CXmlContainer(payload), wait, timeoutSec);
    }
    virtual CXmlContainer _SendRequest(
        const CCString& name, const CXmlDict& payload, std::uint32_t timeoutSec)
    {
        return CAppCore::SendRequest(name, CXmlContainer(payload), timeoutSec);
    }

    void _AddElemType(CXmlDict& payload) const
    {
        payload[listproto::KeyElemType()].SetUShort(static_cast<std::uint16_t>(mElemType));
    }

    CXmlDict _ReplacePayload(const CElemID& ref, const CXmlDict& newElemDict, bool select) const
    {
        CXmlDict payload = ref.ToXmlDict();
        _AddElemType(payload);
        payload[listproto::KeySelectElem()].SetBool(select);
        payload.Add(newElemDict);
        return payload;
    }

    CXmlDict _AddPayload(const T& elem, const CElemID& folderRef, bool select) const
    {
        CXmlDict payload(listproto::DataName());
        _AddElemType(payload);
        payload[listproto::KeySelectElem()].SetBool(select);
        if (elem.UsesFolderIDs())
            folderRef.AddKeysToDict(payload, listproto::FolderPrefix());
        CXmlDict elemDict = elem.WriteElemDict(kElemDictForm_Server);
        elemDict.SetName(mTag);
        payload.Add(elemDict);
        return payload;
    }

    // A fresh element loaded from a reply's "Data" dictionary; anything else
    // is "LowLevelBadParameterError".
    static T _ElemFromReply(const CXmlContainer& reply)
    {
        T elem = TCListElemTraits<T>::MakeEmpty();
        elem.SED(reply.GetDict());
        return elem;
    }

private:
    const std::int32_t mElemType;
    const CCString mTag;
    const CCString mReplacedElemKey;
    const CCString mListWord;
    const CCString mAddCommand;
    const CCString mDupRequest;
    const CCString mRemoveCommand;
    const CCString mReplaceCommand;
    const CCString mAddedBroadcast;
    const CCString mRemovedBroadcast;
    const CCString mReplacedBroadcast;
    const CCString mGetRequest;
    const CCString mLookupNameRequest;
    const CCString mLookupIDRequest;
    const CCString mExistsRequest;
    const CCString mCountRequest;
    const CCString mEnumListRequest;
};

namespace listproto {
// Out of line, shared by every instance of the template.
[[noreturn]] void ThrowMissingElemDict(const CCString& key);
void LogDestructorError(const char* context) noexcept;

// The key rules of an insert, against the keys already taken (anything with
// count): a taken ID "IDNotUniqueError", a taken name "NameNotUniqueError",
// ID 0 for a type with IDs "InternalError" "elem id key unassigned".
template <typename TIDs, typename TNames>
void CheckNewKeys(bool usesIDs, std::uint64_t id, const CCString& name, const TIDs& ids, const TNames& names)
{
    if (usesIDs && ids.count(id) != 0)
        ThrowError(kIDNotUniqueError);
    if (!name.IsEmpty() && names.count(name) != 0)
        ThrowError(kNameNotUniqueError);
    if (usesIDs && id == 0)
        ThrowError(kInternalError, "elem id key unassigned");
}
} // namespace listproto

template <typename T> class TCList_cachedClient : public TCList_sharedMixinClient<T>, public TCList<T>
{
public:
    using TPosition = typename TCList<T>::TPosition;

    TCList_cachedClient(std::int32_t elemType, const CCString& tag, const CCString& listWord)
        : TCList_sharedMixinClient<T>(elemType, tag, listWord)
    {
    }

    // Unregisters the handlers, then empties the cache; never throws.
    ~TCList_cachedClient() override
    {
        RemoveCommandHandlers(this);
        try {
            TCList_cachedClient::Clear();
        } catch (...) {
            listproto::LogDestructorError("~TCList_cachedClient");
        }
    }
    TCList_cachedClient(const TCList_cachedClient&) = delete;
    TCList_cachedClient& operator=(const TCList_cachedClient&) = delete;

    // Empties the list and both maps; "NestedEnumError" while a walk of the
    // list is open, nothing emptied.
    void Clear() override
    {
        if (this->_IsWalked())
            listdetail::ThrowNestedEnum();
        mIDMap.clear();
        mNameMap.clear();
        TCList<T>::Clear();
    }

    // ---- look-ups through the maps; ID 0 and the empty name are never found --------
    virtual T* FindByID(std::uint64_t id)
    {
        auto it = mIDMap.find(id);
        return it == mIDMap.end() ? nullptr : &*it->second;
    }
    const T* FindByID(std::uint64_t id) const { return const_cast<TCList_cachedClient*>(this)->FindByID(id); }
    // Exact, byte-wise (case-sensitive).
    virtual T* FindByName(const CCString& name)
    {
        auto it = mNameMap.find(name);
        return it == mNameMap.end() ? nullptr : &*it->second;
    }
    const T* FindByName(const CCString& name) const
    {
        return const_cast<TCList_cachedClient*>(this)->FindByName(name);
    }
    // By ID when the reference has one, else by name when it has one.
    virtual T* FindByElemID(const CElemID& ref)
    {
        if (ref.HasID())
            return FindByID(ref.GetID());
        if (ref.HasName())
            return FindByName(ref.GetName());
        return nullptr;
    }

    // The ID of the named element; not cached: "ElementNotFoundError" when it
    // must exist, else 0.
    std::uint64_t GetIDByName(const CCString& name, bool mustExist) const
    {
        if (const T* elem = FindByName(name))
            return elem->GID();
        if (mustExist)
            ThrowError(kElementNotFoundError, ElementNotFoundText(name, this->GetElemType()));
        return 0;
    }
    // The name of the element with the ID; not cached: "ElementNotFoundError"
    // when it must exist, else the empty text.
    CCString GetNameByID(std::uint64_t id, bool mustExist) const
    {
        if (const T* elem = FindByID(id))
            return elem->GetName();
        if (mustExist)
            ThrowError(kElementNotFoundError, ElementNotFoundText(id, this->GetElemType()));
        return CCString();
    }

    // ---- changes ----------------------------------------------------------------------
    // Through InsertElem's virtual slot, so a leaf's views hear of it.
    T& Add(const T& elem, bool atFront = false) override { return this->InsertElem(elem, false, atFront); }

    // Stores a copy at the back (or the front) and enters it in the maps. An
    // ID already cached: "IDNotUniqueError"; a name already cached:
    // "NameNotUniqueError"; a type with IDs whose ID is 0: "InternalError"
    // "elem id key unassigned". Everything is checked, and the map entries
    // made, before the copy is linked in: a refused element never sits in
    // the list. The select flag is the leaves' business.
    virtual T& InsertElem(const T& elem, bool select, bool atFront)
    {
        return _InsertChecked(elem, [&] { return this->_LinkCopy(elem, atFront); });
    }
    // The same without a copy, telling no view (a full load's store).
    T& InsertMovedElem(T&& elem, bool atFront)
    {
        return _InsertChecked(elem, [&] { return this->_LinkMoved(std::move(elem), atFront); });
    }

    // A full load's elements with their keys, loaded and checked beside the
    // list by the rules of an insert.
    struct SLoaded
    {
        typename TCList<T>::TNodes nodes;
        std::map<std::uint64_t, TPosition> ids;
        std::map<CCString, TPosition> names;
    };
    // Puts a full load in the place of the cache at once, telling no view; what
    // the cache held goes to the caller. "NestedEnumError" while a walk of the
    // list is open, nothing changed.
    void AdoptLoaded(SLoaded& loaded)
    {
        this->_SwapNodes(loaded.nodes);
        mIDMap.swap(loaded.ids);
        mNameMap.swap(loaded.names);
    }

    // Unlinks and destroys the cached element. Not cached:
    // "ElementNotFoundError" with the ID text; a walk of the list open:
    // "NestedEnumError"; either way nothing changes.
    virtual void RemoveByID(std::uint64_t id)
    {
        auto it = mIDMap.find(id);
        if (it == mIDMap.end())
            ThrowError(kElementNotFoundError, ElementNotFoundText(id, this->GetElemType()));
        _Remove(it->second);
    }
    // The same by name ("ElementNotFoundError" with the name text).
    virtual void RemoveByName(const CCString& name)
    {
        auto it = mNameMap.find(name);
        if (it == mNameMap.end())
            ThrowError(kElementNotFoundError, ElementNotFoundText(name, this->GetElemType()));
        _Remove(it->second);
    }

    // Assigns the new element to the cached one, which keeps its place. A new
    // element without IDs: "InternalError" "client lists require unique ID
    // elems"; not cached: "ElementNotFoundError"; a new name another element
    // holds: "NameNotUniqueError". Refusals change nothing.
    virtual void ReplaceByID(std::uint64_t id, const T& elem, bool select)
    {
        if (!elem.UsesIDKeys())
            ThrowError(kInternalError, "client lists require unique ID elems");
        auto it = mIDMap.find(id);
        if (it == mIDMap.end())
            ThrowError(kElementNotFoundError, ElementNotFoundText(id, this->GetElemType()));
        _ReplaceElemData(it->second, elem);
    }
    virtual void ReplaceByName(const CCString& name, const T& elem, bool select)
    {
        if (!elem.UsesNameKeys())
            ThrowError(kInternalError, "client lists require unique name elems");
        auto it = mNameMap.find(name);
        if (it == mNameMap.end())
            ThrowError(kElementNotFoundError, ElementNotFoundText(name, this->GetElemType()));
        _ReplaceElemData(it->second, elem);
    }

    // "Added" + L, "Removed" + L and "Replaced" + L, owned by this list,
    // subscribed as server broadcasts.
    virtual void RegisterBroadcastHandlers()
    {
        RegisterCommandHandler(this->GetAddedBroadcast(), this,
            [this](const CCString& name, const CXmlContainer& data) { OnAddedBroadcast(name, data); });
        RegisterCommandHandler(this->GetRemovedBroadcast(), this,
            [this](const CCString& name, const CXmlContainer& data) { OnRemovedBroadcast(name, data); });
        RegisterCommandHandler(this->GetReplacedBroadcast(), this,
            [this](const CCString& name, const CXmlContainer& data) { OnReplacedBroadcast(name, data); });
    }

    // ---- the broadcasts ---------------------------------------------------------------------
    // "SelectElem" (false when missing) and the element under the tag,
    // appended at the back.
    void OnAddedBroadcast(const CCString&, const CXmlContainer& data)
    {
        const T elem = _LoadElem(data, this->GetTag());
        this->InsertElem(elem, _ReadSelect(data), false);
    }
    // The element under the tag; its ID (or, for a type without IDs, its
    // name) says which one goes.
    void OnRemovedBroadcast(const CCString&, const CXmlContainer& data)
    {
        const T elem = _LoadElem(data, this->GetTag());
        if (elem.UsesIDKeys())
            this->RemoveByID(elem.GID());
        else if (elem.UsesNameKeys())
            this->RemoveByName(elem.GetName());
    }
    // "SelectElem" and the new element under "New" + tag.
    void OnReplacedBroadcast(const CCString&, const CXmlContainer& data)
    {
        const T elem = _LoadElem(data, this->GetReplacedElemKey());
        const bool select = _ReadSelect(data);
        // The loaded element is this broadcast's alone, so the cache may take
        // it as it is instead of a clone (the next assignment only).
        struct SAdopt
        {
            bool& flag;
            ~SAdopt() { flag = false; }
        } adopt { mAdoptReplaced };
        mAdoptReplaced = true;
        if (elem.UsesIDKeys())
            this->ReplaceByID(elem.GID(), elem, select);
        else if (elem.UsesNameKeys())
            this->ReplaceByName(elem.GetName(), elem, select);
    }

protected:
    using TIDMap = std::map<std::uint64_t, TPosition>;
    using TNameMap = std::map<CCString, TPosition>;

    // An enumerator's erase keeps the maps in step.
    void _EraseElem(TPosition position) override
    {
        _ForgetKeys(position);
        this->_Unlink(position);
    }
    // The checks and the map entries of an insert around the linking of the
    // element, which comes last.
    template <typename FLink> T& _InsertChecked(const T& elem, FLink link)
    {
        const bool ids = elem.UsesIDKeys();
        const bool names = elem.UsesNameKeys();
        const std::uint64_t id = ids ? elem.GID() : 0;
        const CCString name = names ? elem.GetName() : CCString();
        listproto::CheckNewKeys(ids, id, name, mIDMap, mNameMap);

        // The map nodes are allocated first; linking them in later cannot fail.
        typename TIDMap::node_type idNode;
        typename TNameMap::node_type nameNode;
        if (ids)
            idNode = _MakeNode<TIDMap>(id);
        if (!name.IsEmpty())
            nameNode = _MakeNode<TNameMap>(name);

        const TPosition position = link();
        if (idNode) {
            idNode.mapped() = position;
            mIDMap.insert(std::move(idNode));
        }
        if (nameNode) {
            nameNode.mapped() = position;
            mNameMap.insert(std::move(nameNode));
        }
        return *position;
    }

    // An enumerator's or ReplaceAt's assignment follows the rules of a replace.
    void _AssignElem(TPosition position, const T& elem) override { _ReplaceElemData(position, elem); }

    // Assigns the new element's content to the cached one. A changed name
    // that another element holds: "NameNotUniqueError"; a changed ID that is
    // 0 or held by another element: "InternalError" or "IDNotUniqueError";
    // all before anything changes.
    void _ReplaceElemData(TPosition position, const T& elem)
    {
        const bool adopt = std::exchange(mAdoptReplaced, false);
        T& cached = *position;
        const bool names = cached.UsesNameKeys();
        const CCString oldName = names ? cached.GetName() : CCString();
        const CCString newName = names ? elem.GetName() : CCString();
        const bool renamed = oldName != newName;
        typename TNameMap::iterator oldNameEntry = mNameMap.end();
        typename TNameMap::node_type newNameNode;
        if (renamed) {
            if (!newName.IsEmpty() && mNameMap.count(newName) != 0)
                ThrowError(kNameNotUniqueError);
            if (!oldName.IsEmpty()) {
                oldNameEntry = mNameMap.find(oldName);
                if (oldNameEntry == mNameMap.end())
                    ThrowError(kElementNotFoundError, "list elem map name key not found");
            }
            if (!newName.IsEmpty())
                newNameNode = _MakeNode<TNameMap>(newName);
        }

        // The ID map holds the cached element by its ID, so an ID may change
        // only to one that is free.
        const bool ids = cached.UsesIDKeys() && elem.UsesIDKeys();
        const std::uint64_t oldID = ids ? cached.GID() : 0;
        const std::uint64_t newID = ids ? elem.GID() : 0;
        typename TIDMap::node_type newIDNode;
        if (oldID != newID) {
            if (newID == 0)
                ThrowError(kInternalError, "elem id key unassigned");
            if (mIDMap.count(newID) != 0)
                ThrowError(kIDNotUniqueError);
            newIDNode = _MakeNode<TIDMap>(newID);
        }

        if constexpr (std::is_base_of_v<CListElemWrapper, T>) {
            if (adopt)
                cached.ShareElemOf(elem);
            else
                cached = elem;
        } else {
            (void)adopt;
            cached = elem;
        }

        if (newIDNode) {
            mIDMap.erase(oldID);
            newIDNode.mapped() = position;
            mIDMap.insert(std::move(newIDNode));
        }
        if (renamed) {
            if (oldNameEntry != mNameMap.end())
                mNameMap.erase(oldNameEntry);
            if (newNameNode) {
                newNameNode.mapped() = position;
                mNameMap.insert(std::move(newNameNode));
            }
        }
    }

    // A dictionary under the key, loaded into the type's empty element. No
    // dictionary there: "LowLevelBadParameterError", before anything changes.
    static T _LoadElem(const CXmlContainer& data, const CCString& key)
    {
        const CXmlContainer& entry
            = data.IsDict() ? data.GetDict().Get(key) : CXmlContainer::GetEmptyContainer();
        if (!entry.IsDict())
            listproto::ThrowMissingElemDict(key);
        T elem = TCListElemTraits<T>::MakeEmpty();
        elem.SED(entry.GetDict());
        return elem;
    }

    static bool _ReadSelect(const CXmlContainer& data)
    {
        return data.IsDict() && data.GetDict().Get(listproto::KeySelectElem()).GetBool();
    }

private:
    // Set by a replace broadcast for the one assignment it makes.
    bool mAdoptReplaced = false;

    // A map node for the key, not yet in any map.
    template <typename TMap, typename TKey> static typename TMap::node_type _MakeNode(const TKey& key)
    {
        TMap scratch;
        scratch.emplace(key, TPosition());
        return scratch.extract(scratch.begin());
    }

    // Unlinks the element under the modify lock, then drops its map entries.
    void _Remove(TPosition position)
    {
        typename TCList<T>::StModifyLock hold(*this);
        _ForgetKeys(position);
        this->_Unlink(position);
    }

    // Drops the map entries that point at the element.
    void _ForgetKeys(TPosition position)
    {
        const T& elem = *position;
        if (elem.UsesIDKeys()) {
            auto it = mIDMap.find(elem.GID());
            if (it != mIDMap.end() && it->second == position)
                mIDMap.erase(it);
        }
        if (elem.UsesNameKeys() && !elem.GetName().IsEmpty()) {
            auto it = mNameMap.find(elem.GetName());
            if (it != mNameMap.end() && it->second == position)
                mNameMap.erase(it);
        }
    }

    TIDMap mIDMap;
    TNameMap mNameMap;
};
