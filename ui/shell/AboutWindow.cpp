#include "ui/shell/AboutWindow.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/ImageMgr.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/kit/ImageDrawing.h"
#include "ui/kit/WindowPlacement.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

CAboutWindowQt* gSplashWindow = nullptr;

// At 40 ms a frame, the logo stands for 41 frames, about 1.6 seconds, and fades over 25, about one
// second. Time is counted in timer ticks, so a busy event loop stretches it.
constexpr int kFrameMs = 40;
constexpr int kLogoFrames = 41;
constexpr double kFadeFrames = 25.0;
constexpr int kCreditsLead = 40;

std::int64_t ImageHeight(std::int64_t id)
{
    return CImageMgr::GetResourceImageSize(id).height;
}

} // namespace

// ---- the credits view ----------------------------------------------------------------------

AboutCreditsView::AboutCreditsView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("backgroundImage"));
    setAccessibleName(QStringLiteral("Orvane artwork"));
    // Qt does not clear the background of an opaque widget, so paintEvent has to cover the whole
    // area; its white fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

AboutCreditsView::~AboutCreditsView()
{
    if (mAnimTimer)
        mAnimTimer->stop();
}

void AboutCreditsView::startAnimation()
{
    // A second call replaces the timer, as two of them would count frames at double speed. State
    // and frame count are kept, so the animation goes on where it stood.
    delete mAnimTimer;
    mAnimTimer = new QTimer(this);
    QObject::connect(mAnimTimer, &QTimer::timeout, this, [this] { _advanceFrame(); });
    mAnimTimer->start(kFrameMs);
}

bool AboutCreditsView::IsAnimating() const
{
    return mAnimTimer != nullptr && mAnimTimer->isActive();
}

void AboutCreditsView::_advanceFrame()
{
    // Only the count changes here, as states change during painting. A hidden view gets no paint
    // events, so it keeps its state while the count runs on.
    ++mStateFrameCount;
    update();
}

void AboutCreditsView::_advanceState()
{
    mStateFrameCount = 0;
    ++mAnimState;
}

// Returns the images of one frame from back to front and updates state and frameCount for the
// next. A frame that ends a state still shows that state's picture. Vertical positions count
// upwards from the bottom edge.
std::vector<SCreditsDraw> AboutCreditsView::PlanFrame(int& state, int& frameCount, const SImageRect& bounds,
    std::int64_t creditsHeight, std::int64_t topBandHeight, std::int64_t bottomBandHeight)
{
    const auto advance = [&] {
        frameCount = 0;
        ++state;
    };
    switch (state) {
    case kLogoState:
        if (frameCount >= kLogoFrames)
            advance(); // this frame still shows the logo in full
        return { { kAboutLogoImage, bounds, 1.0f } };
    case kLogoFadingState: {
        // Count 0 gives 1.0, count 5 gives 0.8 and count 25 gives 0. Count 26 gives -0.04, which
        // ends the fade with one more invisible frame.
        const double alpha = 1.0 - frameCount / kFadeFrames;
        if (alpha < 0) {
            advance();
            return { { kAboutLogoImage, bounds, 0.0f } };
        }
        return { { kAboutLogoImage, bounds, static_cast<float>(alpha) } };
    }
    case kCreditsState: {
        const double height = static_cast<double>(creditsHeight);
        // Starts again once the lower edge of the credits has passed the top of the view. With a
        // view 200 high and credits 600 high, count 760 still scrolls and 761 goes back to 0.
        if (frameCount + kCreditsLead > bounds.height + height)
            frameCount = 0;
        SImageRect credits = bounds;
        // The upper edge of the credits lies at frameCount + 40, so a strip of 40 shows at once
        // and each frame lifts the image by one. In the same example y runs from -560 to 200.
        credits.y = bounds.y + frameCount + kCreditsLead - height;
        credits.height = height;
        const double top = static_cast<double>(topBandHeight);
        const double bottom = static_cast<double>(bottomBandHeight);
        // The bands follow the credits in the list, so they cover the scrolling image at both
        // edges.
        return { { kAboutCreditsImage, credits, 1.0f },
            { kAboutTopBandImage, { bounds.x, bounds.y + bounds.height - top, bounds.width, top }, 1.0f },
            { kAboutBottomBandImage, { bounds.x, bounds.y, bounds.width, bottom }, 1.0f } };
    }
    default:
        return { { kAboutLogoImage, bounds, 1.0f } };
    }
}

void AboutCreditsView::paintEvent(QPaintEvent* event)
{
    if (!event->rect().intersects(rect()))
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Exceptions must not pass through Qt's event delivery. If an image fails, the white fill and
    // the images drawn before it remain.
    try {
        const SImageRect bounds { 0, 0, static_cast<double>(width()), static_cast<double>(height()) };
        std::int64_t creditsHeight = 0;
        std::int64_t topHeight = 0;
        std::int64_t bottomHeight = 0;
        // The heights can stay 0 in the other states, because the frame that enters the credits
        // state still returns only the logo.
        if (mAnimState == kCreditsState) {
            creditsHeight = ImageHeight(kAboutCreditsImage);
            topHeight = ImageHeight(kAboutTopBandImage);
            bottomHeight = ImageHeight(kAboutBottomBandImage);
        }
        CQtImageDrawContext context(painter, bounds.height);
        for (const SCreditsDraw& draw :
            PlanFrame(mAnimState, mStateFrameCount, bounds, creditsHeight, topHeight, bottomHeight))
            CImageMgr::DrawResourceImage(&context, draw.rect, draw.image, 0, draw.alpha);
    } catch (...) {
        LogCurrentException(CCString("drawRect"));
    }
}

// ---- the controller -------------------------------------------------------------------------

