#include "tests/support/messagerecorder.h"

#include <algorithm>

namespace {

MessageRecorder *s_recorder = nullptr;
QtMessageHandler s_previous = nullptr;

} // namespace

MessageRecorder::MessageRecorder()
{
    Q_ASSERT(!s_recorder);
    s_recorder = this;
    s_previous = qInstallMessageHandler(&MessageRecorder::handle);
    m_previous = s_previous;
}

MessageRecorder::~MessageRecorder()
{
    qInstallMessageHandler(m_previous);
    s_recorder = nullptr;
}

QList<MessageRecorder::Message> MessageRecorder::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

int MessageRecorder::count(QtMsgType type, const QString &category, const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    return std::count_if(m_messages.cbegin(), m_messages.cend(), [&](const Message &m) {
        return m.type == type && m.category == category && m.text == text;
    });
}

void MessageRecorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

void MessageRecorder::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (s_recorder) {
        QMutexLocker lock(&s_recorder->m_mutex);
        s_recorder->m_messages.append({ type, QString::fromUtf8(context.category), text });
    }
    if (s_previous)
        s_previous(type, context, text);
}
