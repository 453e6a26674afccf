/*
 * Draws a control page for editing and turns mouse and key input into changes of that page and of
 * the selection, which the host keeps. Page coordinates become view coordinates by adding a fixed
 * margin, and an element's place in the page's list is both its index and its z-order. Painting
 * reads cached pictures only; whatever is missing is fetched by a timer after the paint, and then
 * the view repaints. Painting also records where the resize and z-order handles lie, and the mouse
 * handlers test against those rectangles. A press picks one gesture, moves feed it, and
 * _EndGesture clears its state on release, on an error, or when the page is replaced.
 */
#include "ui/pages/PageCanvasView.h"

#include "client/ImageMgr.h"
#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/StringBridge.h"
#include "ui/kit/ImageDrawing.h"
#include "ui/pages/PageFonts.h"
#include "ui/pages/PageGeometry.h"
#include "ui/pages/PageWebImages.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

const QColor kGridColor = QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.25f);
const QColor kSelectionMarqueeColor = QColor::fromRgbF(0.0f, 0.2f, 1.0f, 1.0f);
const QColor kZOrderColor = QColor::fromRgbF(0.4f, 0.53f, 1.0f, 1.0f);
const QColor kZOrderColorSelected = QColor::fromRgbF(0.0f, 0.4f, 1.0f, 1.0f);
// Stands in for a refreshing image whose picture is not there, so the element can still be seen
// and picked.
const QColor kMissingImageFillColor = QColor::fromRgbF(0.85f, 0.65f, 0.65f, 0.25f);

constexpr int kResServerIcon = 8001;
// The handle images go in pairs: the drawing code adds 1 to these IDs for the highlighted form,
// which is why they are spaced by two. The server icon above has no such pair.
constexpr int kResCornerTopLeft = 8110;
constexpr int kResCornerTopRight = 8112;
constexpr int kResCornerBottomLeft = 8114;
constexpr int kResCornerBottomRight = 8116;
constexpr int kResZUp = 8120;
constexpr int kResZDown = 8122;
constexpr int kResZTop = 8124;
constexpr int kResZBottom = 8126;
constexpr int kResWidthHandle = 8130;
constexpr int kMinResizeWidth = 10;

const CCString kPageElemDragType("com.halvernsystems.Orvane.PageElemDragType");

// Built-in images, converted once per process; a null image when missing.
const QImage& ResourceImage(int id)
{
    // A failed load is kept as a null image, so it is logged once and not tried again in this
    // process. References into a std::map stay valid when entries are added, so callers may keep
    // the result.
    static std::map<int, QImage> images;
    auto found = images.find(id);
    if (found == images.end()) {
        QImage image;
        try {
            image = ToQImage(CImageMgr::GetResourceImage(id, 0));
        } catch (const CCError& error) {
            LogCaughtException(CCString("PageCanvasView"), error);
        }
        found = images.emplace(id, image).first;
    }
    return found->second;
}

QSize ResourceSize(int id)
{
    // A missing image has size 0 x 0, which the handle and corner code takes to mean that there is
    // nothing to draw.
    return ResourceImage(id).size();
}

QRect ToQRect(const CCRect& r)
{
    // Built from a point and a size, because QRect's own right() and bottom() are the last pixel
    // inside. A page rectangle from 10 to 30 becomes left 10, width 20, whose right() is 29; that
    // is why this code writes left() + width() for the far edge.
    return QRect(QPoint(static_cast<int>(r.left), static_cast<int>(r.top)),
        QSize(static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)));
}

// The view rectangle in coordinates that grow upwards (what snapping reckons in).
CCRect UpFromView(const QRect& r)
{
    // The vertical axis is negated, so the lower edge in the view becomes the smaller number and
    // goes into top. A view rectangle at y 10 with height 30 gives top -40 and bottom -10;
    // ViewFromUp turns that back into y 10, height 30.
    return CCRect { r.left(), -(r.top() + r.height()), r.left() + r.width(), -r.top() };
}

QRect ViewFromUp(const CCRect& r)
{
    return QRect(QPoint(static_cast<int>(r.left), static_cast<int>(-r.bottom)),
        QSize(static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)));
}

bool Meets(const QRect& a, const QRect& b)
{
    return !a.isEmpty() && !b.isEmpty() && a.intersects(b);
}

QColor ColorOf(const CCColor& c)
{
    return QColor(c.red, c.green, c.blue);
}

// The image centred in the rectangle and clipped to it.
void DrawCentred(QPainter& painter, const QImage& image, const QRect& rect)
{
    if (image.isNull() || rect.isEmpty())
        return;
    // An image larger than the rectangle gets a negative offset and is cut evenly on both sides. A
    // 10 x 10 image in a 6 x 6 rectangle at 0,0 is placed at -2,-2; the target becomes the
    // rectangle, and the source is the 6 x 6 part starting at 2,2.
    const QPoint at(rect.x() + (rect.width() - image.width()) / 2, rect.y() + (rect.height() - image.height()) / 2);
    const QRect target = QRect(at, image.size()).intersected(rect);
    if (!target.isEmpty())
        painter.drawImage(target, image, target.translated(-at));
}

// What the user sees of the canvas: the viewport of the scroll area it lies
// in (between them, the margin view); else its parent.
QWidget* ShownArea(QWidget& canvas)
{
    // The widget looked for is the ancestor that is its scroll area's viewport; comparing with
    // viewport() leaves out other children of the scroll area.
    for (QWidget* w = canvas.parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
            return w;
    return canvas.parentWidget();
}

PageCanvasView::TDragStarter& DragStarter()
{
    // One starter for the whole process, shared by every canvas. While it is empty, _DragOut runs
    // a real QDrag.
    static PageCanvasView::TDragStarter starter;
    return starter;
}

} // namespace

IPageCanvasHost::~IPageCanvasHost() = default;

