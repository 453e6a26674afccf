#pragma once

// The criteria of the condition editor's rule editor: the items a row is a
// path of. Each knows the criteria that may follow it and makes, anew on every
// request, the value the row shows in its place (a label, a separator, a text
// field, a time, a month and day, a pop-up list). A criterion may be the child
// of several criteria and stand in several rows.
//
// Criteria are told apart by their key (ERuleKey), never by their label: the
// label is only what the user reads.

#include "ui/kit/RuleEditorModel.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

enum class ERuleKey {
    kPlain, // a device, a state, a value, a fixed text
    kAny,
    kAll,
    kNone,
    kCompoundSuffix,
    kIfDark,
    kIfDaylight,
    kIfTime,
    kIfDate,
    kIfVariable,
    kIfDevice,
    kComparator, // a comparator or operator: its code is the identifier
    kAnd,
    kValue,
    kVariable,
    kLhsVariableList,
    kRhsVariableList,
};

class Criterion;
using TCriterion = std::shared_ptr<Criterion>;

class Criterion : public CRuleCriterionBase
{
public:
    explicit Criterion(QString name = QString(), ERuleKey key = ERuleKey::kPlain);

    // The same class, name, key, children (shared) and buildStateList; the
    // identifier, text identifier and disabled flag keep their defaults.
    virtual TCriterion Copy() const;
    virtual CRuleValue DisplayValue() const;

    void AddChild(TCriterion child) { mChildren.push_back(std::move(child)); }
    void AddChildren(const std::vector<TCriterion>& children);
    void ReserveChildren(std::size_t count) { mChildren.reserve(count); }
    void RemoveAllChildren() { mChildren.clear(); }
    int NumberOfChildren() const { return static_cast<int>(mChildren.size()); }
    const TCriterion& ChildAtIndex(int index) const { return mChildren.at(static_cast<std::size_t>(index)); }
    const std::vector<TCriterion>& Children() const { return mChildren; }

    const QString& Name() const { return mName; }
    void SetName(const QString& name) { mName = name; }
    ERuleKey Key() const { return mKey; }
    std::int64_t Identifier() const { return mIdentifier; }
    void SetIdentifier(std::int64_t identifier) { mIdentifier = identifier; }
    const QString& TextIdentifier() const { return mTextIdentifier; }
    void SetTextIdentifier(const QString& key) { mTextIdentifier = key; }
    bool Disabled() const { return mDisabled; }
    void SetDisabled(bool disabled) { mDisabled = disabled; }
    // A criterion of a stored path that can only be shown and written back.
    bool ReadOnly() const { return mReadOnly; }
    void SetReadOnly(bool readOnly) { mReadOnly = readOnly; }
    bool BuildStateList() const { return mBuildStateList; }
    void SetBuildStateList(bool pending) { mBuildStateList = pending; }

protected:
    // The fields a copy takes over.
    void CopyInto(Criterion& copy) const;

private:
    QString mName;
    ERuleKey mKey;
    std::vector<TCriterion> mChildren;
    std::int64_t mIdentifier = -1;
    QString mTextIdentifier;
    bool mDisabled = false;
    bool mBuildStateList = false;
    bool mReadOnly = false;
};

class SeparatorCriterion : public Criterion
{
public:
    SeparatorCriterion();
    TCriterion Copy() const override;
    CRuleValue DisplayValue() const override;
};

// The name is the text shown in the field.
class TextFieldCriterion : public Criterion
{
public:
    explicit TextFieldCriterion(QString name = QString());
    TCriterion Copy() const override;
    CRuleValue DisplayValue() const override;
    bool NumbersOnly() const { return mNumbersOnly; }
    void SetNumbersOnly(bool numbersOnly) { mNumbersOnly = numbersOnly; }

private:
    bool mNumbersOnly = false;
};

// A time of day to the second; without one the row shows the current time.
class TimeCriterion : public Criterion
{
public:
    explicit TimeCriterion(QString name = QString());
    TCriterion Copy() const override;
    CRuleValue DisplayValue() const override;
    const std::optional<int>& Date() const { return mSeconds; }
    void SetDate(int secondsAfterMidnight) { mSeconds = secondsAfterMidnight; }

private:
    std::optional<int> mSeconds;
};

// A month and day, today's when made.
class DateCriterion : public Criterion
{
public:
    explicit DateCriterion(QString name = QString());
    TCriterion Copy() const override;
    CRuleValue DisplayValue() const override;
    int MonthNum() const { return mMonth; }
    void SetMonthNum(int month) { mMonth = month; }
    int DayNum() const { return mDay; }
    void SetDayNum(int day) { mDay = day; }
    void SetDate(int month, int day)
    {
        mMonth = month;
        mDay = day;
    }

    // The chooser's fixed texts: "January" ..., "1st", "2nd", "3rd", "4th" ...
    static QString MonthName(int month);
    static QString DayName(int day);

private:
    int mMonth = 1;
    int mDay = 1;
};

// A pop-up of named IDs. Copies share the menu: items added to one appear in
// the other. The values shown share it too, so a menu is complete before
// rows show it. A menu made later, when set, stands in for the items.
class PopupListCriterion : public Criterion
{
public:
    using TMenu = std::shared_ptr<std::vector<CRuleValue::Item>>;
    using TMenuLater = std::shared_ptr<const CRuleValue::CItemsLater>;

    explicit PopupListCriterion(QString name = QString(), ERuleKey key = ERuleKey::kPlain);
    TCriterion Copy() const override;
    CRuleValue DisplayValue() const override;
    void AddItemNamed(const QString& title, std::int64_t id);
    void AddMenuItemsFromMenu(const TMenu& menu);
    const TMenu& TheMenu() const { return mMenu; }
    void SetTheMenu(TMenu menu) { mMenu = std::move(menu); }
    const TMenuLater& TheMenuLater() const { return mMenuLater; }
    void SetTheMenuLater(TMenuLater menu) { mMenuLater = std::move(menu); }
    std::int64_t TheSelection() const { return mSelection; }
    void SetTheSelection(std::int64_t tag) { mSelection = tag; }

private:
    TMenu mMenu;
    TMenuLater mMenuLater;
    std::int64_t mSelection = 0;
};
