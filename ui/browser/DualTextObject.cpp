/*
 * Ranks table values by a numeric key when the left value carries one and otherwise by first text
 * ignoring case, with every result folded to -1, 0 or 1.
 */
#include "ui/browser/DualTextObject.h"

#include "platform/StringBridge.h"

#include <QString>

DualTextObject::DualTextObject(const CCString& firstStr, const CCString& secondStr, bool hasSecond)
    : mFirstStr(firstStr)
    , mSecondStr(secondStr)
    , mHasSecond(hasSecond)
{
}

int CSortKey::Compare(const CSortKey& other, const CCString& text, const CCString& otherText) const
{
    if (mValue != 0) {
        if (mValue != other.mValue)
            return mValue < other.mValue ? -1 : 1;
        if (!mHasSubKey)
            return 0;
        // Stored numbers are one above those given, so two values given as 0 arrive here as 1 and
        // 1.
        return CompareTextCaseInsensitive(mSubKey, other.mSubKey);
    }
    if (text.IsEmpty())
        return -1;
    return CompareTextCaseInsensitive(text, otherText);
}

int DualTextObject::caseInsensitiveCompare(const DualTextObject* other) const
{
    return other ? mSortKey.Compare(other->mSortKey, mFirstStr, other->mFirstStr) : 1;
}

int CompareTextCaseInsensitive(const CCString& a, const CCString& b)
{
    const int result = ToQString(a).compare(ToQString(b), Qt::CaseInsensitive);
    // Qt promises only the sign.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}
