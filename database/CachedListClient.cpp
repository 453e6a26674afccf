/*
 * Supplies the parts of the list protocol that need no template: the shared key texts, and helpers
 * that add context to an error before throwing or logging it.
 */
#include "database/CachedListClient.h"
#include "database/ListLoader.h"

#include "foundation/CCError.h"
#include "foundation/ElementWord.h"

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

// Must run inside a catch handler: the bare throw picks up the current exception and terminates
// the program if there is none. Exceptions other than CCError pass through unchanged.
void RethrowNamingElem(std::int32_t elemType, const CCString& name, std::uint64_t id)
{
    try {
        throw;
    } catch (const CCError& error) {
        CCString text("could not load");
        if (const char* word = ElementWord(elemType); *word != '\0') {
            text += CCString(" ");
            text += CCString(word);
        }
        // With ID 7 and an empty name the text gains " with element ID 7"; otherwise the quoted
        // name stands there.
        if (name.IsEmpty()) {
            text += CCString(" with element ID ");
            text += CCString(static_cast<unsigned long long>(id));
        } else {
            CCString quoted = name;
            quoted.Quote();
            text += CCString(" ");
            text += quoted;
        }
        text += CCString(": ");
        // An error without a message still shows its kind after the colon.
        text += error.GetMessage().IsEmpty() ? error.GetKind() : error.GetMessage();
        // Kind and log flag carry over, so callers that test the kind still match.
        throw CCError(error.GetKind(), text, error.ShouldLog());
    }
}

void LogDestructorError(const char* context) noexcept
{
    LogCurrentException(CCString(context));
}

} // namespace listproto
