#pragma once

// How the mirrored lists tell the views of a change. The lists update their
// cache first and then call the sink; the views (the outline and the list
// models) implement the sinks and register them at start-up; tests register
// recording fakes. With no sink registered nothing is told. Main thread only.

#include "database/FolderElem.h"
#include "foundation/CCString.h"

#include <cstdint>

// The outline of the main window: its folders and where elements sit.
class IDataTreeSink
{
public:
    virtual ~IDataTreeSink();

    // A folder was added to the folders of the element type; select it when asked.
    virtual void HandleServerAddFolder(std::int32_t elemType, const CFolderElem& folder, bool select) = 0;
    // The folder with the ID was removed from the folders of the element type.
    virtual void HandleServerRemoveFolder(std::uint64_t folderID, std::int32_t elemType) = 0;
    // The folder with the ID was replaced by this one (as the server sent it).
    virtual void HandleServerReplaceFolder(
        std::uint64_t folderID, std::int32_t elemType, const CFolderElem& folder, bool select)
        = 0;
    // An element moved to another folder (folder ID 0 and an empty name: the top level).
    virtual void HandleServerMoveItem(
        std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID, const CCString& folderName)
        = 0;
};

// Replaces the outline's sink and returns the previous one; null unregisters.
IDataTreeSink* SetDataTreeSink(IDataTreeSink* sink);
IDataTreeSink* GetDataTreeSink();

// Scoped registration, for tests.
class StDataTreeSinkOverride
{
public:
    explicit StDataTreeSinkOverride(IDataTreeSink* sink)
        : mPrevious(SetDataTreeSink(sink))
    {
    }
    ~StDataTreeSinkOverride() { SetDataTreeSink(mPrevious); }
    StDataTreeSinkOverride(const StDataTreeSinkOverride&) = delete;
    StDataTreeSinkOverride& operator=(const StDataTreeSinkOverride&) = delete;

private:
    IDataTreeSink* mPrevious;
};
