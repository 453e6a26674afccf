#pragma once

// The table cell of a two-column text value (DualTextObject): the first
// text in a column of the value's own width (half the cell without one), the
// second beside it; a value without a second text, or any other value,
// draws as ordinary cell text. The delegate asks the pane for the value of
// an index; the model's own text stays what sorting and accessibility read.

#include "ui/browser/DualTextObject.h"

#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

class MyNSDualTextFieldCell : public QStyledItemDelegate
{
public:
    // The value shown at an index, or null for ordinary text.
    using TValueOf = std::function<const DualTextObject*(const QModelIndex&)>;

    MyNSDualTextFieldCell(TValueOf valueOf, QObject* parent = nullptr);

    // The two columns of a cell: the first is 2 points narrower than its
    // width, the second starts 2 points after it and is 2 points narrower.
    struct SColumns
    {
        QRect first;
        QRect second;
    };
    static SColumns ColumnRects(const QRect& cell, const DualTextObject& value);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TValueOf mValueOf;
};
