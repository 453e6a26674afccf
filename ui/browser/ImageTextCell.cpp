/*
 * Paints, measures and places the editor of an outline cell made of an optional image and a
 * shortened name. Painting lets the style draw the bare row first, then lays the image and the
 * name over it using the static geometry helpers. The look callback is asked afresh for painting,
 * sizing and editing, and a default look stands in when no callback was given.
 */
#include "ui/browser/ImageTextCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {
const QChar kEllipsis(0x2026);
} // namespace

ImageAndTextCell::ImageAndTextCell(TLookProvider look, QObject* parent)
    : QStyledItemDelegate(parent)
    , mLook(std::move(look))
{
}

QRect ImageAndTextCell::imageRectForBounds(const QRect& bounds, const QSize& image)
{
    if (image.isEmpty())
        return QRect();
    // Rounds up, so a 16 high image in a 19 high cell starts 2 down; a taller image gives a
    // negative offset and overhangs both edges.
    const int top = static_cast<int>(std::ceil((bounds.height() - image.height()) * 0.5));
    return QRect(QPoint(bounds.left() + kImageInset, bounds.top() + top), image);
}

QRect ImageAndTextCell::titleRectForBounds(const QRect& bounds, const QSize& image)
{
    if (image.isEmpty())
        return QRect();
    return bounds.adjusted(image.width() + kImageInset, 0, 0, 0);
}

QString ImageAndTextCell::truncateString(const QString& text, int width, const QFontMetrics& metrics)
{
    if (text.size() <= 2 || metrics.horizontalAdvance(text) <= width)
        return text;
    // Negative when the width is below the ellipsis itself; the loop then empties the text and the
    // ellipsis is returned alone.
    const int available = width - metrics.horizontalAdvance(kEllipsis);
    QString cut = text;
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut) > available) {
        // Drop the last character and any white space before it.
        int i = static_cast<int>(cut.size()) - 2;
        // With "ab cd" the first pass leaves "ab c", the second skips the space and leaves "ab".
        while (i >= 0 && cut.at(i).isSpace())
            --i;
        cut.truncate(i + 1);
    }
    return cut + kEllipsis;
}

QFont ImageAndTextCell::smallFont(const QFont& base)
{
    QFont font(base);
    // A font sized in pixels reports -1 and keeps its size; otherwise 12 becomes 10, and 8 stops
    // at 7.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2.0));
    return font;
}

QRect ImageAndTextCell::textRect(const QRect& textArea, bool metaItem)
{
    return textArea.adjusted(2, metaItem ? 1 : 0, 0, 0);
}

void ImageAndTextCell::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const SOutlineCellLook look = mLook ? mLook(index) : SOutlineCellLook();
    // Must be taken before the option's text is cleared for the style's own drawing.
    const QString text = opt.text;
    // The row's background and selection as the style draws them, without text.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    QRect rest = opt.rect;
    if (!look.image.isNull()) {
        // Layout uses logical units: a 32 pixel image with a device pixel ratio of 2 takes 16.
        const QSize size = look.image.deviceIndependentSize().toSize();
        painter->drawPixmap(imageRectForBounds(opt.rect, size), look.image);
        rest = titleRectForBounds(opt.rect, size);
    }
    const bool selected = opt.state & QStyle::State_Selected;
    QFont font = smallFont(opt.font);
    if (selected)
        font.setBold(true);
    painter->setFont(font);
    QColor color = look.textColor.isValid() ? look.textColor : opt.palette.color(QPalette::Text);
    if (selected)
        color = Qt::white;
    painter->setPen(color);
    const QRect area = textRect(rest, look.metaItem);
    // Measured after bold is set, since the selected name may be wider and need an earlier cut.
    const QFontMetrics metrics(font);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        truncateString(text, area.width(), metrics));
    painter->restore();
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const SOutlineCellLook look = mLook ? mLook(index) : SOutlineCellLook();
    // The inset is added even without an image; a 16 by 16 image adds 19 in width and asks for a
    // height of at least 18.
    size.rwidth() += kImageInset;
    if (!look.image.isNull()) {
        const QSize image = look.image.deviceIndependentSize().toSize();
        size.rwidth() += image.width();
        size.setHeight(std::max(size.height(), image.height() + 2));
    }
    return size;
}

void ImageAndTextCell::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    const SOutlineCellLook look = mLook ? mLook(index) : SOutlineCellLook();
    // The field editor covers the name only.
    if (!look.image.isNull())
        opt.rect.setLeft(opt.rect.left() + look.image.deviceIndependentSize().toSize().width() + kImageInset);
    QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
}
