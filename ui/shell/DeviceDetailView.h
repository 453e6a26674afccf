#pragma once

// The device pane's control area: up to four views at numbered positions in
// two rows (1 left and 2 right on top, 3 and 4 below). The wider row is
// centred and the other starts at the same x; row 1 is as high as its
// tallest view; row 2 stretches down to the bottom of the superview but is
// never lower than 128 nor than its views need.
//
// KVDeviceDetailLayout keeps the arithmetic without widgets (views are
// opaque keys with frames, y growing downward); KVDeviceDetailView places
// real widgets by it. Also here: KVButtonCell, a button that takes a string
// value as its title, and MyNSView, an opaque view that paints an image over
// white. Main thread only.

#include <QPixmap>
#include <QPushButton>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

#include <map>
#include <stdexcept>

class KVDeviceDetailLayout
{
public:
    // Subviews are no wider than this.
    static constexpr double kMaxSubviewWidth = 589;
    // The height of an empty row 1, the least height of a filled row 2 and
    // the view's height while row 2 is empty.
    static constexpr double kRowHeight = 128;

    struct SItem
    {
        const void* view = nullptr;
        QRectF frame;
        double ownHeight = 0; // the height it was given, before row 2 stretched it
    };

    // Puts, replaces (view given) or removes (view null) the view at a
    // position; the view's frame is its current one. A view given again
    // with another height (its content changed) is handled as a
    // replacement, and a row's height always follows the views in it. A
    // view wider than 589 or a position outside 1-4 throws std::out_of_range
    // before anything changes; removing at a position outside 1-4 does nothing.
    void setSubview(const void* view, const QRectF& frame, int position);
    void setRow1Height(double height);
    void setRow2Height(double height);
    // The height given is derived from the rows (see the .cpp).
    void setFrame(const QRectF& rect);
    // Centres the wider row; only x changes.
    void resizeSubviews();

    // The superview's height (0: none).
    void setSuperviewHeight(double height) { mSuperHeight = height; }

    double row1Height() const { return mRow1Height; }
    double row2Height() const { return mRow2Height; }
    double xCoordinate() const { return mXCoordinate; }
    const QRectF& frame() const { return mFrame; }
    const std::map<int, SItem>& viewMap() const { return mViewMap; }
    // Null when the position is empty.
    const SItem* itemAt(int position) const;

private:
    static int _SiblingOf(int position);
    double _Width(int position) const;
    double _Row2OwnHeight() const;
    void _SetOwnHeight(double rowsHeight);

    std::map<int, SItem> mViewMap;
    double mRow1Height = 0;
    double mRow2Height = 0;
    double mXCoordinate = 0;
    double mSuperHeight = 0;
    QRectF mFrame;
};

class KVDeviceDetailView : public QWidget
{
public:
    explicit KVDeviceDetailView(QWidget* parent = nullptr);

    // As the layout's setSubview, with the size the widget needs (invalid:
    // its current size); the widget becomes a child here and its geometry
    // follows the layout. A widget removed is hidden and given back to no
    // parent (its owner keeps it).
    void setSubview(QWidget* view, int position, QSize size = QSize());
    QWidget* subviewAt(int position) const;
    const KVDeviceDetailLayout& layoutState() const { return mLayout; }

    // Follows the height of the area that shows it (the superview).
    void setSuperviewHeight(double height);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _Apply();

    KVDeviceDetailLayout mLayout;
    std::map<int, QWidget*> mWidgets;
    bool mApplying = false;
};

// A push button whose value, when a string, is its title; any other value
// checks or unchecks it as a plain button cell would.
class KVButtonCell : public QPushButton
{
public:
    using QPushButton::QPushButton;
    void setObjectValue(const QVariant& value);
};

// An opaque view: white, with the background image scaled over it.
class MyNSView : public QWidget
{
public:
    explicit MyNSView(QWidget* parent = nullptr);
    void setBackgroundImage(const QPixmap& image);
    const QPixmap& backgroundImage() const { return mImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap mImage;
};
