#pragma once

// The device table's Status cell: a device's status image at the left edge
// and its status text beside it; anything without a status is drawn as plain
// text. In a selected row the text is white.

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QStyledItemDelegate>

#include <functional>

class DeviceStatus;

// Where the image and the text go in a cell: the image part is the image's
// width + 8 + 3 from the left edge, the image 8 in, centred vertically
// (the odd point below); without an image the text takes the whole cell.
struct SStatusCellParts
{
    QRect imagePart;
    QRect image;
    QRect text;
};
SStatusCellParts StatusCellParts(const QRect& cell, const QSize& imageSize);

class DevStatusCell : public QStyledItemDelegate
{
public:
    // The status of the row of an index (null: none), and the image of a name.
    using TStatusOf = std::function<const DeviceStatus*(const QModelIndex&)>;
    using TImageNamed = std::function<QPixmap(const QString& name)>;

    // Without an image finder the built-in images are used.
    explicit DevStatusCell(TStatusOf statusOf, TImageNamed imageNamed = {}, QObject* parent = nullptr);

    // The status's image, or a null pixmap.
    QPixmap imageFor(const QModelIndex& index) const;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    TStatusOf mStatusOf;
    TImageNamed mImageNamed;
};
