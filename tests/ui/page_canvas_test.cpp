// The page canvas without a server: where the grid lines lie, captions wrapped
// and measured with this machine's fonts, a missing font family logged once,
// positions from a page's XML clamped before they are drawn, and the editing
// gestures (snapping, the drag threshold, the arrow keys, the marquee, the
// width handle) on a recording host.

#include "client/ImageMgr.h"
#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "foundation/Log.h"
#include "platform/QtResources.h"
#include "tests/ui/support/LocalHttpResponder.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageFonts.h"
#include "ui/pages/PageGeometry.h"
#include "ui/pages/PageWebImages.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace ui_test;

// Registered during static initialisation, so a Qt application exists before a fixture constructs
// its canvas widget. GoogleTest owns the object and deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The editor's side, recorded: the selection and the preview updates.
class CRecordingHost : public IPageCanvasHost
{
public:
    // A page of 400 by 300 that the canvas edits directly; tests read the results of a gesture
    // from it.
    CControlPage page { CCString("P"), CCString(), CCPoint { 400, 300 } };
    // Kept in the order of selection, not sorted; the tests compare that order as well as the
    // contents.
    std::vector<int> selection;
    std::vector<int> updates;

    CControlPage* previewPage() override { return &page; }
    const std::vector<int>& getSelectionList() const override { return selection; }
    bool selectionContains(int i) const override
    {
        return std::find(selection.begin(), selection.end(), i) != selection.end();
    }
    bool addToSelection(int i, bool) override
    {
        // Negative indices and those already selected are refused, so this call adds no
        // duplicates.
        if (i < 0 || selectionContains(i))
            return false;
        selection.push_back(i);
        return true;
    }
    bool removeFromSelection(int i, bool) override
    {
        // Returns false when the index was not selected, leaving the list as it was.
        const auto found = std::find(selection.begin(), selection.end(), i);
        if (found == selection.end())
            return false;
        selection.erase(found);
        return true;
    }
    bool setSingleSelection(int i, bool) override
    {
        // A negative index clears the selection, which is how a click on nothing can be expressed.
        selection.clear();
        if (i >= 0)
            selection.push_back(i);
        return true;
    }
    void selectAllElems() override { }
    void selectionChangeEnd() override { }
    CCRect getSelectionListSnapBounds() const override
    {
        // The union starts from the empty rectangle, so with nothing selected the bounds are
        // empty.
        CCRect bounds = CCRect::Empty();
        for (int i : selection)
            bounds = UnionRect(bounds, PageElemRect(page.GetPageElem(static_cast<std::uint64_t>(i))));
        return bounds;
    }
    CCRect getSelectionListQuickRedrawBounds() const override
    {
        // The snap bounds grown by 40 and 15, leaving room around the elements for what is drawn
        // outside them.
        return GrowRect(getSelectionListSnapBounds(), 40, 15);
    }
    // Records each call with its index, so tests can check how many previews a gesture caused and
    // in which order.
    void updateServerPreview(int index) override { updates.push_back(index); }
    QByteArray getSelectionDataForDragAndCopyForType(int) const override { return QByteArray(); }
};

// Goes through the dictionary, as a page's XML does, instead of calling setters. The state image
// is off and the state text on, so no image has to be found for drawing.
CPageElem Elem(std::int32_t type, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h)
{
    CXmlDict d(CCString("PageElem"));
    d["ControlType"].SetULong(static_cast<std::uint64_t>(type));
    d["Position"].SetLongPair(x, y);
    d["Size"].SetLongPair(w, h);
    d["ShowStateImage"].SetBool(false);
    d["ShowStateText"].SetBool(true);
    CPageElem elem;
    elem.SED(d);
    return elem;
}

