#pragma once

// The gallery of windows: the client, connected to a server and synchronised
// (the demo house, ./scripts/gallery.sh), renders every window it has in a
// typical state into <out>/<window>.png with QWidget::grab, offscreen.
//
// Each window has one renderer in the table of GalleryWindows.cpp: a function
// that brings the window into its typical state and answers its picture
// through one of the grab helpers below. A new window adds its function and
// one line to that table.

#include "ui/gallery/RunGallery.h"

#include <QPixmap>

#include <functional>
#include <vector>

class COrvaneApp;
class CQtAppShell;
class QWidget;

class CGallery
{
public:
    explicit CGallery(COrvaneApp& app)
        : mApp(app)
    {
    }

    CQtAppShell& GetShell() const;

    // Runs the event loop for a while: replies arrive, layouts settle.
    static void Settle(int milliseconds = 100);
    // The picture of a window: shown and painted first, hidden again when it
    // was hidden. A null window gives a null picture.
    static QPixmap Grab(QWidget* window);
    // The picture of the first window that open shows (one newly made, or
    // one that was hidden).
    static QPixmap GrabNewWindow(const std::function<void()>& open);
    // The picture of the modal dialog that open runs; once grabbed the dialog
    // is cancelled (rejected, or closed), so open returns.
    static QPixmap GrabModal(const std::function<void()>& open);

private:
    COrvaneApp& mApp;
};

struct SGalleryWindow
{
    const char* name; // the file name: <name>.png
    QPixmap (*render)(CGallery& gallery);
};

// Every window of the client, in the order they are rendered.
const std::vector<SGalleryWindow>& GetGalleryWindows();
