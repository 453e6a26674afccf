#include "foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

class CStdErrSink : public ILogSink
{
public:
    void Write(int type, const CCString& line) override
    {
        if (line.IsEmpty())
            return;
        std::fwrite(line.GetBytes(), 1, line.GetLength(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
};

struct LogState
{
    std::recursive_mutex lock;
    ILogSink* sink = nullptr;
    CStdErrSink defaultSink;
    bool errorGuard = false;
    bool dumpGuard = false;
};

// Leaked so that logging from static destructors stays safe.
LogState& State()
{
    static LogState& state = *new LogState;
    return state;
}

void WriteLine(int type, const CCString& line)
{
    LogState& state = State();
    ILogSink* sink = state.sink ? state.sink : &state.defaultSink;
    sink->Write(type, line);
}

// Sets a guard for the length of one write; a nested write on the same guard
// is dropped, so a failure inside the logging path cannot recurse.
template <typename F> void Guarded(bool LogState::*guard, F&& write) noexcept
{
    LogState& state = State();
    try {
        std::lock_guard<std::recursive_mutex> hold(state.lock);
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

CCString FormatV(const char* format, va_list args)
{
    if (!format)
        return CCString();
    char buffer[kLogFormatBufferSize];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        return CCString();
    const size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    return CCString(buffer, length);
}

} // namespace

ILogSink::~ILogSink() = default;

ILogSink* SetLogSink(ILogSink* sink)
{
    LogState& state = State();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    ILogSink* previous = state.sink;
    state.sink = sink;
    return previous;
}

void LogMessage(const CCString& text) noexcept
{
    try {
        LogState& state = State();
        std::lock_guard<std::recursive_mutex> hold(state.lock);
        WriteLine(kLogTypeApplication, text);
    } catch (...) {
    }
}

void LogMessageF(const char* format, ...) noexcept
{
    try {
        va_list args;
        va_start(args, format);
        CCString line = FormatV(format, args);
        va_end(args);
        LogMessage(line);
    } catch (...) {
    }
}

void LogError(const CCString& text) noexcept
{
    Guarded(&LogState::errorGuard, [&] { WriteLine(kLogTypeErrorClient, text); });
}

void LogErrorF(const char* format, ...) noexcept
{
    try {
        va_list args;
        va_start(args, format);
        CCString line = FormatV(format, args);
        va_end(args);
        LogError(line);
    } catch (...) {
    }
}

void LogDebug(const CCString&) noexcept { }

void LogDebugF(const char*, ...) noexcept { }

void LogHexDump(const void* bytes, size_t length) noexcept
{
    Guarded(&LogState::dumpGuard, [&] {
        WriteLine(kLogTypeErrorClient, CCString::Concat("  hex dump: ", CCString::HexDump(bytes, length)));
        WriteLine(kLogTypeErrorClient, CCString::Concat("ascii dump: ", CCString::AsciiDump(bytes, length)));
    });
}
