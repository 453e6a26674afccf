/*
 * Paints a table cell holding two texts side by side, each cut to its own column. The value comes
 * from a function given at construction; a cell without a second text is left to the standard
 * delegate. Otherwise the style draws the empty cell first and the texts go on top.
 */
#include "ui/browser/DualTextCell.h"

#include "foundation/CCError.h"
#include "platform/StringBridge.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <utility>

// The function may be empty; cells are then painted the standard way.
MyNSDualTextFieldCell::MyNSDualTextFieldCell(TValueOf valueOf, QObject* parent)
    : QStyledItemDelegate(parent)
    , mValueOf(std::move(valueOf))
{
}

MyNSDualTextFieldCell::SColumns MyNSDualTextFieldCell::ColumnRects(const QRect& cell, const DualTextObject& value)
{
    const int width = value.firstColWidth() > 0 ? value.firstColWidth() : cell.width() / 2;
    SColumns columns;
    columns.first = QRect(cell.left(), cell.top(), std::max(0, width - 2), cell.height());
    // For a cell at 10, 200 wide, with no width set, the first column is 10 to 108 and the second
    // starts at 112 with width 98. A first column wider than the cell leaves the second with width
    // 0.
    const int secondLeft = std::min(cell.left() + width, cell.left() + cell.width()) + 2;
    columns.second = QRect(secondLeft, cell.top(), std::max(0, cell.left() + cell.width() - secondLeft), cell.height());
    return columns;
}

void MyNSDualTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DualTextObject* value = nullptr;
    try {
        value = mValueOf ? mValueOf(index) : nullptr;
    } catch (...) {
        // A failed lookup is logged and leaves the value null, so the exception does not pass into
        // Qt's painting.
        LogCurrentException(CCString("drawWithFrame"));
    }
    if (!value || !value->hasSecondStr()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The background and selection as any cell, then the two texts.
    QStyleOptionViewItem base(option);
    initStyleOption(&base, index);
    // Cleared after initStyleOption has filled it, or the style would draw the cell's own text
    // beneath the two columns.
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &base, widget);
    const SColumns columns = ColumnRects(textRect, *value);
    const bool selected = option.state & QStyle::State_Selected;
    // The painter is shared with other cells, so font and pen are put back at the end.
    painter->save();
    painter->setFont(base.font);
    painter->setPen(selected ? QColor(Qt::white) : base.palette.color(QPalette::Text));
    const auto draw = [&](const QRect& rect, const CCString& text) {
        const QString shown = base.fontMetrics.elidedText(ToQString(text), Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    };
    draw(columns.first, value->firstStr());
    draw(columns.second, value->secondStr());
    painter->restore();
}
