#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class LoggingBackend;
class LogWriterQueue;
class QDeadlineTimer;
class QThread;

// The process-wide logging machinery behind the Logger facade: queues records made
// before initialisation, filters by level and hands records to the backends.
class LoggerCore : public QObject
{
    Q_OBJECT
public:
    struct LogMessage
    {
        QString message;
        QDateTime timestamp;
        int level = 4;
        QString category;
        QString file;
        int line = -1;
        QString function;
    };

    // Backend selection bits.
    enum Backend { StdOut = 1, File = 2, ThreadedFile = 4, Journal = 8 };

    explicit LoggerCore(QObject *parent = nullptr);
    ~LoggerCore() override;

    void init(const QString &appName, const QString &version, bool addon, int level,
              const QStringList &extraRules, int backends, bool skipRules);
    bool isInitialised() const { return m_initialised.load(std::memory_order_acquire); }
    int level() const { return m_level.load(std::memory_order_relaxed); }

    void log(int level, const QString &text);
    void logQtMessage(const QMessageLogContext &context, int level, const QString &text);
    QStringList filterRules() const;

    // Ends the log: writes "**** End of log ****" as its last line and drops every record after
    // it, from any thread. A negative timeout waits for the lock as long as it takes; else,
    // when the lock cannot be taken within the timeout (its holder may never let go), nothing
    // is written and false is returned.
    bool close(int timeoutMs);
    // Stops the writer thread and deletes every backend; records after it are dropped.
    void releaseBackends();

public slots:
    void printAppInfo();

private:
    void dispatch(const LogMessage &record);
    void dispatchThreaded(const LogMessage &record);
    void writeLastRecord(const LogMessage &record, int idleWaitMs);
    bool lockWithin(const QDeadlineTimer &deadline);
    bool waitUntilWriterIdle(int timeoutMs) const;
    void flushPending();
    void setupBackends(int backends);
    void waitForQueuedWrites();
    void stopWriterThread();
    void deleteThreadedBackends();

    std::atomic<int> m_level { 4 };
    QList<LogMessage> m_pending;
    std::atomic<bool> m_initialised { false };
    QString m_appName;
    QString m_version;
    bool m_addon = true;
    QList<LoggingBackend *> m_directBackends;
    QList<LoggingBackend *> m_threadedBackends;
    QThread *m_writerThread = nullptr;
    // A standard mutex rather than Qt's: its locking is visible to the thread sanitizer, which
    // does not see into the uninstrumented Qt library.
    std::recursive_mutex m_mutex;
    // Under the mutex: set once the log is closed or its backends are gone.
    bool m_closed = false;
    // Fixed by init; tells, without the lock, whether queued writes may have to be waited for.
    std::atomic<bool> m_hasThreadedBackends { false };
    // The records for the writer thread; direct calls wait for it to write them, so that the file
    // keeps the order of the records.
    std::unique_ptr<LogWriterQueue> m_writerQueue;
};

Q_DECLARE_METATYPE(LoggerCore::LogMessage)
