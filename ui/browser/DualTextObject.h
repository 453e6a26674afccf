#pragma once

// A table value of one or two texts that sorts by a number of its own, with a
// text to break ties (a device's address, a schedule's times). Plain value.

#include "foundation/CCString.h"

#include <cstdint>

// The sort key a table value may carry beside its text: a number (the value
// given plus 1; 0: none) and a text that breaks ties between equal numbers.
class CSortKey
{
public:
    std::uint64_t value() const { return mValue; }
    const CCString& subKey() const { return mSubKey; }
    bool hasSubKey() const { return mHasSubKey; }
    void Override(std::uint64_t value, const CCString& subKey)
    {
        mValue = value + 1;
        mSubKey = subKey;
        mHasSubKey = true;
    }
    // <0, 0, >0: by the numbers while this key has one, else by the texts
    // (an empty text first).
    int Compare(const CSortKey& other, const CCString& text, const CCString& otherText) const;

private:
    std::uint64_t mValue = 0;
    CCString mSubKey;
    bool mHasSubKey = false;
};

class DualTextObject
{
public:
    DualTextObject(const CCString& firstStr, const CCString& secondStr, bool hasSecond = false);

    const CCString& firstStr() const { return mFirstStr; }
    // Empty with hasSecondStr() false: a single-column value.
    const CCString& secondStr() const { return mSecondStr; }
    bool hasSecondStr() const { return mHasSecond; }
    std::int32_t firstColWidth() const { return mFirstColWidth; }
    void forceFirstColumnWidth(std::int32_t width) { mFirstColWidth = width; }

    // 0 when none was given, else the value given plus 1.
    std::uint64_t sortValue() const { return mSortKey.value(); }
    const CCString& subSortKey() const { return mSortKey.subKey(); }
    bool hasSubSortKey() const { return mSortKey.hasSubKey(); }
    void overrideSortValue(std::uint64_t value, const CCString& subSortKey) { mSortKey.Override(value, subSortKey); }

    // <0, 0, >0; a null other sorts first.
    int caseInsensitiveCompare(const DualTextObject* other) const;
    int compare(const DualTextObject* other) const { return caseInsensitiveCompare(other); }

private:
    CCString mFirstStr;
    CCString mSecondStr;
    bool mHasSecond = false;
    std::int32_t mFirstColWidth = 0;
    CSortKey mSortKey;
};

// Case-insensitive comparison of two texts as the tables sort them: <0, 0, >0.
int CompareTextCaseInsensitive(const CCString& a, const CCString& b);

// <0, 0, >0 of two sort values that may be missing; a missing one sorts first.
template <typename T> int CompareSortValues(const T* a, const T* b)
{
    return a ? a->caseInsensitiveCompare(b) : (b ? -1 : 0);
}
