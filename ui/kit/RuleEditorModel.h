#pragma once

// CRuleEditorModel: the rows of a rule editor without any widget. A row is a
// path of criteria from a root criterion down to one without children; the
// delegate answers which criteria may follow which and what each shows (a
// label, a separator, a text field, a time, a month and day, a pop-up list).
// Rows are simple (type 0) or compound (type 1); compound rows hold subrows
// to any depth. Rows are kept in display order: a row's subrows follow it.
//
// Each row owns its display values: editing one changes neither its
// criterion nor another row. Criteria are opaque to the model; the same
// criterion may stand in several places and rows.

#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CRuleCriterionBase
{
public:
    virtual ~CRuleCriterionBase() = default;
};
using TRuleCriterion = std::shared_ptr<CRuleCriterionBase>;

// What a row shows in one criterion's place, as the user left it.
struct CRuleValue
{
    enum EKind { kLabel, kSeparator, kText, kTime, kDate, kPopUp };
    struct Item
    {
        QString title;
        std::int64_t tag = 0;
        bool enabled = true;
    };
    // A long list made only when it is first read, once for every value
    // sharing it (a house's thousands of variables, for an editor whose
    // pop-up may never be opened). Until then it tells whether it is long
    // and finds one item by its tag. Main thread only.
    class CItemsLater
    {
    public:
        virtual ~CItemsLater() = default;
        const std::vector<Item>& List() const
        {
            if (!mList)
                mList = Make();
            return *mList;
        }
        bool IsMade() const { return mList.has_value(); }
        // Asked only before the list is made; they answer as the list would.
        virtual bool IsLongerThan(std::size_t count) const = 0;
        virtual std::optional<Item> Find(std::int64_t tag) const = 0;

    protected:
        virtual std::vector<Item> Make() const = 0;

    private:
        mutable std::optional<std::vector<Item>> mList;
    };

    // A pop-up's items, shared by every value that shows the same list (a
    // house's thousands of variables are not copied for each row); adding
    // one gives this value a list of its own. Reading a list made later
    // makes it, except through LongerThan and Find.
    class Items
    {
    public:
        using TList = std::vector<Item>;
        Items() = default;
        explicit Items(std::shared_ptr<const TList> list)
            : mList(std::move(list))
        {
        }
        explicit Items(std::shared_ptr<const CItemsLater> later)
            : mLater(std::move(later))
        {
        }
        bool empty() const { return List().empty(); }
        std::size_t size() const { return List().size(); }
        TList::const_iterator begin() const { return List().begin(); }
        TList::const_iterator end() const { return List().end(); }
        const Item& front() const { return *begin(); }
        void push_back(Item item)
        {
            // A list not yet made stays so, with the item after it.
            if (mLater && !mLater->IsMade()) {
                mLater = std::make_shared<CAppended>(std::move(mLater), std::move(item));
                return;
            }
            auto own = std::make_shared<TList>(List());
            own->push_back(std::move(item));
            mList = std::move(own);
            mLater = nullptr;
        }
        bool LongerThan(std::size_t count) const
        {
            return mLater && !mLater->IsMade() ? mLater->IsLongerThan(count) : size() > count;
        }
        // The first item of the tag; none when the list has none.
        std::optional<Item> Find(std::int64_t tag) const
        {
            if (mLater && !mLater->IsMade())
                return mLater->Find(tag);
            for (const Item& item : List())
                if (item.tag == tag)
                    return item;
            return std::nullopt;
        }

    private:
        class CAppended : public CItemsLater
        {
        public:
            CAppended(std::shared_ptr<const CItemsLater> list, Item item)
                : mBefore(std::move(list))
                , mItem(std::move(item))
            {
            }
            bool IsLongerThan(std::size_t count) const override
            {
                return count == 0 || Items(mBefore).LongerThan(count - 1);
            }
            std::optional<Item> Find(std::int64_t tag) const override
            {
                std::optional<Item> found = Items(mBefore).Find(tag);
                return found || mItem.tag != tag ? found : mItem;
            }

        protected:
            TList Make() const override
            {
                TList list = mBefore->List();
                list.push_back(mItem);
                return list;
            }

        private:
            std::shared_ptr<const CItemsLater> mBefore;
            Item mItem;
        };

        const TList& List() const
        {
            static const TList empty;
            return mList ? *mList : mLater ? mLater->List() : empty;
        }
        std::shared_ptr<const TList> mList;
        std::shared_ptr<const CItemsLater> mLater;
    };

    EKind kind = kLabel;
    QString text; // the label, or the field's text
    bool numbersOnly = false; // a text field that takes numbers only
    int seconds = 0; // a time of day, seconds after midnight
    int month = 1, day = 1; // a month and day, 1-based
    Items items; // a pop-up list
    std::int64_t selectedTag = 0; // 0: the first item
    bool readOnly = false; // shown, never edited
    bool disabled = false; // offered greyed in a menu of choices
};

