#pragma once

// The About window: the product's artwork (the credits view) with the
// client's and the connected server's versions. The edge owns the normal
// window (CAppEdge::ShowAboutWindow, deleted when the user closes it); a
// splash window floats above everything and deletes itself after 3 seconds
// or at CAboutWindowQt::CloseSplash.

#include "client/AppShell.h"
#include "client/EventTimer.h"
#include "client/Image.h"
#include "ui/kit/WindowController.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <vector>

class AboutWindowController;
class QLabel;
class QTimer;

// Built-in images of the artwork.
inline constexpr std::int64_t kAboutLogoImage = 8050;
inline constexpr std::int64_t kAboutCreditsImage = 8051;
inline constexpr std::int64_t kAboutTopBandImage = 8052;
inline constexpr std::int64_t kAboutBottomBandImage = 8053;

// One image of a frame of the credits, in the view's bottom-up coordinates.
struct SCreditsDraw
{
    std::int64_t image;
    SImageRect rect;
    float alpha;
};

// The credits view: the logo, which fades out once animated, then the
// credits rising between two overlay bands, round and round.
class AboutCreditsView : public QWidget
{
public:
    enum { kLogoState = 0, kLogoFadingState = 1, kCreditsState = 2 };

    explicit AboutCreditsView(QWidget* parent = nullptr);
    ~AboutCreditsView() override;

    // 25 frames a second from now on.
    void startAnimation();
    void _advanceFrame();
    void _advanceState();
    int animState() const { return mAnimState; }
    int stateFrameCount() const { return mStateFrameCount; }
    bool IsAnimating() const;

    // What one frame draws (and how it moves the state on), for bounds in
    // bottom-up coordinates, with the sizes of the credits and the bands.
    static std::vector<SCreditsDraw> PlanFrame(int& state, int& frameCount, const SImageRect& bounds,
        std::int64_t creditsHeight, std::int64_t topBandHeight, std::int64_t bottomBandHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* mAnimTimer = nullptr;
    int mAnimState = kLogoState;
    int mStateFrameCount = 0;
};

class AboutWindowController : public CWindowController
{
public:
    AboutWindowController(CAboutWindow* owner, bool splashMode);

    bool isSplashMode() const { return _isSplashMode; }
    QColor splashTextColor() const;
    // "client Version 7.2.0"; the server's the same way, or null when no
    // server version is known.
    QVariant clientAppVersion() const;
    QVariant serverAppVersion() const;

    void windowShouldClose() override;
    // Hides the window; its owner stays.
    void close();

    AboutCreditsView* creditsView() const { return mCredits; }
    QLabel* clientVersionLabel() const { return mClientVersion; }
    QLabel* serverVersionLabel() const { return mServerVersion; }

    // The window background of the About window.
    static QColor aboutWindowTitleBarColor();

private:
    CAboutWindow* ownerWin;
    bool _isSplashMode;
    AboutCreditsView* mCredits = nullptr;
    QLabel* mCopyright = nullptr;
    QLabel* mClientVersion = nullptr;
    QLabel* mServerVersion = nullptr;
};

// The core owner of the window.
class CAboutWindowQt : public CAboutWindow, public CEventTimer
{
public:
    explicit CAboutWindowQt(bool splashMode);
    ~CAboutWindowQt() override;

    void ShowWindow() override;
    AboutWindowController* GetController() const { return mController; }

    // Ends a splash window at once; nothing without one.
    static void CloseSplash();
    static CAboutWindowQt* GetSplash();

protected:
    void _ProcessEventTimer() override;

private:
    bool mSplashMode;
    AboutWindowController* mController;
};
