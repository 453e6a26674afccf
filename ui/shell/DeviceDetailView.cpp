#include "ui/shell/DeviceDetailView.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <optional>

// ---- the arithmetic ---------------------------------------------------------------------------

const KVDeviceDetailLayout::SItem* KVDeviceDetailLayout::itemAt(int position) const
{
    auto it = mViewMap.find(position);
    return it == mViewMap.end() ? nullptr : &it->second;
}

int KVDeviceDetailLayout::_SiblingOf(int position)
{
    switch (position) {
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 4;
    case 4:
        return 3;
    default:
        return 0;
    }
}

double KVDeviceDetailLayout::_Width(int position) const
{
    const SItem* item = itemAt(position);
    return item ? item->frame.width() : 0;
}

void KVDeviceDetailLayout::setSubview(const void* view, const QRectF& frame, int position)
{
    const SItem* sibling = itemAt(_SiblingOf(position));
    if (view == nullptr) {
        if (position < 1 || position > 4)
            return;
        if (position <= 2)
            setRow1Height(sibling ? sibling->frame.height() : kRowHeight);
        else
            setRow2Height(sibling ? sibling->frame.height() : 0);
        mViewMap.erase(position);
        return;
    }
    if (frame.width() > kMaxSubviewWidth)
        throw std::out_of_range("Subviews in a KVDeviceDetailView must be no wider than 589.");
    if (position < 1 || position > 4)
        throw std::out_of_range("Subviews in a KVDeviceDetailView must be assigned to positions 1-4 only.");

    const SItem* oldItem = itemAt(position);
    const std::optional<SItem> old = oldItem ? std::optional<SItem>(*oldItem) : std::nullopt;
    mViewMap[position] = SItem { view, frame, frame.height() };
    const bool sameBounds = old && old->frame.width() == frame.width() && old->ownHeight == frame.height();
    if (old && old->view == view && sameBounds) {
        // Laid out again below.
        mViewMap[position].frame = old->frame;
    } else if (old) {
        // Another view, or the same one grown or shrunk with its content.
        if (!sameBounds) {
            if (position >= 3) {
                mViewMap[position].frame.setHeight(old->frame.height());
            } else {
                // Row 1 takes what its views now need (the view alone: its
                // own height, not 128), so that nothing overlaps row 2.
                const SItem* sib = itemAt(_SiblingOf(position));
                setRow1Height(sib ? std::max(frame.height(), sib->frame.height()) : frame.height());
            }
        }
        mViewMap[position].frame.moveTopLeft(old->frame.topLeft());
        if (position >= 3 && !sameBounds)
            setFrame(mFrame); // row 2 follows what its views need
    } else {
        const double siblingHeight = sibling ? sibling->frame.height() : 0;
        double x = mXCoordinate;
        if ((position == 2 || position == 4) && sibling)
            x += sibling->frame.width();
        double y = 0;
        if (position <= 2) {
            setRow1Height(sibling ? std::max(frame.height(), siblingHeight) : frame.height());
        } else {
            y = mRow1Height;
            setRow2Height(sibling
                    ? std::max(std::max(frame.height(), siblingHeight), mSuperHeight - mRow1Height)
                    : frame.height());
        }
        mViewMap[position].frame = QRectF(x, y, frame.width(), frame.height());
        setFrame(QRectF(mFrame.topLeft(), QSizeF(mFrame.width(), mRow1Height + mRow2Height)));
    }
    resizeSubviews();
}

void KVDeviceDetailLayout::_SetOwnHeight(double rowsHeight)
{
    setFrame(QRectF(mFrame.topLeft(), QSizeF(mFrame.width(), rowsHeight)));
}

void KVDeviceDetailLayout::setRow1Height(double height)
{
    if (height == mRow1Height)
        return;
    mRow1Height = height;
    for (int position : { 3, 4 }) {
        auto it = mViewMap.find(position);
        if (it != mViewMap.end())
            it->second.frame.moveTop(height);
    }
    _SetOwnHeight(mRow2Height == 0 ? mRow1Height : mRow1Height + mRow2Height);
}

void KVDeviceDetailLayout::setRow2Height(double height)
{
    if (height == mRow2Height)
        return;
    if (height == 0)
        mRow2Height = 0;
    else if (mSuperHeight > mRow2Height + mRow1Height)
        mRow2Height = mSuperHeight - mRow1Height; // row 2 fills the superview
    else
        mRow2Height = height;
}

double KVDeviceDetailLayout::_Row2OwnHeight() const
{
    double own = 0;
    for (int position : { 3, 4 })
        if (const SItem* item = itemAt(position))
            own = std::max(own, item->ownHeight);
    return own;
}

