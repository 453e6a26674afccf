#pragma once

#include "client/ClientMgr.h"
#include "database/CachedListClient.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"

#include <iterator>
#include <type_traits>
#include <vector>

// Inside the catch of one element's load: the error again, its text naming
// the element (the type's word, the name or else the ID) before its reason,
// so that a list of hundreds tells which one it could not take.
namespace listproto {
[[noreturn]] void RethrowNamingElem(std::int32_t elemType, const CCString& name, std::uint64_t id);
}

// The elements of a full load, loaded and checked item by item, in the
// vector's order, by the rules of the template's InsertElem, into a list and
// maps of their own beside the cache: a list that cannot load whole changes
// nothing, and one that does takes the cache's place at once. An item of the
// caller's own (not const) gives up its tree once it is loaded, so the tree
// and the elements made from it are never both whole in memory. It is freed
// here and now: its nodes go back to the node pool cheaply on any thread,
// while the connection's thread, busy reading the rest of the list, would
// free it only once the whole reply is read. An element refused names
// itself in the error (elemType gives its word).
template <typename T> class TListLoader
{
public:
    explicit TListLoader(std::int32_t elemType)
        : mElemType(elemType)
    {
    }

    template <typename TItem> void Add(TItem& item)
    {
        // A large list takes a while: the window stays served meanwhile.
        ServeWindowSystemIfDue();
        auto& nodes = mLoaded.nodes;
        nodes.push_back(TCListElemTraits<T>::MakeEmpty());
        const auto position = std::prev(nodes.end());
        // What names the element in an error: its item's dictionary until
        // the element has loaded from it, then the element's own keys.
        const CXmlDict* dict = nullptr;
        bool loaded = false;
        CCString name;
        std::uint64_t id = 0;
        try {
            T& elem = *position;
            dict = &static_cast<const CXmlContainer&>(item).GetDict();
            elem.SED(*dict);
            loaded = true;
            if constexpr (!std::is_const_v<TItem>)
                CXmlContainer().Swap(item);
            const bool usesIDs = elem.UsesIDKeys();
            id = usesIDs ? elem.GID() : 0;
            name = elem.UsesNameKeys() ? elem.GetName() : CCString();
            listproto::CheckNewKeys(usesIDs, id, name, mLoaded.ids, mLoaded.names);
            if (usesIDs)
                mLoaded.ids.emplace_hint(mLoaded.ids.end(), id, position);
            if (!name.IsEmpty())
                mLoaded.names.emplace(name, position);
        } catch (...) {
            // The keys of the refused element were not entered.
            nodes.erase(position);
            if (!loaded && dict == nullptr)
                throw; // no dictionary: nothing names it
            if (!loaded) {
                name = dict->GetValue(CCString("Name"));
                id = dict->Get(CCString("ID")).GetULong();
            }
            listproto::RethrowNamingElem(mElemType, name, id);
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
    const std::int32_t mElemType;
    typename TCList_cachedClient<T>::SLoaded mLoaded;
};
