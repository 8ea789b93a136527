#pragma once

#include "config/vxsettings.h"

namespace vx {

// Presets common to the installation: common.ini in the presets directory.
class CommonPresets : public VxSettings
{
    Q_OBJECT

public:
    enum Key { WhiteLabeled, SecurityDailyPasswordSalt };

    Q_INVOKABLE explicit CommonPresets(QObject *parent = nullptr);

    Q_INVOKABLE QVariant val(Key key) const;
    Q_INVOKABLE void setVal(Key key, const QVariant &value);
};

} // namespace vx

Q_DECLARE_METATYPE(vx::CommonPresets *)
Q_DECLARE_METATYPE(vx::CommonPresets::Key)
