#pragma once

// Window placement in the form the preferences keep it: the frame's origin
// at its bottom-left corner, y growing upwards from the bottom of the main
// screen. Converted here, at the window's edge, to Qt's top-left form. A
// window is always put whole on a screen that exists, its frame and title bar
// included: a frame off every screen (a monitor since unplugged) is moved
// onto the main screen. Where the window manager's frame is not known yet, a
// title bar as tall as the largest usual one is kept room for; once the
// window is shown and framed, its real frame is moved onto the screen.

#include "foundation/CCString.h"

#include <QRect>
#include <QSize>

class QWidget;

struct SWindowFrame
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const SWindowFrame& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// A stored y that asks for the window's top 5 points below the top of the
// main screen's visible area.
inline constexpr int kPlaceAtTopY = -1000;
// The room kept above a window for a title bar the window manager has not
// drawn yet: the largest usual one.
inline constexpr int kAssumedTitleBarHeight = 40;
// The y that kPlaceAtTopY stands for, for a window of that height: its
// title bar's top 5 below the top; 0 without a main screen.
int TopOfMainScreenY(int height);
// The frame (title bar and borders included) moved inside the area, its top
// left corner first when it is larger.
QRect KeepFrameInArea(const QRect& frame, const QRect& area);

QRect QtGeometryFromFrame(const SWindowFrame& frame);
SWindowFrame FrameFromQtGeometry(const QRect& geometry);
// The geometry (a window's client area) moved whole onto the visible area
// of the screen that shows most of it (the main one when none does), with
// room above it for the title bar.
QRect MoveOntoScreen(const QRect& geometry);

// Puts the window's centre on the centre of the window it belongs to, or of
// the main screen's visible area without one.
void CentreOnWindow(QWidget* window, const QWidget* owner);

// setWindowFrame: / frame of the window (its client area).
void SetWindowFrame(QWidget* window, const SWindowFrame& frame);
SWindowFrame GetWindowFrame(const QWidget* window);

// The window owners' placement, from the client preferences <name>Pos2
// (x, y) and <name>Size (w, h): the size raised to the minimum, y -1000 put
// at the top of the main screen. Answers <name>Vis; false and nothing
// placed without a preference store.
bool RestoreWindowPlacement(QWidget* window, const CCString& name, QSize minimum);
// Writes <name>Pos2, <name>Size and <name>Vis, in this order, with change
// notification; nothing without a preference store.
void SaveWindowPlacement(const QWidget* window, const CCString& name);
