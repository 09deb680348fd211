/*
 * Checks that a notification service is registered on the session bus, then sends it one Notify
 * call without waiting.
 */
#include "signedfiles/desktopnotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

void sendDesktopNotice(const QString& title, const QString& text)
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(service).value())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    // Order and types must match Notify's signature: 0u (unsigned) replaces no earlier notice, -1
    // leaves the timeout to the service.
    call << QStringLiteral("VaKi Util") << 0u << QStringLiteral("vakiutil") << title << text
         << QStringList() << QVariantMap() << -1;
    // NoBlock ignores the reply, so a refused notice goes unreported.
    bus.call(call, QDBus::NoBlock);
}
