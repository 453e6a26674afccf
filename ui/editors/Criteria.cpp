/*
 * Turns nodes of a shared criteria tree into the values a rule row shows. The base fills in label
 * text and flags, and the text, time, date and pop-up classes start from that value and change its
 * kind and payload. Copies are shallow: each gets its own child list, but the children in it are
 * shared, so a change to a child shows under both parents.
 */
#include "ui/editors/Criteria.h"

#include <QDate>
#include <QTime>

Criterion::Criterion(QString name, ERuleKey key)
    : mName(std::move(name))
    , mKey(key)
{
}

void Criterion::AddChildren(const std::vector<TCriterion>& children)
{
    // The argument must not be this criterion's own Children(), since a vector can't insert a
    // range of itself.
    mChildren.insert(mChildren.end(), children.begin(), children.end());
}

void Criterion::CopyInto(Criterion& copy) const
{
    // The read-only flag isn't carried over either, so a caller that needs it sets it on the copy.
    copy.mChildren = mChildren;
    copy.mBuildStateList = mBuildStateList;
}

TCriterion Criterion::Copy() const
{
    auto copy = std::make_shared<Criterion>(mName, mKey);
    CopyInto(*copy);
    return copy;
}

CRuleValue Criterion::DisplayValue() const
{
    CRuleValue value;
    value.kind = CRuleValue::kLabel;
    value.text = mName;
    value.readOnly = mReadOnly;
    value.disabled = mDisabled;
    return value;
}

SeparatorCriterion::SeparatorCriterion()
    : Criterion(QString())
{
}

TCriterion SeparatorCriterion::Copy() const
{
    auto copy = std::make_shared<SeparatorCriterion>();
    CopyInto(*copy);
    return copy;
}

CRuleValue SeparatorCriterion::DisplayValue() const
{
    // Skips the base value, so a separator's name and flags never reach the row.
    CRuleValue value;
    value.kind = CRuleValue::kSeparator;
    return value;
}

TextFieldCriterion::TextFieldCriterion(QString name)
    : Criterion(std::move(name))
{
}

TCriterion TextFieldCriterion::Copy() const
{
    auto copy = std::make_shared<TextFieldCriterion>(Name());
    CopyInto(*copy);
    copy->mNumbersOnly = mNumbersOnly;
    return copy;
}

CRuleValue TextFieldCriterion::DisplayValue() const
{
    CRuleValue value = Criterion::DisplayValue();
    value.kind = CRuleValue::kText;
    value.numbersOnly = mNumbersOnly;
    return value;
}

TimeCriterion::TimeCriterion(QString name)
    : Criterion(std::move(name))
{
}

TCriterion TimeCriterion::Copy() const
{
    auto copy = std::make_shared<TimeCriterion>(Name());
    CopyInto(*copy);
    return copy;
}

CRuleValue TimeCriterion::DisplayValue() const
{
    CRuleValue value = Criterion::DisplayValue();
    value.kind = CRuleValue::kTime;
    value.text.clear();
    // Seconds after midnight: 01:02:05 gives 3725. With no time set, each call reads the clock
    // again.
    value.seconds = mSeconds ? *mSeconds : QTime(0, 0).secsTo(QTime::currentTime());
    return value;
}

DateCriterion::DateCriterion(QString name)
    : Criterion(std::move(name))
{
    // Read once, so month and day belong to the same date even around midnight.
    const QDate today = QDate::currentDate();
    mMonth = today.month();
    mDay = today.day();
}

TCriterion DateCriterion::Copy() const
{
    auto copy = std::make_shared<DateCriterion>(Name());
    CopyInto(*copy);
    copy->SetDate(mMonth, mDay);
    return copy;
}

CRuleValue DateCriterion::DisplayValue() const
{
    CRuleValue value = Criterion::DisplayValue();
    value.kind = CRuleValue::kDate;
    value.text.clear();
    value.month = mMonth;
    value.day = mDay;
    return value;
}

QString DateCriterion::MonthName(int month)
{
    static const char* const kMonths[] = { "January", "February", "March", "April", "May", "June", "July",
        "August", "September", "October", "November", "December" };
    // Month 1 is index 0; 0 or 13 gives a null string.
    return month >= 1 && month <= 12 ? QString::fromLatin1(kMonths[month - 1]) : QString();
}

QString DateCriterion::DayName(int day)
{
    if (day < 1 || day > 31)
        return QString();
    // 11, 12 and 13 keep this default: 21 gives "21st" but 11 gives "11th".
    const char* suffix = "th";
    if (day == 1 || day == 21 || day == 31)
        suffix = "st";
    else if (day == 2 || day == 22)
        suffix = "nd";
    else if (day == 3 || day == 23)
        suffix = "rd";
    return QString::number(day) + QLatin1String(suffix);
}

PopupListCriterion::PopupListCriterion(QString name, ERuleKey key)
    : Criterion(std::move(name), key)
    , mMenu(std::make_shared<std::vector<CRuleValue::Item>>())
{
}

TCriterion PopupListCriterion::Copy() const
{
    auto copy = std::make_shared<PopupListCriterion>(Name(), Key());
    CopyInto(*copy);
    // The selection isn't copied; the copy starts at 0.
    copy->mMenu = mMenu;
    copy->mMenuLater = mMenuLater;
    return copy;
}

void PopupListCriterion::AddItemNamed(const QString& title, std::int64_t id)
{
    // Needs a non-null menu: the constructor makes one, but SetTheMenu can replace it.
    mMenu->push_back({ title, id, true });
}

void PopupListCriterion::AddMenuItemsFromMenu(const TMenu& menu)
{
    if (menu)
        mMenu->insert(mMenu->end(), menu->begin(), menu->end());
}

CRuleValue PopupListCriterion::DisplayValue() const
{
    CRuleValue value = Criterion::DisplayValue();
    value.kind = CRuleValue::kPopUp;
    value.text.clear();
    // Once a later menu is set, items added to mMenu are no longer shown.
    value.items = mMenuLater ? CRuleValue::Items(mMenuLater) : CRuleValue::Items(mMenu);
    value.selectedTag = mSelection;
    return value;
}
