#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// The save's three statements, each prepared on its first use, so that a save that has nothing to
// write does not depend on the columns only writing needs.
class ConfigSaveStatements
{
public:
    enum Kind { Select, Update, Insert };

    explicit ConfigSaveStatements(const QSqlDatabase &db);

    // The statement bound to one setting (select: tool and key only); null when it cannot be
    // prepared, reportFailure() then says why.
    QSqlQuery *bound(Kind kind, const QString &tool, const QString &key, const QString &value = QString(),
                     const QString &now = QString());
    bool failed() const { return hasFailed; }
    void reportFailure() const;

private:
    QSqlQuery *prepared(Kind kind);

    QSqlQuery queries[3];
    bool isPrepared[3] = {};
    bool hasFailed = false;
    QString failure;
};
