#pragma once

#include "config/vxsettings.h"

namespace vx {

// The player box's settings: box.ini in the ini directory, falling back to the one
// in the presets directory.
class BoxSettings : public VxSettings
{
    Q_OBJECT

public:
    enum Key {
        AudioSettingsDevice,
        AudioSettingsPort,
        AudioSettingsProfile,
        AudioSettingsSink,
        AudioSettingsVolume,
        KeyboardLayoutLayout,
        KeyboardLayoutVariant,
        LanguageLang,
        NetworkSettingsNetworkMode,
        SecurityDailyPasswordSalt
    };

    Q_INVOKABLE explicit BoxSettings(QObject *parent = nullptr);

    Q_INVOKABLE QVariant val(vx::BoxSettings::Key key) const;
    Q_INVOKABLE void setVal(vx::BoxSettings::Key key, const QVariant &value);
    Q_INVOKABLE void remove(vx::BoxSettings::Key key);
    using QSettings::remove;
};

} // namespace vx

Q_DECLARE_METATYPE(vx::BoxSettings *)
Q_DECLARE_METATYPE(vx::BoxSettings::Key)