// A canvas on a recording host with a step of 10, with grid and snapping off at first. Tests
// change the page or the preferences and then send mouse and key events straight to the widget.
class PageCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallQtResources();
        // The page is set before the widget is resized, because the size hint should be that of a
        // canvas with a page.
        canvas.setControlPage(&host.page, &host);
        canvas.displayPrefChanged(false, false, 10, false);
        canvas.resize(canvas.sizeHint());
    }
    // Turns page coordinates into canvas pixels by adding the margin. With the margin of 40,
    // View(100, 0) is the pixel (140, 40).
    QPoint View(std::int64_t x, std::int64_t y) const
    {
        return QPoint(static_cast<int>(x) + PageCanvasView::kCanvasMargin,
            static_cast<int>(y) + PageCanvasView::kCanvasMargin);
    }
    void Drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The whole distance is covered by a single mouse move, so thresholds and snapping see one
        // step. The modifiers go with the press and the release, while the move is sent without
        // them.
        QTest::mousePress(&canvas, Qt::LeftButton, modifiers, from);
        QTest::mouseMove(&canvas, to);
        QTest::mouseRelease(&canvas, Qt::LeftButton, modifiers, to);
    }
    QImage Render()
    {
        QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        // Filled with white beforehand, so a pixel that drawCanvas leaves alone reads as white.
        image.fill(Qt::white);
        QPainter painter(&image);
        canvas.drawCanvas(painter, image.rect());
        return image;
    }

    // Declared ahead of the host and the canvas, so the image manager and the text metrics exist
    // before them and are destroyed after them.
    CImageMgr images;
    std::unique_ptr<StPageMetricsOverride> metrics = InstallPageMetrics();
    CRecordingHost host;
    PageCanvasView canvas;
};

TEST_F(PageCanvasTest, GridLinesPassThroughThePageCornerAndCoverTheMargin)
{
    // A white page on a white image leaves the grid as the sole source of other colours.
    host.page.SetColor(CCColor { 255, 255, 255 });
    canvas.displayPrefChanged(true, false, 10, false);
    const std::vector<int> xs = canvas.gridLinesX(canvas.rect());
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.front(), 0); // the margin of 40 holds four steps
    for (std::size_t i = 1; i < xs.size(); ++i)
        EXPECT_EQ(xs[i] - xs[i - 1], 10);
    // The line at the margin's width is the page's own left edge, which ties the grid to the page
    // and not to the widget.
    EXPECT_NE(std::find(xs.begin(), xs.end(), PageCanvasView::kCanvasMargin), xs.end());
    // The last line lies within one step of the right edge, so the grid reaches through the margin
    // there as well.
    EXPECT_GE(xs.back(), canvas.width() - 10);
    // The margin is the same on both axes, so the horizontal lines must match the vertical ones
    // reckoned for a strip as wide as the canvas is high.
    EXPECT_EQ(canvas.gridLinesY(canvas.rect()), canvas.gridLinesX(QRect(0, 0, canvas.height(), 1)));

    // Drawn where they are reckoned, also in the margin; nothing between.
    const QImage image = Render();
    // At (50, 5) a vertical line crosses the top margin; x 55 is midway between the lines at 50
    // and 60. The pair at x 5 tests the horizontal lines in the left margin in the same way.
    EXPECT_NE(image.pixelColor(50, 5), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(55, 5), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(5, 70), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(5, 75), QColor(Qt::white));
    // Both directions blend the same colour, and a crossing blends it twice.
    EXPECT_EQ(image.pixelColor(50, 5), image.pixelColor(5, 70));
    // At (50, 70) lines of both directions meet, since both numbers are multiples of 10.
    EXPECT_NE(image.pixelColor(50, 70), image.pixelColor(50, 5));
    canvas.displayPrefChanged(false, false, 10, false);
    EXPECT_EQ(Render().pixelColor(50, 5), QColor(Qt::white));
}

TEST_F(PageCanvasTest, ACaptionWrapsAtItsWidthWithTheRealFont)
{
    const CCString text("Living room lamp by the window");
    const QFont font = PageFont(CCString("Arial"), 12);
    const QFontMetricsF real(font);
    // A width of -1 asks for one line without wrapping, which gives the plain advance of the text
    // and one line's height without leading.
    const CCPoint oneLine = MeasurePageText(QString::fromUtf8(text.GetCString()), font, -1);
    EXPECT_EQ(oneLine.x, std::lround(real.horizontalAdvance(QString::fromUtf8(text.GetCString()))));
    EXPECT_EQ(oneLine.y, std::lround(real.ascent() + real.descent()));

    CXmlDict d(CCString("PageElem"));
    d["ControlType"].SetULong(100);
    // The caption starts as a short text with a stored size of 80 by 10, so the size read later
    // has to come from measuring the new caption.
    d["CaptionName"].SetString(CCString("x"));
    d["CaptionWraps"].SetBool(true);
    d["CaptionCurWidth"].SetLong(80);
    d["CaptionCurHeight"].SetLong(10);
    CPageElem elem;
    elem.SED(d);
    elem.SetCaptionName(text); // measured at the stored width
    const CCPoint wrapped = elem.GetCaptionTextSize();
    EXPECT_LE(wrapped.x, 80);
    // Makes sure that the text really needs wrapping with this machine's font; otherwise the width
    // check would prove nothing.
    EXPECT_GT(oneLine.x, 80);
    // The number of lines is worked back from the height. With a line height of 14 and a leading
    // of 1, three lines are 3 * 14 + 2 * 1 = 44 high, and 44 / 14 = 3.14 rounds to 3.
    const int lines = static_cast<int>(std::lround(wrapped.y / (real.ascent() + real.descent())));
    EXPECT_GE(lines, 3);
    // Leading is counted between lines and not after the last one, and a negative leading counts
    // as 0.
    EXPECT_EQ(wrapped.y, std::lround(lines * (real.ascent() + real.descent()) + (lines - 1) * std::max(0.0, real.leading())));
}

