#include "framework/logging/loggercore.h"

#include "framework/logging/logclock.h"
#include "framework/logging/logger.h"
#include "framework/logging/loggingbackend.h"
#include "framework/logging/logwriterqueue.h"
#include "framework/platform/signals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

QString fromContext(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

QString buildLine(const QString &appName, const QString &version)
{
    const QString build = QStringLiteral(__DATE__ " " __TIME__);
    if (appName.isEmpty())
        return QStringLiteral("**** (Build: %1) ****").arg(build);
    if (version.isEmpty())
        return QStringLiteral("**** %1 (Build: %2) ****").arg(appName, build);
    return QStringLiteral("**** %1, version %2 (Build: %3) ****").arg(appName, version, build);
}

} // namespace

LoggerCore::LoggerCore(QObject *parent)
    : QObject(parent)
    , m_writerThread(new QThread(this))
    , m_writerQueue(std::make_unique<LogWriterQueue>())
{
    qRegisterMetaType<Logger::Loglevel>("Logger::Loglevel");
    qRegisterMetaType<LoggerCore::LogMessage>("LoggerCore::LogMessage");
    connect(
        m_writerThread, &QThread::finished, m_writerThread, [this] { deleteThreadedBackends(); },
        Qt::DirectConnection);
    connect(m_writerThread, &QThread::started, m_writerThread, &Platform::prepareThreadForCrashes,
            Qt::DirectConnection);
}

// The queue goes with the core: the writer thread has ended by then.
LoggerCore::~LoggerCore() { releaseBackends(); }

void LoggerCore::log(int level, const QString &text)
{
    LogMessage record;
    record.message = text;
    record.timestamp = LogClock::currentDateTime();
    record.level = level;
    dispatch(record);
}

void LoggerCore::logQtMessage(const QMessageLogContext &context, int level, const QString &text)
{
    LogMessage record;
    record.message = text;
    record.timestamp = LogClock::currentDateTime();
    record.level = level;
    record.category = fromContext(context.category);
    record.file = fromContext(context.file);
    record.line = context.line;
    record.function = fromContext(context.function);
    dispatch(record);
}

QStringList LoggerCore::filterRules() const
{
    QStringList rules;
    switch (level()) {
    case 0:
        rules << QStringLiteral("*.warning=false") << QStringLiteral("*.info=false")
              << QStringLiteral("*.debug=false");
        break;
    case 1:
        rules << QStringLiteral("default.warning=true") << QStringLiteral("qml.warning=true")
              << QStringLiteral("*.info=false") << QStringLiteral("*.debug=false");
        break;
    case 2:
    case 3:
        rules << QStringLiteral("default.warning=true") << QStringLiteral("qml.warning=true")
              << QStringLiteral("default.info=true") << QStringLiteral("qml.info=true")
              << QStringLiteral("*.debug=false");
        break;
    default:
        rules << QStringLiteral("default.warning=true") << QStringLiteral("qml.warning=true")
              << QStringLiteral("default.info=true") << QStringLiteral("qml.info=true")
              << QStringLiteral("default.debug=true") << QStringLiteral("qml.debug=true");
        break;
    }
    if (!qEnvironmentVariableIsSet("VX_NETWORKMANAGER_LOG"))
        rules << QStringLiteral("networkmanager-qt.warning=false")
              << QStringLiteral("networkmanager-qt.info=false")
              << QStringLiteral("networkmanager-qt.debug=false");
    return rules;
}

void LoggerCore::printAppInfo()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    log(Logger::Notice, QString(111, QLatin1Char('-')));
    log(Logger::Notice,
        QStringLiteral("**** Current time: %1 using timezone '%2' (%3: '%4')")
            .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs),
                 QString::fromUtf8(zone.id()), zone.abbreviation(now),
                 zone.displayName(now, QTimeZone::DefaultName, QLocale::c())));
    log(Logger::Notice,
        QStringLiteral("**** Program (%1) built with Qt %2 running on %3.")
            .arg(QString::number(QCoreApplication::applicationPid()), QStringLiteral(QT_VERSION_STR),
                 QString::fromLatin1(qVersion())));
    log(Logger::Notice, buildLine(m_appName, m_version));
}

