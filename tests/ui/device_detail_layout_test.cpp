// The arithmetic of the device pane's control area (positions, rows,
// centring) and of the Status cell (image part and text part), without
// widgets.

#include "ui/shell/DeviceDetailView.h"
#include "ui/browser/StatusCell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Opaque keys for the views.
int kA = 0, kB = 0, kC = 0;
const void* const A = &kA;
const void* const B = &kB;
const void* const C = &kC;

KVDeviceDetailLayout Layout(double width, double superHeight = 0)
{
    KVDeviceDetailLayout layout;
    layout.setSuperviewHeight(superHeight);
    layout.setFrame(QRectF(0, 0, width, superHeight));
    return layout;
}

std::string Refusal(KVDeviceDetailLayout& layout, const void* view, double width, int position)
{
    try {
        layout.setSubview(view, QRectF(0, 0, width, 100), position);
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "accepted";
}

TEST(DeviceDetailLayoutTest, RefusesWideViewsAndUnknownPositionsBeforeChangingAnything)
{
    const std::string wide = "Subviews in a KVDeviceDetailView must be no wider than 589.";
    const std::string where = "Subviews in a KVDeviceDetailView must be assigned to positions 1-4 only.";
    struct Case
    {
        double width;
        int position;
        std::string expected;
    };
    const Case cases[] = {
        { 590, 1, wide },
        { 590, 4, wide },
        { 590, 0, wide }, // the width is checked first
        { 589, 0, where },
        { 100, 5, where },
        { 589, 3, "accepted" },
    };
    for (const Case& c : cases) {
        KVDeviceDetailLayout layout = Layout(800);
        EXPECT_EQ(Refusal(layout, A, c.width, c.position), c.expected) << c.width << " at " << c.position;
        if (c.expected != "accepted") {
            EXPECT_TRUE(layout.viewMap().empty());
        }
    }
    // Removing never raises, wherever.
    KVDeviceDetailLayout layout = Layout(800);
    for (int position : { -1, 0, 1, 4, 5 })
        EXPECT_NO_THROW(layout.setSubview(nullptr, QRectF(), position));
}

TEST(DeviceDetailLayoutTest, RowOneIsCentredAndAsHighAsItsTallestView)
{
    KVDeviceDetailLayout layout = Layout(800);
    layout.setSubview(A, QRectF(0, 0, 225, 128), 1);
    layout.setSubview(B, QRectF(0, 0, 325, 150), 2);
    EXPECT_EQ(layout.row1Height(), 150);
    EXPECT_EQ(layout.xCoordinate(), 125);
    EXPECT_EQ(layout.itemAt(1)->frame, QRectF(125, 0, 225, 128));
    EXPECT_EQ(layout.itemAt(2)->frame, QRectF(350, 0, 325, 150));
    EXPECT_EQ(layout.frame().height(), 128) << "128 high while row 2 is empty";

    // The same bounds again: the origin is kept and no row changes.
    layout.setSubview(C, QRectF(3, 4, 225, 128), 1);
    EXPECT_EQ(layout.itemAt(1)->view, C);
    EXPECT_EQ(layout.itemAt(1)->frame, QRectF(125, 0, 225, 128));
    EXPECT_EQ(layout.row1Height(), 150);

    // The only view of row 1 gone: row 1 is 128 again.
    layout.setSubview(nullptr, QRectF(), 2);
    layout.setSubview(nullptr, QRectF(), 1);
    EXPECT_EQ(layout.row1Height(), 128);
    EXPECT_TRUE(layout.viewMap().empty());
}

TEST(DeviceDetailLayoutTest, RowTwoFillsTheSuperviewButIsNeverLowerThan128)
{
    KVDeviceDetailLayout layout = Layout(800, 600);
    layout.setSubview(A, QRectF(0, 0, 325, 150), 1);
    ASSERT_EQ(layout.row1Height(), 150);
    layout.setSubview(B, QRectF(0, 0, 325, 100), 4);
    EXPECT_EQ(layout.row2Height(), 450);
    EXPECT_EQ(layout.frame().height(), 600);
    EXPECT_EQ(layout.itemAt(4)->frame.top(), 150);
    EXPECT_EQ(layout.itemAt(4)->frame.height(), 450) << "stretched to the bottom";
    // Both rows 325 wide, centred; position 4 without a left neighbour
    // starts where row 1 does.
    EXPECT_EQ(layout.itemAt(1)->frame.left(), 237.5);
    EXPECT_EQ(layout.itemAt(4)->frame.left(), 237.5);

    // A superview lower than row 1 + 128: row 2 keeps 128.
    layout.setSuperviewHeight(200);
    layout.setFrame(QRectF(0, 0, 800, 200));
    EXPECT_EQ(layout.row2Height(), 128);
    EXPECT_EQ(layout.frame().height(), 278);

    // The only view of row 2 gone: row 2 is empty and the view 128 high.
    layout.setSubview(nullptr, QRectF(), 4);
    EXPECT_EQ(layout.row2Height(), 0);
    layout.setFrame(QRectF(0, 0, 800, 600));
    EXPECT_EQ(layout.frame().height(), 128);
}

TEST(StatusCellPartsTest, TheImagePartIsCutFromTheLeftEdge)
{
    struct Case
    {
        QSize image;
        QRect text;
        QRect imageRect;
    };
    const QRect cell(10, 20, 100, 17);
    const Case cases[] = {
        { QSize(), cell, QRect() }, // no image: a plain text cell
        { QSize(16, 16), QRect(37, 20, 73, 17), QRect(18, 21, 16, 16) }, // 27 points at the left
        { QSize(12, 10), QRect(33, 20, 77, 17), QRect(18, 24, 12, 10) }, // the odd point goes below
    };
    for (const Case& c : cases) {
        const SStatusCellParts parts = StatusCellParts(cell, c.image);
        EXPECT_EQ(parts.text, c.text) << c.image.width();
        EXPECT_EQ(parts.image, c.imageRect) << c.image.width();
    }
}

} // namespace
