#include "tools/deskhand/dbuscmdproxy.h"

#include "framework/platform/busserver.h"
#include "framework/platform/programs.h"
#include "tools/deskhand/mainwindowcontrol.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QProcess>

Q_LOGGING_CATEGORY(lcDbusCmdProxy, "dbuscmdproxy")

namespace {

void startDetached(const char *windowsExecutable)
{
    const Platform::ProgramCommand command = Platform::programFor(windowsExecutable);
    QStringList arguments;
    for (const std::string &argument : command.arguments)
        arguments.append(QString::fromStdString(argument));
    QProcess::startDetached(QString::fromStdString(command.program), arguments);
}

bool isServedUser(uint uid)
{
    const Platform::UserIdentity user = std::to_string(uid);
    return user == Platform::currentUser() || user == Platform::superUser();
}

} // namespace

DBusCmdProxy::DBusCmdProxy(QObject *parent)
    : QObject(parent)
{ }

// Deskhand starts programs and moves windows as itself, the administrator as a rule, so only callers
// of its own user or the administrator are served. Where the bus answers that it cannot tell a
// caller's user (a TCP bus), the bus's own authentication is the boundary. A caller that is gone
// before it could be asked about is refused: it may have asked for no reply and left.
bool DBusCmdProxy::callerIsServed(const char *method)
{
    if (!calledFromDBus())
        return true;
    QDBusConnectionInterface *bus = connection().interface();
    const QDBusReply<uint> uid = bus ? bus->serviceUid(message().service())
                                     : QDBusReply<uint>(QDBusError(QDBusError::Disconnected, QString()));
    if (uid.isValid() ? isServedUser(uid.value()) : uid.error().type() == QDBusError::Failed)
        return true;
    if (uid.isValid())
        qCWarning(lcDbusCmdProxy, "Refused %s from uid %u", method, uid.value());
    else
        qCWarning(lcDbusCmdProxy, "Refused %s from a caller whose uid is unknown: %s", method,
                  qUtf8Printable(uid.error().message()));
    sendErrorReply(
        QDBusError::AccessDenied,
        QStringLiteral("%1 is served to root and the tool's own user only").arg(QLatin1String(method)));
    return false;
}

void DBusCmdProxy::requestShell()
{
    if (callerIsServed("requestShell"))
        startDetached("C:\\Windows\\System32\\cmd.exe");
}

void DBusCmdProxy::requestFileBrowser()
{
    if (callerIsServed("requestFileBrowser"))
        startDetached("C:\\Windows\\SysWOW64\\explorer.exe");
}

bool DBusCmdProxy::setMainWindowPosition(int pid, bool topmost, bool fullscreen, int x, int y, int width,
                                         int height)
{
    if (!callerIsServed("setMainWindowPosition"))
        return false;
    qCDebug(lcDbusCmdProxy, "Setting main window position for pid %d", pid);
    return MainWindowControl::setPosition(std::uint32_t(pid), topmost, fullscreen, x, y, width, height);
}

bool DBusCmdProxy::makeMainWindowTopmost(int pid)
{
    if (!callerIsServed("makeMainWindowTopmost"))
        return false;
    qCDebug(lcDbusCmdProxy, "Setting main window as topmost for pid %d", pid);
    return MainWindowControl::makeTopmost(std::uint32_t(pid));
}

bool DBusCmdProxy::placeMainWindowOnForeground(int pid)
{
    if (!callerIsServed("placeMainWindowOnForeground"))
        return false;
    qCDebug(lcDbusCmdProxy, "Setting main window on foreground for pid %d", pid);
    return MainWindowControl::placeOnForeground(std::uint32_t(pid));
}

bool DBusCmdProxy::restoreMainWindow(int pid)
{
    if (!callerIsServed("restoreMainWindow"))
        return false;
    qCDebug(lcDbusCmdProxy, "Restoring main window for pid %d", pid);
    return MainWindowControl::restore(std::uint32_t(pid));
}
