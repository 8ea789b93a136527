/*
 * Reads and writes the operating-system presets as the machine-wide (system scope) settings named
 * "os". One table maps each OsSettings::Key to its INI name, and both val and setVal hand that
 * same table to the base class's table helpers, so reads and writes always agree on names.
 */
#include "config/ossettings.h"

namespace vx {

namespace {

// Each entry pairs a key's INI name with the boolean that the base class's table helpers receive
// alongside it.
const VxSettings::KeyTable s_keys {
    { OsSettings::SystemCanChangePw, { QStringLiteral("systemCanChangePw"), false } },
    { OsSettings::SystemCanChangeHostname, { QStringLiteral("systemCanChangeHostname"), false } },
    { OsSettings::SystemCanChangeNetworkSettings,
      { QStringLiteral("systemCanChangeNetworkSettings"), false } },
    { OsSettings::SystemCanChangeAudioSettings, { QStringLiteral("systemCanChangeAudioSettings"), true } },
    { OsSettings::SystemCanChangeKeyboardSettings,
      { QStringLiteral("systemCanChangeKeyboardSettings"), true } },
    { OsSettings::SystemCanChangeDateTimeSettings,
      { QStringLiteral("systemCanChangeDateTimeSettings"), true } },
};

// Registering the pointer type lets Qt's metatype system carry OsSettings objects by pointer, for
// example through invokable calls.
[[maybe_unused]] const int s_classId = qRegisterMetaType<OsSettings *>();
// The published methods spell their parameter type "OsSettings::Key".
[[maybe_unused]] const int s_keyId = qRegisterMetaType<OsSettings::Key>("OsSettings::Key");

} // namespace

OsSettings::OsSettings(QObject *parent)
    : VxSettings(QStringLiteral("os"), QSettings::SystemScope, parent)
{ }

QVariant OsSettings::val(Key key) const { return tableValue(s_keys, key); }

void OsSettings::setVal(Key key, const QVariant &value) { setTableValue(s_keys, key, value); }

} // namespace vx

#include "moc_ossettings.cpp"
