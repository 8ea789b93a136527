/*
 * Waits once for a sender's signal. arm() connects the sender's destroyed signal and the awaited
 * one, then starts a single-shot timer of 30000 ms unless changed. The first of onSignal or
 * onTimeout stops the timer, cuts both connections and emits finished, which schedules deletion;
 * only onTimeout also sets m_timedOut and emits timedOut.
 */
#include "framework/thread/asyncsignaltimeout.h"

#include <QTimer>

namespace {

[[maybe_unused]] const int s_metaTypeId = qRegisterMetaType<AsyncSignalTimeout *>();

} // namespace

AsyncSignalTimeout::AsyncSignalTimeout(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(30000);
    connect(m_timer, &QTimer::timeout, this, &AsyncSignalTimeout::onTimeout);
    connect(this, &AsyncSignalTimeout::finished, this, &QObject::deleteLater);
}

bool AsyncSignalTimeout::hasTimedOut() const { return m_timedOut; }

void AsyncSignalTimeout::setTimeoutInterval(int ms) { m_timer->setInterval(ms); }

int AsyncSignalTimeout::timeoutInterval() const { return m_timer->interval(); }

bool AsyncSignalTimeout::canArm(const QObject *sender) const
{
    return sender && !m_timer->isActive() && !m_firstConnection && !m_timedOut;
}

void AsyncSignalTimeout::startTimer() { m_timer->start(); }

void AsyncSignalTimeout::onSignal()
{
    m_timer->stop();
    disconnectSender();
    emit finished();
}

void AsyncSignalTimeout::onTimeout()
{
    m_timer->stop();
    m_timedOut = true;
    emit finished();
    // deleteLater only queues the deletion, so the object still exists to emit timedOut after
    // finished.
    emit timedOut();
    disconnectSender();
}

// Once finished, neither a late signal nor the sender's end may finish it again.
void AsyncSignalTimeout::disconnectSender()
{
    disconnect(m_firstConnection);
    disconnect(m_awaitedConnection);
}

#include "moc_asyncsignaltimeout.cpp"