TEST_F(PageCanvasTest, AMissingFontFamilyFallsBackAndIsLoggedOnce)
{
    // The count is compared relative to its value here, since it may already have been raised by
    // other tests in the process.
    const int before = MissingPageFontFamilyCount();
    const QFont first = PageFont(CCString("No Such Family 7"), 14);
    // Asked for in another size: the family is noted by its name, so the count goes up by one for
    // both calls, while the size asked for is still honoured.
    const QFont again = PageFont(CCString("No Such Family 7"), 20);
    EXPECT_EQ(MissingPageFontFamilyCount(), before + 1);
    EXPECT_EQ(first.family(), QFont().family());
    EXPECT_EQ(again.pixelSize(), 20);
    // Drawing with it again and again logs nothing more.
    CPageElem elem = Elem(kPageControl_Variable, 10, 10, 100, 20);
    elem.SetStateTextFontType(0);
    host.page.AddPageElem(elem);
    Render();
    Render();
    EXPECT_EQ(MissingPageFontFamilyCount(), before + 1);
}

TEST_F(PageCanvasTest, PositionsAndSizesFromXmlAreClampedBeforeTheyAreDrawn)
{
    CXmlDict d(CCString("PageElem"));
    d["ControlType"].SetULong(2);
    // These values do not fit in 32 bits, so an unclamped conversion to Qt's int coordinates would
    // go wrong.
    d["Position"].SetLongPair(9000000000000LL, -9000000000000LL);
    d["Size"].SetLongPair(9000000000000LL, 9000000000000LL);
    d["ShowStateText"].SetBool(true);
    d["CaptionName"].SetString(CCString("far away"));
    CPageElem elem;
    elem.SED(d);
    host.page.AddPageElem(elem);
    // One side is too large and the other negative: the width becomes kPageCoordLimit and the
    // height 0.
    host.page.SetSize(CCPoint { 5000000000LL, -3 });
    canvas.backgroundChanged();
    const CCRect rect = PageElemRect(host.page.GetPageElem(0));
    // Position and size are clamped separately. The left edge is the limit and the right edge the
    // limit plus a width of the limit, so twice the limit; the top is minus the limit, and adding
    // the height gives 0.
    EXPECT_EQ(rect, (CCRect { kPageCoordLimit, -kPageCoordLimit, 2 * kPageCoordLimit, 0 }));
    EXPECT_EQ(canvas.canvasRect().size(), QSize(static_cast<int>(kPageCoordLimit), 0));
    // Selected, and with the preferences switched on below, so that the drawing for selection and
    // grid meets the extreme coordinates too.
    host.selection = { 0 };
    canvas.displayPrefChanged(true, true, 10, true);
    // The image is not filled, because its pixels are not compared; the point is that drawing with
    // such coordinates completes.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.drawCanvas(painter, image.rect());
    EXPECT_EQ(canvas.hitTest(QPoint(50, 50)), -1);
}

