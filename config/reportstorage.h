#pragma once

#include "config/vxsqldatabase.h"

#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(lcReportStorage)

// The installation's report table in reports.db. Other programs write and read its
// rows; this class only sees that the table exists.
class ReportStorage : public QObject, public VxSqlDatabase
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit ReportStorage(QObject *parent = nullptr);

protected:
    QString name() const override;
    QString fileBaseName() const override;
    bool createTables() override;
    int targetVersion() override;
};

Q_DECLARE_METATYPE(ReportStorage *)
