/*
 * Maps each BoxSettings key to its ini path and default in one table. val, setVal and remove all
 * pass that table to the base's helpers, so every access resolves a key the same way. The object
 * is built on the name "box" in user scope.
 */
#include "config/boxsettings.h"

namespace vx {

namespace {

// A null QVariant marks a key without a default; volume defaults to 100 and the language to en_US.
const VxSettings::KeyTable s_keys {
    { BoxSettings::AudioSettingsDevice, { QStringLiteral("AudioSettings/device"), QVariant() } },
    { BoxSettings::AudioSettingsPort, { QStringLiteral("AudioSettings/port"), QVariant() } },
    { BoxSettings::AudioSettingsProfile, { QStringLiteral("AudioSettings/profile"), QVariant() } },
    { BoxSettings::AudioSettingsSink, { QStringLiteral("AudioSettings/sink"), QVariant() } },
    { BoxSettings::AudioSettingsVolume, { QStringLiteral("AudioSettings/volume"), 100 } },
    { BoxSettings::KeyboardLayoutLayout, { QStringLiteral("KeyboardLayout/layout"), QVariant() } },
    { BoxSettings::KeyboardLayoutVariant, { QStringLiteral("KeyboardLayout/variant"), QVariant() } },
    { BoxSettings::LanguageLang, { QStringLiteral("Language/lang"), QStringLiteral("en_US") } },
    { BoxSettings::NetworkSettingsNetworkMode,
      { QStringLiteral("NetworkSettings/networkMode"), QStringLiteral("OS") } },
    { BoxSettings::SecurityDailyPasswordSalt, { QStringLiteral("Security/dailyPasswordSalt"), QVariant() } },
};

[[maybe_unused]] const int s_classId = qRegisterMetaType<BoxSettings *>();
// Registered under the qualified name that the published methods spell, so calls through the
// meta-object can match the parameter type.
[[maybe_unused]] const int s_keyId = qRegisterMetaType<BoxSettings::Key>("vx::BoxSettings::Key");

} // namespace

BoxSettings::BoxSettings(QObject *parent)
    : VxSettings(QStringLiteral("box"), QSettings::UserScope, parent)
{ }

QVariant BoxSettings::val(Key key) const { return tableValue(s_keys, key); }

void BoxSettings::setVal(Key key, const QVariant &value) { setTableValue(s_keys, key, value); }

void BoxSettings::remove(Key key) { removeTableValue(s_keys, key); }

} // namespace vx

#include "moc_boxsettings.cpp"
