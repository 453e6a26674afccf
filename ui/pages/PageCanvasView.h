#pragma once

// The page canvas: the control page being edited drawn as it will look (its
// colour, background image, every element's state image or text and caption),
// the grid, the z-order labels and the selection's corners and handles; and
// the editing gestures: click and marquee selection, moving with snapping to
// the grid, the width handle of text elements, the z-order handles and the
// arrow keys.
//
// The page belongs to the editor (IPageCanvasHost), which holds the selection
// and mirrors every change to the server; the canvas changes the page and
// tells the host at once. Coordinates: the widget is the coordinate view; the
// page's top-left corner lies at (kCanvasMargin, kCanvasMargin) in it.
//
// Every move, resize and nudge raises the connection's no-delay counter for
// its length through a scoped guard, released however the gesture ends.
//
// Main thread only.

#include "client/ClientMgr.h"
#include "controlpages/PageTypes.h"
#include "foundation/CCString.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CControlPage;
class CPageElem;
class CPageWebImages;
class QMimeData;

// What the canvas asks of its editor.
class IPageCanvasHost
{
public:
    virtual ~IPageCanvasHost();
    virtual CControlPage* previewPage() = 0;
    // Element indexes, in the order they were selected.
    virtual const std::vector<int>& getSelectionList() const = 0;
    virtual bool selectionContains(int index) const = 0;
    virtual bool addToSelection(int index, bool updateInspector) = 0;
    virtual bool removeFromSelection(int index, bool updateInspector) = 0;
    virtual bool setSingleSelection(int index, bool updateInspector) = 0;
    virtual void selectAllElems() = 0;
    virtual void selectionChangeEnd() = 0;
    // Page rectangles of the selection (see PageEditorController).
    virtual CCRect getSelectionListSnapBounds() const = 0;
    virtual CCRect getSelectionListQuickRedrawBounds() const = 0;
    // -1: the whole page changed; else that element.
    virtual void updateServerPreview(int index) = 0;
    // The selection as a pasteboard's data (0: typed-XML dictionary, 1: the
    // "PageElemList" text); empty for an empty selection.
    virtual QByteArray getSelectionDataForDragAndCopyForType(int type) const = 0;
};

