/*
 * Introspects /Cmd on the given connection. The object counts as served only on a normal reply
 * whose XML declares the Cmd interface; an error reply or a missing interface gives false.
 */
#include "tests/tools/deskhand/commandobject.h"

#include <QDBusConnection>
#include <QDBusMessage>

bool commandObjectServed(const QDBusConnection &bus)
{
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("com.quillmoor.tools.vxDeskhand"), QStringLiteral("/Cmd"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    return reply.type() == QDBusMessage::ReplyMessage
        && reply.arguments().value(0).toString().contains(
            QLatin1String("<interface name=\"com.quillmoor.tools.vxDeskhand.Cmd\""));
}
