#pragma once

// The process-wide log stream: the switch that turns local logging on, the
// table of log type names and colours, and how a line is routed (to the
// console and to the event-log window). The logging functions themselves are
// in foundation/Log.h.
//
// Lock order: the log lock comes before the log window's own lock.

#include "foundation/CCString.h"
#include "foundation/Log.h"

#include <cstddef>
#include <cstdint>

class CCMonitorMutex;
class CXmlDict;

struct SLogColor
{
    uint8_t red, green, blue;
};
inline constexpr SLogColor kLogColorGrey { 0x6B, 0x6B, 0x6B };
inline constexpr SLogColor kLogColorBlack { 0x00, 0x00, 0x00 };
inline constexpr SLogColor kLogColorRed { 0xD9, 0x00, 0x0D };
inline constexpr SLogColor kLogColorGreen { 0x8F, 0xAD, 0x70 };

// The number of built-in log types (0 to 5); the application's start at 6.
constexpr uint16_t kLogBuiltInTypeCount = 6;

// Stored in the server preference "ShowLLIO" to show the low-level interface
// options, and compared with it.
inline constexpr char kShowLLIOMarker[] = "ShowLowLevelIOOpts1";

class CLogStream
{
public:
    // Types 0-5 get the built-in names, types 6 to count + 5 the application's
    // names in order; then this becomes the current stream and logging starts.
    // "SingletonError" when one exists already.
    CLogStream(const CCString* appTypeNames, std::size_t count);
    // Logging stops.
    virtual ~CLogStream();
    CLogStream(const CLogStream&) = delete;
    CLogStream& operator=(const CLogStream&) = delete;

    // Every line to the console and none to the window (off by default).
    void SetConsoleOnly(bool consoleOnly);
    bool IsConsoleOnly() const;

    // Spaces the log window puts after a type name so that the messages line
    // up: 3 more than the widest name (in characters) plus 12, less this
    // name's width; at least 1.
    static int GetTypeColumnPadding(const CCString& typeName) noexcept;

    // The name of a type; empty for a number without a name.
    static CCString GetTypeName(uint16_t type);
    // 6 plus the application's names while a stream exists.
    static uint16_t GetTypeCount();
    static SLogColor GetTypeColor(uint16_t type);
    static SLogColor GetMessageColor(uint16_t type);
    // The "LogEntry" dictionary the window receives for a local line.
    static CXmlDict MakeLogEntry(uint16_t type, const CCString& message);
    static bool Exists();

private:
    bool mConsoleOnly = false;
};

// The lock every logging function holds while it works (recursive).
CCMonitorMutex& GetLogLock();

// Writes one local line as the current stream routes it: to the console for
// types 2 and 4 (or every type when console-only), and as a "LogEntry" to the
// log window. Without a current stream, nothing; but the first lines logged
// before the process's first stream opens (200 at most) are kept and written
// when it opens. Takes the log lock; may throw (the logging functions catch).
void WriteLogStreamLine(uint16_t type, const CCString& text);

// The system console. The default writes each line to standard error.
class ILogConsole
{
public:
    virtual ~ILogConsole();
    // Called with the log lock held. The line is text, never a format.
    virtual void WriteConsoleLine(const CCString& line) = 0;
};

// Replaces the console and returns the previous one (null restores standard
// error). Takes the log lock.
ILogConsole* SetLogConsole(ILogConsole* console) noexcept;

// The connection that WriteLog sends through. The application core registers
// it once it can send; until then WriteLog acts as when not connected.
class IServerLogSender
{
public:
    virtual ~IServerLogSender();
    // Connected, authenticated and the server alive.
    virtual bool IsConnectedToServer() = 0;
    // Sends a server command without waiting for the answer.
    virtual void SendServerCommand(const CCString& command, const CXmlDict& data, uint32_t timeoutMs) = 0;
};

// Registers the sender (null unregisters). WriteLog holds the sender lock
// while it sends, so once this returns no call is in flight; that lock comes
// before the connection's own locks and the log lock, so neither a log sink nor
// the log window may call WriteLog.
void SetServerLogSender(IServerLogSender* sender) noexcept;
