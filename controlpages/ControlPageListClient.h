#pragma once

// CControlPageListClient: the client's mirror of the server's control pages,
// the cached list of element type 5 with tag and list word "ControlPage". The
// database client owns one, fills it after every synchronisation and sends
// the list's add, duplicate, remove and replace commands through it; the
// cache follows the server's "AddedControlPage", "RemovedControlPage" and
// "ReplacedControlPage" broadcasts (a replaced page travels under
// "NewControlPage"). Every change reaches the views (IControlPageViewSink)
// after the cache has taken it. Pages change by ID only.
//
// The page editor's preview page ("_preview_" + the page name) is an
// ordinary page of this cache; the views leave it out.
//
// Main thread only.

#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/CachedListClient.h"

#include <cstdint>

class CControlPageListClient : public TCList_cachedClient<CControlPage>
{
public:
    static constexpr std::uint32_t kFullLoadTimeoutSec = 60;
    static constexpr std::uint32_t kPreviewTimeoutSec = 10;

    // Registers the broadcast handlers ("UnexpectedNullError" without a main
    // thread).
    CControlPageListClient();
    ~CControlPageListClient() override;

    // Empties the cache, then loads it from "GetControlPageList" (empty
    // payload, 60 s). The views are not told: after a full load they reload
    // from the whole cache. A failed request, a reply that is no vector of
    // page dictionaries, a page that fails to load or repeats an ID or a
    // name: the error reaches the caller and the cache is left empty, never
    // partly loaded.
    void FetchAll();

    // "PreviewControlPageElemChange" (10 s, no wait): "ID"/"Name" of the
    // page, "ControlID" (the element's index) and the element's full
    // "PageElem" dictionary in the server form. The cache does not change;
    // the server applies the change and broadcasts what follows. An index
    // beyond 65535 cannot be named on the wire: "LowLevelBadParameterError",
    // nothing sent.
    void SendPreviewControlPageElemChange(const CElemID& pageRef, const CPageElem& elem, std::uint64_t index);

    // The template's change, then the views.
    CControlPage& InsertElem(const CControlPage& page, bool select, bool atFront) override;
    void RemoveByID(std::uint64_t id) override;
    void ReplaceByID(std::uint64_t id, const CControlPage& page, bool select) override;
    // Pages change by ID only: "InternalError" "lookup by ID required
    // (instead of name)", nothing changed.
    void RemoveByName(const CCString& name) override;
    void ReplaceByName(const CCString& name, const CControlPage& page, bool select) override;

protected:
    // The full-load request and its reply's "Data"; a test may answer it.
    // The items of its vector may come to the runner first, as they are read.
    virtual CXmlContainer _SendFullLoadRequest(const CClientMgr::TReplyItems& items);
};
