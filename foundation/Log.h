#pragma once

// The logging entry points. Any thread may log; none of these throws.
//
// A local line is written only while the process's CLogStream exists
// (foundation/LogStream.h): errors and client debug lines go to the console,
// every line goes to the event-log window. Before the stream is made and after
// it is gone, lines are dropped. Only WriteLog reaches the server's event log.

#include "foundation/CCString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint16_t {
    kLogTypeApplication = 0,
    kLogTypeError = 1,
    kLogTypeErrorClient = 2,
    kLogTypeDebug = 3,
    kLogTypeDebugClient = 4,
    kLogTypeUnknown = 5,
};

// Captures local log lines, mainly for tests. While a sink is set, every local
// line goes to it instead of the console and the window, whether or not a
// CLogStream exists. Write may be called on any thread, but never on two at
// once (the log lock is held).
class ILogSink
{
public:
    virtual ~ILogSink();
    virtual void Write(int type, const CCString& line) = 0;
};

// Replaces the sink and returns the previous one; null restores the normal
// routing through the log stream. The caller keeps ownership and must restore
// the previous sink before destroying its own.
ILogSink* SetLogSink(ILogSink* sink);

// Scoped replacement of the sink, for tests.
class StLogSinkOverride
{
public:
    explicit StLogSinkOverride(ILogSink* sink)
        : mPrevious(SetLogSink(sink))
    {
    }
    ~StLogSinkOverride() { SetLogSink(mPrevious); }
    StLogSinkOverride(const StLogSinkOverride&) = delete;
    StLogSinkOverride& operator=(const StLogSinkOverride&) = delete;

private:
    ILogSink* mPrevious;
};

// "Application" lines (type 0).
void LogMessage(const CCString& text) noexcept;
void LogMessageF(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// "Error (client)" lines (type 2). An error line asked for while another is
// being written is dropped.
void LogError(const CCString& text) noexcept;
void LogErrorF(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Debug output is off: these accept their arguments and do nothing.
void LogDebug(const CCString& text) noexcept;
void LogDebugF(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Error lines of one source that may repeat fast (a peer sending the same bad
// data over and over): a line already written less than the window ago is
// counted, not written again, and the count follows as one line "<line> (N
// more times)" once the window has passed (Flush) or the log goes. At most
// maxLines different lines are watched at a time; others are written as they
// come. Used by one thread at a time.
class CRepeatedErrorLog
{
public:
    explicit CRepeatedErrorLog(std::uint64_t windowMs = 10000, std::size_t maxLines = 32);
    ~CRepeatedErrorLog();
    CRepeatedErrorLog(const CRepeatedErrorLog&) = delete;
    CRepeatedErrorLog& operator=(const CRepeatedErrorLog&) = delete;

    void LogError(const CCString& line) noexcept;
    // Writes the counts whose window has passed; every count with all.
    void Flush(bool all = false) noexcept;

private:
    struct SWatched;
    const std::uint64_t mWindowMs;
    const std::size_t mMaxLines;
    std::vector<SWatched> mWatched;
};

// Two "Error (client)" lines: "  hex dump: " and "ascii dump: " of the bytes.
void LogHexDump(const void* bytes, size_t length) noexcept;

// A line for the server's event log. When connected (see IServerLogSender in
// foundation/LogStream.h) it is sent as the command "WriteLog" without waiting;
// otherwise types 1 and 2 become the local error line "<typeName> - <message>"
// and other types are dropped. IDs of 0 are left out.
void WriteLog(uint16_t type, const CCString& typeName, const CCString& message, uint64_t elemId1 = 0,
    uint64_t elemId2 = 0, uint64_t elemId3 = 0, uint64_t elemId4 = 0) noexcept;

// The size of the formatting buffer of the ...F functions; longer output is
// cut to one byte less.
constexpr size_t kLogFormatBufferSize = 2048;
