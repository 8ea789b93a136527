#pragma once

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcDbusUtils)

// Registration on the installation's session bus and look-ups of other tools there.
namespace DBusUtils {

bool registerService(const QString &toolName, QObject *root, bool quiet = false, int instance = -1);
bool registerObject(QObject *object, const QString &path, const QString &interface = QString());
qint64 servicePid(const QString &service);
qint64 servicePidOnConnection(const QString &service, const QDBusConnection &connection);
bool isServiceRegistered(const QString &service,
                         QDBusConnection::BusType busType = QDBusConnection::SessionBus);
QDBusConnection sessionBus();

} // namespace DBusUtils
