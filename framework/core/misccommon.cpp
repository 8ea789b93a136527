/*
 * Defines the misccommon logging category and exposes Paths::toolName, which prefixes "vx", to
 * QString callers.
 */
#include "framework/core/misccommon.h"

#include "framework/core/paths.h"

Q_LOGGING_CATEGORY(lcMiscCommon, "misccommon")

namespace MiscCommon {

QString toolName(const QString &appName)
{
    return QString::fromStdString(Paths::toolName(appName.toStdString()));
}

} // namespace MiscCommon
