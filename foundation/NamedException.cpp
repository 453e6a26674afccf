/*
 * Joins the message up front, so what() can return a pointer without building text.
 */
#include "foundation/NamedException.h"

CNamedException::CNamedException(const CCString& name, const CCString& reason)
    : mName(name)
    , mReason(reason)
    , mWhat(name.GetStdString() + ": " + reason.GetStdString())
{
}

CNamedException::CNamedException(const CCString& name, const CCString& reason, const CCString& string)
    : CNamedException(name, reason)
{
    mString = string;
    // Set even for empty text, so HasString tells given from absent.
    mHasString = true;
}