void KVDeviceDetailLayout::setFrame(const QRectF& rect)
{
    // Row 2 is never lower than 128, nor than the views in it need: a
    // view stretched to the row keeps all its content in view.
    const double own = _Row2OwnHeight();
    const double least = std::max(kRowHeight, own);
    double height = 0;
    if (mRow2Height == 0) {
        height = kRowHeight;
    } else if (mSuperHeight > mRow1Height + mRow2Height) {
        if (mRow1Height + least > mSuperHeight)
            mRow2Height = least;
        else if (rect.height() >= mRow1Height + least)
            mRow2Height = mSuperHeight - mRow1Height;
        mRow2Height = std::max(mRow2Height, own);
        height = mRow1Height + mRow2Height;
    } else if (mRow2Height == least) {
        height = mRow1Height + least;
    } else {
        mRow2Height = mRow1Height + least > mSuperHeight ? least : mSuperHeight - mRow1Height;
        height = mRow1Height + mRow2Height;
    }
    for (int position : { 3, 4 }) {
        auto it = mViewMap.find(position);
        if (it != mViewMap.end())
            it->second.frame.setHeight(mRow2Height);
    }
    mFrame = QRectF(rect.topLeft(), QSizeF(rect.width(), height));
}

void KVDeviceDetailLayout::resizeSubviews()
{
    const double row1 = _Width(1) + _Width(2);
    const double row2 = _Width(3) + _Width(4);
    mXCoordinate = mFrame.width() / 2 - std::max(row1, row2) / 2;
    auto placeAt = [this](int position, double x) {
        auto it = mViewMap.find(position);
        if (it != mViewMap.end())
            it->second.frame.moveLeft(x);
    };
    placeAt(1, mXCoordinate);
    placeAt(3, mXCoordinate);
    placeAt(2, mXCoordinate + _Width(1));
    placeAt(4, mXCoordinate + _Width(3));
}

// ---- the widget -------------------------------------------------------------------------------

KVDeviceDetailView::KVDeviceDetailView(QWidget* parent)
    : QWidget(parent)
{
    mLayout.setFrame(QRectF(0, 0, width(), 0));
}

void KVDeviceDetailView::setSubview(QWidget* view, int position, QSize size)
{
    if (view && !size.isValid())
        size = view->size();
    mLayout.setSubview(view, view ? QRectF(view->pos(), size) : QRectF(), position);
    auto it = mWidgets.find(position);
    QWidget* old = it == mWidgets.end() ? nullptr : it->second;
    if (view == nullptr) {
        mWidgets.erase(position);
    } else {
        mWidgets[position] = view;
        if (view->parentWidget() != this)
            view->setParent(this);
    }
    if (old && old != view) {
        bool elsewhere = false;
        for (const auto& entry : mWidgets)
            elsewhere = elsewhere || entry.second == old;
        if (!elsewhere)
            old->hide();
    }
    _Apply();
}

QWidget* KVDeviceDetailView::subviewAt(int position) const
{
    auto it = mWidgets.find(position);
    return it == mWidgets.end() ? nullptr : it->second;
}

void KVDeviceDetailView::setSuperviewHeight(double height)
{
    mLayout.setSuperviewHeight(height);
    mLayout.setFrame(QRectF(0, 0, width(), height));
    mLayout.resizeSubviews();
    _Apply();
}

QSize KVDeviceDetailView::sizeHint() const
{
    const double rows = mLayout.row1Height() + mLayout.row2Height();
    double width = 0;
    for (const auto& [position, item] : mLayout.viewMap())
        width = std::max(width, item.frame.right() - mLayout.xCoordinate());
    return QSize(static_cast<int>(std::ceil(width)),
        static_cast<int>(std::ceil(std::max(mLayout.frame().height(), rows))));
}

void KVDeviceDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (mApplying)
        return;
    mLayout.setFrame(QRectF(0, 0, width(), height()));
    mLayout.resizeSubviews();
    _Apply();
}

void KVDeviceDetailView::_Apply()
{
    mApplying = true;
    for (const auto& [position, item] : mLayout.viewMap()) {
        auto it = mWidgets.find(position);
        if (it == mWidgets.end())
            continue;
        it->second->setGeometry(item.frame.toRect());
        it->second->show();
    }
    // Rows taller or wider than the view's own frame would be cut: the
    // widget takes the rows' size when that is more, and its area scrolls.
    const QSize rows = sizeHint();
    setMinimumSize(rows.width(), rows.height());
    mApplying = false;
    update();
}

// ---- the small views --------------------------------------------------------------------------

void KVButtonCell::setObjectValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        setText(value.toString());
        return;
    }
    if (isCheckable())
        setChecked(value.toBool());
}

MyNSView::MyNSView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MyNSView::setBackgroundImage(const QPixmap& image)
{
    if (image.cacheKey() == mImage.cacheKey())
        return;
    mImage = image;
    update();
}

void MyNSView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!mImage.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(rect(), mImage, mImage.rect());
    }
}
