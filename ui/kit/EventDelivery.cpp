#include "ui/kit/EventDelivery.h"

#include "ui/kit/WindowController.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct SDeliveries
{
    int depth = 0;
    // What goes once the outermost delivery has returned.
    std::vector<QPointer<QObject>> held;
    int freedUnderDelivery = 0;
};

SDeliveries& Deliveries()
{
    static SDeliveries deliveries;
    return deliveries;
}

void Hold(QObject* object)
{
    std::vector<QPointer<QObject>>& held = Deliveries().held;
    if (std::find(held.begin(), held.end(), object) == held.end())
        held.emplace_back(object);
}

} // namespace

// Qt still sends destroyed, which its own parts need.
void Silence(QObject* object)
{
    object->blockSignals(true);
    for (QObject* child : object->children())
        if (!child->isWidgetType() || !static_cast<QWidget*>(child)->isWindow())
            Silence(child);
}

bool EventDeliveryRuns()
{
    return Deliveries().depth > 0;
}

void DeleteOnceDelivered(QObject* object)
{
    if (!object)
        return;
    if (!EventDeliveryRuns()) {
        delete object;
        return;
    }
    // A released controller has hidden and silenced its window.
    if (auto* controller = dynamic_cast<CWindowController*>(object))
        controller->releaseAll();
    else if (object->isWidgetType())
        static_cast<QWidget*>(object)->hide();
    Silence(object);
    Hold(object);
}

StEventDelivery::StEventDelivery()
{
    ++Deliveries().depth;
}

StEventDelivery::~StEventDelivery()
{
    SDeliveries& deliveries = Deliveries();
    if (--deliveries.depth > 0)
        return;
    // Freed by the event loop, at its top: Qt's code that called the
    // outermost delivery may still look at its receiver.
    for (const QPointer<QObject>& object : std::exchange(deliveries.held, {}))
        if (object)
            object->deleteLater();
}

namespace event_delivery {

bool MayFreeNow(QObject* receiver)
{
    if (!EventDeliveryRuns())
        return true;
    Hold(receiver);
    return false;
}

int WidgetsFreedUnderTheirDelivery()
{
    return Deliveries().freedUnderDelivery;
}

void CountWidgetFreedUnderItsDelivery()
{
    ++Deliveries().freedUnderDelivery;
}

} // namespace event_delivery
