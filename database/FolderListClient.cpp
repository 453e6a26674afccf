/*
 * Keeps the cached folders of one element type, the server and the outline in step. Requests carry
 * the element type in an XML dictionary. The insert, remove and replace overrides call the base
 * list first and then the outline's sink, if one is registered, so a base call that throws leaves
 * the outline untold. Moves between folders arrive as a broadcast whose handler changes no folder
 * here: it calls the mover, then the outline.
 */
#include "database/FolderListClient.h"

#include "database/ViewSinks.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"

namespace {

const char kGetFolderList[] = "GetFolderList";
const char kMovedToFolder[] = "MovedToFolder";

// Built on first use and never deleted, so the reference stays good even while static objects are
// destroyed at exit.
const CCString& KeyDeleteAllChildren()
{
    static const CCString& text = *new CCString("DeleteAllChildren");
    return text;
}

const CCString& KeyElemID()
{
    static const CCString& text = *new CCString("ElemID");
    return text;
}

const CCString& KeyFolderID()
{
    static const CCString& text = *new CCString("FolderID");
    return text;
}

const CCString& KeyFolderName()
{
    static const CCString& text = *new CCString("FolderName");
    return text;
}

[[noreturn]] void ThrowNeedsID()
{
    ThrowError(kInternalError, "lookup by ID required (instead of name)");
}

} // namespace

CFolderListClient::CFolderListClient(std::int32_t elemType, const CCString& tag, const CCString& listWord)
    : TCList_cachedClient<CFolderElem>(elemType, tag, listWord)
{
    // Inside a constructor a virtual call stops at this class, so an override in a derived class
    // would not run from here.
    RegisterBroadcastHandlers();
}

CFolderListClient::CFolderListClient(std::int32_t elemType)
    : CFolderListClient(elemType, CCString("Folder"), CFolderElem::GetFolderListWord(elemType))
{
}

CFolderListClient::~CFolderListClient()
{
    // The move handler captures this list's address, so it must not outlive the list.
    RemoveCommandHandlers(this);
}

void CFolderListClient::FetchAll()
{
    TCList_cachedClient<CFolderElem>::Clear();
    CXmlDict payload(listproto::DataName());
    _AddElemType(payload);
    const CXmlContainer reply = _SendRequest(CCString(kGetFolderList), payload, kFullLoadTimeoutSec);
    for (const CXmlContainer& item : reply.GetVector()) {
        ServeWindowSystemIfDue();
        CFolderElem folder;
        folder.SED(item.GetDict());
        // Named with its class to bypass the override below, which would announce each folder to
        // the outline.
        TCList_cachedClient<CFolderElem>::InsertElem(folder, false, false);
    }
}

void CFolderListClient::SendRemoveFolder(const CElemID& ref, bool deleteChildren, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    _AddElemType(payload);
    payload[KeyDeleteAllChildren()].SetBool(deleteChildren);
    _SendCommand(GetRemoveCommand(), payload, wait, listproto::kCommandTimeoutSec);
}

CFolderElem& CFolderListClient::InsertElem(const CFolderElem& folder, bool select, bool atFront)
{
    CFolderElem& stored = TCList_cachedClient<CFolderElem>::InsertElem(folder, select, atFront);
    // Passes on the cached element, not the argument, so the outline sees what the list now holds.
    if (IDataTreeSink* outline = GetDataTreeSink())
        outline->HandleServerAddFolder(GetElemType(), stored, select);
    return stored;
}

void CFolderListClient::RemoveByID(std::uint64_t id)
{
    TCList_cachedClient<CFolderElem>::RemoveByID(id);
    if (IDataTreeSink* outline = GetDataTreeSink())
        outline->HandleServerRemoveFolder(id, GetElemType());
}

void CFolderListClient::ReplaceByID(std::uint64_t id, const CFolderElem& folder, bool select)
{
    TCList_cachedClient<CFolderElem>::ReplaceByID(id, folder, select);
    if (IDataTreeSink* outline = GetDataTreeSink())
        outline->HandleServerReplaceFolder(id, GetElemType(), folder, select);
}

void CFolderListClient::RemoveByName(const CCString&)
{
    ThrowNeedsID();
}

void CFolderListClient::ReplaceByName(const CCString&, const CFolderElem&, bool)
{
    ThrowNeedsID();
}

void CFolderListClient::RegisterBroadcastHandlers()
{
    TCList_cachedClient<CFolderElem>::RegisterBroadcastHandlers();
    RegisterCommandHandler(kMovedToFolder, this,
        [this](const CCString& name, const CXmlContainer& data) { OnMovedToFolder(name, data); });
}

void CFolderListClient::OnMovedToFolder(const CCString&, const CXmlContainer& data)
{
    const CXmlDict& dict = data.GetDict();
    // The type comes from the message, not from this list, so any folder list can handle a move of
    // any type.
    const std::int32_t elemType = dict.Get(listproto::KeyElemType()).GetUShort();
    const std::uint64_t elemID = dict.Get(KeyElemID()).GetULong();
    const std::uint64_t folderID = dict.Get(KeyFolderID()).GetULong();
    const CCString& folderName = dict.Get(KeyFolderName()).GetValue();
    // An empty std::function throws when called, which would log a failure for each move.
    if (mElemMover) {
        try {
            mElemMover(elemType, elemID, folderID);
        } catch (...) {
            // The server moved it all the same; the outline must follow.
            LogCurrentException(CCString(kMovedToFolder));
        }
    }
    if (IDataTreeSink* outline = GetDataTreeSink())
        outline->HandleServerMoveItem(elemType, elemID, folderID, folderName);
}
