#include "framework/logging/writereventdispatcher.h"

#include <QCoreApplication>

WriterEventDispatcher::WriterEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent)
{ }

bool WriterEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    emit awake();
    // Cleared before sending, so that an event posted meanwhile wakes the next round.
    m_woken.store(false);
    QCoreApplication::sendPostedEvents();
    if (!(flags & QEventLoop::WaitForMoreEvents))
        return true;
    emit aboutToBlock();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_woken.load() || m_interrupted.load(); });
    // An interrupt is consumed only here: one that came while sending ends this wait at once.
    m_interrupted.store(false);
    return true;
}

void WriterEventDispatcher::wakeUp() { signal(m_woken); }

void WriterEventDispatcher::interrupt() { signal(m_interrupted); }

void WriterEventDispatcher::signal(std::atomic<bool> &flag)
{
    // Only the first signal of a round takes the lock; the lock keeps the sleeper from
    // missing it between testing the flags and going to sleep.
    if (flag.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_condition.notify_one();
}
