#pragma once

// Small helpers shared by the device classes' sources: numbered state keys,
// the lists that Properties hold as comma-separated texts, state texts that
// never throw, and the start of a command payload. Not for use outside
// model/elements.

#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/elements/DeviceBase.h"

#include <cstdint>
#include <exception>
#include <set>

namespace deviceclass {

using TKeySet = std::set<CCString>;

// Adds word + 1 ... word + last to keys.
inline void AddNumberedKeys(TKeySet& keys, const char* word, int last)
{
    for (int n = 1; n <= last; ++n)
        keys.insert(CCString(word) + CCString(n));
}

// True when key, with every occurrence of word removed, is a whole number;
// the number is stored in n.
inline bool KeyNumber(const CCString& key, const char* word, std::int64_t& n)
{
    CCString rest(key);
    rest.ReplaceAll(CCString(word), CCString());
    if (!rest.IsLong())
        return false;
    n = rest.ToLong();
    return true;
}

// The Properties text under key split at commas and semicolons, empty items
// kept (their position is their input or zone number).
inline CXmlVector SplitListText(const CCString& text)
{
    CXmlVector items(CCString("Data"));
    text.SplitList(items, true);
    return items;
}

// Appends integer 0 items until the vector has count items.
inline void PadWithZeros(CXmlVector& items, std::size_t count)
{
    while (items.GetSize() < count)
        items.Append(0);
}

// The item's text without the blanks around it.
inline CCString Trimmed(const CCString& text)
{
    const std::string& bytes = text.GetStdString();
    const std::size_t first = bytes.find_first_not_of(' ');
    if (first == std::string::npos)
        return CCString();
    const std::size_t last = bytes.find_last_not_of(' ');
    return CCString(bytes.substr(first, last - first + 1));
}

// Runs fn; anything it throws is logged with the context and fallback is the
// answer. State texts are asked for while lists are drawn, so they must not throw.
template <typename F> CCString GuardedText(const char* context, F&& fn, const CCString& fallback)
{
    try {
        return fn();
    } catch (const std::exception& error) {
        LogCaughtException(CCString(context), error);
    } catch (const CCError& error) {
        LogCaughtException(CCString(context), error);
    } catch (...) {
        LogCaughtException(CCString(context));
    }
    return fallback;
}

// The device reference and the two suppress flags: the start of every class command.
inline CXmlDict CommandFrame(const CElemID& ref, bool suppressLogging, bool suppressSending)
{
    CXmlDict payload = ref.ToXmlDict();
    AddSuppressFlags(payload, suppressLogging, suppressSending);
    return payload;
}

// A real in the general number format, as state texts and payloads write it.
inline CCString RealText(double value)
{
    return CCString(value, -1);
}

inline const CCString& UnknownText()
{
    static const CCString& text = *new CCString("unknown");
    return text;
}

} // namespace deviceclass
