#pragma once

// A table value of one or two texts that sorts by a number of its own, with a
// text to break ties (a device's address, a schedule's times). Plain value.

#include "foundation/CCString.h"

#include <cstdint>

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
    std::uint64_t sortValue() const { return mSortValue; }
    const CCString& subSortKey() const { return mSubSortKey; }
    bool hasSubSortKey() const { return mHasSubSortKey; }
    void overrideSortValue(std::uint64_t value, const CCString& subSortKey);

    // <0, 0, >0; a null other sorts first.
    int caseInsensitiveCompare(const DualTextObject* other) const;
    int compare(const DualTextObject* other) const { return caseInsensitiveCompare(other); }

private:
    CCString mFirstStr;
    CCString mSecondStr;
    bool mHasSecond = false;
    std::int32_t mFirstColWidth = 0;
    std::uint64_t mSortValue = 0;
    CCString mSubSortKey;
    bool mHasSubSortKey = false;
};

// Case-insensitive comparison of two texts as the tables sort them: <0, 0, >0.
int CompareTextCaseInsensitive(const CCString& a, const CCString& b);
