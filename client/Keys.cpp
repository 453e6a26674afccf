/*
 * Expands the three key lists into vectors of key texts, each built on the first call of its
 * getter and left on the heap, so references stay valid during exit.
 */
#include "client/Keys.h"

#define ORVANE_KEY_TEXT_(key) #key,

const std::vector<CCString>& GetClientPrefKeys()
{
    static const auto* const keys = new std::vector<CCString> { ORVANE_CLIENT_PREF_KEYS(ORVANE_KEY_TEXT_) };
    return *keys;
}

const std::vector<CCString>& GetServerPrefKeys()
{
    static const auto* const keys = new std::vector<CCString> { ORVANE_SERVER_PREF_KEYS(ORVANE_KEY_TEXT_) };
    return *keys;
}

const std::vector<CCString>& GetStringTableKeys()
{
    static const auto* const keys = new std::vector<CCString> { ORVANE_STRING_KEYS(ORVANE_KEY_TEXT_) };
    return *keys;
}

#undef ORVANE_KEY_TEXT_
