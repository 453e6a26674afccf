#pragma once

// The event log window: the server's event log ("LogStream" broadcasts and
// the "GetLogHistory" reply) and the client's own log lines, as coloured
// fixed-pitch text.
//
// CQtLogWindow is the owner the application edge creates at each
// synchronisation and deletes when the connection closes; it queues entries
// from any thread and writes them into the view on the main thread, a batch
// per tick. LogWindowController is its window; the lines are shown by a
// CLogView, a ring of at most the newest 7,500 entries' lines.
//
// Locks: the log lock comes before the window's own lock (a local line is
// queued with the log lock held). So the window never logs, and never asks
// the log stream anything, while it holds its own lock.

#include "client/AppShell.h"
#include "client/EventTimer.h"
#include "foundation/LogWindowHook.h"
#include "foundation/Mutex.h"
#include "foundation/Xml.h"
#include "ui/kit/WindowController.h"

#include <QColor>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class CLogView;
class CQtLogWindow;
class IRunLoopSource;
class QPushButton;

class LogWindowController : public CWindowController
{
    Q_OBJECT
public:
    explicit LogWindowController(CQtLogWindow* owner);
    ~LogWindowController() override;

    bool isWindowVisible() const;
    void showWindow() override;

    // One batch of appends and trims, shown together; then the scroll that
    // follows the end for a reader who was there.
    void startEdit();
    void endEdit();
    void appendLogString(const QString& text, const QColor& color, bool bold);
    void clearLogBuffer();
    // Deletes the first count whole lines.
    void cutLogBuffer(std::int64_t count);
    // The whole lines shown.
    std::int64_t getLogBufferSize() const;

    // The window's two buttons.
    void clearLog();
    void showFolder();

    CLogView* logView() const { return mView; }
    QPushButton* clearButton() const { return mClear; }
    QPushButton* folderButton() const { return mFolder; }

protected:
    void ReleaseParts() override;

private:
    CQtLogWindow* mOwner;
    CLogView* mView = nullptr;
    QPushButton* mClear = nullptr;
    QPushButton* mFolder = nullptr;
    int mEditDepth = 0;
    bool mFollowEnd = true;
};

class CQtLogWindow : public CLogWindow, public CEventTimer, private ILogWindowHook
{
public:
    static constexpr std::size_t kMaxShownEntries = 7500;
    static constexpr std::int64_t kTickBudgetMs = 150;
    static constexpr int kHistoryLineCount = 500;

    // Main thread. "SingletonError" when one exists; registers the
    // "LogStream" handler (subscribing to the broadcast) last.
    CQtLogWindow();
    // Nothing is queued into the window once its destructor has begun.
    ~CQtLogWindow() override;

    // The one window, or null (main thread).
    static CQtLogWindow* GetInstance() noexcept;

    void ResetLog(bool loadHistory) override;
    void ShowWindow() override;
    bool IsWindowVisible() const override;
    void SaveWindowPrefs() override;

    // Any thread: a deep-detached copy goes to the pending list.
    void QueueEntry(const CXmlDict& entry) override;
    void HandleLogStream(const CCString& name, const CXmlContainer& data);

    LogWindowController& GetController() const { return *mController; }

    // For tests and measurements: the tick's clock (milliseconds), one tick
    // run now, and the counts.
    void SetClock(std::function<std::int64_t()> clock) { mClock = std::move(clock); }
    void RunTick() { _ProcessEventTimer(); }
    std::size_t GetPendingCount() const;
    std::size_t GetShownEntryCount() const;

protected:
    void _ProcessEventTimer() override;

private:
    void _StartTimerFromAnyThread();
    void _AppendEntry(const CXmlDict& entry);

    LogWindowController* mController = nullptr;
    mutable CCMonitorMutex mMutex;
    std::deque<CXmlContainer> mPending; // guarded by mMutex
    bool mClearRequested = false; // guarded by mMutex
    // Main thread only: the lines each shown entry added, oldest first.
    std::deque<std::uint64_t> mEntryLengths;
    const QColor mSeparatorColor { 0, 0, 0 };
    std::function<std::int64_t()> mClock;
    std::unique_ptr<IRunLoopSource> mStartTimer;
};

// The colour of a colour text ("RRGGBB"); black for text that is none.
QColor LogColorFromText(const CCString& text);
