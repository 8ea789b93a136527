/*
 * Captures Qt log messages through a process-wide handler that appends them to whichever recorder
 * is active. Construction installs the handler and makes this recorder the target. Destruction
 * puts back the earlier handler and clears the target. Both run under the same mutex the handler
 * holds, so no message reaches a recorder being destroyed. Messages are not passed on to the
 * earlier handler.
 */
#include "tests/support/messagerecorder.h"

#include <QAtomicPointer>

namespace {
// Holds only one target; a newer recorder replaces it, and destroying any recorder sets it to
// null.
QAtomicPointer<MessageRecorder> active;
QMutex *activeLock()
{
    // As a function-local static, the mutex is built on first use, before any handler call can
    // need it.
    static QMutex lock;
    return &lock;
}
} // namespace

MessageRecorder::MessageRecorder()
{
    QMutexLocker locker(activeLock());
    active.storeRelease(this);
    m_previous = qInstallMessageHandler(&MessageRecorder::handler);
}

MessageRecorder::~MessageRecorder()
{
    QMutexLocker locker(activeLock());
    qInstallMessageHandler(m_previous);
    active.storeRelease(nullptr);
}

void MessageRecorder::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker locker(activeLock());
    MessageRecorder *recorder = active.loadAcquire();
    if (!recorder)
        return;
    QMutexLocker own(&recorder->m_lock);
    // A null category is stored as an empty string.
    recorder->m_messages.append({ type, QString::fromUtf8(context.category ? context.category : ""), text });
}

QList<MessageRecorder::Message> MessageRecorder::messages() const
{
    QMutexLocker locker(&m_lock);
    return m_messages;
}

QString MessageRecorder::typeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return QString();
}

QStringList MessageRecorder::lines(const QString &category) const
{
    QStringList result;
    // Filtering works on a copy, so the recorder's lock is not held during the loop.
    for (const Message &message : messages()) {
        if (message.category == category)
            result.append(typeName(message.type) + QStringLiteral(": ") + message.text);
    }
    return result;
}

int MessageRecorder::count(const QString &category, const QString &text) const
{
    int found = 0;
    for (const Message &message : messages())
        found += message.category == category && message.text == text;
    return found;
}
