/*
 * Supplies the reports table's name, file base name and schema version 1 to the database base
 * class, and creates the table when it is absent. Rows are never read or written here.
 */
#include "config/reportstorage.h"

#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcReportStorage, "reportstorage")

namespace {

[[maybe_unused]] const int s_metaTypeId = qRegisterMetaType<ReportStorage *>();

// One name serves as both the table name and the database file's base name.
const QString s_table = QStringLiteral("reports");

} // namespace

ReportStorage::ReportStorage(QObject *parent)
    : QObject(parent)
{ }

QString ReportStorage::name() const { return s_table; }

QString ReportStorage::fileBaseName() const { return s_table; }

int ReportStorage::targetVersion() { return 1; }

// Runs inside the version check's transaction, which undoes everything on failure.
bool ReportStorage::createTables()
{
    QSqlDatabase db = database();
    // A table that already exists is kept as it stands, whatever its columns.
    if (tableExists(db, s_table))
        return true;
    QSqlQuery query(db);
    // "if not exists" keeps the statement harmless should the table appear between the check and
    // the create.
    if (query.exec(
            QStringLiteral("CREATE TABLE if not exists reports (reportEntry INTEGER PRIMARY KEY "
                           "AUTOINCREMENT, pluginGuid TEXT, reportID TEXT, boxID TEXT, timestamp TEXT, "
                           "data TEXT, reportLevel INTEGER, sent INTEGER)")))
        return true;
    qCCritical(lcReportStorage, "Failed to create table 'reports'.");
    return false;
}

#include "moc_reportstorage.cpp"
