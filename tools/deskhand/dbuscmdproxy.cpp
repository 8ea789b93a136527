#include "tools/deskhand/dbuscmdproxy.h"

#include "framework/platform/programs.h"
#include "tools/deskhand/mainwindowcontrol.h"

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

} // namespace

DBusCmdProxy::DBusCmdProxy(QObject *parent)
    : QObject(parent)
{ }

void DBusCmdProxy::requestShell() { startDetached("C:\\Windows\\System32\\cmd.exe"); }

void DBusCmdProxy::requestFileBrowser() { startDetached("C:\\Windows\\SysWOW64\\explorer.exe"); }

bool DBusCmdProxy::setMainWindowPosition(int pid, bool topmost, bool fullscreen, int x, int y, int width,
                                         int height)
{
    qCDebug(lcDbusCmdProxy, "Setting main window position for pid %d", pid);
    return MainWindowControl::setPosition(std::uint32_t(pid), topmost, fullscreen, x, y, width, height);
}

bool DBusCmdProxy::makeMainWindowTopmost(int pid)
{
    qCDebug(lcDbusCmdProxy, "Setting main window as topmost for pid %d", pid);
    return MainWindowControl::makeTopmost(std::uint32_t(pid));
}

bool DBusCmdProxy::placeMainWindowOnForeground(int pid)
{
    qCDebug(lcDbusCmdProxy, "Setting main window on foreground for pid %d", pid);
    return MainWindowControl::placeOnForeground(std::uint32_t(pid));
}

bool DBusCmdProxy::restoreMainWindow(int pid)
{
    qCDebug(lcDbusCmdProxy, "Restoring main window for pid %d", pid);
    return MainWindowControl::restore(std::uint32_t(pid));
}
