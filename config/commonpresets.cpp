/*
 * Resolves the installation's presets through a table of key path and default, opened under the
 * name "common" in system scope. Reads and writes pass that table with the key to the base's
 * helpers.
 */
#include "config/commonpresets.h"

namespace vx {

namespace {

// White labelling is off unless it is set, and the salt has no default.
const VxSettings::KeyTable s_keys {
    { CommonPresets::WhiteLabeled, { QStringLiteral("whiteLabeled"), false } },
    { CommonPresets::SecurityDailyPasswordSalt,
      { QStringLiteral("Security/dailyPasswordSalt"), QVariant() } },
};

[[maybe_unused]] const int s_classId = qRegisterMetaType<CommonPresets *>();
// The published methods spell their parameter type "Key".
[[maybe_unused]] const int s_keyId = qRegisterMetaType<CommonPresets::Key>("Key");

} // namespace

CommonPresets::CommonPresets(QObject *parent)
    : VxSettings(QStringLiteral("common"), QSettings::SystemScope, parent)
{ }

QVariant CommonPresets::val(Key key) const { return tableValue(s_keys, key); }

void CommonPresets::setVal(Key key, const QVariant &value) { setTableValue(s_keys, key, value); }

} // namespace vx

#include "moc_commonpresets.cpp"
