#pragma once

#include <QAbstractEventDispatcher>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Event dispatcher of the log writer thread. It delivers posted events only, the one
// kind of event that thread gets (queued writes, deferred deletes). Unlike the system
// dispatchers it wakes the thread only when it sleeps: while it is busy, posting a
// record costs no system call, which is what makes queued logging cheap.
class WriterEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    explicit WriterEventDispatcher(QObject *parent = nullptr);

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void wakeUp() override;
    void interrupt() override;

    // The writer thread has no timers and no sockets.
    void registerSocketNotifier(QSocketNotifier *) override { }
    void unregisterSocketNotifier(QSocketNotifier *) override { }
    void registerTimer(int, qint64, Qt::TimerType, QObject *) override { }
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject *) override { return false; }
    QList<TimerInfo> registeredTimers(QObject *) const override { return {}; }
    int remainingTime(int) override { return -1; }

private:
    void signal(std::atomic<bool> &flag);

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_woken { false };
    std::atomic<bool> m_interrupted { false };
};
