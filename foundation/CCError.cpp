/*
 * Creates and describes CCError values, turns caught exceptions into log lines, and words status
 * codes and missing elements as messages. Each error carries a flag, set by ThrowError and cleared
 * by ThrowSilentError, that the catch-site functions consult before logging. The wording of those
 * lines comes from CaughtExceptionLine alone, whichever entry point is used. The logging functions
 * are noexcept and swallow their own failures, so a catch block can call them without a second
 * exception escaping.
 */
#include "foundation/CCError.h"

#include "foundation/ElementWord.h"
#include "foundation/Log.h"
#include "foundation/NamedException.h"

#include <new>

CCError::CCError(const CCString& kind, const CCString& message, bool logWhenCaught)
    : mKind(kind)
    , mMessage(message)
    , mShouldLog(logWhenCaught)
{
}

CCError& CCError::operator=(const CCError& other)
{
    if (this != &other) {
        mKind = other.mKind;
        mMessage = other.mMessage;
        mShouldLog = other.mShouldLog;
    }
    return *this;
}

CCError::~CCError() = default;

CCString CCError::GetDescription() const
{
    // The kind always comes first; the colon appears only when there is a message to follow it.
    CCString text = mKind;
    if (!mMessage.IsEmpty()) {
        text.Append(": ");
        text.Append(mMessage);
    }
    return text;
}

// The list is built on the first call, which the language makes thread-safe. Nothing ties it to
// the constants, so a new kind has to be added here by hand.
const std::vector<CCString>& AllErrorKinds()
{
    // Leaked on purpose: catch sites in static destructors may still read it.
    static const std::vector<CCString>& kinds = *new std::vector<CCString> {
        kInternalError,
        kNoError,
        kLowLevelBadParameterError,
        kInfiniteLoopError,
        kNestedEnumError,
        kQueueUnderrunError,
        kSingletonError,
        kUnexpectedNullError,
        kWrongThreadError,
        kFileIOError,
        kFileParseError,
        kImageError,
        kSerialCommunicationError,
        kSocketError,
        kStringEncodingError,
        kTimeCalculationError,
        kUsbCommunicationError,
        kCompatibilityError,
        kPermissionError,
        kIDNotUniqueError,
        kNameNotUniqueError,
        kElementNotFoundError,
        kFileNotFoundError,
        kGenericError,
        kDatabaseNeedsFileRefError,
        kHandlerError,
        kScriptError,
        kServerCommandError,
        kServerRequestError,
        kServerCommunicationError,
        kShuttingDownError,
        kPacketTargetNotConnectedError,
        kElementWrongTypeError,
        kInterfaceError,
        kInvalidParameterError,
    };
    return kinds;
}

void ThrowError(const CCString& kind, const CCString& message)
{
    throw CCError(kind, message, true);
}

void ThrowSilentError(const CCString& kind, const CCString& message)
{
    throw CCError(kind, message, false);
}

// ---- catch-site logging -------------------------------------------------------

CCString CaughtExceptionLine(const CCString& context, const CCString& kind, const CCString& message)
{
    // Empty parts vanish together with their separators. Context "Load", kind "K" and message "m"
    // give "Load() caught exception: K -- m"; without the kind it is "Load() caught exception: m",
    // and without the context "K -- m".
    CCString line;
    if (!context.IsEmpty()) {
        line = context;
        line.Append("() caught exception");
        if (!kind.IsEmpty()) {
            line.Append(": ");
            line.Append(kind);
            if (!message.IsEmpty()) {
                line.Append(" -- ");
                line.Append(message);
            }
        } else if (!message.IsEmpty()) {
            line.Append(": ");
            line.Append(message);
        }
    } else if (!kind.IsEmpty()) {
        line = kind;
        if (!message.IsEmpty()) {
            line.Append(" -- ");
            line.Append(message);
        }
    } else if (!message.IsEmpty()) {
        line = message;
    } else {
        // Reached only when context, kind and message are all empty, so the line is never blank.
        line = "unknown error CLS:LE";
    }
    return line;
}

