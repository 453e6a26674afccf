#pragma once

// A table of INSTEON link rows (CInstnLinkRow): the link editor's two tables
// and the responders of an action group's scene step. Each column shows one
// field of the row as plain text in the row's colour; the status explanation
// is the row's tool tip. A filter hides rows without removing them, and a
// sort orders the shown rows; both keep the rows' own order untouched. A sort
// reads each row's field once, not on every comparison.

#include "model/elements/InsteonLinksUtils.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class CInsteonLinkTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct SColumn
    {
        QString title;
        std::string key;
        bool numeric = false; // sorts by the number of the text
    };

    explicit CInsteonLinkTableModel(std::vector<SColumn> columns, QObject* parent = nullptr);

    void SetRows(std::vector<CInstnLinkRow> rows);
    const std::vector<CInstnLinkRow>& Rows() const { return mRows; }
    std::vector<CInstnLinkRow>& MutableRows() { return mRows; }
    // Shows only the rows the predicate accepts; none: every row.
    void SetFilter(std::function<bool(const CInstnLinkRow&)> filter);
    // The rows' index (in Rows()) of a shown row, or -1.
    int RowIndexOfShown(int shownRow) const;
    // The shown row of a row's index, or -1 when hidden.
    int ShownRowOfIndex(int index) const;
    // Tells the views that the row (by its index in Rows()) changed.
    void RowChanged(int index);
    // After rows were added or removed through MutableRows().
    void RowsReset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void _Rebuild();

    std::vector<SColumn> mColumns;
    std::vector<CInstnLinkKey> mColumnKeys; // the columns' fields, looked up once
    std::vector<CInstnLinkRow> mRows;
    std::vector<int> mShown; // indices into mRows, in display order
    std::function<bool(const CInstnLinkRow&)> mFilter;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
};
