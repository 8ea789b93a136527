#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcMiscCommon)

// The common functions every tool's main calls.
namespace MiscCommon {

QString toolName(const QString &appName);
void prepareEnvironment(const QString &toolName);
bool killRunningInstance(const QString &toolName);

} // namespace MiscCommon
