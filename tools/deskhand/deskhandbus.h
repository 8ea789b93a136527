#pragma once

#include <QLoggingCategory>
#include <QString>

class QCoreApplication;

Q_DECLARE_LOGGING_CATEGORY(lcMain)

// Deskhand's life on the session bus, the last steps of its main.
namespace DeskhandBus {

// Registers the service and the command object, then runs until a stop request: the event loop's
// exit code, or 1 when the service cannot be registered.
int run(const QString &toolName, QCoreApplication &app);

} // namespace DeskhandBus
