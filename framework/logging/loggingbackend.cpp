/*
 * Base backend whose setup and writeLog ignore their arguments; FileLogger overrides both to write
 * output.
 */
#include "framework/logging/loggingbackend.h"

LoggingBackend::LoggingBackend(QObject *parent)
    : QObject(parent)
{ }

void LoggingBackend::setup(const QString &name, bool addon)
{
    Q_UNUSED(name);
    Q_UNUSED(addon);
}

void LoggingBackend::writeLog(const LoggerCore::LogMessage &message) { Q_UNUSED(message); }

#include "moc_loggingbackend.cpp"
