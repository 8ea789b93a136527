#include "framework/logging/logger.h"

#include "framework/logging/loggercore.h"

// Apart from the level and the message handler that Config already reaches: see loggercore_init.cpp.
void Logger::init(const QString &appName, const QString &version, bool addon, int level, int backends)
{
    LoggerCore *c = core();
    if (!c)
        return;
    if (qEnvironmentVariableIsSet("VX_DISABLE_LOGGER"))
        backends = 0;
    c->init(appName, version, addon, level, QStringList(), backends, false);
}
