#pragma once

#include <QEvent>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcMiscCommon)

// The common functions every tool's main calls.
namespace MiscCommon {

QString toolName(const QString &appName);
void prepareEnvironment(const QString &toolName);
bool killRunningInstance(const QString &toolName);

// Creates the data directories of the layout and opens them to the local group Users;
// stops at the first directory that fails.
bool checkAndCreateDirectories(const QString &appName);
bool ensureDirectory(const QString &path, bool writable);
// Posted to a KillableThread, an event of this type restarts its watchdog.
QEvent::Type keepAliveEventType();

} // namespace MiscCommon
