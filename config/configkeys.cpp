/*
 * Lists every known key once, with its default and whether it is shared across modules or kept per
 * module. The list is built on the first call and returned by reference for the rest of the
 * process.
 */
#include "config/configkeys.h"

const std::vector<ConfigKey> &configKeys()
{
    // The empty text, not a null one, which would be stored as NULL.
    static const QVariant empty = QString::fromLatin1("");
    // Defaults mix text and typed values: HTTPS is the text "true" while the other switches are
    // booleans, and the download limits have a null default. Only the log level, the log rules and
    // the download limits are kept per module.
    static const std::vector<ConfigKey> keys = {
        { BOXID, QStringLiteral("init"), ConfigKey::Common },
        { SERVER, empty, ConfigKey::Common },
        { HTTPS, QStringLiteral("true"), ConfigKey::Common },
        { PROXY, empty, ConfigKey::Common },
        { PROXY_USER, empty, ConfigKey::Common },
        { PROXY_PASS, empty, ConfigKey::Common },
        { USE_SYSTEM_PROXY, false, ConfigKey::Common },
        { USE_CMSPROXY_AS_WEBPROXY, false, ConfigKey::Common },
        { WEBPROXY, empty, ConfigKey::Common },
        { WEBPROXY_USER, empty, ConfigKey::Common },
        { WEBPROXY_PASS, empty, ConfigKey::Common },
        { OFFLINE_PLAYER, false, ConfigKey::Common },
        { LOGLEVEL, QStringLiteral("NOTICE"), ConfigKey::Module },
        { LOGRULES, empty, ConfigKey::Module },
        { DOWNLOAD_LIMIT, QVariant(), ConfigKey::Module },
        { DOWNLOAD_LIMIT_SLOT, QVariant(), ConfigKey::Module },
        { IGNORE_SSL_ERRORS, false, ConfigKey::Common },
        { UPDATE_HOSTS_TABLE, true, ConfigKey::Common },
        { MQTT_ENABLE, false, ConfigKey::Common },
        { MQTT_HOST, QStringLiteral("127.0.0.1"), ConfigKey::Common },
        { MQTT_PORT, 1883, ConfigKey::Common },
        { PEER_DOWNLOAD_ENABLE, false, ConfigKey::Common },
        { PEER_DOWNLOAD_MIN_FILESIZE, 1024, ConfigKey::Common },
        { VANTAGE_HUB_ENABLE, false, ConfigKey::Common },
        { EPAPER_ENABLE, false, ConfigKey::Common },
    };
    return keys;
}
