#pragma once

#include <QObject>
#include <QString>

class LoggerCore;

// Facade of the process-wide logger. The one object of this class is the holder of
// the logging core; its destructor, run at process exit, ends the log. The core itself is
// never freed: a thread may still log while the process exits, and such a record is
// dropped under the core's lock rather than reaching freed memory.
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
    // For a process that ends without its exit handlers: ends the log as the holder's
    // destructor would, but gives up when the core's lock is not free within timeoutMs.
    static bool closeWithin(int timeoutMs);

    ~Logger();

private:
    Logger();
    static LoggerCore *core();

    LoggerCore *m_core = nullptr;
};
