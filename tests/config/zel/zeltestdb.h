#pragma once

#include <QMutex>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>

// A private data root with its db directory, and a plain SQLite connection of its
// own to build and inspect zel.db. Points VX_DATA_ROOT at the root while it lives.
class ZelTestDb
{
public:
    ZelTestDb();
    ~ZelTestDb();

    QString path() const;
    // Runs each statement; fails the test on the first error.
    bool exec(const QStringList &statements);
    QVariant scalar(const QString &statement);
    QStringList column(const QString &statement);

private:
    QSqlDatabase raw();

    QTemporaryDir m_root;
    QString m_connection;
};

// Records every message in a category while it lives.
class MessageRecorder
{
public:
    explicit MessageRecorder(const char *category = "zelhandler");
    ~MessageRecorder();
    QStringList messages(QtMsgType type) const;
    int count(QtMsgType type, const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous;
};
