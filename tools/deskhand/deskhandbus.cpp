#include "tools/deskhand/deskhandbus.h"

#include "framework/dbus/dbusutils.h"
#include "framework/shutdown/shutdownhelper.h"
#include "tools/deskhand/dbuscmdproxy.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(lcMain, "main")

namespace DeskhandBus {

int run(const QString &toolName, QCoreApplication &app)
{
    if (!DBusUtils::registerService(toolName, &app, false, -1)) {
        // Arms the forced exit too, so that nothing can keep a failed instance alive.
        if (ShutdownHelper *helper = ShutdownHelper::instance())
            helper->quit();
        return 1;
    }
    DBusCmdProxy commandObject(&app);
    if (!DBusUtils::registerObject(&commandObject, QStringLiteral("/Cmd"), QString()))
        qCCritical(lcMain) << "Failed to add file access object on the bus";
    return app.exec();
}

} // namespace DeskhandBus
