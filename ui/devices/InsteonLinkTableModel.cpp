/*
 * Presents link rows to Qt views through a list of row indices, so that filtering and sorting
 * never move the rows themselves. Replacing the rows, changing the filter and sorting all end in
 * _Rebuild, which makes that list anew from the current rows, filter and sort column. Views ask by
 * shown position, which is translated to a row index before the row is read.
 */
#include "ui/devices/InsteonLinkTableModel.h"

#include "ui/kit/ControlHelpers.h"

#include <QColor>

#include <algorithm>

CInsteonLinkTableModel::CInsteonLinkTableModel(std::vector<SColumn> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , mColumns(std::move(columns))
{
    // Reads the member because the parameter has been moved from. Keys and columns share the same
    // positions.
    mColumnKeys.reserve(mColumns.size());
    for (const SColumn& column : mColumns)
        mColumnKeys.emplace_back(column.key);
}

void CInsteonLinkTableModel::SetRows(std::vector<CInstnLinkRow> rows)
{
    beginResetModel();
    mRows = std::move(rows);
    _Rebuild();
    endResetModel();
}

void CInsteonLinkTableModel::SetFilter(std::function<bool(const CInstnLinkRow&)> filter)
{
    beginResetModel();
    mFilter = std::move(filter);
    _Rebuild();
    endResetModel();
}

// Until this runs, the index list still describes the old rows and may point past their end, so it
// must follow an addition or removal before a view reads again.
void CInsteonLinkTableModel::RowsReset()
{
    beginResetModel();
    _Rebuild();
    endResetModel();
}

int CInsteonLinkTableModel::RowIndexOfShown(int shownRow) const
{
    return shownRow >= 0 && shownRow < static_cast<int>(mShown.size()) ? mShown[shownRow] : -1;
}

int CInsteonLinkTableModel::ShownRowOfIndex(int index) const
{
    const auto found = std::find(mShown.begin(), mShown.end(), index);
    return found == mShown.end() ? -1 : static_cast<int>(found - mShown.begin());
}

// Only repaints: the row keeps its place and stays shown even if its new values would sort or
// filter differently, until the next rebuild.
void CInsteonLinkTableModel::RowChanged(int index)
{
    const int shown = ShownRowOfIndex(index);
    if (shown >= 0)
        emit dataChanged(this->index(shown, 0), this->index(shown, columnCount() - 1));
}

int CInsteonLinkTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(mShown.size());
}

int CInsteonLinkTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(mColumns.size());
}

QVariant CInsteonLinkTableModel::data(const QModelIndex& index, int role) const
{
    const int row = RowIndexOfShown(index.row());
    if (row < 0 || index.column() < 0 || index.column() >= static_cast<int>(mColumns.size()))
        return QVariant();
    const CInstnLinkRow& link = mRows[row];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(link.Get(mColumnKeys[index.column()]));
    case Qt::ForegroundRole: {
        const SInstnRgb color = link.TextColor();
        return QColor(color.r, color.g, color.b);
    }
    case Qt::ToolTipRole: {
        static const CInstnLinkKey kDetail("StatusDetailStr");
        const std::string& detail = link.Get(kDetail);
        return detail.empty() ? QVariant() : QVariant(PlainToolTip(QString::fromStdString(detail)));
    }
    default:
        return QVariant();
    }
}

QVariant CInsteonLinkTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < static_cast<int>(mColumns.size()))
        return mColumns[section].title;
    return QVariant();
}

void CInsteonLinkTableModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    // The choice is kept, so later changes of rows or filter come out in the same order.
    mSortColumn = column;
    mSortOrder = order;
    _Rebuild();
    emit layoutChanged();
}

void CInsteonLinkTableModel::_Rebuild()
{
    mShown.clear();
    mShown.reserve(mRows.size());
    for (int i = 0; i < static_cast<int>(mRows.size()); ++i)
        if (!mFilter || mFilter(mRows[i]))
            mShown.push_back(i);
    // Without a valid sort column, such as -1, the shown rows stay in their own order.
    if (mSortColumn < 0 || mSortColumn >= static_cast<int>(mColumns.size()))
        return;
    const CInstnLinkKey& key = mColumnKeys[mSortColumn];
    const bool ascending = mSortOrder == Qt::AscendingOrder;
    // Equal values give false in both directions, so the stable sort leaves ties in row order. For
    // the values 5, 3, 5, ascending gives rows 1, 0, 2 and descending 0, 2, 1.
    const auto ordered = [ascending](int order) { return ascending ? order < 0 : order > 0; };
    if (mColumns[mSortColumn].numeric) {
        // Sized for all rows, not just the shown ones, because the sort looks values up by row
        // index. Entries of hidden rows stay 0 and are not read.
        std::vector<std::int64_t> numbers(mRows.size());
        for (int i : mShown)
            numbers[i] = InstnIntFromText(mRows[i].Get(key));
        std::stable_sort(mShown.begin(), mShown.end(), [&](int a, int b) {
            return ordered(numbers[a] < numbers[b] ? -1 : numbers[a] > numbers[b] ? 1 : 0);
        });
        return;
    }
    std::vector<QString> texts(mRows.size());
    for (int i : mShown)
        texts[i] = QString::fromStdString(mRows[i].Get(key));
    std::stable_sort(mShown.begin(), mShown.end(), [&](int a, int b) {
        return ordered(QString::compare(texts[a], texts[b], Qt::CaseInsensitive));
    });
}
