/*
 * Supplies Startup's one default: log level NOTICE.
 */
#include "tools/startup/startupconfig.h"

#include "config/configkeys.h"

QMap<QString, QVariant> StartupConfig::getDefaults() { return { { LOGLEVEL, QStringLiteral("NOTICE") } }; }
