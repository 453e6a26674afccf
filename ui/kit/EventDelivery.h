#pragma once

// Nothing of the client's windows is freed while Qt delivers an event.
//
// A handler of any widget (a field's end of editing, a double click, a menu
// item, a tab, a timer) may run a modal loop (a question, a refusal, a panel)
// in which the connection ends, the database switches or a controller closes
// its window. Qt's code under the handler still uses the receiver, its window
// and their parts once the handler returns. So the application object
// (CKitApplication) counts every delivery on the main thread and holds back
// each deferred deletion (deleteLater) of a widget or a window controller
// that arrives while one runs; what code frees itself goes through
// DeleteOnceDelivered. Either way the object goes once the outermost delivery
// has returned, on the next turn of the event loop.
//
// Main thread only.

#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

// Qt delivers an event on the main thread, or a modal run of the kit is on
// the stack.
bool EventDeliveryRuns();

// Frees the object now when no delivery runs. Otherwise it goes once the
// outermost delivery has returned, and is inert meanwhile: a window
// controller is released (releaseAll: unregistered, unbound, its window
// hidden), a widget is hidden, and neither it nor anything under it (the
// controller's window included) sends a signal.
void DeleteOnceDelivered(QObject* object);

// Neither the object nor anything under it sends a signal any more, but for
// windows of their own opened on it (sheets, dialogs), which end their own
// way. A released window is silenced so: its handlers may act on a
// connection that has ended.
void Silence(QObject* object);

// Also for an interface whose objects are controllers.
struct SDeleteOnceDelivered
{
    template <class T> void operator()(T* object) const
    {
        if constexpr (std::is_base_of_v<QObject, T>) {
            DeleteOnceDelivered(object);
        } else if (auto* qobject = dynamic_cast<QObject*>(object)) {
            DeleteOnceDelivered(qobject);
        } else {
            delete object;
        }
    }
};
// What owns a widget or a window controller of its own.
template <class T> using TDeliveredPtr = std::unique_ptr<T, SDeleteOnceDelivered>;
template <class T, class... A> TDeliveredPtr<T> MakeDelivered(A&&... args)
{
    return TDeliveredPtr<T>(new T(std::forward<A>(args)...));
}

// Counts as a delivery while it lives: every modal run of the alert service
// is one, so a run started outside any delivery (before the event loop runs,
// or from a test) finds its caller's window when it returns.
class StEventDelivery
{
public:
    StEventDelivery();
    ~StEventDelivery();
    StEventDelivery(const StEventDelivery&) = delete;
    StEventDelivery& operator=(const StEventDelivery&) = delete;
};

// The application object's side (KitApplication.cpp).
namespace event_delivery {
// The deferred deletion of the receiver, arriving now: false when it is held
// back until the outermost delivery has returned.
bool MayFreeNow(QObject* receiver);
// Widgets freed while Qt delivered an event to them, which nothing should
// do; the application counts them, and the window tests fail on any.
int WidgetsFreedUnderTheirDelivery();
void CountWidgetFreedUnderItsDelivery();
} // namespace event_delivery
