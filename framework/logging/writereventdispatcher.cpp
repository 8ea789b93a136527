#include "framework/logging/writereventdispatcher.h"

#include "framework/logging/logwriterqueue.h"

#include <QCoreApplication>

WriterEventDispatcher::WriterEventDispatcher(LogWriterQueue &queue, QObject *parent)
    : QAbstractEventDispatcher(parent)
    , m_queue(queue)
{ }

bool WriterEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    emit awake();
    // Records before events: the records queued before an event was posted are written first, so
    // the writer keeps the order in which both came. Events posted while it writes wait for the
    // next round, which the wake-up starts at once.
    m_queue.writeQueued();
    if (m_queue.takePostedEventsDue())
        QCoreApplication::sendPostedEvents();
    if (!(flags & QEventLoop::WaitForMoreEvents))
        return true;
    emit aboutToBlock();
    m_queue.waitForWork();
    return true;
}

void WriterEventDispatcher::wakeUp() { m_queue.wakeUp(); }

void WriterEventDispatcher::interrupt() { m_queue.interrupt(); }

#include "moc_writereventdispatcher.cpp"
