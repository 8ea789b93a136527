#pragma once

#include "config/customconfig.h"

// Startup's own defaults: it logs notices and above unless the configuration says otherwise.
class StartupConfig : public CustomConfig
{
public:
    QMap<QString, QVariant> getDefaults() override;
};
