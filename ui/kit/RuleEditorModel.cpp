/*
 * Holds a tree of rules as a flat vector in display order, with each row naming its parent by id,
 * since row indexes shift with every insertion and removal. Inserting makes an empty row; setting
 * or choosing a criterion then has Complete extend the path through the delegate and fetch the
 * display values. Depths and subtree ends are worked out from the parent ids on demand. Edits that
 * take effect end by calling rowsChanged.
 */
#include "ui/kit/RuleEditorModel.h"

#include <algorithm>
#include <stdexcept>

namespace {
// A path longer than this is a loop in the delegate's tree.
constexpr std::size_t kMaxPathLength = 64;
}

// The delegate is held by reference and must outlive the model.
CRuleEditorModel::CRuleEditorModel(IRuleEditorDelegate& delegate)
    : mDelegate(delegate)
{
}

CRuleEditorModel::SRow& CRuleEditorModel::Row(int row)
{
    if (row < 0 || row >= NumberOfRows())
        throw std::out_of_range("rule editor row");
    return mRows[static_cast<std::size_t>(row)];
}

const CRuleEditorModel::SRow& CRuleEditorModel::Row(int row) const
{
    if (row < 0 || row >= NumberOfRows())
        throw std::out_of_range("rule editor row");
    return mRows[static_cast<std::size_t>(row)];
}

