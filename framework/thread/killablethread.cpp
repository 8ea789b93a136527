#include "framework/thread/killablethread.h"

#include "framework/core/misccommon.h"
#include "framework/platform/signals.h"

#include <QAbstractEventDispatcher>

namespace {

[[maybe_unused]] const int s_metaTypeId = qRegisterMetaType<KillableThread *>();

} // namespace

KillableThread::KillableThread()
{
    m_watchdog.setInterval(m_watchdogInterval);
    connect(&m_watchdog, &QTimer::timeout, this, &KillableThread::doTerminate);
    connect(this, &QThread::finished, &m_watchdog, &QTimer::stop);
}

void KillableThread::setWatchdogInterval(int ms)
{
    m_watchdogInterval = ms;
    m_watchdog.setInterval(ms);
}

int KillableThread::watchdogInterval() const { return m_watchdogInterval; }

void KillableThread::setHeartbeatInterval(int ms) { m_heartbeatInterval = ms; }

int KillableThread::heartbeatInterval() const { return m_heartbeatInterval; }

void KillableThread::run()
{
    Platform::prepareThreadForCrashes();
    init();
    exec();
    invokeOnWatchdog(&QTimer::stop);
    deinit();
}

void KillableThread::init()
{
    auto *heartbeat = new QTimer;
    // The thread object lives in the creating thread, so each beat is queued there.
    connect(heartbeat, &QTimer::timeout, this, &KillableThread::heartbeat);
    heartbeat->start(m_heartbeatInterval);
    if (QTimer *previous = m_heartbeat.exchange(heartbeat))
        previous->deleteLater();
    QThread::setTerminationEnabled(true);
    if (m_watchdogInterval != 0)
        invokeOnWatchdog(qOverload<>(&QTimer::start));
}

void KillableThread::deinit()
{
    releaseHeartbeat();
    emit threadDone();
}

void KillableThread::doTerminate()
{
    m_watchdog.stop();
    qCritical("Killing unresponsive thread. This might lead to problems.");
    // Handed over before the kill: the worker's end still runs its deferred
    // deletions, while one posted after it has ended would never run.
    releaseHeartbeat();
    holdWakeUpPending();
    terminate();
    if (!wait(2000))
        qCritical("Thread could not be killed. Application might crash...");
    emit threadDone();
}

void KillableThread::customEvent(QEvent *event)
{
    if (event->type() == MiscCommon::keepAliveEventType() && m_watchdogInterval != 0)
        m_watchdog.start(m_watchdogInterval);
}

void KillableThread::heartbeat() { invokeOnWatchdog(qOverload<>(&QTimer::start)); }

// The watchdog is only ever touched in its own thread; from the worker this queues.
void KillableThread::invokeOnWatchdog(void (QTimer::*action)())
{
    QMetaObject::invokeMethod(&m_watchdog, action);
}

// A post to this thread first marks a wake-up as pending, then signals its loop. A worker
// killed between the two leaves the mark set with no signal behind it, and this loop never
// wakes for a post from another thread again. With a wake-up already pending, posts made
// while the kill is under way skip both steps.
void KillableThread::holdWakeUpPending()
{
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QObject::thread()))
        dispatcher->wakeUp();
}

void KillableThread::releaseHeartbeat()
{
    if (QTimer *heartbeat = m_heartbeat.exchange(nullptr))
        heartbeat->deleteLater();
}

#include "moc_killablethread.cpp"
