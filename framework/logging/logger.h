#pragma once

#include <QObject>

// Facade of the process-wide logger.
class Logger
{
    Q_GADGET
public:
    enum Loglevel { Error = 0, Warning = 1, Notice = 2, Info = 3, Debug = 4 };
    Q_ENUM(Loglevel)

    static int level();
};
