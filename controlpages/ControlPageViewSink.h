#pragma once

// How the control-page list tells the views of a change. The list updates
// its cache first and then calls the sink; the application implements it
// over its page list model, the outline and the main window and registers it
// at start-up; tests register a recording fake. With no sink registered
// nothing is told. Main thread only.

#include <cstdint>

class CControlPage;

class IControlPageViewSink
{
public:
    virtual ~IControlPageViewSink();

    // ---- the page list model ---------------------------------------------------------
    // A page joined the cache. Answers whether the list shows it (a page
    // hidden in the UI is left out, and then the outline hears nothing).
    virtual bool HandleServerAdd(const CControlPage& page) = 0;
    virtual void HandleServerRemove(std::uint64_t pageID) = 0;
    // The cached page with the ID was replaced (the page as now cached).
    // Answers whether the list shows it afterwards.
    virtual bool HandleServerReplace(std::uint64_t pageID, const CControlPage& page) = 0;

    // ---- the outline ---------------------------------------------------------------------
    virtual void HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID) = 0;
    virtual void HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType) = 0;
    virtual void HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID) = 0;

    // ---- the main window -----------------------------------------------------------------
    // Refresh what it shows of the element type (nothing without a main window).
    virtual void UpdateBindingsFor(std::int32_t elemType) = 0;
};

// Replaces the sink and returns the previous one; null unregisters.
IControlPageViewSink* SetControlPageViewSink(IControlPageViewSink* sink);
IControlPageViewSink* GetControlPageViewSink();

// Scoped registration, for tests.
class StControlPageViewSinkOverride
{
public:
    explicit StControlPageViewSinkOverride(IControlPageViewSink* sink)
        : mPrevious(SetControlPageViewSink(sink))
    {
    }
    ~StControlPageViewSinkOverride() { SetControlPageViewSink(mPrevious); }
    StControlPageViewSinkOverride(const StControlPageViewSinkOverride&) = delete;
    StControlPageViewSinkOverride& operator=(const StControlPageViewSinkOverride&) = delete;

private:
    IControlPageViewSink* mPrevious;
};
