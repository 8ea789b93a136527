#pragma once

#include "config/vxsettings.h"

namespace vx {

// Which operating-system settings the system may change: os.ini in the presets
// directory.
class OsSettings : public VxSettings
{
    Q_OBJECT

public:
    enum Key {
        SystemCanChangePw,
        SystemCanChangeHostname,
        SystemCanChangeNetworkSettings,
        SystemCanChangeAudioSettings,
        SystemCanChangeKeyboardSettings,
        SystemCanChangeDateTimeSettings
    };

    Q_INVOKABLE explicit OsSettings(QObject *parent = nullptr);

    Q_INVOKABLE QVariant val(OsSettings::Key key) const;
    Q_INVOKABLE void setVal(OsSettings::Key key, const QVariant &value);
};

} // namespace vx

Q_DECLARE_METATYPE(vx::OsSettings *)
Q_DECLARE_METATYPE(vx::OsSettings::Key)