TEST_F(PageCanvasTest, MovesSnapToTheGridAsTheTableSays)
{
    // One row of the table. The landing place is the element's page x after the drag, and updates
    // is the number of previews the host was asked for.
    struct SCase
    {
        const char* name;
        bool snap;
        std::int64_t x, width; // the element, at page y 50, 20 high
        int drag; // to the right
        std::int64_t landsAt;
        std::size_t updates;
    };
    // Snapping compares the left edge with the last pixel at the right. Row three: 23 + 5 = 28 is
    // 2 short of 30, and the last pixel 28 + 24 = 52 is 2 past 50; the tie goes to the right,
    // giving 26. Row four: 28 is 2 from 30, but 47 is 3 from 50, giving 30. Row five: 33 is 3 from
    // 30, but 52 is 2 from 50, giving 31.
    const SCase cases[] = {
        { "free, under the threshold", false, 23, 25, 3, 23, 0 },
        { "free, past the threshold", false, 23, 25, 4, 27, 1 },
        { "snapped, tie: the right edge wins", true, 23, 25, 5, 26, 1 },
        { "snapped, the left edge is nearer", true, 23, 20, 5, 30, 1 },
        { "snapped, the right edge is nearer", true, 20, 20, 13, 31, 1 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the row's element has index 0 and the updates counted are its
        // own.
        host.page.Clear();
        host.page.AddPageElem(Elem(kPageControl_Variable, c.x, 52, c.width, 20));
        host.selection.clear();
        host.updates.clear();
        canvas.displayPrefChanged(false, c.snap, 10, false);
        // Two pixels inside the left edge and at page y 60, between the element's top at 52 and
        // its bottom at 72, so the press hits the element.
        const QPoint grab = View(c.x + 2, 60);
        Drag(grab, grab + QPoint(c.drag, 0));
        EXPECT_EQ(host.page.GetPageElem(0).GetPosition().x, c.landsAt);
        EXPECT_EQ(host.updates.size(), c.updates);
        EXPECT_FALSE(canvas.isHoldingNoDelay());
        // The gesture must leave the snap preference as it was set.
        EXPECT_EQ(canvas.snapGrid(), c.snap);
        EXPECT_FALSE(canvas.showGrid()); // shown only while the move snapped
    }
}

TEST_F(PageCanvasTest, AMoveThatFailsReleasesTheNoDelayCounter)
{
    host.page.AddPageElem(Elem(kPageControl_Variable, 100, 100, 50, 20));
    const QPoint grab = View(110, 110);
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, grab);
    // The hold begins with the press, before there has been a move, so each way out of the gesture
    // has to release it.
    ASSERT_TRUE(canvas.isHoldingNoDelay());
    // The element goes while the mouse holds it: the next step fails.
    host.page.Clear();
    // Twenty pixels is past the drag threshold, so the canvas really tries to move the element
    // that has gone.
    QTest::mouseMove(&canvas, grab + QPoint(20, 0));
    EXPECT_FALSE(canvas.isHoldingNoDelay());
    // The release comes after the failed step has already ended the hold; it must neither take it
    // up again nor report a preview.
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, grab + QPoint(20, 0));
    EXPECT_FALSE(canvas.isHoldingNoDelay());
    EXPECT_TRUE(host.updates.empty());
}

TEST_F(PageCanvasTest, ArrowKeysNudgeByOneAndByTenWithShift)
{
    host.page.AddPageElem(Elem(kPageControl_Variable, 100, 100, 50, 20));
    host.page.AddPageElem(Elem(kPageControl_Variable, 200, 100, 50, 20));
    // Nothing selected: handled, nothing moves.
    QTest::keyClick(&canvas, Qt::Key_Right);
    EXPECT_TRUE(host.updates.empty());
    // Deliberately not in ascending order, so the check on the updates shows that they follow the
    // selection's order.
    host.selection = { 1, 0 };
    struct SKey
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        CCPoint delta;
    };
    const SKey keys[] = { { Qt::Key_Right, Qt::NoModifier, { 1, 0 } }, { Qt::Key_Left, Qt::NoModifier, { -1, 0 } },
        { Qt::Key_Down, Qt::ShiftModifier, { 0, 10 } }, { Qt::Key_Up, Qt::NoModifier, { 0, -1 } },
        { Qt::Key_Left, Qt::ShiftModifier, { -10, 0 } } };
    // The position adds up over the table: from (100, 100) to (101, 100), (100, 100), (100, 110),
    // (100, 109) and finally (90, 109).
    CCPoint expected { 100, 100 };
    for (const SKey& k : keys) {
        host.updates.clear();
        QTest::keyClick(&canvas, k.key, k.modifiers);
        expected = CCPoint { expected.x + k.delta.x, expected.y + k.delta.y };
        EXPECT_EQ(host.page.GetPageElem(0).GetPosition(), expected);
        EXPECT_EQ(host.updates, (std::vector<int> { 1, 0 }));
        EXPECT_FALSE(canvas.isHoldingNoDelay());
    }
}

