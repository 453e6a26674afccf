/*
 * Shows log entries in a window, taking them from whatever thread logs them and writing them to
 * the view in timed batches. CQtLogWindow puts a copy of each entry in a queue under mMutex and
 * starts its timer; a tick then moves entries from the queue through LogWindowController into the
 * CLogView. Clearing takes the same road: ResetLog raises a flag under the lock and the next tick
 * empties the view. For each shown entry the owner keeps its number of lines, so that the oldest
 * entries can later be cut from the view as whole lines; those lengths and the view must change
 * together.
 */
#include "ui/shell/LogWindow.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "foundation/CCError.h"
#include "foundation/CommandHandler.h"
#include "foundation/Log.h"
#include "foundation/LogStream.h"
#include "foundation/RunLoop.h"
#include "foundation/TimeMgr.h"
#include "platform/StringBridge.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/shell/LogView.h"
#include "ui/shell/MainMenu.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

// The one live instance: set early in the constructor, and null again after the destructor or a
// failed construction.
CQtLogWindow* gLogWindow = nullptr;

constexpr int kMinWidth = 300;
constexpr int kMinHeight = 20;
// Upper limit for the spaces written after a type name, whatever padding the log stream asks for.
constexpr int kMaxTypePadding = 63;
const CCString kLogWindowName("LogWindow");

std::int64_t WallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Uses the application's time manager while there is an application core, and otherwise one of its
// own, built on first need and then kept.
CCString DateTimeText(std::uint64_t timeCount)
{
    try {
        if (CAppCore::GetInstance())
            return CAppCore::GetTimeMgr()->DateTimeText(timeCount);
        static const CTimeMgr standalone;
        return standalone.DateTimeText(timeCount);
    } catch (...) {
        // A time the calendar cannot hold shows as nothing.
        return CCString();
    }
}

