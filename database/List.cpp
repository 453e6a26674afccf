#include "database/List.h"

#include "foundation/CCError.h"

namespace listdetail {

void ThrowNestedEnum()
{
    ThrowError(kNestedEnumError);
}

void ThrowIndexOutOfRange()
{
    ThrowError(kElementNotFoundError);
}

void ThrowEnumMisuse(const char* message)
{
    ThrowError(kInternalError, message);
}

void ReportCounterUnderflow(const char* context) noexcept
{
    // Destructors never throw; the line is all that is left of the error.
    LogCaughtException(CCString(context), CCString(kNestedEnumError), CCString(), true);
}

} // namespace listdetail