TEST_F(PageCanvasTest, ClicksShiftClicksAndTheMarqueeSelect)
{
    host.page.AddPageElem(Elem(kPageControl_Variable, 10, 10, 50, 20));
    host.page.AddPageElem(Elem(kPageControl_Variable, 100, 10, 50, 20));
    host.page.AddPageElem(Elem(kPageControl_Variable, 100, 100, 50, 20));
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, View(20, 20));
    EXPECT_EQ(host.selection, (std::vector<int> { 0 }));
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::ShiftModifier, View(110, 20));
    EXPECT_EQ(host.selection, (std::vector<int> { 0, 1 }));
    // A shift click on an element that is already selected takes it out again.
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::ShiftModifier, View(20, 20));
    EXPECT_EQ(host.selection, (std::vector<int> { 1 }));
    // Selecting alone changes nothing on the page, so no preview may be asked for.
    EXPECT_TRUE(host.updates.empty());
    // A marquee that only touches an edge takes nothing; one that crosses takes it.
    Drag(View(160, 90), View(150, 130));
    EXPECT_TRUE(host.selection.empty());
    // The third element spans x 100 to 150. A marquee from 160 to 150 merely meets its edge, while
    // one that reaches 149 overlaps it by a pixel. The first of the two drags also shows that a
    // marquee without shift drops the old selection.
    Drag(View(160, 90), View(149, 130));
    EXPECT_EQ(host.selection, (std::vector<int> { 2 }));
    // With shift the marquee adds to the selection. It covers x 120 to 300 and y 0 to 15, which
    // overlaps the second element but not the first, whose right edge is at 60.
    Drag(View(300, 0), View(120, 15), Qt::ShiftModifier);
    EXPECT_EQ(host.selection, (std::vector<int> { 2, 1 }));
}

TEST_F(PageCanvasTest, TheWidthHandleOfARightAlignedTextKeepsItsRightEdge)
{
    CPageElem text = Elem(kPageControl_Variable, 100, 100, 80, 20);
    text.SetStateTextAlignment(1);
    host.page.AddPageElem(text);
    host.selection = { 0 };
    Render(); // the handle's place is stored as it is drawn
    const QRect handle = canvas.horzResizeRect();
    ASSERT_FALSE(handle.isEmpty());
    EXPECT_LT(handle.left(), View(100, 0).x()); // under the left edge, which moves
    const QPoint grab = handle.center();
    // The pointer is moved onto the handle before the press, as it would be with a real mouse.
    QTest::mouseMove(&canvas, grab);
    Drag(grab, grab + QPoint(200, 0));
    // Dragging the left edge 200 to the right would make the width 80 - 200 = -120, so it stops at
    // the least width of 10. The right edge stays at 100 + 80 = 180, which puts the left one at
    // 170.
    EXPECT_EQ(host.page.GetPageElem(0).GetSize().x, 10);
    EXPECT_EQ(host.page.GetPageElem(0).GetPosition().x, 170);
    EXPECT_FALSE(canvas.isHoldingNoDelay());
    EXPECT_EQ(host.updates, (std::vector<int> { 0 }));
}

// An element of 40 by 30 that shows a picture and no text, so the pixels read inside it come from
// the picture or its substitute. The address may be empty.
CPageElem WebImage(std::int64_t x, std::int64_t y, const std::string& address)
{
    CXmlDict d(CCString("PageElem"));
    d["ControlType"].SetULong(static_cast<std::uint64_t>(kPageControl_RefreshingImage));
    d["Position"].SetLongPair(x, y);
    d["Size"].SetLongPair(40, 30);
    d["ShowStateImage"].SetBool(true);
    d["ShowStateText"].SetBool(false);
    d["ImageFileURL"].SetString(CCString(address.c_str()));
    CPageElem elem;
    elem.SED(d);
    return elem;
}

