#include "zeltestdb.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>

ZelTestDb::ZelTestDb()
    : m_connection(QUuid::createUuid().toString())
{
    QDir(m_root.path()).mkpath(QStringLiteral("db"));
    qputenv("VX_DATA_ROOT", m_root.path().toUtf8());
}

ZelTestDb::~ZelTestDb()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString ZelTestDb::path() const { return m_root.filePath(QStringLiteral("db/zel.db")); }

QSqlDatabase ZelTestDb::raw()
{
    if (QSqlDatabase::contains(m_connection))
        return QSqlDatabase::database(m_connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path());
    db.open();
    return db;
}

bool ZelTestDb::exec(const QStringList &statements)
{
    QSqlQuery query(raw());
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            qWarning("fixture statement failed: %s: %s", qPrintable(statement),
                     qPrintable(query.lastError().text()));
            return false;
        }
    }
    return true;
}

QVariant ZelTestDb::scalar(const QString &statement)
{
    QSqlQuery query(raw());
    if (!query.exec(statement) || !query.next())
        return QVariant();
    return query.value(0);
}

QStringList ZelTestDb::column(const QString &statement)
{
    QSqlQuery query(raw());
    QStringList values;
    if (!query.exec(statement))
        return { QStringLiteral("<error: ") + query.lastError().text() + QLatin1Char('>') };
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields.append(query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        values.append(fields.join(QLatin1Char('|')));
    }
    return values;
}

QStringList zelMessages(const MessageRecorder &recorder, QtMsgType type, const QString &category)
{
    QStringList texts;
    for (const MessageRecorder::Message &message : recorder.messages())
        if (message.type == type && message.category == category)
            texts.append(message.text);
    return texts;
}
