#pragma once

#include <QThread>
#include <QTimer>

#include <atomic>

// A thread with a watchdog: when its event loop stops answering for the watchdog
// interval, the creating thread terminates it. The heartbeat timer runs in the worker
// and restarts the watchdog; work that blocks the loop on purpose posts keep-alive
// events (MiscCommon::keepAliveEventType) to the thread object instead.
class KillableThread : public QThread
{
    Q_OBJECT

public:
    Q_INVOKABLE KillableThread();

    // Both intervals are read when the thread starts; set them from the creating
    // thread before start(). A watchdog interval of zero switches the watchdog off.
    void setWatchdogInterval(int ms);
    int watchdogInterval() const;
    void setHeartbeatInterval(int ms);
    int heartbeatInterval() const;

Q_SIGNALS:
    void threadDone();

public Q_SLOTS:
    void init();
    void deinit();
    void doTerminate();

protected:
    void customEvent(QEvent *event) override;
    void run() override;

private:
    void heartbeat();
    void holdWakeUpPending();
    void invokeOnWatchdog(void (QTimer::*action)());
    void releaseHeartbeat();

    // Written by the worker, released by whichever thread ends it first.
    std::atomic<QTimer *> m_heartbeat { nullptr };
    QTimer m_watchdog;
    std::atomic<int> m_watchdogInterval { 240000 };
    std::atomic<int> m_heartbeatInterval { 10000 };
};

Q_DECLARE_METATYPE(KillableThread *)
