#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// A tool's own defaults. Config takes ownership of the provider it is given.
class CustomConfig
{
public:
    virtual QMap<QString, QVariant> getDefaults() = 0;
    virtual ~CustomConfig() = default;
};
