/*
 * Mirrors the server's control pages in a cache and passes each single change on to the views. The
 * overrides let the base class change the cache first and then tell the view sink, if there is
 * one, so an error thrown by the cache leaves the views untold. A full load goes through a
 * separate loader and reaches the cache only as a whole.
 */
#include "controlpages/ControlPageListClient.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ElemTypes.h"
#include "controlpages/ControlPageViewSink.h"
#include "database/ListLoader.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "foundation/XmlPacket.h"

#include <limits>

namespace {

const CCString kGetControlPageList("GetControlPageList");
const CCString kPreviewControlPageElemChange("PreviewControlPageElemChange");
const CCString kKeyControlID("ControlID");

[[noreturn]] void ThrowNeedsID()
{
    ThrowError(kInternalError, "lookup by ID required (instead of name)");
}

} // namespace

CControlPageListClient::CControlPageListClient()
    : TCList_cachedClient<CControlPage>(
        kElemType_ControlPage, CControlPage::kControlPage(), CControlPage::kControlPage())
{
    RegisterBroadcastHandlers();
}

CControlPageListClient::~CControlPageListClient()
{
    // The handlers were registered for this object; left in place, a later broadcast would call
    // into a destroyed list.
    RemoveCommandHandlers(this);
}

CXmlContainer CControlPageListClient::_SendFullLoadRequest(const CClientMgr::TReplyItems& items)
{
    return CAppCore::SendStreamedRequest(kGetControlPageList, GetEmptyPayload(), kFullLoadTimeoutSec, items);
}

void CControlPageListClient::FetchAll()
{
    // Emptied before the request goes out, so any failure below leaves an empty cache, not an
    // outdated one.
    TCList_cachedClient<CControlPage>::Clear();
    TListLoader<CControlPage> loader(GetElemType());
    CXmlContainer reply = _SendFullLoadRequest(loader.Runner());
    loader.AddAll(reply.GetVector());
    // Only reached when every page has been loaded, whether it came through the runner or in the
    // reply's vector.
    loader.Store(*this);
}

void CControlPageListClient::SendPreviewControlPageElemChange(
    const CElemID& pageRef, const CPageElem& elem, std::uint64_t index)
{
    // A wider index would name another element of the page.
    if (index > std::numeric_limits<std::uint16_t>::max())
        ThrowError(kLowLevelBadParameterError, "control index too large for PreviewControlPageElemChange");
    CXmlDict payload = pageRef.ToXmlDict();
    // The check above keeps this cast exact; 65536 would otherwise become 0.
    payload[kKeyControlID].SetUShort(static_cast<std::uint16_t>(index));
    payload.Add(elem.WriteElemDict(kElemDictForm_Server, false));
    _SendCommand(kPreviewControlPageElemChange, payload, false, kPreviewTimeoutSec);
}

CControlPage& CControlPageListClient::InsertElem(const CControlPage& page, bool select, bool atFront)
{
    CControlPage& stored = TCList_cachedClient<CControlPage>::InsertElem(page, select, atFront);
    if (IControlPageViewSink* views = GetControlPageViewSink()) {
        // The views may decline a page; it then gets no leaf and is not selected either.
        if (views->HandleServerAdd(stored)) {
            views->HandleServerAddLeaf(kElemType_ControlPage, stored.GID());
            if (select)
                views->HandleServerSelectLeaf(kElemType_ControlPage, stored.GID());
        }
    }
    return stored;
}

void CControlPageListClient::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<CControlPage>::RemoveByID(id);
    if (IControlPageViewSink* views = GetControlPageViewSink()) {
        views->HandleServerRemove(id);
        views->HandleServerRemoveLeaf(id, kElemType_ControlPage);
    }
}

void CControlPageListClient::ReplaceByID(std::uint64_t id, const CControlPage& page, bool select)
{
    // Taken before the replace: the cached page keeps its place, and its ID
    // may be the new page's afterwards.
    CControlPage* cached = FindByID(id);
    TCList_cachedClient<CControlPage>::ReplaceByID(id, page, select);
    if (!cached)
        return;
    if (IControlPageViewSink* views = GetControlPageViewSink()) {
        // The views know the page by its old ID, so that goes along with the new content. If page
        // 7 became page 9, they are told to replace 7, while the selection below uses 9.
        const bool shown = views->HandleServerReplace(id, *cached);
        // Done whether or not the views show the page.
        views->UpdateBindingsFor(kElemType_ControlPage);
        if (shown && select)
            views->HandleServerSelectLeaf(kElemType_ControlPage, cached->GID());
    }
}

void CControlPageListClient::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

void CControlPageListClient::ReplaceByName(const CCString&, const CControlPage&, bool)
{
    ThrowNeedsID();
}
