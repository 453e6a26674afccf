#include "database/CachedListClient.h"

#include "foundation/CCError.h"

namespace listproto {

// Each is made once and never destroyed, so lists destroyed at exit can still
// use them.

const CCString& KeyElemType()
{
    static const CCString& text = *new CCString("ElemType");
    return text;
}

const CCString& KeySelectElem()
{
    static const CCString& text = *new CCString("SelectElem");
    return text;
}

const CCString& KeyNewName()
{
    static const CCString& text = *new CCString("NewName");
    return text;
}

const CCString& KeySortByName()
{
    static const CCString& text = *new CCString("SortByName");
    return text;
}

const CCString& FolderPrefix()
{
    static const CCString& text = *new CCString("Folder");
    return text;
}

const CCString& DataName()
{
    static const CCString& text = *new CCString("Data");
    return text;
}

void ThrowMissingElemDict(const CCString& key)
{
    CCString message("no \"");
    message += key;
    message += CCString("\" dictionary in the payload");
    ThrowError(kLowLevelBadParameterError, message);
}

void LogDestructorError(const char* context) noexcept
{
    LogCurrentException(CCString(context));
}

} // namespace listproto
