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
