#pragma once

#include "client/ClientMgr.h"
#include "database/CachedListClient.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"

#include <iterator>
#include <type_traits>
#include <vector>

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
