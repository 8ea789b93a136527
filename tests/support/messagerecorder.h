#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records the Qt messages logged while it lives (on any thread), in order.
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
    // The texts of one category, each prefixed with its type: "warning: text".
    QStringList lines(const QString &category) const;
    int count(const QString &category, const QString &text) const;

    static QString typeName(QtMsgType type);

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    mutable QMutex m_lock;
    QList<Message> m_messages;
    QtMessageHandler m_previous;
};
