/*
 * Holds the shared state of local logging and routes each line by it. Constructing a CLogStream
 * fills the name table, makes that stream current and writes out the lines kept from before;
 * destroying it ends the routing. WriteLogStreamLine picks the console, the window or both, and
 * has MakeLogEntry build what the window's hook receives. These functions call one another while
 * each takes the log lock, so that lock must be recursive.
 */
#include "foundation/LogStream.h"

#include "foundation/CCError.h"
#include "foundation/LogWindowHook.h"
#include "foundation/Mutex.h"
#include "foundation/Xml.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

class CStdErrConsole : public ILogConsole
{
public:
    void WriteConsoleLine(const CCString& line) override
    {
        if (line.IsEmpty())
            return;
        // Written by length and not as a format, so a percent sign in a logged text is harmless.
        std::fwrite(line.GetBytes(), 1, line.GetLength(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
};

// Everything below is guarded by the log lock.
struct SLogStreamState
{
    CCMonitorMutex lock;
    std::map<int, CCString> typeNames;
    uint16_t typeCount = kLogBuiltInTypeCount;
    // Negative means not measured yet; GetTypeColumnPadding fills it in when next called.
    int typeColumnWidth = -1;
    // Not owned: the stream enters itself here and takes itself out when destroyed.
    CLogStream* current = nullptr;
    // Lines logged before the process's first stream opened (a damaged
    // settings file read at launch), written when it opens; later lines
    // without a stream are dropped.
    bool opened = false;
    std::vector<std::pair<uint16_t, CCString>> early;
    ILogConsole* console = nullptr;
    CStdErrConsole stdErrConsole;
    ILogWindowHook* windowHook = nullptr;
};

// Leaked on purpose, so that logging from static destructors stays safe.
SLogStreamState& State()
{
    static SLogStreamState& state = *new SLogStreamState;
    return state;
}

const char* const kBuiltInTypeNames[kLogBuiltInTypeCount] = {
    "Application",
    "Error",
    "Error (client)",
    "Debug",
    "Debug (client)",
    "???",
};

} // namespace

CCMonitorMutex& GetLogLock()
{
    return State().lock;
}

// ---- CLogStream ---------------------------------------------------------------------------

CLogStream::CLogStream(const CCString* appTypeNames, std::size_t count)
{
    SLogStreamState& state = State();
    StAcquireMutex hold(state.lock);
    // Both checks come before any change, so a refused second stream leaves the running one and
    // its names as they were.
    if (state.current)
        ThrowError(kSingletonError);
    // Type numbers are 16 bits wide: the largest count allowed, 65529, makes typeCount 65535,
    // which still fits.
    if (count > 0xFFFFu - kLogBuiltInTypeCount || (count > 0 && !appTypeNames))
        ThrowError(kLowLevelBadParameterError, "invalid log type names");

    state.typeNames.clear();
    for (uint16_t type = 0; type < kLogBuiltInTypeCount; ++type)
        state.typeNames[type] = kBuiltInTypeNames[type];
    // The first application name becomes type 6, the next type 7, and so on.
    for (std::size_t i = 0; i < count; ++i)
        state.typeNames[static_cast<int>(kLogBuiltInTypeCount + i)] = appTypeNames[i];
    state.typeCount = static_cast<uint16_t>(kLogBuiltInTypeCount + count);
    // The names may differ from an earlier stream's: measure them afresh.
    state.typeColumnWidth = -1;
    // Must be set before the loop below, since WriteLogStreamLine writes nothing without a current
    // stream.
    state.current = this;
    if (!state.opened) {
        state.opened = true;
        std::vector<std::pair<uint16_t, CCString>> early;
        // Empties the shared list for good; the lines are freed when this block ends.
        // SetConsoleOnly cannot have been called on this stream yet, so they take the default
        // routing.
        early.swap(state.early);
        for (const auto& [type, text] : early)
            WriteLogStreamLine(type, text);
    }
}

CLogStream::~CLogStream()
{
    try {
        SLogStreamState& state = State();
        // A thread that is writing a line holds this lock while it uses the current stream, so the
        // stream cannot go away under it.
        StAcquireMutex hold(state.lock);
        if (state.current == this)
            state.current = nullptr;
    } catch (...) {
    }
}

void CLogStream::SetConsoleOnly(bool consoleOnly)
{
    // The flag is a plain bool read by whichever thread logs, so the lock is what makes changing
    // it from another thread sound.
    StAcquireMutex hold(State().lock);
    mConsoleOnly = consoleOnly;
}

bool CLogStream::IsConsoleOnly() const
{
    StAcquireMutex hold(State().lock);
    return mConsoleOnly;
}

bool CLogStream::Exists()
{
    SLogStreamState& state = State();
    StAcquireMutex hold(state.lock);
    return state.current != nullptr;
}

CCString CLogStream::GetTypeName(uint16_t type)
{
    SLogStreamState& state = State();
    StAcquireMutex hold(state.lock);
    // The table outlives the stream, so names can still be looked up after it closes; before the
    // first stream the table is empty and so is the result.
    auto found = state.typeNames.find(type);
    return found == state.typeNames.end() ? CCString() : found->second;
}

uint16_t CLogStream::GetTypeCount()
{
    SLogStreamState& state = State();
    StAcquireMutex hold(state.lock);
    return state.typeCount;
}

// Types 15 and 16 are application types, at index 9 and 10 of the names given to the constructor.
// Their red is tied to the number, not the name, so reordering those names would colour the wrong
// types.
SLogColor CLogStream::GetTypeColor(uint16_t type)
{
    switch (type) {
    case kLogTypeError:
    case kLogTypeErrorClient:
    case 15: // "Power Failure"
    case 16: // "Interface Failure"
        return kLogColorRed;
    case kLogTypeDebug:
    case kLogTypeDebugClient:
        return kLogColorGreen;
    default:
        return kLogColorGrey;
    }
}

SLogColor CLogStream::GetMessageColor(uint16_t type)
{
    // Grey type names have black messages; red and green rows are one colour.
    const SLogColor color = GetTypeColor(type);
    const bool grey = color.red == kLogColorGrey.red && color.green == kLogColorGrey.green
        && color.blue == kLogColorGrey.blue;
    return grey ? kLogColorBlack : color;
}

CXmlDict CLogStream::MakeLogEntry(uint16_t type, const CCString& message)
{
    CXmlDict entry("LogEntry");
    entry["ShowTimeStamp"].SetBool(false);
    entry["TimeCount"].SetLong(0);
    entry["TimeMillisecs"].SetLong(0);
    entry["Type"].SetLong(type);
    entry["TypeStr"].SetString(GetTypeName(type));
    const SLogColor typeColor = GetTypeColor(type);
    entry["TypeColor"].SetRgbColor(typeColor.red, typeColor.green, typeColor.blue);
    entry["Message"].SetString(message);
    const SLogColor messageColor = GetMessageColor(type);
    entry["MessageColor"].SetRgbColor(messageColor.red, messageColor.green, messageColor.blue);
    return entry;
}

int CLogStream::GetTypeColumnPadding(const CCString& typeName) noexcept
{
    try {
        SLogStreamState& state = State();
        StAcquireMutex hold(state.lock);
        // Measured once and kept, as the names change only when a new stream is constructed, which
        // resets the width.
        if (state.typeColumnWidth < 0) {
            size_t widest = 0;
            for (int type = 0; type < state.typeCount; ++type) {
                auto found = state.typeNames.find(type);
                if (found != state.typeNames.end() && found->second.GetCharCount() > widest)
                    widest = found->second.GetCharCount();
            }
            state.typeColumnWidth = static_cast<int>(widest) + 12;
        }
        // With the built-in names alone the widest has 14 characters, so the column is 26: "Error"
        // gets 26 + 3 - 5 = 24 spaces and "Error (client)" gets 15.
        const long padding
            = static_cast<long>(state.typeColumnWidth) + 3 - static_cast<long>(typeName.GetCharCount());
        return padding < 0 ? 1 : static_cast<int>(padding);
    } catch (...) {
        return 1;
    }
}

// ---- routing ------------------------------------------------------------------------------

void WriteLogStreamLine(uint16_t type, const CCString& text)
{
    SLogStreamState& state = State();
    StAcquireMutex hold(state.lock);
    if (!state.current) {
        constexpr std::size_t kMaxEarlyLines = 200;
        if (!state.opened && state.early.size() < kMaxEarlyLines)
            state.early.emplace_back(type, text);
        return;
    }
    const bool consoleOnly = state.current->IsConsoleOnly();
    // By default a type 2 line thus goes to both places and a type 1 line to the window alone.
    // Empty text prints nothing on the console but still makes a window entry.
    if (consoleOnly || type == kLogTypeErrorClient || type == kLogTypeDebugClient) {
        ILogConsole* console = state.console ? state.console : &state.stdErrConsole;
        if (!text.IsEmpty())
            console->WriteConsoleLine(text);
    }
    if (!consoleOnly)
        PostLogWindowEntry(CLogStream::MakeLogEntry(type, text));
}

ILogConsole::~ILogConsole() = default;

ILogConsole* SetLogConsole(ILogConsole* console) noexcept
{
    SLogStreamState& state = State();
    // Once the lock is obtained no other thread is inside the old console, so the caller may then
    // destroy it.
    StAcquireMutex hold(state.lock);
    ILogConsole* previous = state.console;
    state.console = console;
    return previous;
}

// ---- the log window's hook ----------------------------------------------------------------

ILogWindowHook::~ILogWindowHook() = default;

void SetLogWindowHook(ILogWindowHook* hook) noexcept
{
    SLogStreamState& state = State();
    // Posting holds the same lock, so after this returns no other thread is still queueing into
    // the previous hook.
    StAcquireMutex hold(state.lock);
    state.windowHook = hook;
}

void PostLogWindowEntry(const CXmlDict& entry)
{
    SLogStreamState& state = State();
    StAcquireMutex hold(state.lock);
    // QueueEntry runs with the log lock held, so a hook must not wait there for a thread that may
    // itself be logging. Without a hook the entry is dropped.
    if (state.windowHook)
        state.windowHook->QueueEntry(entry);
}
