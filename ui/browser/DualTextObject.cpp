#include "ui/browser/DualTextObject.h"

#include "platform/StringBridge.h"

#include <QString>

DualTextObject::DualTextObject(const CCString& firstStr, const CCString& secondStr, bool hasSecond)
    : mFirstStr(firstStr)
    , mSecondStr(secondStr)
    , mHasSecond(hasSecond)
{
}

void DualTextObject::overrideSortValue(std::uint64_t value, const CCString& subSortKey)
{
    mSortValue = value + 1;
    mSubSortKey = subSortKey;
    mHasSubSortKey = true;
}

int DualTextObject::caseInsensitiveCompare(const DualTextObject* other) const
{
    if (!other)
        return 1;
    if (mSortValue != 0) {
        if (mSortValue != other->mSortValue)
            return mSortValue < other->mSortValue ? -1 : 1;
        if (!mHasSubSortKey)
            return 0;
        return CompareTextCaseInsensitive(mSubSortKey, other->mSubSortKey);
    }
    if (mFirstStr.IsEmpty())
        return -1;
    return CompareTextCaseInsensitive(mFirstStr, other->mFirstStr);
}

int CompareTextCaseInsensitive(const CCString& a, const CCString& b)
{
    const int result = ToQString(a).compare(ToQString(b), Qt::CaseInsensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}
