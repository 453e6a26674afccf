/*
 * Turns log calls into lines and passes them on. Local lines go through WriteLine under the log
 * lock, to the sink if one is set and otherwise to the log stream; the printf-style functions
 * format first and then call their plain partner. Error lines and hex dumps also pass through
 * Guarded, which stops recursion. WriteLog takes a separate path under the sender lock and falls
 * back to a local error line. Exceptions are swallowed in the logging functions, so a caller gets
 * no sign that a line was lost.
 */
#include "foundation/Log.h"

#include "foundation/LocalAlloc.h"
#include "foundation/LogStream.h"
#include "foundation/Mutex.h"
#include "foundation/Xml.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace {

// Guarded by the log lock.
struct SLogState
{
    ILogSink* sink = nullptr;
    // Set while an error line (a hex dump) is being written: a nested one is
    // dropped, so a failure inside the logging path cannot recurse.
    bool errorGuard = false;
    bool dumpGuard = false;
};

SLogState& State()
{
    // Made on first use and never destroyed, so static destructors can still log.
    static SLogState& state = *new SLogState;
    return state;
}

// Not guarded by the log lock: WriteLog never takes it while it sends.
struct SSenderState
{
    CCMonitorMutex lock;
    IServerLogSender* sender = nullptr;
};

SSenderState& SenderState()
{
    static SSenderState& state = *new SSenderState;
    return state;
}

// Under the log lock.
void WriteLine(uint16_t type, const CCString& line)
{
    SLogState& state = State();
    if (state.sink)
        state.sink->Write(type, line);
    else
        WriteLogStreamLine(type, line);
}

// Runs write with the log lock held and the chosen flag set. Other threads wait at the lock, so a
// flag found set means this same thread has come back in through the recursive lock, and the
// nested call is dropped. The inner catch makes sure the flag is cleared even when write throws;
// otherwise that kind of line would stay off for good.
template <typename F> void Guarded(bool SLogState::*guard, F&& write) noexcept
{
    try {
        StAcquireMutex hold(GetLogLock());
        SLogState& state = State();
        if (state.*guard)
            return;
        state.*guard = true;
        try {
            write();
        } catch (...) {
        }
        state.*guard = false;
    } catch (...) {
    }
}

// printf-style into the fixed buffer; longer output is cut to one byte less.
CCString FormatV(const char* format, va_list args)
{
    if (!format)
        return CCString();
    StLocalAlloc buffer(kLogFormatBufferSize);
    const int n = std::vsnprintf(buffer.GetChars(), kLogFormatBufferSize, format, args);
    if (n < 0)
        return CCString();
    // vsnprintf returns the length the full text would have had, not what it stored: for 3000
    // characters n is 3000 and the line keeps 2047, leaving out the zero byte.
    const size_t length
        = static_cast<size_t>(n) < kLogFormatBufferSize ? static_cast<size_t>(n) : kLogFormatBufferSize - 1;
    return CCString(buffer.GetChars(), length);
}

} // namespace

ILogSink::~ILogSink() = default;

ILogSink* SetLogSink(ILogSink* sink)
{
    // Waits for a Write running on another thread, so the previous sink is idle once this returns.
    StAcquireMutex hold(GetLogLock());
    SLogState& state = State();
    ILogSink* previous = state.sink;
    state.sink = sink;
    return previous;
}

void LogMessage(const CCString& text) noexcept
{
    try {
        StAcquireMutex hold(GetLogLock());
        WriteLine(kLogTypeApplication, text);
    } catch (...) {
    }
}

void LogMessageF(const char* format, ...) noexcept
{
    try {
        va_list args;
        va_start(args, format);
        CCString line;
        // Caught here so that va_end is still reached; the line then stays empty and is logged as
        // such.
        try {
            line = FormatV(format, args);
        } catch (...) {
        }
        va_end(args);
        LogMessage(line);
    } catch (...) {
    }
}

void LogError(const CCString& text) noexcept
{
    Guarded(&SLogState::errorGuard, [&] { WriteLine(kLogTypeErrorClient, text); });
}

void LogErrorF(const char* format, ...) noexcept
{
    try {
        va_list args;
        va_start(args, format);
        CCString line;
        try {
            line = FormatV(format, args);
        } catch (...) {
        }
        va_end(args);
        LogError(line);
    } catch (...) {
    }
}