void LoggerCore::dispatch(const LogMessage &record)
{
    if (!isInitialised()) {
        std::lock_guard<std::recursive_mutex> locker(m_mutex);
        // Checked again under the lock: init may have drained the queue meanwhile.
        if (!isInitialised()) {
            if (!m_closed)
                m_pending.append(record);
            return;
        }
    }
    if (record.level > level())
        return;
    // Before the lock: a write still queued may itself log and need the lock.
    if (m_hasThreadedBackends.load(std::memory_order_relaxed) && !QCoreApplication::instance())
        waitForQueuedWrites();
    // Also the queued writes are posted under the lock, so that closing the log sees every
    // one of them and no backend is used while it is deleted.
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    if (m_closed)
        return;
    if (!m_threadedBackends.isEmpty())
        dispatchThreaded(record);
    for (LoggingBackend *backend : qAsConst(m_directBackends))
        backend->writeLog(record);
}

// Under the lock, so nothing is queued meanwhile. Without an application the caller writes itself, but
// only once the writer has nothing left: a record of the writer thread, or of a thread that came past
// its wait for the writer, would otherwise overtake the queued ones or share the backend with it.
void LoggerCore::dispatchThreaded(const LogMessage &record)
{
    if (QCoreApplication::instance() || m_writerQueue->hasUnwritten()) {
        for (LoggingBackend *backend : qAsConst(m_threadedBackends))
            m_writerQueue->enqueue(backend, record);
        return;
    }
    for (LoggingBackend *backend : qAsConst(m_threadedBackends))
        backend->writeLog(record);
}

bool LoggerCore::close(int timeoutMs)
{
    const bool unbounded = timeoutMs < 0;
    // Unbounded, the writer catches up first, while the lock is free for what it logs.
    if (unbounded)
        waitForQueuedWrites();
    const QDeadlineTimer deadline(unbounded ? 0 : timeoutMs);
    if (unbounded)
        m_mutex.lock();
    else if (!lockWithin(deadline))
        return false;
    if (!m_closed) {
        LogMessage record;
        record.message = QStringLiteral("**** End of log ****");
        record.timestamp = LogClock::currentDateTime();
        record.level = Logger::Notice;
        constexpr int idleWaitOnExitMs = 1000;
        writeLastRecord(record, unbounded ? idleWaitOnExitMs : int(deadline.remainingTime()));
        m_closed = true;
    }
    m_mutex.unlock();
    return true;
}

// Under the lock. The threaded backends get the line directly, once their writer has done
// every queued write: the writer may itself be waiting for the lock, so it is not waited for
// longer than given, and a writer still busy then does not get the line.
void LoggerCore::writeLastRecord(const LogMessage &record, int idleWaitMs)
{
    if (!isInitialised()) {
        m_pending.append(record);
        return;
    }
    if (record.level > level())
        return;
    if (!m_threadedBackends.isEmpty() && waitUntilWriterIdle(idleWaitMs)) {
        for (LoggingBackend *backend : qAsConst(m_threadedBackends))
            backend->writeLog(record);
    }
    for (LoggingBackend *backend : qAsConst(m_directBackends))
        backend->writeLog(record);
}

// Polled rather than a timed lock: the sanitizers see plain try-locks, not timed ones.
bool LoggerCore::lockWithin(const QDeadlineTimer &deadline)
{
    while (!m_mutex.try_lock()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool LoggerCore::waitUntilWriterIdle(int timeoutMs) const
{
    return m_writerQueue->waitUntilWritten(timeoutMs);
}

void LoggerCore::releaseBackends()
{
    stopWriterThread();
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    m_closed = true;
    qDeleteAll(m_directBackends);
    m_directBackends.clear();
}

void LoggerCore::flushPending()
{
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    while (!m_pending.isEmpty())
        dispatch(m_pending.takeFirst());
}

void LoggerCore::waitForQueuedWrites()
{
    if (!m_writerQueue->hasUnwritten() || QThread::currentThread() == m_writerThread
        || !m_writerThread->isRunning())
        return;
    m_writerQueue->waitUntilWritten(-1);
}

void LoggerCore::stopWriterThread()
{
    waitForQueuedWrites();
    m_writerThread->quit();
    m_writerThread->wait();
}

// In the writer thread as it ends; the lock keeps dispatch from reaching a deleted backend. What
// was queued after the last wait for the writer is written first.
void LoggerCore::deleteThreadedBackends()
{
    std::lock_guard<std::recursive_mutex> locker(m_mutex);
    m_writerQueue->writeQueued();
    m_closed = true;
    qDeleteAll(m_threadedBackends);
    m_threadedBackends.clear();
}

#include "moc_loggercore.cpp"