void LogCaughtException(
    const CCString& context, const CCString& kind, const CCString& message, bool log) noexcept
{
    if (!log)
        return;
    // Building the line allocates and can throw. An exception leaving a noexcept function would
    // end the program, so a failure here costs the log line instead.
    try {
        // LogError writes the line as it is; a caught text is never a format.
        LogError(CaughtExceptionLine(context, kind, message));
    } catch (...) {
    }
}

void LogCaughtException(const CCString& context, const CCError& error) noexcept
{
    // This try also covers fetching and passing on the kind and message, which happens before the
    // inner function's own protection begins.
    try {
        LogCaughtException(context, error.GetKind(), error.GetMessage(), error.ShouldLog());
    } catch (...) {
    }
}

void LogCaughtException(const CCString& context, const std::exception& error) noexcept
{
    try {
        // A CNamedException caught through its std::exception side still gets its name and reason
        // into the line, rather than only its what() text.
        if (const auto* named = dynamic_cast<const CNamedException*>(&error)) {
            LogCaughtException(context, named->GetName(), named->GetReason(), true);
            return;
        }
        const char* what = error.what();
        // A plain std::exception has no kind, so its text goes in as the message; a null what()
        // counts as empty. There is no silent flag on this path, so it asks for logging in every
        // case.
        LogCaughtException(context, CCString(), CCString(what ? what : ""), true);
    } catch (...) {
    }
}

void LogCaughtException(const CCString& context) noexcept
{
    LogCaughtException(context, CCString(), CCString(), true);
}

