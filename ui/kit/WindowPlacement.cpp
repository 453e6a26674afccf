#include "ui/kit/WindowPlacement.h"

#include "client/PrefMgr.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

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
    return visibleTop - height - 5;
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

QRect MoveOntoScreen(const QRect& geometry)
{
    // The top edge carries the title bar: while a screen shows part of it,
    // the user can reach the window.
    const QRect topEdge(geometry.x(), geometry.y(), geometry.width(), 20);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(topEdge))
            return geometry;
    const QScreen* main = QGuiApplication::primaryScreen();
    if (!main)
        return geometry;
    const QRect visible = main->availableGeometry();
    QRect moved = geometry;
    const int x = std::clamp(
        geometry.x(), visible.left(), std::max(visible.left(), visible.right() - geometry.width() + 1));
    const int y = std::clamp(
        geometry.y(), visible.top(), std::max(visible.top(), visible.bottom() - geometry.height() + 1));
    moved.moveTo(x, y);
    return moved;
}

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
}

namespace {

constexpr char kFramePlacerName[] = "orvaneFramePlacer";

// Qt places a window's frame where it is asked only while the window has no
// native window yet; one made earlier but never shown is placed by its
// client area, its title bar above the point (off the screen at the top).
// For such a window the frame is moved to the point once the window manager
// has framed it.
class CFramePlacer : public QObject
{
public:
    CFramePlacer(QWidget* window, QPoint framePosition)
        : QObject(window)
        , mWindow(window)
        , mFramePosition(framePosition)
    {
        setObjectName(QLatin1String(kFramePlacerName));
        window->installEventFilter(this);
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
            if (mWindow->isVisible() && mWindow->frameGeometry() != mWindow->geometry()) {
                const QPoint position = mFramePosition;
                _Done();
                mWindow->move(position);
            }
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
    QPoint mFramePosition;
};

} // namespace

void SetWindowFrame(QWidget* window, const SWindowFrame& frame)
{
    const QRect geometry = MoveOntoScreen(QtGeometryFromFrame(frame));
    delete window->findChild<QObject*>(QLatin1String(kFramePlacerName), Qt::FindDirectChildrenOnly);
    window->resize(geometry.size());
    window->move(geometry.topLeft());
    if (window->testAttribute(Qt::WA_WState_Created) && !window->isVisible())
        new CFramePlacer(window, geometry.topLeft());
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
