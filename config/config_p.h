#pragma once

#include "config/configkeys.h"
#include "framework/logging/logger.h"
#include "framework/platform/nativepath.h"

#include <QString>

#include <string>

// Shared by the pieces of Config; nothing outside config/ includes this.
namespace ConfigText {

inline const QString commonModule = QStringLiteral("common");

inline QString nativeFile(const QString &layoutPath)
{
    return QString::fromStdString(Platform::nativePath(layoutPath.toStdString()));
}

inline QString layoutPath(const std::string &path) { return QString::fromStdString(path); }

// Passwords are stored as they are (other programs read them) but never written to a log.
inline QString shown(const QString &key, const QString &value)
{
    if ((key == PROXY_PASS || key == WEBPROXY_PASS) && !value.isEmpty())
        return QStringLiteral("********");
    return value;
}

inline bool infoEnabled() { return Logger::level() >= Logger::Info; }

} // namespace ConfigText
