/*
 * Turns queue events into moving dots held in fixed slot arrays. Pushes claim a slot, pops release
 * an overflowed or outgoing dot, and both start the timer when something new moves. Each timer
 * tick steps the slots, the flash and the shared animation count, then tells the registered view.
 * The animating counts must match the slots that still move, because the tick stops the timer when
 * they and the flash add up to zero.
 */
#include "client/ProgressTracker.h"

#include "client/AppCore.h"
#include "foundation/CommandHandler.h"
#include "foundation/Log.h"

#include <utility>

namespace {

const CCString kProgressEvent("ProgressEvent");
const CCString kPushInElem("PushInElem");
const CCString kPopInElem("PopInElem");
const CCString kPushPopInElem("PushPopInElem");
const CCString kPushOutElem("PushOutElem");
const CCString kPopOutElem("PopOutElem");
const CCString kPushPopOutElem("PushPopOutElem");
const CCString kDimFlash("DimFlash");
const CCString kClearAll("ClearAll");

// A negative position or target marks a free slot, so every test for use is a comparison with 0.
constexpr float kIdle = -1.0f;
constexpr float kStep = 0.1f;
constexpr float kMiddle = 0.5f;
constexpr float kEnd = 1.0f;

// Numbers the ticks of every tracker, for the view's animation count. Only
// the count modulo 6 is ever shown, so it is kept below 6 and never overflows.
constexpr std::int32_t kAnimCountModulo = 6;
std::int32_t sTickCount = 0;

// Not owned: whoever registers a view must unregister it before deleting it.
IProgressView* sProgressView = nullptr;

} // namespace

IProgressView::~IProgressView() = default;

IProgressView* SetProgressView(IProgressView* view)
{
    return std::exchange(sProgressView, view);
}

IProgressView* GetProgressView()
{
    return sProgressView;
}

CProgressTracker::CProgressTracker()
    : CEventTimer(kTickSeconds, false)
{
    // The position arrays have no initial values in the class, so this must run before anything
    // reads a slot.
    _ClearAll();
    // The handler captures this and is registered under it, which lets the destructor remove it by
    // the same key.
    RegisterCommandHandler(
        kProgressEvent, this,
        [this](const CCString& name, const CXmlContainer& data) { HandleProgressEvent(name, data); }, false,
        true);
}

CProgressTracker::~CProgressTracker()
{
    RemoveCommandHandlers(this);
}

void CProgressTracker::HandleProgressEvent(const CCString&, const CXmlContainer& data)
{
    const CCString& event = data.GetValue();
    if (event == kPushInElem) {
        PushInElem();
    } else if (event == kPopInElem) {
        _PopInElem();
    } else if (event == kPushPopInElem) {
        PushInElem();
        _PopInElem();
    } else if (event == kPushOutElem) {
        PushOutElem();
    } else if (event == kPopOutElem) {
        PopOutElem();
    } else if (event == kPushPopOutElem) {
        PushOutElem();
        PopOutElem();
    } else if (event == kDimFlash) {
        _StartDimFlash();
    } else if (event == kClearAll) {
        // The timer is started although nothing moves: the next tick tells the view, which redraws
        // without dots, and then stops the timer again.
        _ClearAll();
        StartTimer(false);
    }
}

void CProgressTracker::_ClearAll()
{
    mInNumElemsAnimating = 0;
    mInOverflow = 0;
    mCurDimFlashPos = 0;
    mOutOverflow = 0;
    mOutNumElemsAnimating = 0;
    for (int i = 0; i < kMaxElems; ++i) {
        mInPositions[i] = kIdle;
        mOutPositions[i] = kIdle;
        mOutTargets[i] = kIdle;
    }
}

void CProgressTracker::_StartDimFlash()
{
    // A flash in progress runs on; it is not restarted.
    if (mCurDimFlashPos != 0)
        return;
    mCurDimFlashPos = 1;
    StartTimer(false);
}

// Only takes back a push that found no slot. An incoming dot already in a slot needs no pop, since
// it runs to its end and frees the slot itself.
void CProgressTracker::_PopInElem()
{
    if (mInOverflow > 0)
        --mInOverflow;
}

void CProgressTracker::PushInElem()
{
    // Step the moving dots first, so a new one never starts on top of the last.
    if (mInNumElemsAnimating > 0)
        _AdvanceInElems();
    for (int i = 0; i < kMaxElems; ++i) {
        if (mInPositions[i] < 0) {
            mInPositions[i] = 0;
            ++mInNumElemsAnimating;
            StartTimer(false);
            return;
        }
    }
    ++mInOverflow;
}

// A new dot gets the middle as its target and parks there until PopOutElem sends it on. A slot is
// free only when position and target are both idle.
void CProgressTracker::PushOutElem()
{
    if (mOutNumElemsAnimating > 0)
        _AdvanceOutElems();
    for (int i = 0; i < kMaxElems; ++i) {
        if (mOutPositions[i] < 0 && mOutTargets[i] < 0) {
            mOutPositions[i] = 0;
            mOutTargets[i] = kMiddle;
            ++mOutNumElemsAnimating;
            StartTimer(false);
            return;
        }
    }
    ++mOutOverflow;
}