int CRuleEditorModel::IndexOfId(std::uint64_t id) const
{
    for (std::size_t i = 0; i < mRows.size(); ++i)
        if (mRows[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int CRuleEditorModel::ParentRow(int row) const
{
    // Id 0 is free to mean "no parent" because ids are given out from 1.
    const std::uint64_t parent = Row(row).parentId;
    return parent == 0 ? -1 : IndexOfId(parent);
}

int CRuleEditorModel::Depth(int row) const
{
    int depth = 0;
    for (int parent = ParentRow(row); parent >= 0; parent = ParentRow(parent))
        ++depth;
    return depth;
}

int CRuleEditorModel::EndOfSubtree(int row) const
{
    // Relies on subrows following their parent directly. With depths 0, 1, 2, 1, 0, the subtree of
    // row 0 ends at 4 and that of row 1 at 3.
    const int depth = Depth(row);
    int end = row + 1;
    while (end < NumberOfRows() && Depth(end) > depth)
        ++end;
    return end;
}

std::vector<int> CRuleEditorModel::SubrowIndexes(int row) const
{
    const std::uint64_t parentId = row < 0 ? 0 : Row(row).id;
    std::vector<int> subrows;
    for (std::size_t i = 0; i < mRows.size(); ++i)
        if (mRows[i].parentId == parentId)
            subrows.push_back(static_cast<int>(i));
    return subrows;
}

bool CRuleEditorModel::IsReadOnly(int row) const
{
    for (const CRuleValue& value : Row(row).values)
        if (value.readOnly)
            return true;
    return false;
}

bool CRuleEditorModel::InsertRow(int index, int rowType, int parent)
{
    int first = 0;
    int end = NumberOfRows();
    std::uint64_t parentId = 0;
    if (parent >= 0) {
        if (parent >= NumberOfRows() || Row(parent).type != kCompoundRow)
            return false;
        parentId = Row(parent).id;
        first = parent + 1;
        end = EndOfSubtree(parent);
    }
    // Say row 0 is compound with subrows 1 and 2, row 3 lies under row 2, and row 4 is a top row.
    // Under parent 0 the indexes 1, 2 and 4 are accepted; 3 is refused because it would part row 2
    // from its subrow.
    if (index < first || index > end)
        return false;
    // The new row may not split a sibling from its own subrows.
    if (index < end && Row(index).parentId != parentId)
        return false;
    SRow row;
    row.type = rowType == kCompoundRow ? kCompoundRow : kSimpleRow;
    // Ids are not reused after a removal, so a new row cannot be taken for the parent of old ones.
    row.id = mNextId++;
    row.parentId = parentId;
    mRows.insert(mRows.begin() + index, std::move(row));
    Changed();
    return true;
}

void CRuleEditorModel::SetCriteria(int row, std::vector<TRuleCriterion> criteria)
{
    SRow& target = Row(row);
    target.criteria = std::move(criteria);
    // Clearing the values makes Complete ask the delegate for all of them, so earlier user edits
    // in this row are lost.
    target.values.clear();
    Complete(row, 0);
    Changed();
}

void CRuleEditorModel::Complete(int row, std::size_t from)
{
    // The delegate must not add or remove rows while it answers here, because target refers into
    // mRows.
    SRow& target = Row(row);
    if (target.criteria.empty() && mDelegate.NumberOfChildren(nullptr, target.type) > 0)
        target.criteria.push_back(mDelegate.Child(0, nullptr, target.type));
    while (!target.criteria.empty() && target.criteria.size() < kMaxPathLength) {
        // This reference points into the vector that push_back may reallocate, so it is not used
        // after the push.
        const TRuleCriterion& last = target.criteria.back();
        if (mDelegate.NumberOfChildren(last, target.type) <= 0)
            break;
        TRuleCriterion next = mDelegate.Child(0, last, target.type);
        if (!next)
            break;
        target.criteria.push_back(std::move(next));
    }
    // The first "from" values keep the user's edits and the rest are fetched anew. With four
    // values and from = 1, value 0 stays and those from place 1 on come from the delegate.
    target.values.resize(std::min(target.values.size(), from));
    for (std::size_t i = target.values.size(); i < target.criteria.size(); ++i)
        target.values.push_back(mDelegate.DisplayValue(target.criteria[i], row));
}

bool CRuleEditorModel::RemoveRow(int row)
{
    const int end = EndOfSubtree(row);
    // The difference equals the row count only when row 0 and its subrows are the whole list, so a
    // lone compound row is protected together with its subrows.
    if (!mCanRemoveAllRows && end - row == NumberOfRows())
        return false;
    mRows.erase(mRows.begin() + row, mRows.begin() + end);
    Changed();
    return true;
}

void CRuleEditorModel::RemoveAllRows()
{
    mRows.clear();
    Changed();
}

int CRuleEditorModel::AddRow(int afterRow, int rowType)
{
    int index = NumberOfRows();
    int parent = -1;
    if (afterRow >= 0) {
        if (Row(afterRow).type == kCompoundRow) {
            parent = afterRow;
            index = afterRow + 1;
        } else {
            parent = ParentRow(afterRow);
            index = EndOfSubtree(afterRow);
        }
    }
    if (!InsertRow(index, rowType, parent))
        return -1;
    // An empty path makes Complete start at the first root criterion. Listeners are told after
    // each step, so they see the row once without criteria; a compound row brings four calls in
    // all.
    SetCriteria(index, {});
    if (rowType == kCompoundRow) {
        InsertRow(index + 1, kSimpleRow, index);
        SetCriteria(index + 1, {});
    }
    return index;
}

std::vector<TRuleCriterion> CRuleEditorModel::Choices(int row, int position) const
{
    const SRow& target = Row(row);
    // A position equal to the path's length is allowed and gives the criteria that could extend
    // it.
    if (position < 0 || static_cast<std::size_t>(position) > target.criteria.size())
        return {};
    return ChoicesAfter(CriterionBefore(row, position), target.type);
}

TRuleCriterion CRuleEditorModel::CriterionBefore(int row, int position) const
{
    const SRow& target = Row(row);
    if (position <= 0 || static_cast<std::size_t>(position) > target.criteria.size())
        return nullptr;
    return target.criteria[static_cast<std::size_t>(position) - 1];
}

int CRuleEditorModel::NumberOfChoicesAfter(const TRuleCriterion& previous, int rowType) const
{
    // A negative answer becomes 0; ChoicesAfter would otherwise turn it into a huge size to
    // reserve.
    return std::max(0, mDelegate.NumberOfChildren(previous, rowType));
}

int CRuleEditorModel::NumberOfChoicesAfterUpTo(const TRuleCriterion& previous, int rowType, int enough) const
{
    return std::max(0, mDelegate.NumberOfChildrenUpTo(previous, rowType, enough));
}

std::vector<TRuleCriterion> CRuleEditorModel::ChoicesAfter(const TRuleCriterion& previous, int rowType) const
{
    std::vector<TRuleCriterion> choices;
    const int count = NumberOfChoicesAfter(previous, rowType);
    choices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        choices.push_back(mDelegate.Child(i, previous, rowType));
    return choices;
}

int CRuleEditorModel::IndexOfChoiceAfter(
    const TRuleCriterion& previous, int rowType, const TRuleCriterion& choice) const
{
    // Called for its effect on the delegate, which is promised this question before IndexOfChild;
    // the number itself is not needed.
    NumberOfChoicesAfter(previous, rowType);
    return mDelegate.IndexOfChild(choice, previous, rowType);
}

int IRuleEditorDelegate::IndexOfChild(const TRuleCriterion& child, const TRuleCriterion& criterion, int rowType)
{
    const int count = NumberOfChildren(criterion, rowType);
    // Shared pointers compare by address, so a delegate using this default must return the same
    // object for a child each time.
    for (int i = 0; i < count; ++i)
        if (Child(i, criterion, rowType) == child)
            return i;
    return -1;
}

int IRuleEditorDelegate::NumberOfChildrenUpTo(const TRuleCriterion& criterion, int rowType, int)
{
    return NumberOfChildren(criterion, rowType);
}

void CRuleEditorModel::Choose(int row, int position, int choiceIndex)
{
    if (IsReadOnly(row))
        return;
    const std::vector<TRuleCriterion> choices = Choices(row, position);
    if (choiceIndex < 0 || static_cast<std::size_t>(choiceIndex) >= choices.size() || !choices[choiceIndex])
        return;
    SRow& target = Row(row);
    // Choosing the criterion already there changes nothing, which keeps the rest of the path and
    // the values edited in it.
    if (static_cast<std::size_t>(position) < target.criteria.size()
        && target.criteria[position] == choices[choiceIndex])
        return;
    // Choices gave an empty list for a position outside the path, so this only ever shortens it.
    target.criteria.resize(position);
    target.criteria.push_back(choices[choiceIndex]);
    Complete(row, position);
    Changed();
}

void CRuleEditorModel::SetValue(int row, int position, const CRuleValue& value)
{
    SRow& target = Row(row);
    if (position < 0 || static_cast<std::size_t>(position) >= target.values.size())
        return;
    CRuleValue& held = target.values[position];
    if (held.readOnly || held.kind != value.kind)
        return;
    // Only what the user can change: the kind, items and flags stay.
    held.text = value.text;
    held.seconds = value.seconds;
    held.month = value.month;
    held.day = value.day;
    held.selectedTag = value.selectedTag;
    Changed();
}

void CRuleEditorModel::Changed()
{
    if (rowsChanged)
        rowsChanged();
}
