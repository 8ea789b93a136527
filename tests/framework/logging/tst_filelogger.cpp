/*
 * Checks FileLogger against a hand-set clock. Each case installs a FakeClock at UTC+2 that reads
 * local noon on 11 Sep 2025, and points VX_DATA_ROOT at one temporary directory. A logger is set
 * up under a name of its own, writes records, and the test reads back
 * <root>/logs/<name>/yyyyMMdd.log. The cases cover the line format, picking the day file by the
 * clock's date at the time of writing, appending to an existing file, tool and addon directories,
 * renaming, retrying after a failed open and the rights users get. Cases that change ownership or
 * act as another local user run only as the administrator and skip otherwise.
 */
#include "framework/logging/filelogger.h"

#include "framework/core/winsys.h"

#include "tests/framework/logging/fakeclock.h"
#include "tests/support/hostilemember.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// UTC+2 all year, so local and UTC dates differ near midnight.
const int testOffset = 7200;

// Builds a timestamp at the fixed +2 h offset, so 23:59:59 here is 21:59:59 UTC; the line shows
// this value's time, while the file's date comes from the clock.
QDateTime localTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::OffsetFromUTC, testOffset);
}

// Fills one log record; the default level 2 prints as INFO 3, as the fileLine rows show.
LoggerCore::LogMessage record(const QString &text, const QDateTime &timestamp, int level = 2,
                              const QString &category = QString(), const QString &function = QString())
{
    LoggerCore::LogMessage m;
    m.message = text;
    m.timestamp = timestamp;
    m.level = level;
    m.category = category;
    m.function = function;
    return m;
}

} // namespace

class tst_FileLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fileLine_data();
    void fileLine();
    void timestampsWithinAndAcrossSeconds();
    void newFileAtLocalMidnight();
    void appendsToExistingDayFile_data();
    void appendsToExistingDayFile();
    void logDirectory_data();
    void logDirectory();
    void setupWithNewNameSwitchesDirectory();
    void failedOpenRetriesAtNextRecord();
    void usersGetFullAccess();
    void plantedLinkAtDayFile_data();
    void plantedLinkAtDayFile();

private:
    QString logDir(const QString &name, bool addon = false) const;
    QStringList readLines(const QString &path) const;

    // One temporary root serves the whole run; cases are kept apart only by the log names they
    // choose, so each case must use a name no other case uses.
    QTemporaryDir m_root;
    // Borrowed pointer to the clock that Platform owns; it is set in init and is valid only until
    // cleanup replaces the clock.
    FakeClock *m_clock = nullptr;
};

void tst_FileLogger::initTestCase()
{
    QVERIFY(m_root.isValid());
    // This binary's own data root for every case; each case logs under a name of its own.
    qputenv("VX_DATA_ROOT", m_root.path().toUtf8());
}

void tst_FileLogger::init()
{
    // Every case starts at local noon on 11 Sep 2025 with a constant +2 h offset; cases that need
    // time to pass move it through m_clock.
    auto clock = std::make_unique<FakeClock>();
    clock->offset = testOffset;
    clock->setLocal(localTime(2025, 9, 11, 12, 0, 0, 0));
    m_clock = clock.get();
    Platform::setClock(std::move(clock));
}

void tst_FileLogger::cleanup()
{
    // Removes the fake clock; m_clock would then dangle, so it is cleared as well.
    Platform::setClock(nullptr);
    m_clock = nullptr;
}

QString tst_FileLogger::logDir(const QString &name, bool addon) const
{
    // Mirrors where the logger is expected to write: addons under logs/addons/<name>, everything
    // else under logs/<name>.
    return m_root.filePath(addon ? QStringLiteral("logs/addons/") + name : QStringLiteral("logs/") + name);
}

