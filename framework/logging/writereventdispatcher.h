#pragma once

#include <QAbstractEventDispatcher>

class LogWriterQueue;

// Event dispatcher of the log writer thread. Each round it writes the records of its queue and
// then delivers posted events, the one kind of Qt event that thread gets (deferred deletes). Unlike the
// system dispatchers it wakes the thread only when it sleeps: while it is busy, queueing a record costs no
// system call, which is what makes threaded logging cheap.
class WriterEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    explicit WriterEventDispatcher(LogWriterQueue &queue, QObject *parent = nullptr);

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
    LogWriterQueue &m_queue;
};