// Answers the rule editor's questions; a null criterion is the root.
class IRuleEditorDelegate
{
public:
    virtual ~IRuleEditorDelegate() = default;
    virtual int NumberOfChildren(const TRuleCriterion& criterion, int rowType) = 0;
    virtual TRuleCriterion Child(int index, const TRuleCriterion& criterion, int rowType) = 0;
    virtual CRuleValue DisplayValue(const TRuleCriterion& criterion, int row) = 0;
    // Where the child stands among the criterion's children (-1: not
    // there), asked after NumberOfChildren; the default asks for each child
    // in turn.
    virtual int IndexOfChild(const TRuleCriterion& child, const TRuleCriterion& criterion, int rowType);
    // The number of children, or any number above `enough` when there are
    // more (a long list the delegate makes only when it is used); the
    // default counts them all.
    virtual int NumberOfChildrenUpTo(const TRuleCriterion& criterion, int rowType, int enough);
};

class CRuleEditorModel
{
public:
    enum : int { kSimpleRow = 0, kCompoundRow = 1 };

    explicit CRuleEditorModel(IRuleEditorDelegate& delegate);

    // Told after every change of the rows or their values.
    std::function<void()> rowsChanged;

    // False: the last row can not be removed.
    void SetCanRemoveAllRows(bool can) { mCanRemoveAllRows = can; }

    // ---- rows as code builds them ---------------------------------------------------------
    // Inserts an empty row at the index as a subrow of the parent (-1: a top
    // row). The index must lie inside the parent's subrows (or at their end);
    // otherwise nothing happens and the answer is false.
    bool InsertRow(int index, int rowType, int parent);
    // Gives the row its path; a path that stops early is completed with the
    // first child of its last criterion until one has none, and every place
    // gets the delegate's display value.
    void SetCriteria(int row, std::vector<TRuleCriterion> criteria);
    // Removes the row and its subrows; false when that would leave no rows
    // and the last row may not be removed.
    bool RemoveRow(int row);
    void RemoveAllRows();

    // ---- rows as the user edits them ------------------------------------------------------
    // A new row after the row and its subrows, under the same parent; after a
    // compound row, the new row becomes its first subrow. A new compound row
    // gets one simple subrow. Answers the new row.
    int AddRow(int afterRow, int rowType);
    // The criteria that may stand at the position of the row: the children
    // of the criterion before it, or the root criteria of the row's type.
    std::vector<TRuleCriterion> Choices(int row, int position) const;
    // The same, from the criterion before the position (null: the roots):
    // their number, all of them, and where one stands among them (-1: not
    // there). A view keeps these for a pop-up it fills only when it is used.
    int NumberOfChoicesAfter(const TRuleCriterion& previous, int rowType) const;
    // Their number, or any number above `enough` when there are more.
    int NumberOfChoicesAfterUpTo(const TRuleCriterion& previous, int rowType, int enough) const;
    std::vector<TRuleCriterion> ChoicesAfter(const TRuleCriterion& previous, int rowType) const;
    int IndexOfChoiceAfter(const TRuleCriterion& previous, int rowType, const TRuleCriterion& choice) const;
    // The criterion before the position of the row (null at position 0).
    TRuleCriterion CriterionBefore(int row, int position) const;
    // Puts the choice at the position and completes the path from there;
    // the values before the position stay as the user left them.
    void Choose(int row, int position, int choiceIndex);
    // What a choice shows in a menu of choices.
    CRuleValue ChoiceValue(int row, const TRuleCriterion& choice) const { return mDelegate.DisplayValue(choice, row); }
    // A value the user edited (its text, time, month and day or selection).
    void SetValue(int row, int position, const CRuleValue& value);

    // ---- reading ----------------------------------------------------------------------------
    int NumberOfRows() const { return static_cast<int>(mRows.size()); }
    int RowType(int row) const { return Row(row).type; }
    int ParentRow(int row) const;
    std::vector<int> SubrowIndexes(int row) const; // direct subrows; -1: the top rows
    int Depth(int row) const;
    const std::vector<TRuleCriterion>& Criteria(int row) const { return Row(row).criteria; }
    const std::vector<CRuleValue>& DisplayValues(int row) const { return Row(row).values; }
    // True when a value of the row is read-only: the row offers no choices.
    bool IsReadOnly(int row) const;

    // Anything the row's maker keeps with it (a stored rule, say).
    std::any& RowData(int row) { return Row(row).data; }
    const std::any& RowData(int row) const { return Row(row).data; }

private:
    struct SRow
    {
        int type = kSimpleRow;
        std::uint64_t id = 0;
        std::uint64_t parentId = 0; // 0: a top row
        std::vector<TRuleCriterion> criteria;
        std::vector<CRuleValue> values;
        std::any data;
    };

    SRow& Row(int row);
    const SRow& Row(int row) const;
    int IndexOfId(std::uint64_t id) const;
    // The index after the row's last descendant.
    int EndOfSubtree(int row) const;
    void Complete(int row, std::size_t from);
    void Changed();

    IRuleEditorDelegate& mDelegate;
    std::vector<SRow> mRows;
    std::uint64_t mNextId = 1;
    bool mCanRemoveAllRows = true;
};