class PageCanvasView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCanvasMargin = 40;
    static constexpr int kDragThreshold = 3;

    explicit PageCanvasView(QWidget* parent = nullptr);
    ~PageCanvasView() override;

    // The page (shared with the host) and the host; the background, the
    // display options and the images are taken again.
    void setControlPage(CControlPage* page, IPageCanvasHost* host);
    // The page's background image or size changed.
    void backgroundChanged();
    void displayPrefChanged(bool showGrid, bool snapGrid, int gridSize, bool showZOrder);
    // A refreshing image's address was set: the new one, without
    // "forcebasic:" (what is fetched and drawn), is fetched again, whether it
    // failed or was had before.
    void updateUrlImageCache(const CCString& oldUrl, const CCString& newUrl);
    // The pictures of refreshing images (for tests).
    CPageWebImages& webImages() { return *mWebImages; }

    bool showGrid() const { return mShowGrid; }
    bool snapGrid() const { return mSnapGrid; }
    int gridSize() const { return mGridSize; }
    bool showZOrder() const { return mShowZOrder; }
    // A gesture holds the no-delay counter.
    bool isHoldingNoDelay() const { return mNoDelay.has_value(); }
    // The mouse is down in a move, resize, marquee or z-order change.
    bool isGestureRunning() const { return mGesture != EGesture::kNone; }

    // ---- geometry (coordinate view = this widget) ---------------------------------------
    QPoint canvasOrigin() const { return QPoint(kCanvasMargin, kCanvasMargin); }
    QRect convertFromDbCoords(const CCRect& pageRect) const;
    CCPoint convertToDbCoords(const QPoint& viewPoint) const;
    // The page's rectangle in the view.
    QRect canvasRect() const;
    // The topmost element at the view point (its rectangle or caption, edges
    // included); -1 for none.
    int hitTest(const QPoint& viewPoint) const;
    // Where the grid lines lie in the view (for tests): x of the vertical and
    // y of the horizontal lines that meet the rectangle.
    std::vector<int> gridLinesX(const QRect& area) const;
    std::vector<int> gridLinesY(const QRect& area) const;
    // Stored at the last drawing of the selection (empty rectangles when absent).
    QRect horzResizeRect() const { return mHorzResizeRect; }
    QRect zOrderHandleRect(int resId) const;

    // Where a system drag of the selection goes (tests replace it); by
    // default a QDrag from this widget.
    using TDragStarter = std::function<void(PageCanvasView& source, QMimeData* data)>;
    static TDragStarter SetDragStarter(TDragStarter starter);

    // The whole drawing into the painter, limited to the dirty rectangle.
    void drawCanvas(QPainter& painter, const QRect& dirty);

    // Nudges the selection by the page displacement (the arrow keys).
    void nudgeSelection(std::int64_t dx, std::int64_t dy);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class EGesture { kNone, kMove, kMarquee, kResize, kZOrder };

    void _UpdateSize();
    void _DrawPageElems(QPainter& painter, const QRect& dirty);
    void _DrawGrid(QPainter& painter, const QRect& dirty);
    void _DrawSelectionFeedback(QPainter& painter, const QRect& dirty);
    void _DrawCorners(QPainter& painter, const QRect& rect, bool highlight);
    void _DrawZOrderValue(QPainter& painter, const QRect& rect, int index, bool selected);
    QRect _ZOrderValueRect(const QRect& elemRect, const QRect& captionRect) const;
    QRect _ResizeHandleRect(const CPageElem& elem, const QRect& elemRect) const;
    // Control images are fetched outside the drawing (the fetch may wait for
    // the server), every one the page names; the drawing only reads them.
    void _LoadControlImage(const CCString& subfolder, const CCString& name);
    void _LoadControlImages();
    // Images whose request failed are asked for again once the image manager
    // would ask the server again.
    void _RetryControlImagesLater();
    // Every refreshing image of the page that shows its picture is asked for.
    void _RequestWebImages(bool retry);
    void _WebImageArrived(const QString& address);
    const QImage* _ControlImage(const CCString& subfolder, const CCString& name);
    void _UpdateHover(const QPoint& pos);

    void _StartMove();
    void _MoveTo(const QPoint& pos, bool commandHeld);
    void _DragOut();
    void _StartMarquee(bool extend);
    void _MarqueeTo(const QPoint& pos);
    void _StartResize();
    void _ResizeTo(const QPoint& pos);
    void _FinishZOrder();
    // Ends whatever gesture runs: the no-delay counter is released, the
    // feedback cleared and the options restored.
    void _EndGesture();
    // A failure inside an event: the gesture ends and the failure is logged.
    void _Failed(const char* context);

    CControlPage* mPage = nullptr;
    IPageCanvasHost* mHost = nullptr;
    QImage mBgImage;
    std::map<CCString, QImage> mControlImages; // a null image: could not be had
    bool mImageLoadPending = false;
    std::set<CCString> mFailedControlImages;
    bool mImageRetryPending = false;
    CPageWebImages* mWebImages;
    bool mWebRequestPending = false;

    bool mShowGrid = false;
    bool mSnapGrid = false;
    bool mShowZOrder = false;
    int mGridSize = 10;

    QRect mHorzResizeRect;
    bool mOverHorzResize = false;
    QRect mZRects[4]; // up, top, down, bottom
    bool mOverZ[4] = {};

    EGesture mGesture = EGesture::kNone;
    int mZOrderResId = 0;
    QPoint mMouseDownPos;
    QPoint mDragLastPos;
    QPoint mMarqueeEndPos;
    QPoint mLastMovePos;
    bool mDragThresholdPassed = false;
    bool mDragSelFeedback = false;
    bool mResizeFeedback = false;
    bool mMarqueeFeedback = false;
    bool mSnapAtStart = false;
    bool mGridAtStart = false;
    CCRect mSnapBoundsUp;
    CCRect mRedrawBoundsUp;
    std::vector<CCPoint> mSavedPositions;
    std::vector<int> mSelectionAtDown;
    CCPoint mResizeSize0;
    CCPoint mResizePos0;
    std::optional<StClientNoDelay> mNoDelay;
};