QFont FixedFont(int points, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace

// Red sits in the lowest byte of the packed value: 0x204080 gives red 128, green 64 and blue 32.
QColor LogColorFromText(const CCString& text)
{
    // The text reader makes white of nothing, which the log's white page would hide.
    if (text.IsEmpty())
        return QColor(Qt::black);
    const std::uint32_t packed = text.ToRgbColor();
    return QColor(static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
        static_cast<int>((packed >> 16) & 0xFF));
}

// ---- the window ---------------------------------------------------------------------------

LogWindowController::LogWindowController(CQtLogWindow* owner)
    : mOwner(owner)
{
    QWidget* window = CreateWindow(QStringLiteral("LogWindow"));
    window->setWindowTitle(QString::fromLatin1(kEventLogWindowTitle));
    auto* column = new QVBoxLayout(window);
    column->setMenuBar(CreateMenuBar(window));
    mView = new CLogView(FixedFont(10, false), FixedFont(11, true), window);
    mView->setObjectName(QStringLiteral("logTextStatic"));
    mView->setAccessibleName(QStringLiteral("Event log"));
    column->addWidget(mView, 1);
    auto* buttons = new QHBoxLayout();
    mClear = new QPushButton(QStringLiteral("Clear"), window);
    mClear->setObjectName(QStringLiteral("clearButton"));
    mFolder = new QPushButton(QStringLiteral("Show Log Folder"), window);
    mFolder->setObjectName(QStringLiteral("showFolderButton"));
    buttons->addWidget(mClear);
    buttons->addStretch(1);
    buttons->addWidget(mFolder);
    column->addLayout(buttons);
    connect(mClear, &QPushButton::clicked, this, [this] { clearLog(); });
    connect(mFolder, &QPushButton::clicked, this, [this] { showFolder(); });
    window->resize(640, 400);
    // Nothing in the window to cancel: Escape puts it away, as the close box does.
    InstallEscapeCloses(window);
    clearLogBuffer();
}

LogWindowController::~LogWindowController() = default;

// From here on clearLog finds no owner and does nothing, so a late click on Clear cannot reach an
// owner that is going away.
void LogWindowController::ReleaseParts()
{
    mOwner = nullptr;
}

bool LogWindowController::isWindowVisible() const
{
    return window() && window()->isVisible();
}

void LogWindowController::showWindow()
{
    CWindowController::showWindow();
    window()->raise();
    window()->activateWindow();
}

// Calls may nest; only the outermost one opens the batch. Whether the reader is at the end has to
// be noted before anything is appended, because new lines move the end away from the rows in
// sight.
void LogWindowController::startEdit()
{
    if (mEditDepth++ > 0)
        return;
    mFollowEnd = mView->IsAtEnd();
    mView->BeginBatch();
}

void LogWindowController::endEdit()
{
    // An endEdit without a startEdit is ignored, so the depth never falls below zero. At depth 2
    // this leaves 1 and returns; at depth 1 it reaches 0 and goes on.
    if (mEditDepth == 0 || --mEditDepth > 0)
        return;
    // The batch closes before the scroll, so that the new lines count when the end is looked for.
    mView->EndBatch();
    if (mFollowEnd)
        mView->ScrollToEnd();
}

void LogWindowController::appendLogString(const QString& text, const QColor& color, bool bold)
{
    mView->Append(text, color, bold);
}

void LogWindowController::clearLogBuffer()
{
    mView->Clear();
}

// A count of zero or less is dropped here, since a negative one would become a huge number in the
// cast.
void LogWindowController::cutLogBuffer(std::int64_t count)
{
    if (count > 0)
        mView->RemoveFirstLines(static_cast<std::size_t>(count));
}

// Counts only lines ended by a line feed; text on the open line adds nothing until it is ended.
std::int64_t LogWindowController::getLogBufferSize() const
{
    return static_cast<std::int64_t>(mView->LineCount());
}

// Goes through the owner instead of emptying the view directly, so that the entry lengths are
// cleared along with the lines. Exceptions stop here because this runs from a Qt signal, through
// which they must not pass.
void LogWindowController::clearLog()
{
    try {
        if (mOwner)
            mOwner->ResetLog(false);
    } catch (...) {
        LogCurrentException(CCString("clearLog"));
    }
}

void LogWindowController::showFolder()
{
    try {
        if (CAppCore::IsLocalConnection())
            CAppCore::SendCommand("ShowLogFolder", CCString(), false, 10);
        else
            PostAlertKey(CCString("ErrRestrictedToLocal"));
    } catch (...) {
        LogCurrentException(CCString("showFolder"));
    }
}

// ---- the owner ----------------------------------------------------------------------------

CQtLogWindow::CQtLogWindow()
    : CEventTimer(0.05, false)
    , mClock(WallClockMs)
{
    // Thrown before the try block, so the cleanup below cannot unhook the instance that already
    // exists.
    if (gLogWindow)
        ThrowError(kSingletonError);
    gLogWindow = this;
    try {
        mController = new LogWindowController(this);
        const bool visible
            = RestoreWindowPlacement(mController->window(), kLogWindowName, QSize(kMinWidth, kMinHeight));
        if (visible)
            mController->showWindow();
        // Other threads start the timer through the main loop.
        if (IRunLoop* loop = GetMainRunLoop())
            mStartTimer = loop->CreateSource([this] {
                // Checked when the loop runs this, as the timer may have been started since the
                // signal was given.
                if (!IsTimerRunning())
                    StartTimer(false);
            });
        // Comes after the start source is made: once the hook is set another thread may queue an
        // entry, and it needs that source to wake the timer.
        SetLogWindowHook(this);
        RegisterCommandHandler("LogStream", this,
            [this](const CCString& name, const CXmlContainer& data) { HandleLogStream(name, data); });
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the steps taken so far are
        // undone here; those not reached are undone harmlessly or skipped by the null check.
        SetLogWindowHook(nullptr);
        RemoveCommandHandlers(this);
        mStartTimer.reset();
        if (mController) {
            mController->releaseAll();
            DeleteOnceDelivered(mController);
        }
        gLogWindow = nullptr;
        throw;
    }
}

CQtLogWindow::~CQtLogWindow()
{
    // First, under the log lock: no thread is inside QueueEntry once this
    // returns, and none gets here later.
    SetLogWindowHook(nullptr);
    RemoveCommandHandlers(this);
    // Reads the placement from the controller's window, so it has to precede the controller's
    // release.
    SaveWindowPrefs();
    mStartTimer.reset();
    StopTimer();
    mController->releaseAll();
    DeleteOnceDelivered(mController);
    mController = nullptr;
    gLogWindow = nullptr;
}

CQtLogWindow* CQtLogWindow::GetInstance() noexcept
{
    return gLogWindow;
}

void CQtLogWindow::QueueEntry(const CXmlDict& entry)
{
    // Copied and detached before the lock is taken, so that other threads wait only for the push.
    CXmlContainer copy(entry);
    copy.DetachDeep(true);
    {
        StAcquireMutex hold(mMutex);
        mPending.push_back(std::move(copy));
    }
    _StartTimerFromAnyThread();
}

void CQtLogWindow::HandleLogStream(const CCString&, const CXmlContainer& data)
{
    if (data.IsDict())
        QueueEntry(data.GetDict());
}

// On the loop's own thread the timer is started at once; from other threads the source is
// signalled and the loop starts it. With neither at hand, entries stay queued.
void CQtLogWindow::_StartTimerFromAnyThread()
{
    IRunLoop* loop = GetMainRunLoop();
    if (loop && loop->IsLoopThread()) {
        if (!IsTimerRunning())
            StartTimer(false);
    } else if (mStartTimer) {
        mStartTimer->Signal();
    }
}

// Only asks for the clearing. Entries already queued are still written after it, unless the
// history is wanted: then they are dropped, and the history's entries are queued in their place.
// The timer is started before the request, so the view is cleared even if no list comes back.
void CQtLogWindow::ResetLog(bool loadHistory)
{
    {
        StAcquireMutex hold(mMutex);
        mClearRequested = true;
    }
    _StartTimerFromAnyThread();
    if (!loadHistory)
        return;
    {
        StAcquireMutex hold(mMutex);
        mPending.clear();
    }
    CXmlContainer request(kXmlDict, CCString("Data"));
    request.GetDict()["ReturnList"].SetBool(true);
    request.GetDict()["LineCount"].SetLong(kHistoryLineCount);
    request.GetDict()["ShowTimeStamp"].SetBool(true);
    const CXmlContainer history = CAppCore::SendRequest("GetLogHistory", request, 60);
    if (!history.IsVector())
        return;
    for (const CXmlContainer& entry : history.GetVector())
        if (entry.IsDict())
            QueueEntry(entry.GetDict());
}

void CQtLogWindow::ShowWindow()
{
    mController->showWindow();
}

bool CQtLogWindow::IsWindowVisible() const
{
    return mController->isWindowVisible();
}

void CQtLogWindow::SaveWindowPrefs()
{
    if (mController && mController->window())
        SaveWindowPlacement(mController->window(), kLogWindowName);
}

std::size_t CQtLogWindow::GetPendingCount() const
{
    StAcquireMutex hold(mMutex);
    return mPending.size();
}

// Counts entries, not lines: an entry with a time stamp or a message of several lines still counts
// once.
std::size_t CQtLogWindow::GetShownEntryCount() const
{
    return mEntryLengths.size();
}

// Entries are taken out one at a time under the lock and written with it
// released: writing asks the log stream for the type column's padding, and
// anything the view logs would take the log lock, which a thread that
// queues an entry holds while it waits for ours.
void CQtLogWindow::_ProcessEventTimer()
{
    LogWindowController& view = *mController;
    view.startEdit();
    bool clear;
    {
        StAcquireMutex hold(mMutex);
        // Read and reset under one lock, so a request made later during this tick stays set for
        // the next one.
        clear = mClearRequested;
        mClearRequested = false;
    }
    if (clear) {
        mEntryLengths.clear();
        view.clearLogBuffer();
    }
    const std::int64_t deadline = mClock() + kTickBudgetMs;
    bool first = true;
    for (;;) {
        CXmlContainer entry;
        {
            StAcquireMutex hold(mMutex);
            // The first entry is taken whatever the clock says, so every tick shortens a waiting
            // queue; the time limit applies from the second on.
            if (mPending.empty() || (!first && mClock() > deadline))
                break;
            entry = std::move(mPending.front());
            mPending.pop_front();
        }
        first = false;
        // The growth in whole lines is the entry's length. This works because each entry ends with
        // a line feed and so leaves the open line empty for the next.
        const std::int64_t before = view.getLogBufferSize();
        if (entry.IsDict())
            _AppendEntry(entry.GetDict());
        mEntryLengths.push_back(static_cast<std::uint64_t>(view.getLogBufferSize() - before));
    }
    // The oldest entries go together, their lines in one cut.
    if (mEntryLengths.size() > kMaxShownEntries) {
        // With two entries over the limit and lengths 3, 1, 1 at the front, 3 + 1 = 4 lines are
        // removed.
        std::uint64_t removed = 0;
        while (mEntryLengths.size() > kMaxShownEntries) {
            removed += mEntryLengths.front();
            mEntryLengths.pop_front();
        }
        if (removed != 0)
            view.cutLogBuffer(static_cast<std::int64_t>(removed));
    }
    view.endEdit();
    // An entry queued just after this check is not stranded: its signal is handled by the loop
    // after this tick and starts the timer again.
    bool idle;
    {
        StAcquireMutex hold(mMutex);
        idle = mPending.empty() && !mClearRequested;
    }
    if (idle)
        StopTimer();
}

// Without a time stamp an entry takes one line; with one it takes three: an empty line, the time
// in bold, then the message line. Each line feed inside the message adds another. A time that
// cannot be formatted leaves its line empty, but the count stays the same.
void CQtLogWindow::_AppendEntry(const CXmlDict& entry)
{
    LogWindowController& view = *mController;
    const QColor typeColor = LogColorFromText(entry.GetValue(CCString("TypeColor")));
    const QColor messageColor = LogColorFromText(entry.GetValue(CCString("MessageColor")));
    if (entry.GetBool(CCString("ShowTimeStamp"))) {
        view.appendLogString(QStringLiteral("\n"), mSeparatorColor, false);
        view.appendLogString(
            ToQString(DateTimeText(entry.GetULong(CCString("TimeCount")))), mSeparatorColor, true);
        view.appendLogString(QStringLiteral("\n   "), mSeparatorColor, false);
    } else {
        view.appendLogString(QStringLiteral("   "), mSeparatorColor, false);
    }
    // Type 0 has neither name nor padding, so its message follows the three spaces of indent
    // directly.
    if (entry.GetUShort(CCString("Type")) != 0) {
        const CCString& typeName = entry.GetValue(CCString("TypeStr"));
        view.appendLogString(ToQString(typeName), typeColor, false);
        int padding = CLogStream::GetTypeColumnPadding(typeName);
        // A padding of 80 becomes 63; zero or a negative one writes no spaces.
        if (padding > kMaxTypePadding)
            padding = kMaxTypePadding;
        if (padding > 0)
            view.appendLogString(QString(padding, QLatin1Char(' ')), mSeparatorColor, false);
    }
    view.appendLogString(ToQString(entry.GetValue(CCString("Message"))), messageColor, false);
    view.appendLogString(QStringLiteral("\n"), mSeparatorColor, false);
}