QColor AboutWindowController::aboutWindowTitleBarColor()
{
    return QColor(0xEE, 0xF1, 0xF4);
}

AboutWindowController::AboutWindowController(CAboutWindow* owner, bool splashMode)
    : ownerWin(owner)
    , _isSplashMode(splashMode)
{
    QWidget* window = CreateWindow(QStringLiteral("AboutWindow"));
    window->setWindowTitle(QStringLiteral("About Orvane"));
    // Set before the window is shown, since changing the flags of a visible widget hides it.
    if (splashMode)
        window->setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);

    // The window's own background follows the active state; the About
    // window keeps its colour on a panel of its own.
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(window);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, aboutWindowTitleBarColor());
    panel->setPalette(palette);
    outer->addWidget(panel);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(4);
    mCredits = new AboutCreditsView(panel);
    // The view takes the size of the logo; if that cannot be read, a fixed size lets the window
    // open all the same.
    try {
        const SImageSize logo = CImageMgr::GetResourceImageSize(kAboutLogoImage);
        mCredits->setFixedSize(static_cast<int>(logo.width), static_cast<int>(logo.height));
    } catch (...) {
        LogCurrentException(CCString("initFromOwner"));
        mCredits->setFixedSize(360, 200);
    }
    layout->addWidget(mCredits, 0, Qt::AlignHCenter);
    layout->addSpacing(6);

    const auto makeLabel = [panel, layout](const char* name, const QString& text) {
        auto* label = new QLabel(text, panel);
        label->setObjectName(QLatin1String(name));
        // Keeps markup characters in a version string from being read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
        return label;
    };
    mCopyright = makeLabel("copyright", QStringLiteral("Copyright \u00A9 2026 the Orvane developers"));
    mClientVersion = makeLabel("clientVersion", QString());
    mServerVersion = makeLabel("serverVersion", QString());
    QFont small = mCopyright->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    mCopyright->setFont(small);

    DefineKey("isSplashMode", [this] { return QVariant(_isSplashMode); });
    DefineKey("splashTextColor", [this] { return QVariant(splashTextColor()); });
    DefineKey("clientAppVersion", [this] { return clientAppVersion(); });
    DefineKey("serverAppVersion", [this] { return serverAppVersion(); });
    for (QLabel* label : { mCopyright, mClientVersion, mServerVersion })
        Bindings().BindTextColor(label, Key("splashTextColor"));
    Bindings().BindText(mClientVersion, Key("clientAppVersion"));
    Bindings().BindText(mServerVersion, Key("serverAppVersion"));

    window->adjustSize();
    // Measured after the labels are bound, so that text they already have counts towards the fixed
    // size.
    window->setFixedSize(window->sizeHint());
    if (!splashMode) {
        InstallEscapeCloses(window);
        CentreOnWindow(window, QApplication::activeWindow());
    }
    window->show();
    window->raise();
}

QColor AboutWindowController::splashTextColor() const
{
    return _isSplashMode ? QColor(Qt::white) : QColor(Qt::black);
}

QVariant AboutWindowController::clientAppVersion() const
{
    try {
        CCString text("client ");
        text += CAppCore::GetVersionString(true);
        return ToQString(text);
    } catch (...) {
        LogCurrentException(CCString("clientAppVersion"));
    }
    return QVariant();
}

QVariant AboutWindowController::serverAppVersion() const
{
    try {
        const CCString version = CClientMgr::GetServerVersionString();
        // Without a known server version the value stays empty, instead of showing the "server"
        // prefix alone.
        if (version.IsEmpty())
            return QVariant();
        CCString text("server ");
        text += CAppCore::GetString("VersionText");
        text += " ";
        text += version;
        return ToQString(text);
    } catch (...) {
        LogCurrentException(CCString("serverAppVersion"));
    }
    return QVariant();
}

void AboutWindowController::windowShouldClose()
{
    if (_isSplashMode) {
        CWindowController::windowShouldClose();
        return;
    }
    // The window goes with its owner.
    try {
        if (CAppEdge* edge = CAppEdge::GetInstance())
            edge->CloseAboutWindow();
    } catch (...) {
        LogCurrentException(CCString("windowShouldClose"));
    }
}

// Only hides the window; releasing it is left to the owner's destructor.
void AboutWindowController::close()
{
    if (window())
        window()->hide();
}

// ---- the owner ------------------------------------------------------------------------------

CAboutWindowQt::CAboutWindowQt(bool splashMode)
    : CEventTimer(3.0, false)
    , mSplashMode(splashMode)
    , mController(new AboutWindowController(this, splashMode))
{
    if (splashMode) {
        gSplashWindow = this;
        // Only a splash runs the timer; an ordinary window stays until it is closed.
        StartTimer(false);
    }
}

CAboutWindowQt::~CAboutWindowQt()
{
    // The comparison keeps a splash tracked when an ordinary About window is destroyed.
    if (gSplashWindow == this)
        gSplashWindow = nullptr;
    // Deleted once the event loop turns: this may run inside the window's
    // own close event.
    mController->SetSelfOwned();
    mController->releaseAll();
}

void CAboutWindowQt::ShowWindow()
{
    mController->showWindow();
}

// Ends the splash for both the timer and CloseSplash. The object deletes itself, so it must come
// from new, and nothing may use its members after the delete. The pointer is cleared first, so a
// CloseSplash during destruction finds null.
void CAboutWindowQt::_ProcessEventTimer()
{
    StopTimer();
    if (gSplashWindow == this)
        gSplashWindow = nullptr;
    delete this;
}

void CAboutWindowQt::CloseSplash()
{
    if (gSplashWindow != nullptr)
        gSplashWindow->_ProcessEventTimer();
}

CAboutWindowQt* CAboutWindowQt::GetSplash()
{
    return gSplashWindow;
}
