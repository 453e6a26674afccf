#pragma once

// CProgressTracker: the animation model behind the main window's interface
// traffic indicator. The server announces with the broadcast "ProgressEvent"
// each element that enters or leaves its interface queues; the tracker turns
// these into up to 15 incoming and 15 outgoing dots, each at a position from
// 0 to 1, plus a dim-flash pulse, and advances them every 0.05 s while
// anything moves. Each tick nudges the progress view, which redraws from the
// getters.
//
// One tracker exists per database client, which creates and deletes it.
// Everything here runs on the main thread.

#include "client/EventTimer.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>

// What the tracker needs of the window that draws it. The user interface
// implements it and registers it (SetProgressView); tests register a
// recording fake. With none registered the ticks tell nobody.
class IProgressView
{
public:
    virtual ~IProgressView();
    // The animation count changed (0 to 5, one step per tick): redraw from
    // the tracker's getters.
    virtual void SetProgressAnimCount(double count) = 0;
};

// Replaces the view and returns the previous one; null unregisters.
IProgressView* SetProgressView(IProgressView* view);
IProgressView* GetProgressView();

// Scoped registration, for tests.
class StProgressViewOverride
{
public:
    explicit StProgressViewOverride(IProgressView* view)
        : mPrevious(SetProgressView(view))
    {
    }
    ~StProgressViewOverride() { SetProgressView(mPrevious); }
    StProgressViewOverride(const StProgressViewOverride&) = delete;
    StProgressViewOverride& operator=(const StProgressViewOverride&) = delete;

private:
    IProgressView* mPrevious;
};

class CProgressTracker : public CEventTimer
{
public:
    // Slots per direction.
    static constexpr int kMaxElems = 15;
    // The tick interval, in seconds.
    static constexpr double kTickSeconds = 0.05;
    // Phases of one dim flash.
    static constexpr std::int64_t kDimFlashSteps = 9;

    // Every slot idle, the timer not started; registers "ProgressEvent"
    // (subscribed as a server broadcast). Needs the main thread's queue.
    CProgressTracker();
    // Removes the handler, then the timer stops.
    ~CProgressTracker() override;

    // Dispatches the event named by the Data string; unknown names are ignored.
    void HandleProgressEvent(const CCString& name, const CXmlContainer& data);

    // A dot enters (steps the moving ones first); overflow beyond the slots
    // is only counted.
    void PushInElem();
    // A dot leaves for the middle and waits there; overflow is only counted.
    void PushOutElem();
    // Sends one outgoing dot on to the end: an overflowed push first, then a
    // parked dot, then the most advanced one still on its way.
    void PopOutElem();

    // 1 - position of each active incoming slot, in slot order, packed from
    // index 0 (incoming dots run from 1 to 0); answers how many were written.
    long GetInElemPositions(float positions[kMaxElems]) const;
    // The position of each active outgoing slot, packed; answers how many.
    long GetOutElemPositions(float positions[kMaxElems]) const;
    // 0 without a flash, rising by 1/9 per tick up to 1.
    float GetDimFlashLevel() const;

    // The counters, for diagnostics and tests.
    std::int64_t GetInNumElemsAnimating() const { return mInNumElemsAnimating; }
    std::int64_t GetInOverflow() const { return mInOverflow; }
    std::int64_t GetOutNumElemsAnimating() const { return mOutNumElemsAnimating; }
    std::int64_t GetOutOverflow() const { return mOutOverflow; }
    std::int64_t GetCurDimFlashPos() const { return mCurDimFlashPos; }

protected:
    // One tick: steps what moves, advances the flash, tells the view, repairs
    // counts that went negative and stops the timer once all is still.
    void _ProcessEventTimer() override;

private:
    void _ClearAll();
    void _StartDimFlash();
    void _PopInElem();
    void _AdvanceInElems();
    void _AdvanceOutElems();
    void _RepairCounts();

    float mInPositions[kMaxElems];
    std::int64_t mInNumElemsAnimating = 0;
    std::int64_t mInOverflow = 0;
    float mOutPositions[kMaxElems];
    float mOutTargets[kMaxElems];
    std::int64_t mOutNumElemsAnimating = 0;
    std::int64_t mOutOverflow = 0;
    std::int64_t mCurDimFlashPos = 0;
};
