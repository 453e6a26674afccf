#pragma once

// An exception named like the platform's own: a name, a reason and, where the
// offending XML was at hand, its text. The configuration dialogs raise these
// for a malformed plugin description (the name tells the kind of fault, the
// reason what was wrong, the text where). Catch-site logging reports the name
// as the kind and the reason as the message.

#include "foundation/CCString.h"

#include <exception>
#include <string>

class CNamedException : public std::exception
{
public:
    CNamedException(const CCString& name, const CCString& reason);
    CNamedException(const CCString& name, const CCString& reason, const CCString& string);

    const CCString& GetName() const { return mName; }
    const CCString& GetReason() const { return mReason; }
    // The offending XML; empty when none was at hand (HasString false).
    const CCString& GetString() const { return mString; }
    bool HasString() const { return mHasString; }
    // The name, ": " and the reason.
    const char* what() const noexcept override { return mWhat.c_str(); }

private:
    CCString mName;
    CCString mReason;
    CCString mString;
    bool mHasString = false;
    std::string mWhat;
};
