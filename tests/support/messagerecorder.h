#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// Records the Qt messages of every thread while it exists and passes them on to the
// handler it replaced. One at a time per process.
class MessageRecorder
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageRecorder();
    ~MessageRecorder();

    QList<Message> messages() const;
    // How many recorded messages have this type, category and text.
    int count(QtMsgType type, const QString &category, const QString &text) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    mutable QMutex m_mutex;
    QList<Message> m_messages;
    QtMessageHandler m_previous = nullptr;
};
