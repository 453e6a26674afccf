// The About window driven through its controller without a server and with
// one: version texts, closing through the close box (the owner goes) and the
// Close action (it stays), the splash window's two ends, and the credits
// view's frames and pixels.

#include "client/ImageMgr.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/AboutWindow.h"
#include "ui/kit/ImageDrawing.h"

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using namespace ui_test;

// The AboutWindowTest cases launch the client, ask CAppEdge for the window and read the controller
// that OpenAboutWindows finds among Qt's top-level widgets. A released controller is left out of
// that list even while its widget still exists, so tests that end a window flush it and then
// expect an empty list. The AboutCredits cases launch no client: they call the frame planner with
// given counters, paint a lone view or convert a small image. Where a server takes part, it is
// started and its settings are written before Launch.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The controllers of the About windows that are open (not released).
std::vector<AboutWindowController*> OpenAboutWindows()
{
    std::vector<AboutWindowController*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Top-level widgets of other kinds give null here and are skipped.
        auto* controller = CWindowController::ControllerOf<AboutWindowController>(widget);
        if (controller != nullptr && !controller->IsReleased())
            found.push_back(controller);
    }
    return found;
}

class AboutWindowTest : public UiFixture
{
protected:
    // Null means that no window is open or that several are, so a non-null result also proves that
    // the request made no second window.
    AboutWindowController* ShowAbout()
    {
        CAppEdge::GetInstance()->ShowAboutWindow();
        const auto open = OpenAboutWindows();
        return open.size() == 1 ? open.front() : nullptr;
    }
};

} // namespace

TEST_F(AboutWindowTest, ShowsTheClientVersionAndNoServerVersionWithoutAServer)
{
    Launch();
    AboutWindowController* about = ShowAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->window()->isVisible());
    EXPECT_FALSE(about->ValueForKey("isSplashMode").toBool());
    EXPECT_EQ(about->ValueForKey("clientAppVersion").toString(), QStringLiteral("client Version 7.2.0"));
    // Without a server the value is an invalid QVariant, not an empty string, yet the label bound
    // to it has to show empty text.
    EXPECT_FALSE(about->ValueForKey("serverAppVersion").isValid());
    EXPECT_EQ(about->clientVersionLabel()->text(), QStringLiteral("client Version 7.2.0"));
    EXPECT_EQ(about->serverVersionLabel()->text(), QString());
    EXPECT_EQ(about->ValueForKey("splashTextColor").value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(about->clientVersionLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    // QLabel's default, Qt::AutoText, would render a text that looks like markup as rich text.
    EXPECT_EQ(about->clientVersionLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(kit_test::InaccessibleControls(about->window()).empty());
    // Not animated: the view shows the logo at full strength.
    EXPECT_FALSE(about->creditsView()->IsAnimating());
}

TEST_F(AboutWindowTest, ShowsTheConnectedServersVersion)
{
    fakeserver::CFakeServerConfig config;
    config.serverVersion = "7.3.1";
    // The order matters: the version goes into the config before the server starts, and the
    // settings that name the server are written before Launch.
    app_test::WriteRemoteSettings(StartServer(config));
    Launch();
    ASSERT_TRUE(WaitForSync());
    AboutWindowController* about = ShowAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->ValueForKey("serverAppVersion").toString(), QStringLiteral("server Version 7.3.1"));
    EXPECT_EQ(about->serverVersionLabel()->text(), QStringLiteral("server Version 7.3.1"));
}

TEST_F(AboutWindowTest, TheCloseBoxEndsTheOwnerAndTheCloseActionOnlyHides)
{
    Launch();
    AboutWindowController* about = ShowAbout();
    ASSERT_NE(about, nullptr);
    // A second request brings the same window forward.
    EXPECT_EQ(ShowAbout(), about);

    // The controller's own close() hides the window and keeps the controller, so the next request
    // gives back the same pointer. Closing the widget, as the close box does, releases it.
    about->close();
    EXPECT_FALSE(about->window()->isVisible());
    EXPECT_EQ(ShowAbout(), about);
    EXPECT_TRUE(about->window()->isVisible());

    about->window()->close();
    EXPECT_TRUE(about->IsReleased());
    // Release only marks the controller, which is why IsReleased could still be read above. After
    // this flush the pointer must not be used.
    FlushReleasedControllers();
    EXPECT_TRUE(OpenAboutWindows().empty());

    // The pointer is not compared with the old one, because a new controller may be given the same
    // address.
    AboutWindowController* again = ShowAbout();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->window()->isVisible());
}

