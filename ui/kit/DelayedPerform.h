#pragma once

// performSelector:withObject:afterDelay: — the work runs once on the main
// loop after the delay, and not at all when the receiver is gone by then.
// Precise timers: Qt's default for delays of 2 s and more may fire up to 5%
// early, and callers count on "not before the delay" (reconnect after wake).

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

inline void PerformAfterDelay(QObject* receiver, int delayMs, std::function<void()> work)
{
    QTimer::singleShot(delayMs, Qt::PreciseTimer, receiver, std::move(work));
}

// The same for a receiver held by shared pointer: nothing once the last
// owner has let it go.
template <class T>
void PerformAfterDelay(const std::shared_ptr<T>& receiver, int delayMs, std::function<void(T&)> work)
{
    std::weak_ptr<T> weak = receiver;
    QTimer::singleShot(delayMs, Qt::PreciseTimer, [weak, work = std::move(work)] {
        if (std::shared_ptr<T> alive = weak.lock())
            work(*alive);
    });
}
