#pragma once

#include "framework/logging/loggingbackend.h"

#include <QDate>
#include <QString>

#include <string>

class QFile;

// Appends one line per record to the log file of the current local day.
class FileLogger : public LoggingBackend
{
    Q_OBJECT
public:
    explicit FileLogger(QObject *parent = nullptr);
    ~FileLogger() override;

    void setup(const QString &name, bool addon) override;

public slots:
    void writeLog(const LoggerCore::LogMessage &message) override;

private:
    QString logFilePath() const;
    void openLogFile();
    static void makeLogDirectory(const QString &dir);
    void releaseFile();
    void appendTimestamp(const QDateTime &timestamp);

    QFile *m_file = nullptr;
    QDate m_date;
    QString m_name;
    bool m_addon = false;

    std::string m_line;
    // "dd.MM.yyyy hh:mm:ss:" of m_prefixSecond (local seconds since the epoch).
    qint64 m_prefixSecond = -1;
    char m_prefix[21] = {};
    bool m_prefixValid = false;
};
