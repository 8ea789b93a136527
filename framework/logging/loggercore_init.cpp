#include "framework/logging/loggercore.h"

#include "framework/logging/filelogger.h"
#include "framework/logging/logger.h"
#include "framework/logging/stdoutlogger.h"
#include "framework/logging/writereventdispatcher.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <mutex>

// Choosing and setting up the backends, apart from the rest of the core: a tool that never
// initialises its logger (Pictor) links no backend and nothing a backend needs.

namespace {

struct Switch
{
    const char *variable;
    int add;
    int remove;
};

// Applied in this order, so a disable switch wins over its enable switch.
const Switch backendSwitches[] = {
    { "VX_LOG_ENABLE_STDOUT", LoggerCore::StdOut, 0 },
    { "VX_LOG_DISABLE_STDOUT", 0, LoggerCore::StdOut },
    { "VX_LOG_ENABLE_FILE", LoggerCore::File, LoggerCore::ThreadedFile },
    { "VX_LOG_DISABLE_FILE", 0, LoggerCore::File },
    { "VX_LOG_ENABLE_FILE_THREADED", LoggerCore::ThreadedFile, LoggerCore::File },
    { "VX_LOG_DISABLE_FILE_THREADED", 0, LoggerCore::ThreadedFile },
    { "VX_LOG_ENABLE_JOURNAL", LoggerCore::Journal, 0 },
    { "VX_LOG_DISABLE_JOURNAL", 0, LoggerCore::Journal },
};

int applyEnvironmentSwitches(int backends)
{
    for (const Switch &s : backendSwitches) {
        if (qEnvironmentVariableIsSet(s.variable))
            backends = (backends | s.add) & ~s.remove;
    }
    return backends;
}

} // namespace

void LoggerCore::init(const QString &appName, const QString &version, bool addon, int level,
                      const QStringList &extraRules, int backends, bool skipRules)
{
    m_appName = appName;
    m_version = version;
    m_level.store(level, std::memory_order_relaxed);
    m_addon = addon;
    if (!skipRules)
        QLoggingCategory::setFilterRules((filterRules() + extraRules).join(QLatin1Char('\n')));
    setupBackends(backends);
    // Held across banner and flush so that no other thread's record slips in before them.
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    m_initialised.store(true, std::memory_order_release);
    printAppInfo();
    flushPending();
}

void LoggerCore::setupBackends(int backends)
{
    backends = applyEnvironmentSwitches(backends);
    if ((backends & File) && (backends & ThreadedFile)) {
        log(Logger::Warning,
            QStringLiteral(
                "Cannot initizialze both threaded and direct logfile-loggers. Disabling threaded logger"));
        backends &= ~ThreadedFile;
    }
    if (backends & StdOut)
        m_directBackends.append(new StdOutLogger(this));
    if (backends & File)
        m_directBackends.append(new FileLogger(this));
    for (LoggingBackend *backend : qAsConst(m_directBackends))
        backend->setup(m_appName, m_addon);
    if (backends & ThreadedFile) {
        auto *backend = new FileLogger;
        backend->setup(m_appName, m_addon);
        backend->moveToThread(m_writerThread);
        m_threadedBackends.append(backend);
    }
    if (m_threadedBackends.isEmpty())
        return;
    m_hasThreadedBackends.store(true, std::memory_order_relaxed);
    // Only for a thread that runs: the thread deletes its dispatcher when it finishes.
    m_writerThread->setEventDispatcher(new WriterEventDispatcher(*m_writerQueue));
    m_writerThread->start(QThread::LowPriority);
    QTimer::singleShot(0, this, [this] { m_writerThread->start(QThread::LowPriority); });
}
