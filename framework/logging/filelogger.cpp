#include "framework/logging/filelogger.h"

#include "framework/core/paths.h"
#include "framework/core/winsys.h"
#include "framework/logging/logclock.h"
#include "framework/logging/logformat_p.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

const char *levelPrefix(int level)
{
    static const char *const prefixes[] = { "ERROR: ", "WARNING: ", "INFO 3: ", "INFO 4: ", "INFO 5: " };
    return (level >= 0 && level <= 4) ? prefixes[level] : prefixes[4];
}

qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 q = value / divisor;
    return (value % divisor < 0) ? q - 1 : q;
}

void putTwoDigits(char *out, int value)
{
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
}

// Civil date of a day count from 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(qint64 days, int &year, int &month, int &day)
{
    days += 719468;
    const qint64 era = floorDiv(days, 146097);
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// "dd.MM.yyyy hh:mm:ss:" of a local second count.
void formatPrefix(char *out, qint64 localSecond)
{
    const qint64 days = floorDiv(localSecond, 86400);
    const int secondOfDay = int(localSecond - days * 86400);
    int year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    putTwoDigits(out, day);
    out[2] = '.';
    putTwoDigits(out + 3, month);
    out[5] = '.';
    putTwoDigits(out + 6, year / 100 % 100);
    putTwoDigits(out + 8, year % 100);
    out[10] = ' ';
    putTwoDigits(out + 11, secondOfDay / 3600);
    out[13] = ':';
    putTwoDigits(out + 14, secondOfDay / 60 % 60);
    out[16] = ':';
    putTwoDigits(out + 17, secondOfDay % 60);
    out[19] = ':';
}

} // namespace

FileLogger::FileLogger(QObject *parent)
    : LoggingBackend(parent)
{ }

FileLogger::~FileLogger() { delete m_file; }

void FileLogger::setup(const QString &name, bool addon)
{
    m_name = name;
    m_addon = addon;
    if (m_file && m_file->isOpen())
        releaseFile();
}

void FileLogger::writeLog(const LoggerCore::LogMessage &message)
{
    const QDate today = LogClock::currentDate();
    if (!m_date.isValid() || m_date != today) {
        if (m_file)
            releaseFile();
        m_date = today;
        openLogFile();
    }
    openLogFile();
    // A failed open loses the line; writing to the closed file would only warn,
    // and that warning would come back here.
    if (!m_file->isOpen())
        return;
    m_line.clear();
    appendTimestamp(message.timestamp);
    m_line.append(" - ", 3);
    m_line.append(levelPrefix(message.level));
    LogFormat::appendCategory(m_line, message.category);
    LogFormat::appendUtf8(m_line, message.message);
    m_line.push_back('\n');
    m_file->write(m_line.data(), qint64(m_line.size()));
    m_file->flush();
}

QString FileLogger::logFilePath() const
{
    const std::string dir
        = m_addon ? Paths::addonLogDir(m_name.toStdString()) : Paths::logDir(m_name.toStdString());
    // Not through QDate::toString: the last line comes at process exit, when Qt's locale data
    // may be gone and the date would format as an empty text.
    char file[32];
    std::snprintf(file, sizeof(file), "%04d%02d%02d.log", m_date.year(), m_date.month(), m_date.day());
    return QString::fromStdString(Platform::nativePath(dir + file));
}

void FileLogger::openLogFile()
{
    if (m_file && m_file->isOpen())
        return;
    const QString path = logFilePath();
    makeLogDirectory(
        path.left(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')))));
    delete m_file;
    // Opened only from the descriptor below, never by its name.
    m_file = new QFile;
    // Never through a link at any depth, and only into a regular file that nobody else could
    // have linked in: the log directory is writable by every local user.
    Platform::FileObject opened;
    if (Platform::openFileForAppending(path.toStdString(), opened) == Platform::ErrorSuccess) {
        WinSys::grantUsersFullAccess(opened);
        // Unbuffered: every line goes out in one write, which is the flush each line needs.
        m_file->open(opened.releaseDescriptor(),
                     QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle);
    } else {
        // The failed attempt is granted too, but only on a regular file under the name.
        Platform::FileObject existing;
        if (Platform::openFileObject(path.toStdString(), existing) == Platform::ErrorSuccess
            && existing.type() == Platform::FileObjectType::RegularFile)
            WinSys::grantUsersFullAccess(existing);
    }
    m_file->moveToThread(thread());
}

// The logger may run before the directory pass: a missing directory is made here, each part
// relative to its parent, and granted through the descriptor of the one made.
void FileLogger::makeLogDirectory(const QString &dir)
{
    const std::string name = dir.toStdString();
    Platform::FileObject directory;
    const std::uint32_t error = Platform::openFileObject(name, directory);
    if (error != Platform::ErrorFileNotFound && error != Platform::ErrorPathNotFound)
        return;
    if (Platform::createDirectoryObject(name, directory) == Platform::ErrorSuccess)
        WinSys::grantUsersFullAccess(directory);
}

void FileLogger::releaseFile()
{
    // Closed at once: without an event loop the deferred deletion may never run,
    // and the old day's file would stay open.
    m_file->close();
    m_file->deleteLater();
    m_file = nullptr;
}

void FileLogger::appendTimestamp(const QDateTime &timestamp)
{
    if (!timestamp.isValid())
        return;
    const qint64 localMsecs = timestamp.toMSecsSinceEpoch() + qint64(timestamp.offsetFromUtc()) * 1000;
    const qint64 localSecond = floorDiv(localMsecs, 1000);
    if (!m_prefixValid || localSecond != m_prefixSecond) {
        formatPrefix(m_prefix, localSecond);
        m_prefixSecond = localSecond;
        m_prefixValid = true;
    }
    m_line.append(m_prefix, 20);
    const int msecs = int(localMsecs - localSecond * 1000);
    char digits[3] = { char('0' + msecs / 100), char('0' + msecs / 10 % 10), char('0' + msecs % 10) };
    m_line.append(digits, 3);
}

#include "moc_filelogger.cpp"
