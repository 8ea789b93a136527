#pragma once

#include <QEvent>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcMiscCommon)

// The common functions every tool's main calls.
namespace MiscCommon {

QString toolName(const QString &appName);

// Posted to a KillableThread, an event of this type restarts its watchdog.
QEvent::Type keepAliveEventType();

} // namespace MiscCommon
