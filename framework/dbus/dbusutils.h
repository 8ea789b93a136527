#pragma once

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcDbusUtils)

// Registration on the installation's session bus and look-ups of other tools there.
namespace DBusUtils {

bool registerService(const QString &toolName, QObject *root, bool quiet = false, int instance = -1);
bool registerObject(QObject *object, const QString &path, const QString &interface = QString());
qint64 servicePid(const QString &service);
qint64 servicePidOnConnection(const QString &service, const QDBusConnection &connection);
// The unique name of the connection that owns service, when the bus names its user as the
// administrator or the tool's own user; empty otherwise (also where the bus cannot tell). A call
// sent to it reaches the connection that was judged, even when the name moves meanwhile.
QString trustedServiceOwner(const QString &service, const QDBusConnection &connection);
// The user the bus names for a connection (a unique name), as the platform names users; empty
// where the bus cannot tell.
std::string connectionUser(const QString &uniqueName, const QDBusConnection &connection);
bool isServiceRegistered(const QString &service,
                         QDBusConnection::BusType busType = QDBusConnection::SessionBus);
QDBusConnection sessionBus();

} // namespace DBusUtils
