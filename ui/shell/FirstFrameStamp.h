#pragma once

// For the launch benchmark, which starts the client and a bare Qt program
// alike and times both to their first frame. Set by nothing else:
// ORVANE_FIRST_FRAME_STAMP makes the first frame any window paints print
// "first-frame <seconds of the monotonic clock>" to standard error; with
// "exit" as its value the program then ends at once, with anything else it
// goes on. Without the variable nothing is installed. Header only, so the
// bare program shares it without linking the client.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

class CFirstFrameStamp : public QObject
{
public:
    // Installs the stamp on the application when the variable is set.
    static void InstallIfAsked()
    {
        const char* mode = std::getenv("ORVANE_FIRST_FRAME_STAMP");
        if (mode == nullptr || QCoreApplication::instance() == nullptr)
            return;
        auto* stamp = new CFirstFrameStamp(std::strcmp(mode, "exit") == 0);
        stamp->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(stamp);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window's own paint comes first; the zero timer fires once its
        // children have painted and the frame has gone to the screen.
        // Only a widget's events are read: those posted to plain objects come
        // from other threads, handed over under a lock ThreadSanitizer cannot see.
        if (!mSeen && watched->isWidgetType() && event->type() == QEvent::Paint
            && static_cast<QWidget*>(watched)->isWindow()) {
            mSeen = true;
            QTimer::singleShot(0, this, [this] { _Stamp(); });
        }
        return false;
    }

private:
    explicit CFirstFrameStamp(bool exitAfter)
        : mExit(exitAfter)
    {
    }

    void _Stamp()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "first-frame %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
        std::fflush(stderr);
        if (mExit)
            ::_exit(0);
    }

    bool mExit;
    bool mSeen = false;
};
