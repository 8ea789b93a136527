#pragma once

#include "tests/support/messagerecorder.h"

#include <QMap>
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
    // Builds zel.db at the given stored version with the tables, keys and indexes
    // of the current schema, independently of the store's own code.
    bool createCurrentSchema(int version);
    // Columns, foreign keys and indexes (with their columns) of every table, one
    // line each, as SQLite reads them back.
    QStringList structure();
    // The db directory's files with their contents.
    QMap<QString, QByteArray> files() const;
    // Closes the plain connection, so that the file can be copied or replaced.
    void closeRaw();
    // Runs each statement; fails the test on the first error.
    bool exec(const QStringList &statements);
    QVariant scalar(const QString &statement);
    QStringList column(const QString &statement);

private:
    QSqlDatabase raw();

    QTemporaryDir m_root;
    QString m_connection;
};

// The texts of one type that the store logged in its category.
QStringList zelMessages(const MessageRecorder &recorder, QtMsgType type,
                        const QString &category = "zelhandler");