PageCanvasView::PageCanvasView(QWidget* parent)
    : QWidget(parent)
    , mWebImages(new CPageWebImages(this))
{
    // Only a decoded picture causes a repaint; after a failure the placeholder fill already on
    // screen stays right.
    connect(mWebImages, &CPageWebImages::finished, this,
        [this](const QString& address, bool decoded) {
            if (decoded)
                _WebImageArrived(address);
        });
    setObjectName(QStringLiteral("pageCanvasView"));
    setAccessibleName(QStringLiteral("Page canvas"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is down, and the handles would not
    // highlight under the pointer.
    setMouseTracking(true);
    // The view paints the page but not the margin around it, so Qt must not assume that a paint
    // covers every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

PageCanvasView::~PageCanvasView()
{
    // A move or resize may still be in progress when the view goes, and the no-delay scope it
    // holds ends here.
    mNoDelay.reset();
}

PageCanvasView::TDragStarter PageCanvasView::SetDragStarter(TDragStarter starter)
{
    // Hands back the former starter, so a caller that replaces it for a while can put it back.
    return std::exchange(DragStarter(), std::move(starter));
}

void PageCanvasView::setControlPage(CControlPage* page, IPageCanvasHost* host)
{
    // Runs before the page changes: the saved positions and the selection at the press belong to
    // the old page, and a move in progress has to give back the snap and grid settings it changed.
    _EndGesture();
    mPage = page;
    mHost = host;
    // The failures are forgotten along with the images, so the new page asks afresh for every name
    // it uses, including one that failed before.
    mControlImages.clear();
    mFailedControlImages.clear();
    _LoadControlImages();
    backgroundChanged();
    _RequestWebImages(true);
}

void PageCanvasView::updateUrlImageCache(const CCString& /*oldUrl*/, const CCString& newUrl)
{
    mWebImages->request(PageImageFetchAddress(newUrl), true, true);
    update();
}

void PageCanvasView::_RequestWebImages(bool retry)
{
    if (!mPage)
        return;
    // The addresses are copied out first, so that no walk over the page is open while the requests
    // are made.
    std::vector<CCString> addresses;
    {
        TCListEnumConst<CPageElem> walk(*mPage);
        for (const CPageElem* each = walk.Next(); each; each = walk.Next())
            if (each->GetControlType() == kPageControl_RefreshingImage && each->GetShowStateImage())
                addresses.push_back(each->GetImageFileURL(true));
    }
    for (const CCString& address : addresses)
        mWebImages->request(address, retry);
}

void PageCanvasView::_WebImageArrived(const QString& address)
{
    if (!mPage)
        return;
    const CCString arrived = FromQString(address);
    // Goes through the whole page, since several elements may show the same address and each of
    // them needs repainting.
    TCListEnumConst<CPageElem> walk(*mPage);
    for (const CPageElem* each = walk.Next(); each; each = walk.Next())
        if (each->GetControlType() == kPageControl_RefreshingImage && each->GetImageFileURL(true) == arrived)
            update(convertFromDbCoords(PageElemRect(*each)));
}

void PageCanvasView::backgroundChanged()
{
    // Cleared first, so a page without a background, or one whose load fails, ends with a null
    // image, which drawCanvas skips, and not with the previous picture.
    mBgImage = QImage();
    if (mPage && !mPage->GetImageFileName().IsEmpty()) {
        try {
            mBgImage = ToQImage(CImageMgr::GetBackgroundImage(mPage->GetImageFileName(), 0));
        } catch (const CCError& error) {
            LogCaughtException(CCString("backgroundChanged"), error);
        }
    }
    _UpdateSize();
    update();
}

void PageCanvasView::displayPrefChanged(bool showGrid, bool snapGrid, int gridSize, bool showZOrder)
{
    mShowGrid = showGrid;
    mSnapGrid = snapGrid;
    // Keeps the grid size at 1 or more, because the grid lines are spaced by it and reckoned with
    // a remainder by it.
    mGridSize = std::max(1, gridSize);
    mShowZOrder = showZOrder;
    update();
}

void PageCanvasView::_UpdateSize()
{
    const QSize size = sizeHint();
    // The minimum is set as well as the size, so a layout around the canvas cannot make it smaller
    // than the page and its margins.
    setMinimumSize(size);
    resize(size);
}

QSize PageCanvasView::sizeHint() const
{
    const QRect page = canvasRect();
    return QSize(page.width() + 2 * kCanvasMargin, page.height() + 2 * kCanvasMargin);
}

// ---- geometry --------------------------------------------------------------------------------

QRect PageCanvasView::convertFromDbCoords(const CCRect& r) const
{
    // Page to view: with a margin of 20, a page rectangle starting at 0,0 starts at 20,20 in the
    // view. convertToDbCoords is the inverse for points, so both must use the same margin.
    return ToQRect(OffsetRect(r, kCanvasMargin, kCanvasMargin));
}

CCPoint PageCanvasView::convertToDbCoords(const QPoint& p) const
{
    return CCPoint { p.x() - kCanvasMargin, p.y() - kCanvasMargin };
}

QRect PageCanvasView::canvasRect() const
{
    // Without a page the rectangle is empty, so sizeHint comes to the margins alone and drawCanvas
    // fills nothing.
    if (!mPage)
        return QRect(canvasOrigin(), QSize(0, 0));
    const CCPoint size = mPage->GetSize();
    return QRect(canvasOrigin(),
        QSize(static_cast<int>(ClampPageLength(size.x)), static_cast<int>(ClampPageLength(size.y))));
}

int PageCanvasView::hitTest(const QPoint& p) const
{
    if (!mPage)
        return -1;
    // The far edges count as inside, one pixel more than is painted: an element at left 10 with
    // width 20 covers 10 to 29 and is hit from 10 to 30.
    const auto inside = [&p](const QRect& r) {
        return !r.isEmpty() && p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top()
            && p.y() <= r.top() + r.height();
    };
    // The list is walked once into a vector, so that it can then be searched backwards by index
    // without a walk for each element.
    std::vector<const CPageElem*> elems;
    elems.reserve(mPage->GetCount());
    TCListEnumConst<CPageElem> walk(*mPage);
    for (const CPageElem* each = walk.Next(); each; each = walk.Next())
        elems.push_back(each);
    // From the last element to the first: later elements are painted over earlier ones, so the
    // first hit is the topmost. A caption counts as part of its element. The answer is the list
    // index that the selection and the page calls use, or -1 for empty ground.
    for (std::int64_t i = static_cast<std::int64_t>(elems.size()) - 1; i >= 0; --i) {
        const CPageElem& elem = *elems[static_cast<std::size_t>(i)];
        const CCRect rect = PageElemRect(elem);
        if (inside(convertFromDbCoords(rect)))
            return static_cast<int>(i);
        const CCRect caption = PageCaptionRect(elem, rect);
        if (!IsEmptyRect(caption) && inside(convertFromDbCoords(caption)))
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

std::vector<int> GridLines(int start, int end, int origin, int grid, int areaFrom, int areaTo)
{
    std::vector<int> lines;
    if (end <= start || grid <= 0)
        return lines;
    // The remainder shifts the lines so that one falls on the origin, the page's corner. From
    // start 0 with origin 20 and grid 8, r is 4 and the lines are -4, 4, 12, 20 and so on; those
    // outside the asked area are dropped. Starting one grid step early covers the strip before the
    // first full step.
    const int r = origin % grid; // the sign of the dividend, as the lines are reckoned
    for (int v = start + r - grid; v <= end + r; v += grid)
        if (v >= areaFrom && v <= areaTo)
            lines.push_back(v);
    return lines;
}

} // namespace

std::vector<int> PageCanvasView::gridLinesX(const QRect& area) const
{
    return GridLines(0, width(), kCanvasMargin, mGridSize, area.left(), area.left() + area.width() - 1);
}

std::vector<int> PageCanvasView::gridLinesY(const QRect& area) const
{
    return GridLines(0, height(), kCanvasMargin, mGridSize, area.top(), area.top() + area.height() - 1);
}

QRect PageCanvasView::zOrderHandleRect(int resId) const
{
    // The order of mZRects is up, top, down, bottom. The ID arrays in mousePressEvent and
    // _DrawSelectionFeedback follow the same order, so a change has to be made in all three.
    switch (resId) {
    case kResZUp:
        return mZRects[0];
    case kResZTop:
        return mZRects[1];
    case kResZDown:
        return mZRects[2];
    case kResZBottom:
        return mZRects[3];
    default:
        return QRect();
    }
}

QRect PageCanvasView::_ResizeHandleRect(const CPageElem& elem, const QRect& r) const
{
    const QSize s = ResourceSize(kResWidthHandle);
    const int bottom = r.top() + r.height();
    // Right-aligned text keeps its right edge when resized, so its handle hangs at the lower left
    // corner; for the other alignments it hangs at the lower right. It overlaps the element by one
    // column: with left 100 and a handle 9 wide, it covers 92 to 100.
    if (elem.GetStateTextAlignment() == 1)
        return QRect(r.left() + 1 - s.width(), bottom, s.width(), s.height());
    return QRect(r.left() + r.width() - 1, bottom, s.width(), s.height());
}

QRect PageCanvasView::_ZOrderValueRect(const QRect& elemRect, const QRect& captionRect) const
{
    // The element and its caption are taken together, and either may be empty. For a union at
    // 100,50 of 60 x 30 the middle is 65, so the value goes to 167,60 with size 40 x 10: 7 pixels
    // to the right, centred on the height.
    QRect u = elemRect.isEmpty() ? captionRect : (captionRect.isEmpty() ? elemRect : elemRect.united(captionRect));
    const int m = u.top() + u.height() / 2;
    return QRect(u.left() + u.width() + 7, m - 5, 40, 10);
}

// ---- drawing ---------------------------------------------------------------------------------

void PageCanvasView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Caught here because an exception must not travel through Qt's event delivery; whatever was
    // painted before it stays.
    try {
        drawCanvas(painter, event->rect());
    } catch (const CCError& error) {
        LogCaughtException(CCString("PageCanvasView::drawRect"), error);
    }
}

void PageCanvasView::drawCanvas(QPainter& painter, const QRect& dirty)
{
    const QRect page = canvasRect();
    if (Meets(dirty, page))
        painter.fillRect(page, mPage ? ColorOf(mPage->GetColor()) : QColor(Qt::white));
    if (!mHost || !mPage)
        return;
    if (Meets(dirty, page) && !mBgImage.isNull()) {
        painter.save();
        // With the z-order showing, the background fades to a quarter, so that the elements and
        // their numbers stand out.
        painter.setOpacity(mShowZOrder ? 0.25 : 1.0);
        DrawCentred(painter, mBgImage, page);
        painter.restore();
    }
    // The order here is the stacking: elements over the background, then the grid, the selection
    // marks, and the marquee on top of all.
    _DrawPageElems(painter, dirty);
    if (mShowGrid)
        _DrawGrid(painter, dirty);
    _DrawSelectionFeedback(painter, dirty);
    if (mMarqueeFeedback) {
        // Normalized because the marquee may be pulled up or to the left of the press.
        const QRect marquee = QRect(mMouseDownPos, mMarqueeEndPos).normalized();
        if (marquee.intersects(dirty)) {
            painter.save();
            painter.setPen(QPen(kSelectionMarqueeColor, 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel outline drawn by drawRect reaches one pixel past the given width and
            // height, so the rectangle is made smaller by one to stay within the marquee.
            painter.drawRect(marquee.adjusted(0, 0, -1, -1));
            painter.restore();
        }
    }
}

void PageCanvasView::_LoadControlImage(const CCString& subfolder, const CCString& name)
{
    const CCString key = subfolder + CCString("/") + name;
    // A failed name is present too, with a null image, so it is not asked for again until the
    // retry has removed it.
    if (mControlImages.count(key) != 0)
        return;
    QImage image;
    try {
        image = ToQImage(CImageMgr::GetControlImage(subfolder, name, 0));
    } catch (const CCError& error) {
        // The image manager answers the failure from memory for a while;
        // once it would ask the server again, so does the canvas.
        LogCaughtException(CCString("PageCanvasView"), error);
        mFailedControlImages.insert(key);
        _RetryControlImagesLater();
    }
    // Stored on failure as well: for _ControlImage a null entry means "tried and failed", and only
    // a missing entry makes it schedule a load. Without it, each paint would start another fetch.
    mControlImages.emplace(key, image);
}

void PageCanvasView::_RetryControlImagesLater()
{
    // One timer serves all failures; those that come in while it waits join the set and are
    // retried together.
    if (mImageRetryPending)
        return;
    mImageRetryPending = true;
    // A little after the manager's memory ends, never before it.
    const auto wait = CImageMgr::FailedRequestMemory() + std::chrono::milliseconds(50);
    // A precise timer, since Qt's default coarse one may fire up to 5% early, which could land
    // before the failure is forgotten.
    QTimer::singleShot(wait, Qt::PreciseTimer, this, [this] {
        // Cleared before the load, so that a name which fails again can set the next timer. The
        // null entries have to be erased first as well, or _LoadControlImage would take them as
        // already loaded.
        mImageRetryPending = false;
        for (const CCString& key : mFailedControlImages)
            mControlImages.erase(key);
        mFailedControlImages.clear();
        _LoadControlImages();
    });
}

void PageCanvasView::_LoadControlImages()
{
    // Cleared at the start, so that a paint which happens during a fetch can schedule another load
    // for names this round does not have.
    mImageLoadPending = false;
    if (!mPage)
        return;
    std::vector<std::pair<CCString, CCString>> names;
    {
        TCListEnumConst<CPageElem> walk(*mPage);
        for (const CPageElem* each = walk.Next(); each; each = walk.Next())
            if (!each->GetImageFileName().IsEmpty())
                names.emplace_back(GetControlImageSubfolder(each->GetControlType()), each->GetImageFileName());
    }
    // Outside the walk: a fetch runs the loop, whose broadcasts may change the page.
    for (const auto& [subfolder, name] : names)
        _LoadControlImage(subfolder, name);
    update();
}

const QImage* PageCanvasView::_ControlImage(const CCString& subfolder, const CCString& name)
{
    const auto found = mControlImages.find(subfolder + CCString("/") + name);
    if (found == mControlImages.end()) {
        // Fetched after the drawing: a paint never waits for the server.
        if (!mImageLoadPending) {
            mImageLoadPending = true;
            QTimer::singleShot(0, this, [this] { _LoadControlImages(); });
        }
        return nullptr;
    }
    // The pointer leads into the cache, whose entries are erased by the retry and by
    // setControlPage; use it at once and do not keep it.
    return found->second.isNull() ? nullptr : &found->second;
}

void PageCanvasView::_DrawPageElems(QPainter& painter, const QRect& dirty)
{
    // A walk, not indexes: the page is a list, reached by index only by walking.
    TCListEnumConst<CPageElem> walk(*mPage);
    for (const CPageElem* each = walk.Next(); each; each = walk.Next()) {
        const CPageElem& elem = *each;
        const CCRect pageRect = PageElemRect(elem);
        const QRect r = convertFromDbCoords(pageRect);
        // The element and its caption are tested separately against the dirty area, since a
        // caption can need repainting when its element does not.
        if (Meets(r, dirty)) {
            if (elem.GetShowStateImage()) {
                switch (elem.GetControlType()) {
                case kPageControl_RefreshingImage: {
                    const CCString address = elem.GetImageFileURL(true);
                    if (const QImage* picture = mWebImages->image(address)) {
                        painter.drawImage(r, *picture);
                    } else {
                        painter.fillRect(r, kMissingImageFillColor);
                        // An element added or pasted since: its picture is fetched after the drawing.
                        if (!mWebRequestPending && !address.IsEmpty() && !mWebImages->hasFailed(address)
                            && !mWebImages->isPending(address)) {
                            // Many elements without a picture in one paint lead to a single
                            // request round. Addresses that failed or are on their way are left
                            // out above; otherwise every repaint would ask again.
                            mWebRequestPending = true;
                            QTimer::singleShot(0, this, [this] {
                                mWebRequestPending = false;
                                _RequestWebImages(false);
                            });
                        }
                    }
                    break;
                }
                case kPageControl_ServerIcon:
                    DrawCentred(painter, ResourceImage(kResServerIcon), r);
                    break;
                default:
                    if (!elem.GetImageFileName().IsEmpty())
                        if (const QImage* image
                            = _ControlImage(GetControlImageSubfolder(elem.GetControlType()), elem.GetImageFileName()))
                            DrawCentred(painter, *image, r);
                    break;
                }
            }
            if (elem.GetShowStateText()) {
                const CCString& text = GetPageElemDefaultText(elem.GetControlType());
                if (!text.IsEmpty()) {
                    const int alignment = elem.GetStateTextAlignment();
                    // Alignment 0 is left, 1 is right and anything else is centred. _ResizeTo
                    // reads the same numbers to decide which edge stays still.
                    DrawPageText(painter, ToQString(text), r,
                        alignment == 0 ? Qt::AlignLeft : (alignment == 1 ? Qt::AlignRight : Qt::AlignHCenter),
                        PageFont(GetPageFontName(elem.GetStateTextFontType()), elem.GetStateTextPointSize()),
                        ColorOf(elem.GetStateTextFontColor()), EPageTextFlow::kTruncate);
                }
            }
        }
        const CCRect captionPage = PageCaptionRect(elem, pageRect);
        if (IsEmptyRect(captionPage))
            continue;
        const QRect c = convertFromDbCoords(captionPage);
        // The area tested is wider than the caption's rectangle, so a caption up to 100 pixels to
        // the side of the dirty area, or 20 above or below it, is drawn again too.
        if (!Meets(c.adjusted(-100, -20, 100, 20), dirty))
            continue;
        const int placement = elem.GetCaptionPlacement();
        // A caption with placement 4 is set against the right of its rectangle and one with 5
        // against the left; the others are centred.
        DrawPageText(painter, ToQString(elem.GetCaptionName()), c,
            placement == 4 ? Qt::AlignRight : (placement == 5 ? Qt::AlignLeft : Qt::AlignHCenter),
            PageFont(GetPageFontName(elem.GetCaptionFontType()), elem.GetCaptionPointSize()),
            ColorOf(elem.GetCaptionFontColor()), elem.GetCaptionWraps() ? EPageTextFlow::kWrap : EPageTextFlow::kOneLine);
    }
}

void PageCanvasView::_DrawGrid(QPainter& painter, const QRect& dirty)
{
    if (width() <= 0 || height() <= 0 || dirty.isEmpty())
        return;
    // Vertical lines in bands: a fill taller than about a hundred rows is
    // handed to Qt's thread pool, whose start-up costs far more than the line.
    constexpr int kBand = 64;
    const std::vector<int> xs = gridLinesX(dirty);
    const int bottom = dirty.top() + dirty.height();
    // The image gives the same pixels as the fills only when the painter neither scales nor
    // rotates and paints at full opacity; in any other case the lines are filled band by band
    // below.
    if (painter.transform().type() <= QTransform::TxTranslate && painter.opacity() == 1.0 && !xs.empty()) {
        // One band of every vertical line as an image, drawn down the area:
        // a few blends in place of a fill per line and band, with the same
        // pixels (the premultiplied colour over what is there).
        QImage band(dirty.width(), std::min(kBand, dirty.height()), QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
        const QRgb line = qPremultiply(kGridColor.rgba());
        for (int y = 0; y < band.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(band.scanLine(y));
            for (int x : xs)
                if (x >= dirty.left() && x < dirty.left() + dirty.width())
                    row[x - dirty.left()] = line;
        }
        // The last band is cut to what remains: a dirty height of 150 is drawn as 64, 64 and 22
        // rows.
        for (int top = dirty.top(); top < bottom; top += band.height())
            painter.drawImage(
                QPoint(dirty.left(), top), band, QRect(0, 0, band.width(), std::min(band.height(), bottom - top)));
    } else {
        for (int top = dirty.top(); top < bottom; top += kBand) {
            const int height = std::min(kBand, bottom - top);
            for (int x : xs)
                painter.fillRect(QRect(x, top, 1, height), kGridColor);
        }
    }
    for (int y : gridLinesY(dirty))
        painter.fillRect(QRect(dirty.left(), y, dirty.width(), 1), kGridColor);
}

void PageCanvasView::_DrawCorners(QPainter& painter, const QRect& r, bool highlight)
{
    // The size of the top left image places all four corners. If it is missing, its size is 0 and
    // no corner is drawn.
    const QSize s = ResourceSize(kResCornerTopLeft);
    if (s.width() <= 0 || s.height() <= 0)
        return;
    const int h = highlight ? 1 : 0;
    const int right = r.left() + r.width() - s.width();
    const int bottom = r.top() + r.height() - s.height();
    painter.drawImage(QPoint(r.left(), r.top()), ResourceImage(kResCornerTopLeft + h));
    painter.drawImage(QPoint(right, r.top()), ResourceImage(kResCornerTopRight + h));
    painter.drawImage(QPoint(r.left(), bottom), ResourceImage(kResCornerBottomLeft + h));
    painter.drawImage(QPoint(right, bottom), ResourceImage(kResCornerBottomRight + h));
}

void PageCanvasView::_DrawZOrderValue(QPainter& painter, const QRect& rect, int index, bool selected)
{
    DrawPageText(painter, QStringLiteral("z: %1").arg(index), rect, Qt::AlignLeft, PageFont(GetPageFontName(0), 10),
        selected ? kZOrderColorSelected : kZOrderColor, EPageTextFlow::kOneLine);
}

void PageCanvasView::_DrawSelectionFeedback(QPainter& painter, const QRect& dirty)
{
    // Besides drawing, this records mHorzResizeRect and mZRects, which _UpdateHover and
    // mousePressEvent rely on. Handles exist for a single selected element only, so with none or
    // several selected the rectangles and hover flags are cleared; otherwise a press could act on
    // a handle no longer shown.
    const std::vector<int>& selection = mHost->getSelectionList();
    const bool single = selection.size() == 1;
    if (!single) {
        mHorzResizeRect = QRect();
        mOverHorzResize = false;
    }
    if (!single || !mShowZOrder)
        for (int i = 0; i < 4; ++i) {
            mZRects[i] = QRect();
            mOverZ[i] = false;
        }
    // During a move one set of corners frames the whole selection, and the marks of the single
    // elements, their z-order values included, are left out.
    if (mDragSelFeedback) {
        const QRect bounds = convertFromDbCoords(mHost->getSelectionListSnapBounds());
        if (Meets(bounds.adjusted(-20, -20, 20, 20), dirty))
            _DrawCorners(painter, bounds, false);
        return;
    }
    TCListEnumConst<CPageElem> walk(*mPage);
    int i = -1;
    for (const CPageElem* each = walk.Next(); each; each = walk.Next()) {
        // Counted at the top of the loop, so the number stays in step with the list index the host
        // uses for the selection.
        ++i;
        const CPageElem& elem = *each;
        const CCRect pageRect = PageElemRect(elem);
        const QRect r = IsEmptyRect(pageRect) ? QRect() : convertFromDbCoords(pageRect);
        const CCRect captionPage = PageCaptionRect(elem, pageRect);
        const QRect c = IsEmptyRect(captionPage) ? QRect() : convertFromDbCoords(captionPage);
        const int index = i;
        if (mHost->selectionContains(index)) {
            // Here and below the test area is grown by 20 pixels, because corners and values reach
            // beyond the rectangle they belong to.
            if (!r.isEmpty() && Meets(r.adjusted(-20, -20, 20, 20), dirty))
                _DrawCorners(painter, r, mResizeFeedback);
            if (!c.isEmpty()) {
                const QRect grown = c.adjusted(-2, -2, 2, 2);
                if (Meets(grown.adjusted(-20, -20, 20, 20), dirty))
                    _DrawCorners(painter, grown, false);
            }
            if (single) {
                const std::int32_t type = elem.GetControlType();
                // Only the width of a text can be pulled, so the handle is given to device,
                // variable and server status elements that show text and no image.
                if (!elem.GetShowStateImage() && elem.GetShowStateText()
                    && (type == kPageControl_Device || type == kPageControl_Variable
                        || type == kPageControl_ServerStatus)) {
                    mHorzResizeRect = _ResizeHandleRect(elem, r);
                    painter.drawImage(mHorzResizeRect.topLeft(), ResourceImage(kResWidthHandle + (mOverHorzResize ? 1 : 0)));
                } else {
                    mHorzResizeRect = QRect();
                }
            }
            if (mShowZOrder) {
                const QRect z = _ZOrderValueRect(r, c);
                _DrawZOrderValue(painter, z, index, single);
                if (single) {
                    const QSize up = ResourceSize(kResZUp);
                    const QSize top = ResourceSize(kResZTop);
                    const QSize down = ResourceSize(kResZDown);
                    const QSize bottom = ResourceSize(kResZBottom);
                    // Up and top stand above the value, down and bottom below it, the second of
                    // each pair 14 pixels to the right. For a value at 167,60 of height 10 and
                    // images 10 high, the upper pair starts at y 47 and the lower at y 70.
                    mZRects[0] = QRect(QPoint(z.left(), z.top() - 3 - up.height()), up);
                    mZRects[1] = QRect(QPoint(z.left() + 14, z.top() - 3 - top.height()), top);
                    mZRects[2] = QRect(QPoint(z.left(), z.top() + z.height()), down);
                    mZRects[3] = QRect(QPoint(z.left() + 14, z.top() + z.height()), bottom);
                    const int ids[4] = { kResZUp, kResZTop, kResZDown, kResZBottom };
                    for (int k = 0; k < 4; ++k)
                        if (!mZRects[k].isEmpty())
                            painter.drawImage(mZRects[k].topLeft(), ResourceImage(ids[k] + (mOverZ[k] ? 1 : 0)));
                }
            }
        } else if (mShowZOrder) {
            const QRect z = _ZOrderValueRect(r, c);
            if (Meets(z.adjusted(-20, -20, 20, 20), dirty))
                _DrawZOrderValue(painter, z, index, false);
        }
    }
}

// ---- gestures --------------------------------------------------------------------------------

void PageCanvasView::_Failed(const char* context)
{
    // Called from catch blocks only, since LogCurrentException needs the exception still being
    // handled. Ending the gesture first means later moves do not go on with one that failed
    // halfway.
    _EndGesture();
    LogCurrentException(CCString(context));
}

void PageCanvasView::_EndGesture()
{
    // Read before the gesture is reset: only a move changes the snap and grid settings, so only
    // after a move do the saved ones hold the right values to put back. Calling this with no
    // gesture under way does no harm.
    const bool wasMoving = mGesture == EGesture::kMove;
    mGesture = EGesture::kNone;
    mNoDelay.reset();
    if (wasMoving) {
        mSnapGrid = mSnapAtStart;
        mShowGrid = mGridAtStart;
    }
    mDragSelFeedback = false;
    mResizeFeedback = false;
    mMarqueeFeedback = false;
    mSavedPositions.clear();
    mSelectionAtDown.clear();
    update();
}

void PageCanvasView::_UpdateHover(const QPoint& p)
{
    if (!mHorzResizeRect.isEmpty()) {
        // While resizing, the handle stays highlighted even when the pointer gets ahead of it.
        const bool over = mResizeFeedback || mHorzResizeRect.contains(p);
        if (over != mOverHorzResize) {
            mOverHorzResize = over;
            update(mHorzResizeRect);
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (mZRects[k].isEmpty())
            continue;
        const bool over = mZRects[k].contains(p);
        if (over != mOverZ[k]) {
            mOverZ[k] = over;
            update(mZRects[k]);
        }
    }
}

void PageCanvasView::mousePressEvent(QMouseEvent* event)
{
    try {
        setFocus(Qt::MouseFocusReason);
        if (!mHost || !mPage || event->button() != Qt::LeftButton)
            return;
        // Clears what an earlier gesture may have left, for instance when its release never
        // arrived.
        _EndGesture();
        mMouseDownPos = event->position().toPoint();
        // The flags are refreshed from the press itself, because the handles may have been drawn
        // or moved since the last mouse move.
        _UpdateHover(mMouseDownPos);
        // Handles are tried before the elements, since they lie beside their own element and may
        // cover another one.
        if (mOverHorzResize && !mHorzResizeRect.isEmpty()) {
            _StartResize();
            return;
        }
        const int ids[4] = { kResZUp, kResZTop, kResZDown, kResZBottom };
        for (int k = 0; k < 4; ++k)
            if (mOverZ[k] && !mZRects[k].isEmpty()) {
                mGesture = EGesture::kZOrder;
                mZOrderResId = ids[k];
                return;
            }
        const int hit = hitTest(mMouseDownPos);
        if (hit >= 0)
            mDragThresholdPassed = false;
        // With Shift, a press on a selected element takes it out and starts nothing, a press on
        // empty ground starts a marquee that adds to the selection, and a press on an unselected
        // element adds it and goes on to a move.
        if (event->modifiers() & Qt::ShiftModifier) {
            if (hit >= 0 && mHost->selectionContains(hit)) {
                mHost->removeFromSelection(hit, true);
                update();
                return;
            }
            if (hit < 0) {
                update();
                _StartMarquee(true);
                return;
            }
            // A press without Shift on an element that is already selected changes nothing, so the
            // whole selection can be moved by any of its members. On empty ground hit is -1, which
            // clears the selection.
            mHost->addToSelection(hit, true);
        } else if (hit < 0 || !mHost->selectionContains(hit)) {
            mHost->setSingleSelection(hit, true);
        }
        update();
        if (hit >= 0)
            _StartMove();
        else
            _StartMarquee(false);
    } catch (...) {
        _Failed("mouseDown");
    }
}

void PageCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    try {
        const QPoint pos = event->position().toPoint();
        switch (mGesture) {
        case EGesture::kNone:
            _UpdateHover(pos);
            break;
        case EGesture::kMove:
            // Remembered so that pressing or releasing Control can repeat the move at the same
            // place without the mouse moving.
            mLastMovePos = pos;
            _MoveTo(pos, event->modifiers() & Qt::ControlModifier);
            break;
        case EGesture::kMarquee:
            _MarqueeTo(pos);
            break;
        case EGesture::kResize:
            _ResizeTo(pos);
            break;
        case EGesture::kZOrder:
            break;
        }
    } catch (...) {
        _Failed("mouseDragged");
    }
}

void PageCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    try {
        switch (mGesture) {
        case EGesture::kMarquee:
            // While the marquee is pulled, the selection calls pass false; this one call closes
            // the series.
            mHost->selectionChangeEnd();
            break;
        case EGesture::kZOrder:
            _FinishZOrder();
            break;
        // Moves and resizes have changed the page as they went, so the release only has to end
        // them.
        default:
            break;
        }
    } catch (...) {
        _Failed("mouseUp");
        return;
    }
    _EndGesture();
}

void PageCanvasView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
}

void PageCanvasView::keyPressEvent(QKeyEvent* event)
{
    try {
        // Control reverses snapping during a move, so the move is worked out again at once from
        // the last position.
        if (mGesture == EGesture::kMove && event->key() == Qt::Key_Control) {
            _MoveTo(mLastMovePos, true);
            return;
        }
        const std::int64_t step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
        switch (event->key()) {
        case Qt::Key_Up:
            nudgeSelection(0, -step);
            return;
        case Qt::Key_Down:
            nudgeSelection(0, step);
            return;
        case Qt::Key_Left:
            nudgeSelection(-step, 0);
            return;
        case Qt::Key_Right:
            nudgeSelection(step, 0);
            return;
        default:
            break;
        }
    } catch (...) {
        _Failed("keyDown");
        return;
    }
    // Keys not used here go to the base class, which lets Qt offer them to the parent widgets.
    QWidget::keyPressEvent(event);
}

void PageCanvasView::keyReleaseEvent(QKeyEvent* event)
{
    try {
        if (mGesture == EGesture::kMove && event->key() == Qt::Key_Control) {
            _MoveTo(mLastMovePos, false);
            return;
        }
    } catch (...) {
        _Failed("keyUp");
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PageCanvasView::nudgeSelection(std::int64_t dx, std::int64_t dy)
{
    if (!mHost || !mPage || mHost->getSelectionList().empty())
        return;
    StClientNoDelay noDelay;
    // A copy, so the loop does not depend on the host's own list while it calls back into the
    // host.
    const std::vector<int> selection = mHost->getSelectionList();
    for (int index : selection) {
        mPage->OffsetPageElem(static_cast<std::uint64_t>(index), CCPoint { dx, dy });
        mHost->updateServerPreview(index);
    }
    update();
}

void PageCanvasView::_StartMove()
{
    if (mHost->getSelectionList().empty())
        return;
    // The snap and grid settings are saved together with the gesture, because _EndGesture restores
    // them whenever the gesture is a move.
    mGesture = EGesture::kMove;
    mSnapAtStart = mSnapGrid;
    mGridAtStart = mShowGrid;
    mDragLastPos = mMouseDownPos;
    mLastMovePos = mMouseDownPos;
    mRedrawBoundsUp = UpFromView(convertFromDbCoords(mHost->getSelectionListQuickRedrawBounds()));
    mSnapBoundsUp = UpFromView(convertFromDbCoords(mHost->getSelectionListSnapBounds()));
    mNoDelay.emplace();
    // Saved in the order of the selection list; _DragOut pairs the two by position, so they have
    // to stay parallel.
    mSavedPositions.clear();
    for (int index : mHost->getSelectionList())
        mSavedPositions.push_back(mPage->GetPageElem(static_cast<std::uint64_t>(index)).GetPosition());
}

void PageCanvasView::_MoveTo(const QPoint& pos, bool commandHeld)
{
    // Outside what the scroll area shows: the selection leaves as a drag.
    if (QWidget* viewport = ShownArea(*this)) {
        const QPoint inViewport = mapTo(viewport, pos);
        if (!viewport->rect().contains(inViewport)) {
            _DragOut();
            return;
        }
    }
    const std::int64_t dx = pos.x() - mDragLastPos.x();
    const std::int64_t dyView = pos.y() - mDragLastPos.y();
    if (!mDragThresholdPassed) {
        // Small shakes of the hand do not move anything. mDragLastPos stays at the press
        // meanwhile, so the first real step covers the whole distance.
        if (std::llabs(dx) <= kDragThreshold && std::llabs(dyView) <= kDragThreshold)
            return;
        mDragThresholdPassed = true;
        mDragSelFeedback = true;
        if (mShowZOrder)
            update();
    }
    // Control turns the setting round: with snapping on it moves freely, with snapping off it
    // snaps. The grid is shown whenever the move snaps, even if the user has it hidden.
    const bool snap = mSnapAtStart != commandHeld;
    const bool grid = snap || mGridAtStart;
    if (mSnapGrid != snap || mShowGrid != grid) {
        mSnapGrid = snap;
        mShowGrid = grid;
        update();
    }
    // Taken before the call below, which moves both bounds on; the repaint then covers the old
    // place and the new one.
    const QRect oldRedraw = ViewFromUp(mRedrawBoundsUp);
    // The vertical step is negated on the way in, and again on the way out, because the bounds
    // grow upwards.
    const SSnapResult used = OffsetSelectionBounds(mSnapBoundsUp, mRedrawBoundsUp, dx, -dyView, kCanvasMargin,
        -kCanvasMargin, mGridSize, mSnapGrid);
    if (used.dx == 0 && used.dy == 0)
        return;
    for (int index : mHost->getSelectionList()) {
        mPage->OffsetPageElem(static_cast<std::uint64_t>(index), CCPoint { used.dx, -used.dy });
        mHost->updateServerPreview(index);
    }
    // Advances by what was used, not by what the mouse did. If the mouse went 5 and snapping used
    // 0, the next event still counts from the old point, so small movements add up until they
    // reach a grid step.
    mDragLastPos += QPoint(static_cast<int>(used.dx), static_cast<int>(-used.dy));
    update(oldRedraw.united(ViewFromUp(mRedrawBoundsUp)));
}

void PageCanvasView::_DragOut()
{
    const std::vector<int> selection = mHost->getSelectionList();
    // The elements go back to where the move began before the data is taken, so the dragged copy
    // carries the original positions and the page keeps no trace of the way to the edge.
    for (std::size_t i = 0; i < selection.size() && i < mSavedPositions.size(); ++i) {
        const std::uint64_t index = static_cast<std::uint64_t>(selection[i]);
        if (mPage->GetPageElem(index).GetPosition() == mSavedPositions[i])
            continue;
        mPage->MovePageElemToPosition(index, mSavedPositions[i]);
        // The server's preview page moved with the drag; it comes back too.
        mHost->updateServerPreview(selection[i]);
    }
    const QByteArray archive = mHost->getSelectionDataForDragAndCopyForType(0);
    const QByteArray text = mHost->getSelectionDataForDragAndCopyForType(1);
    // Needed before the drag starts: the release then goes to the drag and not to this view, so
    // mouseReleaseEvent would not end the move.
    _EndGesture();
    if (archive.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setData(ToQString(kPageElemDragType), archive);
    data->setText(QString::fromUtf8(text));
    if (DragStarter()) {
        DragStarter()(*this, data);
        return;
    }
    // After the mouse event that ended the move has returned.
    QPointer<PageCanvasView> self(this);
    QTimer::singleShot(0, this, [self, data] {
        if (!self) {
            delete data;
            return;
        }
        auto* drag = new QDrag(self);
        // The drag takes over the data here. The exec call below runs its own event loop until the
        // drop, which is why it is not started from within the mouse handler.
        drag->setMimeData(data);
        const QImage& picture = ResourceImage(kPlaceholderImageID);
        if (!picture.isNull()) {
            drag->setPixmap(QPixmap::fromImage(picture));
            drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
        }
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    });
}

void PageCanvasView::_StartMarquee(bool extend)
{
    mGesture = EGesture::kMarquee;
    // Only a marquee begun with Shift keeps the earlier selection; otherwise it starts from
    // nothing.
    mSelectionAtDown = extend ? mHost->getSelectionList() : std::vector<int> {};
}

void PageCanvasView::_MarqueeTo(const QPoint& pos)
{
    mMarqueeFeedback = true;
    mMarqueeEndPos = pos;
    // The selection is built anew on each move, from the one at the press plus what the marquee
    // now meets, so elements drop out again when it shrinks.
    mHost->setSingleSelection(-1, false);
    for (int index : mSelectionAtDown)
        mHost->addToSelection(index, false);
    const int m0x = std::min(mMouseDownPos.x(), pos.x());
    const int m1x = std::max(mMouseDownPos.x(), pos.x());
    const int m0y = std::min(mMouseDownPos.y(), pos.y());
    const int m1y = std::max(mMouseDownPos.y(), pos.y());
    const auto overlaps = [](std::int64_t a0, std::int64_t a1, std::int64_t m0, std::int64_t m1) {
        // Either the element spans the marquee, or one of its edges lies strictly inside. An
        // element from 10 to 30 meets a marquee from 15 to 20 by the first test and one from 25 to
        // 40 by the last, but not one from 30 to 40, which only touches it.
        return (a0 <= m0 && a1 >= m1) || (m0 < a0 && a0 < m1) || (m0 < a1 && a1 < m1);
    };
    const auto meets = [&](const CCRect& page) {
        const CCRect v = OffsetRect(page, kCanvasMargin, kCanvasMargin);
        return overlaps(v.left, v.right, m0x, m1x) && overlaps(v.top, v.bottom, m0y, m1y);
    };
    TCListEnumConst<CPageElem> walk(*mPage);
    int i = 0;
    for (const CPageElem* each = walk.Next(); each; each = walk.Next(), ++i) {
        const CCRect rect = PageElemRect(*each);
        const CCRect caption = PageCaptionRect(*each, rect);
        if (meets(rect) || (!IsEmptyRect(caption) && meets(caption)))
            mHost->addToSelection(i, false);
    }
    update();
}

void PageCanvasView::_StartResize()
{
    const std::vector<int>& selection = mHost->getSelectionList();
    if (selection.size() != 1)
        return;
    mGesture = EGesture::kResize;
    mRedrawBoundsUp = UpFromView(convertFromDbCoords(mHost->getSelectionListQuickRedrawBounds()));
    mNoDelay.emplace();
    const CPageElem& elem = mPage->GetPageElem(static_cast<std::uint64_t>(selection[0]));
    // Every step is reckoned from this first size and position, not from the step before, so
    // nothing drifts, and pulling back to the press restores the element exactly.
    mResizeSize0 = elem.GetSize();
    mResizePos0 = elem.GetPosition();
}

void PageCanvasView::_ResizeTo(const QPoint& pos)
{
    // at() throws on an empty selection; mouseMoveEvent catches that and ends the gesture.
    const int index = mHost->getSelectionList().at(0);
    CPageElem elem = mPage->GetPageElem(static_cast<std::uint64_t>(index));
    mResizeFeedback = true;
    const std::int64_t w0 = mResizeSize0.x;
    const std::int64_t x0 = mResizePos0.x;
    std::int64_t width = w0;
    std::int64_t x = x0;
    switch (elem.GetStateTextAlignment()) {
    case 0:
        // Left-aligned text keeps its left edge. From width 100, pulling 95 to the left would
        // leave 5, so it stops at 10.
        width = std::max<std::int64_t>(w0 + (pos.x() - mMouseDownPos.x()), kMinResizeWidth);
        break;
    case 1: {
        // Right-aligned text keeps its right edge, so x moves as the width changes. With x 50 and
        // width 100, pulling 95 to the right would leave 5; the width becomes 10 and x 140, and
        // the right edge is still at 150.
        const std::int64_t d = mMouseDownPos.x() - pos.x();
        width = w0 + d;
        x = x0 - d;
        if (width <= kMinResizeWidth - 1) {
            width = kMinResizeWidth;
            x = x0 + w0 - kMinResizeWidth;
        }
        break;
    }
    default: {
        // Centred text grows on both sides, so the width changes by twice the distance and the
        // middle stays. With x 50, width 100 and d -48, the width would be 4 at x 98; it is set to
        // 10 and x to 95, which keeps the middle at 100.
        const std::int64_t d = pos.x() - mMouseDownPos.x();
        width = w0 + 2 * d;
        x = x0 - d;
        if (width <= kMinResizeWidth - 1) {
            x = x0 - d - (kMinResizeWidth - width) / 2;
            width = kMinResizeWidth;
        }
        break;
    }
    }
    elem.SetSize(CCPoint { width, mResizeSize0.y });
    elem.SetPosition(CCPoint { x, mResizePos0.y });
    // The element was copied, changed and is now put back whole, at the same index; its height and
    // vertical position are those from the start.
    mPage->ReplacePageElem(static_cast<std::uint64_t>(index), elem);
    mHost->updateServerPreview(index);
    const QRect oldRedraw = ViewFromUp(mRedrawBoundsUp);
    const QRect newRedraw = convertFromDbCoords(mHost->getSelectionListQuickRedrawBounds());
    mRedrawBoundsUp = UpFromView(newRedraw);
    update(oldRedraw.united(newRedraw));
}

void PageCanvasView::_FinishZOrder()
{
    const std::vector<int>& selection = mHost->getSelectionList();
    if (selection.size() != 1)
        return;
    const std::uint64_t index = static_cast<std::uint64_t>(selection[0]);
    // The page answers the index the element has after the change. The selection is set to it
    // below, since the old index may by now belong to another element.
    std::uint64_t moved = index;
    switch (mZOrderResId) {
    case kResZUp:
        moved = mPage->MovePageElemUp(index, false);
        break;
    case kResZTop:
        moved = mPage->MovePageElemUp(index, true);
        break;
    case kResZDown:
        moved = mPage->MovePageElemDown(index, false);
        break;
    case kResZBottom:
        moved = mPage->MovePageElemDown(index, true);
        break;
    default:
        update();
        return;
    }
    // Passes -1 and not an index, since a change of order shifts the places of other elements too.
    mHost->updateServerPreview(-1);
    mHost->setSingleSelection(static_cast<int>(moved), false);
    update();
}
