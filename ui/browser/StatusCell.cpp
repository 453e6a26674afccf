/*
 * Lays out and draws a table cell that has an image at its left edge and text beside it, and
 * leaves the cell to Qt's standard item drawing when the row yields no image. Painting, the size
 * hint and the editor geometry each ask imageFor again, so no image is kept between calls.
 * StatusCellParts divides the cell for painting, while the other two work out the image's width
 * plus inset and gap themselves. A change of the layout therefore has to be made in all three.
 */
#include "ui/browser/StatusCell.h"

#include "ui/browser/DeviceStatus.h"
#include "ui/kit/SmallControls.h"

#include "platform/StringBridge.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {
constexpr int kImageInset = 8;
constexpr int kImageGap = 3;
} // namespace

// For a 100 x 20 cell at (0, 0) and a 16 x 16 image, the image part is 27 wide, the text gets the
// other 73, and the image's top is at (20 + 16 + 1) / 2 - 16 = 2.
SStatusCellParts StatusCellParts(const QRect& cell, const QSize& imageSize)
{
    SStatusCellParts parts;
    // A size with a zero or negative side counts as empty; both image rectangles then stay null.
    if (imageSize.isEmpty()) {
        parts.text = cell;
        return parts;
    }
    // In a cell 20 wide, a 16 wide image takes min(20, 27) = 20 and leaves the text a width of 0,
    // never a negative one. The image rectangle itself is not shrunk.
    const int partWidth = std::min(cell.width(), imageSize.width() + kImageInset + kImageGap);
    parts.imagePart = QRect(cell.left(), cell.top(), partWidth, cell.height());
    parts.text = QRect(cell.left() + partWidth, cell.top(), cell.width() - partWidth, cell.height());
    // The image's bottom sits at the rounded-up middle of cell and image.
    const int bottom = cell.top() + (cell.height() + imageSize.height() + 1) / 2;
    parts.image = QRect(QPoint(cell.left() + kImageInset, bottom - imageSize.height()), imageSize);
    return parts;
}

DevStatusCell::DevStatusCell(TStatusOf statusOf, TImageNamed imageNamed, QObject* parent)
    : QStyledItemDelegate(parent)
    , mStatusOf(std::move(statusOf))
    , mImageNamed(imageNamed ? std::move(imageNamed)
                             : TImageNamed([](const QString& name) { return LoadNamedImage(name); }))
{
}

// Callers test the result with isNull, so a missing status finder, a row without status and an
// empty image name all look alike to them.
QPixmap DevStatusCell::imageFor(const QModelIndex& index) const
{
    const DeviceStatus* status = mStatusOf ? mStatusOf(index) : nullptr;
    if (!status || status->statusImage().IsEmpty())
        return QPixmap();
    return mImageNamed(ToQString(status->statusImage()));
}

void DevStatusCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The base call fills the palette from the option and the model's data, so white must be set
    // after it to win.
    if (option->state & QStyle::State_Selected) {
        option->palette.setColor(QPalette::HighlightedText, Qt::white);
        option->palette.setColor(QPalette::Text, Qt::white);
    }
}

void DevStatusCell::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPixmap image = imageFor(index);
    if (image.isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const SStatusCellParts parts = StatusCellParts(option.rect, image.deviceIndependentSize().toSize());
    // The row's background under the image, as the cell's own part.
    QStyleOptionViewItem background = option;
    // This call fills in the text from the model, so the text can be cleared only afterwards;
    // otherwise it would be drawn under the image too.
    initStyleOption(&background, index);
    background.text.clear();
    background.rect = parts.imagePart;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->drawPixmap(parts.image, image);
    painter->restore();
    QStyleOptionViewItem text = option;
    text.rect = parts.text;
    // The base class calls the overridden initStyleOption itself, so the text part also turns
    // white when selected.
    QStyledItemDelegate::paint(painter, text, index);
}

QSize DevStatusCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the width grows by the image part; the height stays as the base class gives it.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QPixmap image = imageFor(index);
    if (!image.isNull())
        size.rwidth() += image.deviceIndependentSize().toSize().width() + kImageInset + kImageGap;
    return size;
}

void DevStatusCell::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Editing cuts the image part off as drawing does (11 points without an image).
    const QPixmap image = imageFor(index);
    const int cut
        = (image.isNull() ? 0 : image.deviceIndependentSize().toSize().width()) + kImageInset + kImageGap;
    QStyleOptionViewItem text = option;
    // Moving the left edge keeps the right one in place. A 16 wide image cuts off 27, and the
    // limit stops a narrow cell's width at 0.
    text.rect.setLeft(option.rect.left() + std::min(cut, option.rect.width()));
    QStyledItemDelegate::updateEditorGeometry(editor, text, index);
}
