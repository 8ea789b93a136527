#pragma once

#include "framework/logging/loggingbackend.h"

#include <string>

// Writes one line per record to standard output.
class StdOutLogger : public LoggingBackend
{
    Q_OBJECT
public:
    explicit StdOutLogger(QObject *parent = nullptr);

public slots:
    void writeLog(const LoggerCore::LogMessage &message) override;

private:
    // Reused for every line so that writing allocates nothing once it has grown.
    std::string m_line;
};
