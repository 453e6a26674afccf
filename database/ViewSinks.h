#pragma once

// How the mirrored lists tell the views of a change. The lists update their
// cache first and then call the sink; the views (the outline, the list models
// and the main window) implement the sinks and register them at start-up;
// tests register recording fakes. With no sink registered nothing is told.
// Main thread only.
//
// An element's node in the views is named by its element type and ID.

#include "database/FolderElem.h"
#include "foundation/CCString.h"

#include <cstdint>

class CActionGroup;
class CDeviceWrapper;
class CEventSchedule;
class CEventWrapper;
class CVariableElem;

// The outline of the main window: its folders, its element leaves and where
// elements sit.
class IDataTreeSink
{
public:
    virtual ~IDataTreeSink();

    // ---- folders --------------------------------------------------------------------------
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

    // ---- element leaves (an outline that shows no leaves may ignore them) ----------------
    // A leaf for the element, which its list model shows.
    virtual void HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID);
    // The element left its list (whether or not the outline showed it).
    virtual void HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType);
    // The element was replaced; shown: whether its list model shows it now.
    // A replace can hide an element, show it again or put it in another
    // folder, and the outline follows.
    virtual void HandleServerReplaceLeaf(std::int32_t elemType, std::uint64_t elemID, bool shown);
    virtual void HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID);
    // Select the leaf and start editing its name (a variable just added).
    virtual void HandleServerEditLeaf(std::int32_t elemType, std::uint64_t elemID);
    // Rebuild every leaf of the element type from its cached list (all
    // devices were replaced at once).
    virtual void ReloadLeaves(std::int32_t elemType);
    // Bracket a device replace: observers of the outline's element array
    // ("dataTree.elemArray") see one change. Always called in pairs.
    virtual void WillChangeElemArray();
    virtual void DidChangeElemArray();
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

// The list model of one element list (devices, variables, triggers,
// schedules or action groups): one sink per element class T.
template <typename T> class IListModelSink
{
public:
    virtual ~IListModelSink() = default;

    // The element (as now cached) joined the list. Answers whether the model
    // shows it; when it does not, the outline hears nothing of it.
    virtual bool HandleServerAdd(const T& elem) = 0;
    virtual void HandleServerRemove(std::uint64_t elemID) = 0;
    // The element with the ID now has this content (copy what is needed
    // during the call). Answers whether the model shows it afterwards; a
    // model that no longer shows it drops its node.
    virtual bool HandleServerReplace(std::uint64_t elemID, const T& elem) = 0;
    // Rebuild every node from the cached list.
    virtual void ReloadListData() = 0;
};

using IActionGroupListSink = IListModelSink<CActionGroup>;
using IDeviceListSink = IListModelSink<CDeviceWrapper>;
using IScheduleListSink = IListModelSink<CEventSchedule>;
using ITriggerListSink = IListModelSink<CEventWrapper>;
using IVariableListSink = IListModelSink<CVariableElem>;

// Replaces the list model's sink of T and returns the previous one; null
// unregisters. Defined for the five element classes above.
template <typename T> IListModelSink<T>* SetListModelSink(IListModelSink<T>* sink);
template <typename T> IListModelSink<T>* GetListModelSink();

// Scoped registration, for tests.
template <typename T> class StListModelSinkOverride
{
public:
    explicit StListModelSinkOverride(IListModelSink<T>* sink)
        : mPrevious(SetListModelSink<T>(sink))
    {
    }
    ~StListModelSinkOverride() { SetListModelSink<T>(mPrevious); }
    StListModelSinkOverride(const StListModelSinkOverride&) = delete;
    StListModelSinkOverride& operator=(const StListModelSinkOverride&) = delete;

private:
    IListModelSink<T>* mPrevious;
};

// The main window, registered while it exists (with its controller).
class IMainWindowSink
{
public:
    virtual ~IMainWindowSink();

    // Refresh what the window shows of the element type (the pane of the
    // outline's selection).
    virtual void UpdateBindingsFor(std::int32_t elemType) = 0;
};

// Replaces the main window's sink and returns the previous one; null unregisters.
IMainWindowSink* SetMainWindowSink(IMainWindowSink* sink);
IMainWindowSink* GetMainWindowSink();

// Scoped registration, for tests.
class StMainWindowSinkOverride
{
public:
    explicit StMainWindowSinkOverride(IMainWindowSink* sink)
        : mPrevious(SetMainWindowSink(sink))
    {
    }
    ~StMainWindowSinkOverride() { SetMainWindowSink(mPrevious); }
    StMainWindowSinkOverride(const StMainWindowSinkOverride&) = delete;
    StMainWindowSinkOverride& operator=(const StMainWindowSinkOverride&) = delete;

private:
    IMainWindowSink* mPrevious;
};