QStringList tst_FileLogger::readLines(const QString &path) const
{
    QFile file(path);
    // A missing file becomes a single placeholder line that names the path, so a failing QCOMPARE
    // shows which file was absent.
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("<no file %1>").arg(path) };
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The final newline leaves an empty last element, which is dropped so the expected lists hold
    // exactly the written lines; split always returns at least one element.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void tst_FileLogger::fileLine_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QDateTime>("timestamp");
    QTest::addColumn<QString>("expected");

    // Local 14:33:03.007 at +2 h; every row that uses this value expects the same prefix t.
    const QDateTime known = localTime(2025, 9, 11, 14, 33, 3, 7);
    const QString t = QStringLiteral("11.09.2025 14:33:03:007 - ");
    // Levels 0 and 1 print as ERROR and WARNING, 2 to 4 as INFO 3 to INFO 5, and 5 or any negative
    // level also print as INFO 5.
    QTest::newRow("notice at a known time") << 2 << QString() << "started" << known << t + "INFO 3: started";
    QTest::newRow("error") << 0 << QString() << "m" << known << t + "ERROR: m";
    QTest::newRow("warning") << 1 << QString() << "m" << known << t + "WARNING: m";
    QTest::newRow("info") << 3 << QString() << "m" << known << t + "INFO 4: m";
    QTest::newRow("debug") << 4 << QString() << "m" << known << t + "INFO 5: m";
    QTest::newRow("level 5") << 5 << QString() << "m" << known << t + "INFO 5: m";
    QTest::newRow("negative level") << -1 << QString() << "m" << known << t + "INFO 5: m";
    // A category is printed before the message unless it is exactly the lower-case "default";
    // "Default" is shown, so the match is case-sensitive.
    QTest::newRow("category shown") << 1 << "config"
                                    << "m" << known << t + "WARNING: config: m";
    QTest::newRow("category default hidden") << 1 << "default"
                                             << "m" << known << t + "WARNING: m";
    QTest::newRow("category Default shown") << 1 << "Default"
                                            << "m" << known << t + "WARNING: Default: m";
    QTest::newRow("utf-8 text") << 2 << QString::fromUtf8("kätegorie") << QString::fromUtf8("Grüße ✓ 😀")
                                << known << t + QString::fromUtf8("INFO 3: kätegorie: Grüße ✓ 😀");
    // A timestamp is printed in its own zone: the UTC row shows 14:33:03 even though at +2 h that
    // instant is 16:33:03 local.
    QTest::newRow("timestamp in local time")
        << 2 << QString() << "m" << QDateTime(QDate(2025, 9, 11), QTime(14, 33, 3, 7)) << t + "INFO 3: m";
    QTest::newRow("UTC timestamp shows its own time")
        << 2 << QString() << "m" << QDateTime(QDate(2025, 9, 11), QTime(14, 33, 3, 7), Qt::UTC)
        << t + "INFO 3: m";
    QTest::newRow("milliseconds 999") << 2 << QString() << "m" << localTime(2025, 1, 2, 3, 4, 5, 999)
                                      << "02.01.2025 03:04:05:999 - INFO 3: m";
    QTest::newRow("leap day at midnight") << 2 << QString() << "m" << localTime(2024, 2, 29, 0, 0, 0, 0)
                                          << "29.02.2024 00:00:00:000 - INFO 3: m";
    // An invalid timestamp leaves the date and time empty but keeps the " - " separator.
    QTest::newRow("invalid timestamp") << 2 << QString() << "m" << QDateTime() << " - INFO 3: m";
}

