#include "ui/kit/WindowPlacement.h"

#include "client/PrefMgr.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// The bottom edge of the main screen, in Qt's coordinates: where y = 0 of
// the stored form lies.
int _BaseLine()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().y() + screen->geometry().height() : 0;
}

} // namespace

int TopOfMainScreenY(int height)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const int visibleTop = _BaseLine() - screen->availableGeometry().y();
    return visibleTop - height - 5 - kAssumedTitleBarHeight;
}

QRect KeepFrameInArea(const QRect& frame, const QRect& area)
{
    QRect moved = frame;
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() - frame.width() + 1));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1));
    moved.moveTo(x, y);
    return moved;
}

QRect QtGeometryFromFrame(const SWindowFrame& frame)
{
    return QRect(frame.x, _BaseLine() - (frame.y + frame.height), frame.width, frame.height);
}

SWindowFrame FrameFromQtGeometry(const QRect& geometry)
{
    return SWindowFrame { geometry.x(), _BaseLine() - (geometry.y() + geometry.height()), geometry.width(),
        geometry.height() };
}

namespace {

// The visible area of the screen that shows most of the rectangle; the main
// screen's when none shows any; empty without screens.
QRect _AreaFor(const QRect& rect)
{
    QRect best;
    long long shown = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(rect);
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        if (area > shown) {
            shown = area;
            best = screen->availableGeometry();
        }
    }
    if (best.isNull())
        if (const QScreen* main = QGuiApplication::primaryScreen())
            best = main->availableGeometry();
    return best;
}

} // namespace

QRect MoveOntoScreen(const QRect& geometry)
{
    const QMargins titleBar(0, kAssumedTitleBarHeight, 0, 0);
    const QRect frame = geometry.marginsAdded(titleBar);
    const QRect area = _AreaFor(frame);
    if (area.isNull())
        return geometry;
    return KeepFrameInArea(frame, area).marginsRemoved(titleBar);
}

namespace {

constexpr char kFramePlacerName[] = "orvaneFramePlacer";

// Once the window manager has framed a placed window, its real frame (title
// bar and borders) is known: it is moved whole onto the screen. Qt places a
// window's frame where it is asked only while the window has no native
// window yet; one made earlier but never shown is placed by its client area,
// its title bar above the point: such a frame is first put at the point.
class CFramePlacer : public QObject
{
public:
    CFramePlacer(QWidget* window, std::optional<QPoint> framePosition)
        : QObject(window)
        , mWindow(window)
        , mFramePosition(framePosition)
    {
        setObjectName(QLatin1String(kFramePlacerName));
        window->installEventFilter(this);
    }

    // The frame, once the window manager has drawn one: moved whole onto the
    // screen; false while none is known.
    bool PlaceFrame()
    {
        const QRect frame = mWindow->frameGeometry();
        if (!mWindow->isVisible() || frame == mWindow->geometry())
            return false;
        QRect wanted = frame;
        if (mFramePosition)
            wanted.moveTopLeft(*mFramePosition);
        const QRect area = _AreaFor(wanted);
        if (!area.isNull())
            wanted = KeepFrameInArea(wanted, area);
        _Done();
        if (wanted.topLeft() != frame.topLeft())
            mWindow->move(wanted.topLeft());
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != mWindow)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // A window manager that frames nothing never tells a frame.
            QTimer::singleShot(kGiveUpMs, this, [this] { _Done(); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            PlaceFrame();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int kGiveUpMs = 2000;
    void _Done()
    {
        mWindow->removeEventFilter(this);
        deleteLater();
    }

    QWidget* mWindow;
    std::optional<QPoint> mFramePosition;
};

// Watches the placed window until its frame is known (at once when it is).
void _WatchFrame(QWidget* window, std::optional<QPoint> framePosition)
{
    delete window->findChild<QObject*>(QLatin1String(kFramePlacerName), Qt::FindDirectChildrenOnly);
    (new CFramePlacer(window, framePosition))->PlaceFrame();
}

} // namespace

void CentreOnWindow(QWidget* window, const QWidget* owner)
{
    QRect area;
    if (owner && owner != window && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    QRect placed(QPoint(0, 0), window->size());
    placed.moveCenter(area.center());
    window->move(MoveOntoScreen(placed).topLeft());
    _WatchFrame(window, std::nullopt);
}

void SetWindowFrame(QWidget* window, const SWindowFrame& frame)
{
    const QRect geometry = MoveOntoScreen(QtGeometryFromFrame(frame));
    const bool placedByClientArea = window->testAttribute(Qt::WA_WState_Created) && !window->isVisible();
    window->resize(geometry.size());
    window->move(geometry.topLeft());
    _WatchFrame(window, placedByClientArea ? std::optional<QPoint>(geometry.topLeft()) : std::nullopt);
}

SWindowFrame GetWindowFrame(const QWidget* window)
{
    return FrameFromQtGeometry(QRect(window->pos(), window->size()));
}

bool RestoreWindowPlacement(QWidget* window, const CCString& name, QSize minimum)
{
    CPrefMgr* prefs = CPrefMgr::GetInstance();
    if (!prefs)
        return false;
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    prefs->GetPrefPoint(name + CCString("Pos2"), x, y);
    prefs->GetPrefPoint(name + CCString("Size"), w, h);
    w = std::max<std::int64_t>(w, minimum.width());
    h = std::max<std::int64_t>(h, minimum.height());
    if (y == kPlaceAtTopY)
        y = TopOfMainScreenY(static_cast<int>(h));
    SetWindowFrame(window,
        SWindowFrame { static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h) });
    return prefs->GetPrefBool(name + CCString("Vis"));
}

void SaveWindowPlacement(const QWidget* window, const CCString& name)
{
    CPrefMgr* prefs = CPrefMgr::GetInstance();
    if (!prefs)
        return;
    const SWindowFrame frame = GetWindowFrame(window);
    prefs->SetPrefPoint(name + CCString("Pos2"), frame.x, frame.y, true);
    prefs->SetPrefPoint(name + CCString("Size"), frame.width, frame.height, true);
    prefs->SetPrefBool(name + CCString("Vis"), window->isVisible(), true);
}
