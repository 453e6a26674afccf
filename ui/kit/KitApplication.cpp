#include "ui/kit/KitApplication.h"

#include "ui/kit/ClosedPopUps.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"

#include <QPointer>
#include <QThread>

CKitApplication::CKitApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    InstallClosedPopUpRules(*this);
}

bool CKitApplication::notify(QObject* receiver, QEvent* event)
{
    // Other threads' objects are no windows' parts.
    if (!receiver || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // The event is read only for a widget or a controller: events to other
    // objects come from other threads too, handed over under a lock that
    // ThreadSanitizer cannot see.
    const bool widget = receiver->isWidgetType();
    if ((widget || qobject_cast<CWindowController*>(receiver)) && event->type() == QEvent::DeferredDelete) {
        if (!event_delivery::MayFreeNow(receiver))
            return true;
        // At the top of the loop: what its destructor frees goes with it now.
        return QApplication::notify(receiver, event);
    }
    QPointer<QObject> watched;
    if (widget)
        watched = receiver;
    bool result = false;
    {
        StEventDelivery delivery;
        result = QApplication::notify(receiver, event);
    }
    if (widget && !watched)
        event_delivery::CountWidgetFreedUnderItsDelivery();
    return result;
}
