#pragma once

// ImageAndTextCell: the item delegate of the main outline's column. A small
// image at the left (the folder image for folders, none for base folders),
// then the name in the small system font, cut with an ellipsis when it does
// not fit; base folders sit one pixel lower; the selected row's name is bold
// and white. The outline controller says, per node, which image, colour and
// kind to draw (SOutlineCellLook).

#include "ui/browser/MainOutlineController.h"

#include <QStyledItemDelegate>

#include <functional>

class QFontMetrics;

class ImageAndTextCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using TLookProvider = std::function<SOutlineCellLook(const QModelIndex&)>;

    static constexpr int kImageInset = 3;

    explicit ImageAndTextCell(TLookProvider look, QObject* parent = nullptr);

    // With an image: the image's size, 3 right of the bounds' left edge,
    // centred vertically; without one the null rectangle.
    static QRect imageRectForBounds(const QRect& bounds, const QSize& image);
    // With an image: the bounds less a strip of (image width + 3) at the
    // left; without one the null rectangle.
    static QRect titleRectForBounds(const QRect& bounds, const QSize& image);
    // The text as it fits the width: unchanged when it fits or has two
    // characters or fewer; otherwise cut at the end one character at a time
    // (white space before the cut goes with it) and ended by an ellipsis.
    static QString truncateString(const QString& text, int width, const QFontMetrics& metrics);
    // The small system font the names are drawn in.
    static QFont smallFont(const QFont& base);
    // Where the name is drawn in a cell's text area (2 right; a base folder 1 lower).
    static QRect textRect(const QRect& textArea, bool metaItem);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TLookProvider mLook;
};