TEST_F(AboutWindowTest, OpensOverTheWindowInFrontAndEscapeOrCtrlWCloseIt)
{
    Launch();
    QWidget front;
    // Off the screen's middle but well inside it, so that keeping the about
    // window whole on the screen does not move it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // These numbers put the front window's centre 20 to the right of the screen's middle and 30
    // below it. On a 1920 by 1080 screen at 0,0 it is 980,570 against 960,540. An about window
    // centred on the screen would thus be off by 50, far beyond the 4 allowed below for rounding
    // and frames.
    front.setGeometry(screen.x() + 100, screen.y() + 120, screen.width() - 160, screen.height() - 180);
    front.show();
    for (const int key : { int(Qt::Key_Escape), int(Qt::Key_W) }) {
        // Made active again in both rounds, since the about window is placed over the active
        // window.
        QApplication::setActiveWindow(&front);
        AboutWindowController* about = ShowAbout();
        ASSERT_NE(about, nullptr);
        const QPoint offset = about->window()->frameGeometry().center() - front.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        QApplication::setActiveWindow(about->window());
        QTest::keyClick(about->window(), static_cast<Qt::Key>(key),
            key == Qt::Key_W ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_TRUE(about->IsReleased());
        FlushReleasedControllers();
        EXPECT_TRUE(OpenAboutWindows().empty());
    }
}

TEST_F(AboutWindowTest, TheSplashEndsAtCloseSplashOrAfterThreeSeconds)
{
    Launch();
    CAboutWindowQt::CloseSplash(); // none: nothing happens
    EXPECT_EQ(CAboutWindowQt::GetSplash(), nullptr);

    // Nothing here deletes the splash: CloseSplash or its own timer ends it.
    auto* splash = new CAboutWindowQt(true);
    EXPECT_EQ(CAboutWindowQt::GetSplash(), splash);
    AboutWindowController* controller = splash->GetController();
    EXPECT_TRUE(controller->isSplashMode());
    EXPECT_TRUE(controller->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(controller->ValueForKey("splashTextColor").value<QColor>(), QColor(Qt::white));
    // What the password lookup does before it asks anything.
    Shell().CloseSplash();
    EXPECT_EQ(CAboutWindowQt::GetSplash(), nullptr);
    EXPECT_TRUE(controller->IsReleased());
    FlushReleasedControllers();

    new CAboutWindowQt(true);
    EXPECT_NE(CAboutWindowQt::GetSplash(), nullptr);
    // The limit is twice the three seconds, which leaves room for a slow machine. How long the
    // splash lasted is not measured.
    EXPECT_TRUE(RunUntil([] { return CAboutWindowQt::GetSplash() == nullptr; }, 6s));
    FlushReleasedControllers();
    EXPECT_TRUE(OpenAboutWindows().empty());
}

TEST(AboutCredits, FramesMoveThroughLogoFadeAndRisingCredits)
{
    const SImageRect bounds { 0, 0, 360, 200 };
    struct SCase
    {
        int state, frame;
        int stateAfter, frameAfter;
        std::int64_t image;
        double y, alpha;
    };
    // PlanFrame may change state and frame, and the image drawn can still belong to the old state.
    // The fade's alpha is 1 - frame / 25, so frame 10 gives 0.6. The credits sit at y = frame + 40
    // - 500: frame 0 gives -460 and frame 660 gives 200, the height of the bounds. Frame 661 would
    // give 201, so it starts again at 0.
    const SCase cases[] = {
        { 0, 0, 0, 0, kAboutLogoImage, 0, 1.0 },
        { 0, 40, 0, 40, kAboutLogoImage, 0, 1.0 },
        { 0, 41, 1, 0, kAboutLogoImage, 0, 1.0 }, // this frame still shows the logo
        { 1, 10, 1, 10, kAboutLogoImage, 0, 0.6 },
        { 1, 25, 1, 25, kAboutLogoImage, 0, 0.0 },
        { 1, 26, 2, 0, kAboutLogoImage, 0, 0.0 },
        { 2, 0, 2, 0, kAboutCreditsImage, -460, 1.0 },
        { 2, 660, 2, 660, kAboutCreditsImage, 200, 1.0 }, // 660 + 40 = 200 + 500: not past
        { 2, 661, 2, 0, kAboutCreditsImage, -460, 1.0 },
        { 7, 3, 7, 3, kAboutLogoImage, 0, 1.0 },
    };
    for (const SCase& test : cases) {
        int state = test.state;
        int frame = test.frame;
        const auto draws = AboutCreditsView::PlanFrame(state, frame, bounds, 500, 30, 20);
        SCOPED_TRACE(std::to_string(test.state) + "/" + std::to_string(test.frame));
        EXPECT_EQ(state, test.stateAfter);
        EXPECT_EQ(frame, test.frameAfter);
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws[0].image, test.image);
        EXPECT_DOUBLE_EQ(draws[0].rect.y, test.y);
        EXPECT_NEAR(draws[0].alpha, test.alpha, 1e-6);
        if (test.image == kAboutCreditsImage) {
            EXPECT_EQ(draws[0].rect.height, 500);
            // Here y grows upwards: the top band, 30 high, starts at 200 - 30 = 170, and the
            // bottom band starts at 0.
            ASSERT_EQ(draws.size(), 3u);
            // The bands: full width, their own heights, at the top and the bottom.
            EXPECT_EQ(draws[1].image, kAboutTopBandImage);
            EXPECT_DOUBLE_EQ(draws[1].rect.y, 170);
            EXPECT_DOUBLE_EQ(draws[1].rect.height, 30);
            EXPECT_EQ(draws[2].image, kAboutBottomBandImage);
            EXPECT_DOUBLE_EQ(draws[2].rect.y, 0);
            EXPECT_DOUBLE_EQ(draws[2].rect.width, 360);
        } else {
            EXPECT_EQ(draws.size(), 1u);
        }
    }
}

TEST(AboutCredits, TheViewPaintsTheLogoPixelForPixel)
{
    InstallQtResources();
    CImageMgr cache;
    const QImage logo = ToQImage(CImageMgr::GetResourceImage(kAboutLogoImage, 0));
    ASSERT_FALSE(logo.isNull());

    AboutCreditsView view;
    view.setFixedSize(logo.size());
    // QImage's comparison takes the format into account, so the grabbed picture is brought to the
    // one ToQImage gives.
    const QImage painted = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(painted, logo);

    view.startAnimation();
    EXPECT_TRUE(view.IsAnimating());
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Waits for two frames instead of a fixed time. The deadline ends the loop if the timer does
    // not run, and the check below then fails.
    while (view.stateFrameCount() < 2 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(view.stateFrameCount(), 2);
}

TEST(AboutCredits, PremultipliedBytesBecomeTheSameQtPixels)
{
    CImage image(2, 1);
    // The bytes of a pixel lie in the order alpha, red, green, blue. Copied unchanged into a QRgb
    // on a little-endian machine, the first pixel would read as 0x00408080, with alpha 0 and red
    // 64 instead of 128 and 128.
    const std::uint8_t bytes[] = { 128, 128, 64, 0, 255, 10, 20, 30 };
    std::memcpy(image.GetPixels(), bytes, sizeof bytes);
    const QImage converted = ToQImage(image);
    EXPECT_EQ(converted.format(), QImage::Format_ARGB32_Premultiplied);
    const QRgb* line = reinterpret_cast<const QRgb*>(converted.constScanLine(0));
    EXPECT_EQ(line[0], qRgba(128, 64, 0, 128));
    EXPECT_EQ(line[1], qRgba(10, 20, 30, 255));
}
