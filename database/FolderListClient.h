#pragma once

// CFolderListClient: the mirror of the folders of one element type, a cached
// list of CFolderElem whose list word names the type it serves
// ("DeviceFolder" and so on, tag "Folder"). It differs from the element lists
// in four points: its full load is "GetFolderList" with "ElemType", its remove
// command carries "DeleteAllChildren", it refuses changes by name, and it
// passes the server's "MovedToFolder" broadcast on to the outline. Every
// change reaches the outline (IDataTreeSink) after the cache has taken it.
//
// The list's element type is the type of the elements its folders hold; it
// is what "ElemType" carries and what the outline is told as the folder type.

#include "database/CachedListClient.h"
#include "database/FolderElem.h"

#include <cstdint>
#include <functional>

class CFolderListClient : public TCList_cachedClient<CFolderElem>
{
public:
    static constexpr std::uint32_t kFullLoadTimeoutSec = 60;

    // Registers the broadcast handlers ("UnexpectedNullError" without a main
    // thread).
    CFolderListClient(std::int32_t elemType, const CCString& tag, const CCString& listWord);
    // The folder list of an element type 0 to 5, tag "Folder"; another type:
    // "LowLevelBadParameterError".
    explicit CFolderListClient(std::int32_t elemType);
    ~CFolderListClient() override;

    // Empties the cache, then loads it from "GetFolderList" (60 s). A failed
    // request leaves the list empty; a folder that repeats an ID or a name
    // stops the load there, the folders before it staying. The outline is
    // not told.
    void FetchAll();

    // "Remove" + L (10 s): "ID"/"Name", "ElemType" and "DeleteAllChildren"
    // (true: the server deletes the folder's elements with it).
    void SendRemoveFolder(const CElemID& ref, bool deleteChildren, bool wait);

    // The template's change, then the outline.
    CFolderElem& InsertElem(const CFolderElem& folder, bool select, bool atFront) override;
    void RemoveByID(std::uint64_t id) override;
    void ReplaceByID(std::uint64_t id, const CFolderElem& folder, bool select) override;
    // Folders change by ID only: "InternalError" "lookup by ID required
    // (instead of name)".
    void RemoveByName(const CCString& name) override;
    void ReplaceByName(const CCString& name, const CFolderElem& folder, bool select) override;

    // The template's three, then "MovedToFolder". Every folder list registers
    // it; the last one registered handles every move, which is the same since
    // the handler reads nothing of its own list.
    void RegisterBroadcastHandlers() override;

    // The element caches follow a move first (through the mover, which the
    // database client sets, since a folder list does not know which elements
    // sit where), then "ElemType", "ElemID", "FolderID" and "FolderName" go to
    // the outline. A move the mover refuses (an element missing from its
    // cache) is logged; the outline still hears of it.
    void OnMovedToFolder(const CCString& name, const CXmlContainer& data);

    using TElemMover
        = std::function<void(std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID)>;
    void SetElemMover(TElemMover mover) { mElemMover = std::move(mover); }

private:
    TElemMover mElemMover;
};
