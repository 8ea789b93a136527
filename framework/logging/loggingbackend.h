#pragma once

#include "framework/logging/loggercore.h"

#include <QObject>

// Output of log records. The core creates a backend, calls setup once and then
// hands it every record that passes the level filter.
class LoggingBackend : public QObject
{
    Q_OBJECT
public:
    explicit LoggingBackend(QObject *parent = nullptr);

    virtual void setup(const QString &name, bool addon);

public slots:
    virtual void writeLog(const LoggerCore::LogMessage &message);
};
