#pragma once

#include <QString>
#include <QVariant>

#include <vector>

// The key names of the configuration store; each text equals the constant's name.
inline const QString BOXID = QStringLiteral("BOXID");
inline const QString SERVER = QStringLiteral("SERVER");
inline const QString HTTPS = QStringLiteral("HTTPS");
inline const QString PROXY = QStringLiteral("PROXY");
inline const QString PROXY_USER = QStringLiteral("PROXY_USER");
inline const QString PROXY_PASS = QStringLiteral("PROXY_PASS");
inline const QString USE_SYSTEM_PROXY = QStringLiteral("USE_SYSTEM_PROXY");
inline const QString USE_CMSPROXY_AS_WEBPROXY = QStringLiteral("USE_CMSPROXY_AS_WEBPROXY");
inline const QString WEBPROXY = QStringLiteral("WEBPROXY");
inline const QString WEBPROXY_USER = QStringLiteral("WEBPROXY_USER");
inline const QString WEBPROXY_PASS = QStringLiteral("WEBPROXY_PASS");
inline const QString OFFLINE_PLAYER = QStringLiteral("OFFLINE_PLAYER");
inline const QString LOGLEVEL = QStringLiteral("LOGLEVEL");
inline const QString LOGRULES = QStringLiteral("LOGRULES");
inline const QString DOWNLOAD_LIMIT = QStringLiteral("DOWNLOAD_LIMIT");
inline const QString DOWNLOAD_LIMIT_SLOT = QStringLiteral("DOWNLOAD_LIMIT_SLOT");
inline const QString IGNORE_SSL_ERRORS = QStringLiteral("IGNORE_SSL_ERRORS");
inline const QString UPDATE_HOSTS_TABLE = QStringLiteral("UPDATE_HOSTS_TABLE");
inline const QString MQTT_ENABLE = QStringLiteral("MQTT_ENABLE");
inline const QString MQTT_HOST = QStringLiteral("MQTT_HOST");
inline const QString MQTT_PORT = QStringLiteral("MQTT_PORT");
inline const QString PEER_DOWNLOAD_ENABLE = QStringLiteral("PEER_DOWNLOAD_ENABLE");
inline const QString PEER_DOWNLOAD_MIN_FILESIZE = QStringLiteral("PEER_DOWNLOAD_MIN_FILESIZE");
inline const QString VANTAGE_HUB_ENABLE = QStringLiteral("VANTAGE_HUB_ENABLE");
inline const QString EPAPER_ENABLE = QStringLiteral("EPAPER_ENABLE");

// One key of the store: its default (none for a key a tool only reads) and whether every tool
// shares it under "common" or each keeps its own.
struct ConfigKey
{
    enum Scope { Module, Common };

    QString name;
    QVariant defaultValue;
    Scope scope;
};

// Every key of the store, each once.
const std::vector<ConfigKey> &configKeys();