void tst_FileLogger::fileLine()
{
    QFETCH(int, level);
    QFETCH(QString, category);
    QFETCH(QString, message);
    QFETCH(QDateTime, timestamp);
    QFETCH(QString, expected);

    // Each row gets its own directory from its data tag, with spaces turned into underscores, so
    // no row appends to another row's day file.
    const QString name
        = QStringLiteral("line-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), '_');
    {
        // The logger is destroyed at the end of this block, before the file is read.
        FileLogger logger;
        logger.setup(name, false);
        // The function name never reaches the file.
        logger.writeLog(record(message, timestamp, level, category, QStringLiteral("void f()")));
    }
    QCOMPARE(readLines(logDir(name) + "/20250911.log"), QStringList { expected });
}

void tst_FileLogger::timestampsWithinAndAcrossSeconds()
{
    // Two milliseconds before local midnight; the steps cross into the next second, the next day,
    // and back a whole day.
    const QDateTime base = localTime(2025, 9, 11, 23, 59, 59, 998);
    {
        FileLogger logger;
        logger.setup(QStringLiteral("seconds"), false);
        // The clock stays at noon on the 11th, so all six records go to 20250911.log whatever
        // their own date: step 2 gives 00:00:00.000 on the 12th and -86400000 gives the 10th.
        // Lines keep the order in which they were written, not time order.
        for (qint64 step : { 0, 1, 2, 1000, -86400000, 0 })
            logger.writeLog(record(QStringLiteral("m"), base.addMSecs(step)));
    }
    QCOMPARE(readLines(logDir("seconds") + "/20250911.log"),
             QStringList({ "11.09.2025 23:59:59:998 - INFO 3: m", "11.09.2025 23:59:59:999 - INFO 3: m",
                           "12.09.2025 00:00:00:000 - INFO 3: m", "12.09.2025 00:00:00:998 - INFO 3: m",
                           "10.09.2025 23:59:59:998 - INFO 3: m", "11.09.2025 23:59:59:998 - INFO 3: m" }));
}

void tst_FileLogger::newFileAtLocalMidnight()
{
    FileLogger logger;
    logger.setup(QStringLiteral("midnight"), false);
    const QDateTime before = localTime(2025, 9, 11, 23, 59, 59, 900);
    m_clock->setLocal(before);
    logger.writeLog(record(QStringLiteral("before midnight"), before));
    // The clock moves to 00:00:00.100 on the 12th, so the next write opens 20250912.log.
    m_clock->setLocal(localTime(2025, 9, 12, 0, 0, 0, 100));
    // Made before midnight, written after it: the date of writing picks the file.
    logger.writeLog(record(QStringLiteral("written after midnight"), before.addMSecs(50)));
    logger.writeLog(record(QStringLiteral("next"), localTime(2025, 9, 12, 0, 0, 0, 200)));

    // The file of the 11th holds only the record written before the clock passed midnight.
    QCOMPARE(readLines(logDir("midnight") + "/20250911.log"),
             QStringList { "11.09.2025 23:59:59:900 - INFO 3: before midnight" });
    QCOMPARE(readLines(logDir("midnight") + "/20250912.log"),
             QStringList({ "11.09.2025 23:59:59:950 - INFO 3: written after midnight",
                           "12.09.2025 00:00:00:200 - INFO 3: next" }));
}

void tst_FileLogger::appendsToExistingDayFile_data()
{
    // owner -1 keeps the file as the test created it; any other number hands it to that user and
    // group with mode 0600. secondLink adds a hard link, after which the logger leaves the file
    // unchanged and the new line is lost.
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("secondLink");
    QTest::addColumn<QStringList>("lines");
    const QStringList appended { "earlier line", "11.09.2025 12:00:00:000 - INFO 3: new line" };
    QTest::newRow("own file") << -1 << false << appended;
    // The player runs as another user: a day file of one link that it owns is its own to share.
    QTest::newRow("another user's file") << 1000 << false << appended;
    QTest::newRow("file with a second link") << -1 << true << QStringList { "earlier line" };
}

void tst_FileLogger::appendsToExistingDayFile()
{
    QFETCH(int, owner);
    QFETCH(bool, secondLink);
    QFETCH(QStringList, lines);
    // Giving a file to another user needs root, so rows with an owner skip when not running as
    // root.
    if (owner >= 0 && ::geteuid() != 0)
        QSKIP("giving a file to another user needs the administrator");
    // For example, owner -1 with a link gives "existing--1-linked", and owner 1000 without one
    // gives "existing-1000".
    const QString name = QStringLiteral("existing-%1%2").arg(owner).arg(secondLink ? "-linked" : "");
    QVERIFY(QDir().mkpath(logDir(name)));
    QFile earlier(logDir(name) + "/20250911.log");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier line\n");
    earlier.close();
    const QByteArray encoded = QFile::encodeName(earlier.fileName());
    if (owner >= 0)
        QVERIFY(::chmod(encoded.constData(), 0600) == 0
                && ::chown(encoded.constData(), uid_t(owner), gid_t(owner)) == 0);
    // The hard link sits in the root, outside the log directory, and raises the day file's link
    // count to two.
    if (secondLink)
        QVERIFY(::link(encoded.constData(), QFile::encodeName(m_root.filePath(name + ".link")).constData())
                == 0);
    {
        FileLogger logger;
        logger.setup(name, false);
        logger.writeLog(record(QStringLiteral("new line"), localTime(2025, 9, 11, 12, 0, 0, 0)));
    }
    // The earlier line survives in every row, so the logger appends to the file and never
    // truncates it.
    QCOMPARE(readLines(earlier.fileName()), lines);
}

void tst_FileLogger::logDirectory_data()
{
    QTest::addColumn<bool>("addon");
    QTest::newRow("tool") << false;
    QTest::newRow("addon") << true;
}

void tst_FileLogger::logDirectory()
{
    QFETCH(bool, addon);
    const QString name = addon ? QStringLiteral("vxAddonTool") : QStringLiteral("vxPlainTool");
    {
        FileLogger logger;
        logger.setup(name, addon);
        logger.writeLog(record(QStringLiteral("m"), localTime(2025, 9, 11, 12, 0, 0, 0)));
    }
    // Exactly one day file exists in the expected directory, and the same name under the other
    // place was never created.
    QCOMPARE(QDir(logDir(name, addon)).entryList(QDir::Files), QStringList { "20250911.log" });
    QVERIFY(!QFileInfo::exists(logDir(name, !addon)));
}

void tst_FileLogger::setupWithNewNameSwitchesDirectory()
{
    FileLogger logger;
    logger.setup(QStringLiteral("firstName"), false);
    logger.writeLog(record(QStringLiteral("one"), localTime(2025, 9, 11, 12, 0, 0, 0)));
    // A second setup on the same logger sends later records to the new name's directory and leaves
    // the first file as it was.
    logger.setup(QStringLiteral("secondName"), false);
    logger.writeLog(record(QStringLiteral("two"), localTime(2025, 9, 11, 12, 0, 0, 1)));

    QCOMPARE(readLines(logDir("firstName") + "/20250911.log"),
             QStringList { "11.09.2025 12:00:00:000 - INFO 3: one" });
    QCOMPARE(readLines(logDir("secondName") + "/20250911.log"),
             QStringList { "11.09.2025 12:00:00:001 - INFO 3: two" });
}

void tst_FileLogger::failedOpenRetriesAtNextRecord()
{
    // A file where the log directory belongs makes the open fail.
    QVERIFY(QDir().mkpath(m_root.filePath("logs")));
    // logs/blocked is made as a plain file, so the logger cannot create its directory there.
    QFile blocker(logDir("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FileLogger logger;
    logger.setup(QStringLiteral("blocked"), false);
    // This record is lost, because the open fails and the record is not kept to be written later.
    logger.writeLog(record(QStringLiteral("lost"), localTime(2025, 9, 11, 12, 0, 0, 0)));
    QVERIFY(blocker.remove());
    // The next record tries the open again, now creates the directory and the file, and becomes
    // the file's only line.
    logger.writeLog(record(QStringLiteral("kept"), localTime(2025, 9, 11, 12, 0, 0, 1)));

    QCOMPARE(readLines(logDir("blocked") + "/20250911.log"),
             QStringList { "11.09.2025 12:00:00:001 - INFO 3: kept" });
}

void tst_FileLogger::usersGetFullAccess()
{
    {
        FileLogger logger;
        logger.setup(QStringLiteral("granted"), false);
        logger.writeLog(record(QStringLiteral("m"), localTime(2025, 9, 11, 12, 0, 0, 0)));
    }
    // Checked after the logger is gone, on the directory it created and on the day file inside it.
    QVERIFY(WinSys::usersHaveFullAccess(logDir("granted")));
    QVERIFY(WinSys::usersHaveFullAccess(logDir("granted") + "/20250911.log"));
    // Only the directory the logger created; its parents were there or are not its own.
    QVERIFY(!WinSys::usersHaveFullAccess(m_root.filePath("logs")));
}

void tst_FileLogger::plantedLinkAtDayFile_data()
{
    QTest::addColumn<QString>("plant");
    QTest::newRow("link to an administrator-only file") << "file";
    QTest::newRow("dangling link into an administrator-only directory") << "dangling";
    QTest::newRow("log directory replaced by a link") << "directory";
}

// A member of users puts a link where the next day's file will be, or in place of the log
// directory: the logger neither writes through it nor grants rights to what it points at; the
// day's lines are lost.
void tst_FileLogger::plantedLinkAtDayFile()
{
    QFETCH(QString, plant);
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    // Root mode 0705 lets other users pass through and list the root but not write to it, so the
    // hostile member can reach only what logs is opened for below.
    QVERIFY(QFile::setPermissions(m_root.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    const QString name = QStringLiteral("planted-") + plant;
    FileLogger logger;
    logger.setup(name, false);
    // The first day's file is written while the directory still belongs to the logger alone; only
    // after that is logs opened to users.
    logger.writeLog(record(QStringLiteral("first day"), localTime(2025, 9, 11, 12, 0, 0, 0)));
    QVERIFY(TestSupport::openToUsers(m_root.filePath("logs")));

    QTemporaryDir outsideRoot;
    const bool directory = plant == QLatin1String("directory");
    // Makes an administrator-only file or directory inside a separate temporary directory; the
    // test expects changes() to report nothing at the end.
    TestSupport::OutsideTarget outside(outsideRoot.filePath(QStringLiteral("secret")),
                                       directory ? TestSupport::OutsideTarget::Directory
                                                 : TestSupport::OutsideTarget::File);
    QVERIFY(outside.isValid());
    // In the dangling case the link points at a path that does not exist yet, so any file created
    // through the link would show up there.
    const QString target = plant == QLatin1String("dangling")
        ? outsideRoot.filePath(QStringLiteral("created"))
        : outside.path();
    // The planted path is the next day's file, or the whole log directory in the directory case.
    const QString planted = directory ? logDir(name) : logDir(name) + QStringLiteral("/20250912.log");
    // As the hostile member, remove whatever is at the planted path and put a symbolic link to the
    // target in its place.
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("rm -rf '%2' && ln -s '%1' '%2'").arg(target, planted)));

    // Moving the clock past midnight makes the next write open 20250912.log, which means going
    // through the planted path.
    m_clock->setLocal(localTime(2025, 9, 12, 0, 0, 1, 0));
    logger.writeLog(record(QStringLiteral("second day"), localTime(2025, 9, 12, 0, 0, 1, 0)));

    // Nothing outside was changed or created, and the link is still in place, so the logger
    // neither followed the link nor replaced it.
    QCOMPARE(outside.changes(), QString());
    QVERIFY(!QFileInfo::exists(outsideRoot.filePath(QStringLiteral("created"))));
    QVERIFY(QFileInfo(planted).isSymLink());
}

QTEST_GUILESS_MAIN(tst_FileLogger)
#include "tst_filelogger.moc"
