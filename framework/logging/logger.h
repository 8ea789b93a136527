#pragma once

#include <QObject>
#include <QString>

class LoggerCore;

// Facade of the process-wide logger. The one object of this class is the holder of
// the logging core; its destructor, run at process exit, ends the log.
class Logger
{
    Q_GADGET
public:
    enum Loglevel { Error = 0, Warning = 1, Notice = 2, Info = 3, Debug = 4 };
    Q_ENUM(Loglevel)

    static void init(const QString &appName, const QString &version, bool addon, int level, int backends);
    static int level();
    static void log(int level, const QString &message);
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    ~Logger();

private:
    Logger();
    static LoggerCore *core();

    LoggerCore *m_core = nullptr;
};