struct CRepeatedErrorLog::SWatched
{
    CCString line;
    // When the line was written out. Repeats do not move it, so a steady stream of them cannot put
    // off the count.
    std::chrono::steady_clock::time_point written;
    std::uint64_t repeats = 0;
};

CRepeatedErrorLog::CRepeatedErrorLog(std::uint64_t windowMs, std::size_t maxLines)
    : mWindowMs(windowMs)
    , mMaxLines(maxLines)
{
}

CRepeatedErrorLog::~CRepeatedErrorLog()
{
    Flush(true);
}

// With a 10-second window, a line written at 0 s and repeated at 3 s and 6 s is only counted. At
// 11 s the Flush below writes it with "(2 more times)" and forgets it, so the search misses and
// the line is written and watched afresh. The global LogError needs its "::", or this method would
// call itself.
void CRepeatedErrorLog::LogError(const CCString& line) noexcept
{
    try {
        Flush();
        for (SWatched& watched : mWatched) {
            if (watched.line == line) {
                ++watched.repeats;
                return;
            }
        }
        ::LogError(line);
        if (mWatched.size() < mMaxLines)
            mWatched.push_back(SWatched { line, std::chrono::steady_clock::now(), 0 });
    } catch (...) {
    }
}

void CRepeatedErrorLog::Flush(bool all) noexcept
{
    try {
        const auto now = std::chrono::steady_clock::now();
        const auto window = std::chrono::milliseconds(mWindowMs);
        for (auto it = mWatched.begin(); it != mWatched.end();) {
            if (!all && now - it->written < window) {
                ++it;
                continue;
            }
            if (it->repeats > 0)
                ::LogError(it->line + CCString(" (")
                    + CCString(static_cast<unsigned long long>(it->repeats)) + CCString(" more times)"));
            // An entry without repeats goes silently, which makes room for another line to be
            // watched.
            it = mWatched.erase(it);
        }
    } catch (...) {
    }
}

void LogDebug(const CCString&) noexcept { }

void LogDebugF(const char*, ...) noexcept { }

void LogHexDump(const void* bytes, size_t length) noexcept
{
    // One guarded call covers both lines, so no other thread's line can come between them. The
    // flag is separate from the one for errors, so a dump asked for while an error line is being
    // written still appears.
    Guarded(&SLogState::dumpGuard, [&] {
        WriteLine(kLogTypeErrorClient, CCString::Concat("  hex dump: ", CCString::HexDump(bytes, length)));
        WriteLine(kLogTypeErrorClient, CCString::Concat("ascii dump: ", CCString::AsciiDump(bytes, length)));
    });
}

// ---- the server's event log ----------------------------------------------------------------

IServerLogSender::~IServerLogSender() = default;

void SetServerLogSender(IServerLogSender* sender) noexcept
{
    try {
        SSenderState& state = SenderState();
        StAcquireMutex hold(state.lock);
        state.sender = sender;
    } catch (...) {
    }
}

void WriteLog(uint16_t type, const CCString& typeName, const CCString& message, uint64_t elemId1,
    uint64_t elemId2, uint64_t elemId3, uint64_t elemId4) noexcept
{
    try {
        {
            // This block ends before the fallback below, so the sender lock is not held while the
            // local error line is written.
            SSenderState& state = SenderState();
            StAcquireMutex hold(state.lock);
            if (state.sender && state.sender->IsConnectedToServer()) {
                CXmlDict data("Data");
                data["Type"].SetLong(type);
                data["TypeStr"].SetString(typeName);
                data["Message"].SetString(message);
                const uint64_t ids[] = { elemId1, elemId2, elemId3, elemId4 };
                // The key keeps the argument's position: IDs 7, 0, 9, 0 give ElemId1 and ElemId3,
                // with no renumbering.
                for (int i = 0; i < 4; ++i) {
                    if (ids[i] != 0)
                        data[CCString::Concat("ElemId", CCString(i + 1))].SetULong(ids[i]);
                }
                state.sender->SendServerCommand("WriteLog", data, 10000);
                return;
            }
        }
        // Not connected: only errors are kept, as local error lines.
        if (type == kLogTypeError || type == kLogTypeErrorClient)
            LogErrorF("%s - %s", typeName.GetCString(), message.GetCString());
    } catch (...) {
    }
}
