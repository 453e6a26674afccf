#pragma once

// The logging entry points. For now every line goes to one replaceable sink
// (standard error by default, one line per entry); the log stream with its
// window entries and type table will sit behind these same functions.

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

// Receives every local log line. Write may be called on any thread, but never
// on two at once (the log lock is held).
class ILogSink
{
public:
    virtual ~ILogSink();
    virtual void Write(int type, const CCString& line) = 0;
};

// Replaces the sink and returns the previous one; null restores the default
// (standard error). The caller keeps ownership and must restore the previous
// sink before destroying its own.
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

// The size of the formatting buffer of the ...F functions; longer output is
// cut to one byte less.
constexpr size_t kLogFormatBufferSize = 2048;
