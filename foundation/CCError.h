#pragma once

// The only exception type the program's own code throws: a kind name from the
// fixed list below, a message, and whether a catch site should log it.
//
// CCError deliberately has no base class: catch sites name std::exception
// before CCError, and a CCError must not be caught as a std::exception.

#include "foundation/CCString.h"

#include <cstdint>
#include <exception>
#include <vector>

class CCError
{
public:
    CCError(const CCString& kind, const CCString& message, bool logWhenCaught);
    CCError(const CCError& other) = default;
    CCError& operator=(const CCError& other);
    virtual ~CCError();

    CCString GetKind() const { return mKind; }
    CCString GetMessage() const { return mMessage; }
    bool ShouldLog() const { return mShouldLog; }
    // The kind, then ": " and the message when there is one.
    CCString GetDescription() const;

private:
    CCString mKind;
    CCString mMessage;
    bool mShouldLog;
};

// Kind names, shared with the server. Plain character arrays so that they are
// usable from any static initialiser; compare with `err.GetKind() == kXxx`.
inline constexpr char kInternalError[] = "InternalError";
inline constexpr char kNoError[] = "NoError";
inline constexpr char kLowLevelBadParameterError[] = "LowLevelBadParameterError";
inline constexpr char kInfiniteLoopError[] = "InfiniteLoopError";
inline constexpr char kNestedEnumError[] = "NestedEnumError";
inline constexpr char kQueueUnderrunError[] = "QueueUnderrunError";
inline constexpr char kSingletonError[] = "SingletonError";
inline constexpr char kUnexpectedNullError[] = "UnexpectedNullError";
inline constexpr char kWrongThreadError[] = "WrongThreadError";
inline constexpr char kFileIOError[] = "FileIOError";
inline constexpr char kFileParseError[] = "FileParseError";
inline constexpr char kImageError[] = "ImageError";
inline constexpr char kSerialCommunicationError[] = "SerialCommunicationError";
inline constexpr char kSocketError[] = "SocketError";
inline constexpr char kStringEncodingError[] = "StringEncodingError";
inline constexpr char kTimeCalculationError[] = "TimeCalculationError";
inline constexpr char kUsbCommunicationError[] = "UsbCommunicationError";
inline constexpr char kCompatibilityError[] = "CompatibilityError";
inline constexpr char kPermissionError[] = "PermissionError";
inline constexpr char kIDNotUniqueError[] = "IDNotUniqueError";
inline constexpr char kNameNotUniqueError[] = "NameNotUniqueError";
inline constexpr char kElementNotFoundError[] = "ElementNotFoundError";
inline constexpr char kFileNotFoundError[] = "FileNotFoundError";
inline constexpr char kGenericError[] = "GenericError";
inline constexpr char kDatabaseNeedsFileRefError[] = "DatabaseNeedsFileRefError";
inline constexpr char kHandlerError[] = "HandlerError";
inline constexpr char kScriptError[] = "ScriptError";
inline constexpr char kServerCommandError[] = "ServerCommandError";
inline constexpr char kServerRequestError[] = "ServerRequestError";
inline constexpr char kServerCommunicationError[] = "ServerCommunicationError";
inline constexpr char kShuttingDownError[] = "ShuttingDownError";
inline constexpr char kPacketTargetNotConnectedError[] = "PacketTargetNotConnectedError";
inline constexpr char kElementWrongTypeError[] = "ElementWrongTypeError";
inline constexpr char kInterfaceError[] = "InterfaceError";
inline constexpr char kInvalidParameterError[] = "InvalidParameterError";

// All 35 kind names in their fixed order, built once on first use.
const std::vector<CCString>& AllErrorKinds();

// Throw CCError(kind, message, true): logged when caught. The normal case.
[[noreturn]] void ThrowError(const CCString& kind, const CCString& message = CCString());
// Throw CCError(kind, message, false): swallowed by catch sites.
[[noreturn]] void ThrowSilentError(const CCString& kind, const CCString& message = CCString());

// Catch-site logging. Each writes at most one "Error (client)" line, verbatim
// (never used as a format), and never throws.
void LogCaughtException(
    const CCString& context, const CCString& kind, const CCString& message, bool log) noexcept;
void LogCaughtException(const CCString& context, const CCError& error) noexcept;
void LogCaughtException(const CCString& context, const std::exception& error) noexcept;
// For anything else that was thrown.
void LogCaughtException(const CCString& context) noexcept;
// Inside a catch block: rethrows the exception in flight and logs it with the
// matching form above. Handy for `catch (...) { LogCurrentException("Ctx"); }`.
void LogCurrentException(const CCString& context) noexcept;

// The line LogCaughtException writes (exposed so tests can compare it).
CCString CaughtExceptionLine(const CCString& context, const CCString& kind, const CCString& message);
// Inside a catch block: the line LogCurrentException would write; false when
// it would write none (a silent error).
bool CurrentExceptionLine(const CCString& context, CCString& line) noexcept;

// The prefix; a non-zero status adds " (" + status text + ")".
CCString FormatOSErrorText(const CCString& prefix, int64_t status);

// "could not find <element word>", optionally with the ID or the quoted name.
CCString ElementNotFoundText(int32_t elemType);
CCString ElementNotFoundText(uint64_t id, int32_t elemType);
CCString ElementNotFoundText(const CCString& name, int32_t elemType);
