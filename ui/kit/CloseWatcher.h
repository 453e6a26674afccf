#pragma once

// Turns a window's close box into an action of its owner: the close event is
// taken over and the action runs instead.

#include <QEvent>
#include <QObject>

#include <functional>

class CCloseWatcher : public QObject
{
public:
    CCloseWatcher(QObject* window, std::function<void()> onClose)
        : QObject(window)
        , mOnClose(std::move(onClose))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched == parent() && mOnClose) {
            event->ignore();
            // The action may ask a question, during which the window (and
            // this watcher with it) can go: it runs from a copy of its own.
            const std::function<void()> onClose = mOnClose;
            onClose();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> mOnClose;
};