TEST_F(PageCanvasTest, RefreshingImagesShowThePictureOfTheirAddress)
{
    CLocalHttpResponder http;
    // Encodes a picture of a single colour, 8 by 6. Scaled by 5 it fills the 40 by 30 element
    // exactly, and scaling cannot change its colour.
    const auto png = [](QColor color) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    http.answer("/lamp.png", { "HTTP/1.1 200 OK", png(Qt::red) });
    http.answer("/cam.png", { "HTTP/1.1 200 OK", png(Qt::blue) });
    host.page.SetColor(CCColor { 255, 255, 255 });
    // The first and third elements name the same picture, once with the forcebasic: prefix and
    // once without; the second has no address.
    host.page.AddPageElem(WebImage(20, 20, "forcebasic:" + http.url("/lamp.png")));
    host.page.AddPageElem(WebImage(100, 20, ""));
    host.page.AddPageElem(WebImage(180, 20, http.url("/lamp.png")));
    canvas.setControlPage(&host.page, &host); // fetched as the page is given
    const CCString lamp(http.url("/lamp.png").c_str());
    // qWaitFor keeps the event loop running, without which the reply could not arrive. The picture
    // is looked up under the address without the prefix.
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.webImages().image(lamp) != nullptr; }, 5000));
    QImage drawn = Render();
    EXPECT_EQ(drawn.pixelColor(View(40, 35)), QColor(Qt::red)); // scaled into the element
    // The last pixel of the element, which spans x 20 to 60 and y 20 to 50, so the picture has to
    // reach the far corner.
    EXPECT_EQ(drawn.pixelColor(View(59, 49)), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(View(200, 35)), QColor(Qt::red));
    const QColor missing = drawn.pixelColor(View(120, 35)); // no address: the pink fill
    EXPECT_GT(missing.red(), missing.blue());
    EXPECT_NE(missing, QColor(Qt::white));
    EXPECT_EQ(http.requests().size(), 1u); // one fetch per address

    // An element added later is fetched after the drawing that first meets it.
    host.page.AddPageElem(WebImage(260, 20, http.url("/cam.png")));
    // This drawing is needed for its side effect: it meets the new address and starts the fetch.
    // The picture itself appears in the later Render().
    Render();
    const CCString cam(http.url("/cam.png").c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.webImages().image(cam) != nullptr; }, 5000));
    EXPECT_EQ(Render().pixelColor(View(280, 35)), QColor(Qt::blue));

    // An address set again is fetched again, the new picture replacing the old.
    http.answer("/lamp.png", { "HTTP/1.1 200 OK", png(Qt::green) });
    // Old and new address are the same here, which must still lead to a new request.
    canvas.updateUrlImageCache(lamp, lamp);
    // Waits for the request to end, not for a picture to exist, since the red one from the first
    // fetch could already satisfy that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas.webImages().isPending(lamp); }, 5000));
    // The three requests are the lamp, the camera and the lamp again.
    EXPECT_EQ(http.requests().size(), 3u);
    EXPECT_EQ(Render().pixelColor(View(40, 35)), QColor(Qt::green));
}

// A control image whose request failed is asked for again once the image
// manager would ask the server again, not only when the editor reopens.
TEST(PageCanvasImages, AControlImageThatFailedIsAskedForAgainWhenTheManagerWould)
{
    // Counts failed requests by the log lines the canvas writes about them; rfind with position 0
    // tests whether the line starts with that text.
    struct CFailures : ILogSink
    {
        void Write(int, const CCString& line) override
        {
            if (line.GetStdString().rfind("PageCanvasView() caught exception", 0) == 0)
                ++count;
        }
        int count = 0;
    } failures;
    // Installed before the canvas gets its page, because the first failure is logged during that
    // call.
    StLogSinkOverride sink(&failures);
    InstallQtResources();
    // The 300 milliseconds are how long the manager remembers a failure; the waits below are
    // chosen around that figure.
    CImageMgr images(std::chrono::milliseconds(300)); // no server: every request fails
    const std::unique_ptr<StPageMetricsOverride> metrics = InstallPageMetrics();
    CRecordingHost host;
    CPageElem lamp = Elem(kPageControl_Image, 10, 10, 32, 32);
    lamp.SetShowStateImage(true);
    lamp.SetImageFileName(CCString("lamp.png"));
    host.page.AddPageElem(lamp);
    PageCanvasView canvas;
    canvas.setControlPage(&host.page, &host);
    // Giving the canvas its page asks for the image at once, and the failure has been logged by
    // the time the call returns.
    EXPECT_EQ(failures.count, 1);
    QTest::qWait(150); // within the manager's memory: not asked
    EXPECT_EQ(failures.count, 1);
    // The test neither draws nor sets the page again here, so the second request has to come from
    // the canvas itself while the event loop runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return failures.count == 2; }, 2000));
    // Takes the page and the host away from the canvas before the local objects are destroyed.
    canvas.setControlPage(nullptr, nullptr);
}

} // namespace
