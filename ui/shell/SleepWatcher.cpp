/*
 * Subscribes once, at construction, to the login manager's sleep signal and hands each one to the
 * application edge; a signal that arrives while no edge exists is dropped.
 */
#include "ui/shell/SleepWatcher.h"

#include "client/AppEdge.h"

#include <QDBusConnection>

CSleepWatcher::CSleepWatcher(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Stays false when the bus refuses the subscription.
    mWatching = bus.connect(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void CSleepWatcher::prepareForSleep(bool sleeping)
{
    if (CAppEdge* edge = CAppEdge::GetInstance())
        edge->SleepCallback(sleeping ? EPowerMessage::kSystemWillSleep : EPowerMessage::kSystemHasPoweredOn);
}