// Finds the type of the exception being handled by rethrowing it and letting the handlers below
// sort it. A true result means line is filled; false means a silent CCError or a failure while
// building the text, and line should then not be used.
bool CurrentExceptionLine(const CCString& context, CCString& line) noexcept
{
    // A handler's own exception is not caught by its sibling handlers, so the outer try is what
    // catches a failure while the line is being built.
    try {
        try {
            // Rethrowing a null exception pointer is undefined, so a call made outside a catch
            // block ends here with the line for the context alone.
            if (!std::current_exception()) {
                line = CaughtExceptionLine(context, CCString(), CCString());
                return true;
            }
            std::rethrow_exception(std::current_exception());
        } catch (const CNamedException& e) {
            // Handlers are tried in order, so this one has to stand before the std::exception
            // handler, which could otherwise take the same object and lose its name and reason.
            line = CaughtExceptionLine(context, e.GetName(), e.GetReason());
        } catch (const std::exception& e) {
            const char* what = e.what();
            line = CaughtExceptionLine(context, CCString(), CCString(what ? what : ""));
        } catch (const CCError& e) {
            if (!e.ShouldLog())
                return false;
            line = CaughtExceptionLine(context, e.GetKind(), e.GetMessage());
        } catch (...) {
            line = CaughtExceptionLine(context, CCString(), CCString());
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Meant for use inside a catch block, where there is a current exception to describe; silent
// errors produce no line.
void LogCurrentException(const CCString& context) noexcept
{
    try {
        CCString line;
        if (CurrentExceptionLine(context, line))
            LogError(line);
    } catch (...) {
    }
}

// ---- message builders -----------------------------------------------------------

namespace {

struct StatusText
{
    int64_t status;
    const char* text;
};

// FormatOSErrorText searches this from the top and stops at the first match, so the order is free
// but a repeated status would never be reached.
const StatusText kStatusTexts[] = {
    // Apple Event Manager
    { -1700, "AppleEvent coercion failed" },
    { -1701, "AppleEvent descriptor record not found" },
    { -1702, "AppleEvent has corrupt data" },
    { -1703, "AppleEvent wrong descriptor type" },
    { -1704, "AppleEvent has invalid descriptor record" },
    { -1705, "AppleEvent list operation failed" },
    { -1706, "AppleEvent Manager is old" },
    { -1707, "event is not AppleEvent" },
    { -1708, "AppleEvent not handled" },
    { -1709, "AppleEvent was passed invalid reply" },
    { -1710, "AppleEvent invalid sending mode" },
    { -1711, "AppleEvent user canceled" },
    { -1712, "AppleEvent timed out" },
    { -1713, "AppleEvent no user interaction allowed" },
    { -1714, "AppleEvent wrong keyword" },
    { -1715, "AppleEvent handler missing parameter" },
    { -1716, "AppleEvent unknown address type" },
    { -1717, "AppleEvent no handler found for event" },
    { -1718, "AppleEvent no reply yet" },
    // File system
    { -432, "file system is busy" },
    { -124, "server volume has been disconnected" },
    { -121, "too many working directories open" },
    { -120, "directory not found" },
    { -61, "file permission doesn't allow writing" },
    { -59, "problem during rename" },
    { -56, "no such drive" },
    { -55, "volume already online" },
    { -54, "file not writable" },
    { -53, "volume is offline" },
    { -51, "invalid reference number" },
    { -50, "invalid parameter value" },
    { -49, "file already open" },
    { -48, "duplicate file found" },
    { -47, "file is busy" },
    { -46, "volume is locked" },
    { -45, "file is locked" },
    { -44, "volume is hardware locked" },
    { -43, "file or directory not found" },
    { -42, "too many files open" },
    { -41, "memory full or file won't fit" },
    { -39, "end-of-file reached" },
    { -38, "file not open" },
    { -37, "bad filename or volume name" },
    { -36, "i/o error" },
    { -35, "volume not found" },
    { -34, "disk or volume full" },
    { -33, "file directory full" },
    // Memory
    { -117, "tried to move locked block" },
    { -111, "attempt to access free block" },
    { -110, "address out-of-range" },
    { -109, "nil master pointer" },
    { -108, "out-of-memory" },
};

} // namespace

// Never returns null: an unknown type gives an empty string, which _ElementNotFoundLead depends on
// when it reads the first character.
const char* ElementWord(int32_t elemType)
{
    switch (elemType) {
    case 0:
        return "action group";
    case 1:
        return "device";
    case 2:
        return "schedule";
    case 3:
        return "trigger";
    case 4:
        return "variable";
    case 5:
        return "control page";
    case 200:
        return "device group";
    default:
        return "";
    }
}

// Adds the status in parentheses. Prefix "open failed" with -43 gives "open failed (file or
// directory not found)", an unlisted -9999 gives "open failed (err -9999)", and 0 returns the
// prefix unchanged.
CCString FormatOSErrorText(const CCString& prefix, int64_t status)
{
    CCString text = prefix;
    if (status == 0)
        return text;
    text.Append(" (");
    const char* known = nullptr;
    for (const StatusText& entry : kStatusTexts) {
        if (entry.status == status) {
            known = entry.text;
            break;
        }
    }
    if (known) {
        text.Append(known);
    } else {
        text.Append("err ");
        text.Append(CCString(static_cast<long long>(status)));
    }
    text.Append(")");
    return text;
}

CCString ElementNotFoundText(int32_t elemType)
{
    CCString text("could not find ");
    text.Append(ElementWord(elemType));
    return text;
}

namespace {

// "could not find" and the element word, without the bare text's trailing
// space when there is no word, so the longer texts never hold two spaces.
CCString _ElementNotFoundLead(int32_t elemType)
{
    CCString text("could not find");
    const char* word = ElementWord(elemType);
    if (*word != '\0') {
        text.Append(" ");
        text.Append(word);
    }
    return text;
}

} // namespace

// ID 42 with type 1 gives "could not find device with element ID 42"; an unknown type gives "could
// not find with element ID 42".
CCString ElementNotFoundText(uint64_t id, int32_t elemType)
{
    CCString text = _ElementNotFoundLead(elemType);
    text.Append(" with element ID ");
    text.Append(CCString(static_cast<unsigned long long>(id)));
    return text;
}

CCString ElementNotFoundText(const CCString& name, int32_t elemType)
{
    CCString text = _ElementNotFoundLead(elemType);
    text.Append(" ");
    // Quote changes the string in place, so it works on a copy and the caller's name stays as it
    // is.
    CCString quoted = name;
    quoted.Quote();
    text.Append(quoted);
    return text;
}