void CProgressTracker::PopOutElem()
{
    // An overflowed push is popped first: it was never drawn.
    if (mOutOverflow > 0) {
        --mOutOverflow;
        return;
    }
    for (int i = 0; i < kMaxElems; ++i) {
        // Exact comparison of floats works here because _AdvanceOutElems assigns the target itself
        // when a dot arrives.
        if (mOutPositions[i] == kMiddle && mOutTargets[i] == kMiddle) {
            mOutTargets[i] = kEnd;
            // Counted again, since the dot left the count when it parked.
            ++mOutNumElemsAnimating;
            StartTimer(false);
            return;
        }
    }
    // A dot still on its way to the middle goes on to the end instead; it is
    // moving, so it is counted already.
    int best = -1;
    // With dots at 0.2 and 0.4 bound for the middle, the one at 0.4 is chosen; on a tie the lower
    // slot stays chosen.
    for (int i = 0; i < kMaxElems; ++i) {
        if (mOutPositions[i] >= 0 && mOutPositions[i] < kMiddle && mOutTargets[i] == kMiddle
            && (best < 0 || mOutPositions[i] > mOutPositions[best]))
            best = i;
    }
    if (best >= 0) {
        mOutTargets[best] = kEnd;
        return;
    }
    LogDebugF("CProgressTracker::PopOutElem couldn't find elem to pop");
}

void CProgressTracker::_AdvanceInElems()
{
    for (int i = 0; i < kMaxElems; ++i) {
        if (mInPositions[i] < 0)
            continue;
        mInPositions[i] += kStep;
        if (mInPositions[i] >= kEnd) {
            mInPositions[i] = kIdle;
            --mInNumElemsAnimating;
        }
    }
}

void CProgressTracker::_AdvanceOutElems()
{
    for (int i = 0; i < kMaxElems; ++i) {
        // A parked dot has reached its target, so it is skipped and its arrival is not counted
        // twice.
        if (mOutPositions[i] < 0 || mOutTargets[i] < 0 || mOutPositions[i] >= mOutTargets[i])
            continue;
        mOutPositions[i] += kStep;
        // Rounding can carry a sum of 0.1 steps slightly past the target, so reaching or passing
        // it counts as arrival. At the end the slot is freed; at the middle the position is set to
        // the exact target.
        if (mOutTargets[i] <= mOutPositions[i]) {
            if (mOutTargets[i] == kEnd) {
                mOutPositions[i] = kIdle;
                mOutTargets[i] = kIdle;
            } else {
                mOutPositions[i] = mOutTargets[i];
            }
            --mOutNumElemsAnimating;
        }
    }
}

long CProgressTracker::GetInElemPositions(float positions[kMaxElems]) const
{
    long count = 0;
    for (int i = 0; i < kMaxElems; ++i) {
        // Mirrored for drawing: a slot at 0.2 is reported as 0.8.
        if (mInPositions[i] >= 0)
            positions[count++] = 1.0f - mInPositions[i];
    }
    return count;
}

long CProgressTracker::GetOutElemPositions(float positions[kMaxElems]) const
{
    long count = 0;
    for (int i = 0; i < kMaxElems; ++i) {
        if (mOutPositions[i] >= 0)
            positions[count++] = mOutPositions[i];
    }
    return count;
}

float CProgressTracker::GetDimFlashLevel() const
{
    return static_cast<float>(mCurDimFlashPos) / static_cast<float>(kDimFlashSteps);
}

void CProgressTracker::_ProcessEventTimer()
{
    if (!CAppCore::GetInstance())
        return;
    if (mInNumElemsAnimating > 0)
        _AdvanceInElems();
    if (mOutNumElemsAnimating > 0)
        _AdvanceOutElems();
    // Runs from 1 to 9 and then back to 0, which ends the flash and allows a new one.
    if (mCurDimFlashPos > 0)
        mCurDimFlashPos = mCurDimFlashPos < kDimFlashSteps ? mCurDimFlashPos + 1 : 0;

    // A view that throws ends the animation: the counts become zero, so the check below stops the
    // timer instead of meeting the same exception every tick.
    try {
        if (IProgressView* view = GetProgressView())
            view->SetProgressAnimCount(static_cast<double>(sTickCount));
        sTickCount = (sTickCount + 1) % kAnimCountModulo;
    } catch (...) {
        LogErrorF("CProgressTracker::_ProcessEventTimer() caught an exception");
        mCurDimFlashPos = 0;
        mOutNumElemsAnimating = 0;
        mInNumElemsAnimating = 0;
    }

    _RepairCounts();
    // Parked dots are not counted, so the timer can rest while dots wait in the middle.
    if (mInNumElemsAnimating + mOutNumElemsAnimating + mCurDimFlashPos == 0)
        StopTimer();
}

void CProgressTracker::_RepairCounts()
{
    // A negative count must not survive, because -1 in one direction would cancel 1 in the other
    // in the sum that decides whether to stop the timer.
    if (mInNumElemsAnimating < 0) {
        mInNumElemsAnimating = 0;
        StopTimer();
        LogErrorF("CProgressTracker in_numElemsAnimating became negative");
    }
    if (mOutNumElemsAnimating < 0) {
        mOutNumElemsAnimating = 0;
        StopTimer();
        LogErrorF("CProgressTracker out_numElemsAnimating became negative");
    }
    if (mCurDimFlashPos < 0) {
        mCurDimFlashPos = 0;
        StopTimer();
        LogErrorF("CProgressTracker curDimFlashPos became negative");
    }
}
