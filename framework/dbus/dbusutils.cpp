/*
 * Keeps one named session-bus connection for the process and uses it to publish a tool and to look
 * up other services. sessionBus() connects lazily on first use, and only to the address entries
 * that BusServerCheck judged; registration and session look-ups go through it. registerService
 * claims the prefixed tool name and exports the root object's adaptors at "/" and the shared
 * CommonDetails object at "/CommonDetails". Owner and pid look-ups ask the bus daemon, and
 * trustedServiceOwner accepts an owner only when the daemon's credentials name a trusted user.
 */
#include "framework/dbus/dbusutils.h"

#include "framework/dbus/busservercheck.h"
#include "framework/dbus/commondetails.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcDbusUtils, "dbusutils")

namespace DBusUtils {

namespace {

const char servicePrefix[] = "com.quillmoor.tools.";
const char sessionConnectionName[] = "vxSessionBus";

// Connects once, to the endpoints whose server passed the check, each as it was judged; when none
// did, the connection stays unconnected, as for a bus that cannot be reached. What remains between
// the check and the connect: a checked TCP server that ends in that moment and a listener of another
// user that takes its address and port at once.
QString connectSessionBus()
{
    const QString name = QLatin1String(sessionConnectionName);
    // The checked object holds the judged socket nodes open only until this function returns,
    // which covers the connect below.
    const BusServerCheck::CheckedBus checked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    // With nothing left, no connect is made, and the name later yields a connection that reports
    // itself unconnected.
    if (!checked.address().isEmpty())
        QDBusConnection::connectToBus(checked.address(), name);
    return name;
}

QString serviceName(const QString &toolName, int instance)
{
    // For example, tool "vxPlayer" with instance 2 gives "com.quillmoor.tools.vxPlayer2"; instance
    // -1 leaves the number off.
    QString name = QLatin1String(servicePrefix) + toolName;
    if (instance != -1)
        name += QString::number(instance);
    return name;
}

bool registerRootObjects(QDBusConnection &bus, QObject *root, bool quiet)
{
    // The second registration is attempted only when "/" succeeded; the first call of
    // CommonDetails::instance makes root its parent, so it is deleted with root.
    const bool registered = bus.registerObject(QStringLiteral("/"), root, QDBusConnection::ExportAdaptors)
        && bus.registerObject(QStringLiteral("/CommonDetails"), CommonDetails::instance(root),
                              QDBusConnection::ExportAllProperties);
    if (!registered && !quiet)
        qCCritical(lcDbusUtils) << "Could not register object on the bus.";
    return registered;
}

} // namespace

bool registerService(const QString &toolName, QObject *root, bool quiet, int instance)
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected()) {
        if (!quiet)
            qCCritical(lcDbusUtils) << "Could not connect to the dbus daemon.";
        // The address is logged even when quiet, to show which bus was tried.
        qCWarning(lcDbusUtils) << "DBUS_SESSION_BUS_ADDRESS=" << qgetenv("DBUS_SESSION_BUS_ADDRESS");
        return false;
    }
    const QString service = serviceName(toolName, instance);
    // Fails when another connection already owns the name.
    if (!bus.registerService(service)) {
        if (!quiet)
            qCCritical(lcDbusUtils) << "Could not register service '" << service
                                    << "'. Maybe another instance is already running?";
        return false;
    }
    return registerRootObjects(bus, root, quiet);
}

bool registerObject(QObject *object, const QString &path, const QString &interface)
{
    if (!object) {
        qCDebug(lcDbusUtils) << "Object is null";
        return false;
    }
    QDBusConnection bus = sessionBus();
    // With no interface given, the object is exported under path with all its contents and no
    // fixed interface name.
    const bool registered = interface.isEmpty()
        ? bus.registerObject(path, object, QDBusConnection::ExportAllContents)
        : bus.registerObject(path, interface, object, QDBusConnection::ExportAllContents);
    if (!registered) {
        qWarning() << "Could not register dbus object";
        return false;
    }
    return true;
}

qint64 servicePid(const QString &service) { return servicePidOnConnection(service, sessionBus()); }

qint64 servicePidOnConnection(const QString &service, const QDBusConnection &connection)
{
    if (!isServiceRegistered(service))
        return -1;
    QDBusConnectionInterface *busInterface = connection.interface();
    // Without a bus interface, an error reply is built so that the failure takes the same warning
    // and -1 path.
    const QDBusReply<uint> reply = busInterface
        ? busInterface->servicePid(service)
        : QDBusReply<uint>(
            QDBusError(QDBusError::Disconnected, QStringLiteral("Not connected to D-Bus server")));
    if (!reply.isValid()) {
        qCWarning(lcDbusUtils, "Error occured while trying to read DBus information of service '%s': %s",
                  qUtf8Printable(service), qUtf8Printable(reply.error().message()));
        return -1;
    }
    return reply.value();
}

QString trustedServiceOwner(const QString &service, const QDBusConnection &connection)
{
    QDBusConnectionInterface *busInterface = connection.interface();
    if (!busInterface)
        return QString();
    const QDBusReply<QString> owner = busInterface->serviceOwner(service);
    // The user is looked up for the unique owner name, so the judgement applies to the connection
    // that held the name at this moment.
    if (!owner.isValid() || !BusServerCheck::isTrustedUser(connectionUser(owner.value(), connection)))
        return QString();
    return owner.value();
}

// The bus names a Unix user by its uid, a Windows one by its SID, as the platform names them.
std::string connectionUser(const QString &uniqueName, const QDBusConnection &connection)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionCredentials"));
    call << uniqueName;
    const QDBusReply<QVariantMap> credentials = connection.call(call);
    if (!credentials.isValid())
        return std::string();
    const QVariantMap &values = credentials.value();
    // A Unix uid is turned into decimal text, e.g. 1000 becomes "1000"; otherwise the Windows SID
    // is returned as text.
    if (values.contains(QStringLiteral("UnixUserID")))
        return std::to_string(values.value(QStringLiteral("UnixUserID")).toUInt());
    return values.value(QStringLiteral("WindowsSID")).toString().toStdString();
}

bool isServiceRegistered(const QString &service, QDBusConnection::BusType busType)
{
    const QDBusConnection bus
        = busType == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(service).value();
}

QDBusConnection sessionBus()
{
    // The static is initialised once, so the check and connect run on the first call only; every
    // later call returns a handle to the same named connection, and a bus that failed is never
    // tried again.
    static const QString name = connectSessionBus();
    return QDBusConnection(name);
}

} // namespace DBusUtils
