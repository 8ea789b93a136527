#include "config/settingslock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString ownProgram() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

// A lock file's lines as Qt writes them; the defaults are this process's.
QByteArray lockLines(qint64 pid = QCoreApplication::applicationPid(), const QString &program = ownProgram(),
                     const QString &hostName = QSysInfo::machineHostName(),
                     const QByteArray &machineId = QSysInfo::machineUniqueId(),
                     const QByteArray &bootId = QSysInfo::bootUniqueId() + '\n')
{
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + hostName.toUtf8() + '\n' + machineId
        + '\n' + bootId;
}

// A pid that runs nothing here.
constexpr qint64 gonePid = 99999999;

bool writeDated(const QString &path, const QByteArray &content, qint64 ageMs)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    const qint64 modified = QDateTime::currentMSecsSinceEpoch() - ageMs;
    const struct timespec time = { modified / 1000, (modified % 1000) * 1000000 };
    const struct timespec times[2] = { time, time };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// The lock of a settings file against lock files as other programs' Qt leaves them.
class TestSettingsLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void existingLock_data();
    void existingLock();
    void linesAsQtWrites();

private:
    QTemporaryDir m_dir;
};

void TestSettingsLock::existingLock_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("taken");
    // A lock that is not stale is judged again through the whole 500 ms wait, older each time: the
    // rows under the bound keep a second from it.
    const QByteArray live = lockLines();
    QTest::newRow("live, unchanged for 30.2 s") << live << qint64(30200) << true;
    QTest::newRow("live, unchanged for 29 s") << live << qint64(29000) << false;
    // The clock runs towards the bound from a date ahead, so this row keeps further from it.
    QTest::newRow("live, dated 30.5 s ahead") << live << qint64(-30500) << true;
    QTest::newRow("live, dated 29 s ahead") << live << qint64(-29000) << false;
    QTest::newRow("live, just made") << live << qint64(0) << false;
    QTest::newRow("empty, unchanged for 30.2 s") << QByteArray() << qint64(30200) << true;
    QTest::newRow("empty, unchanged for 29 s") << QByteArray() << qint64(29000) << false;

    // Each row of a pair differs from the other in the one value judged.
    QTest::newRow("process gone, this machine") << lockLines(gonePid) << qint64(0) << true;
    QTest::newRow("process gone, another machine id")
        << lockLines(gonePid, ownProgram(), QSysInfo::machineHostName(), "another machine") << qint64(0)
        << false;
    QTest::newRow("process gone, no machine id, this host name")
        << lockLines(gonePid, ownProgram(), QSysInfo::machineHostName(), QByteArray()) << qint64(0) << true;
    QTest::newRow("process gone, no machine id, another host name")
        << lockLines(gonePid, ownProgram(), QStringLiteral("elsewhere"), QByteArray()) << qint64(0) << false;
    QTest::newRow("a pid that is this process's only in its low 32 bits")
        << lockLines(QCoreApplication::applicationPid() + (qint64(1) << 32)) << qint64(0) << true;
    QTest::newRow("live, another program under its pid")
        << lockLines(QCoreApplication::applicationPid(), QStringLiteral("another")) << qint64(0) << true;
    QTest::newRow("live, an earlier boot")
        << lockLines(QCoreApplication::applicationPid(), ownProgram(), QSysInfo::machineHostName(),
                     QSysInfo::machineUniqueId(), "an earlier boot\n")
        << qint64(0) << true;

    // Only the first 4096 bytes are read: a boot id that differs by a last byte beyond them reads as
    // this boot's. The host name, which the machine id overrides, makes up the length.
    const auto padded = [](int size) {
        const QByteArray otherBoot = QSysInfo::bootUniqueId() + 'x';
        const QByteArray unpadded = lockLines(QCoreApplication::applicationPid(), ownProgram(), QString(),
                                              QSysInfo::machineUniqueId(), otherBoot);
        return lockLines(QCoreApplication::applicationPid(), ownProgram(),
                         QString(size - unpadded.size(), QLatin1Char('h')), QSysInfo::machineUniqueId(),
                         otherBoot);
    };
    QTest::newRow("4096 bytes, another boot in its last byte") << padded(4096) << qint64(0) << true;
    QTest::newRow("4097 bytes, another boot in its last byte") << padded(4097) << qint64(0) << false;
}

// A lock that Qt's rules call stale is taken over; any other is waited for, 500 ms, and left as it
// was.
void TestSettingsLock::existingLock()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, ageMs);
    QFETCH(bool, taken);
    const QString target = m_dir.filePath(QStringLiteral("settings.ini"));
    const QString lockPath = target + QStringLiteral(".lock");
    QVERIFY(writeDated(lockPath, content, ageMs));
    if (!taken)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    {
        QElapsedTimer waited;
        waited.start();
        const SettingsLock lock(target);
        // The warning promises a wait of 500 ms before a held lock is given up.
        if (!taken)
            QVERIFY2(waited.elapsed() >= 500, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(lock.isLocked(), taken);
        QCOMPARE(contentOf(lockPath), taken ? lockLines() : content);
    }
    QCOMPARE(QFile::exists(lockPath), !taken);
    QFile::remove(lockPath);
}

// The lock file holds what Qt's own lock file of this process holds, so that other programs'
// Qt reads its owner.
void TestSettingsLock::linesAsQtWrites()
{
    const QString qtLockPath = m_dir.filePath(QStringLiteral("qt.lock"));
    QByteArray qtLines;
    {
        QLockFile qtLock(qtLockPath);
        QVERIFY(qtLock.lock());
        qtLines = contentOf(qtLockPath);
    }
    QCOMPARE(qtLines.count('\n'), 5);
    const QString target = m_dir.filePath(QStringLiteral("lines.ini"));
    const SettingsLock lock(target);
    QVERIFY(lock.isLocked());
    QCOMPARE(contentOf(target + QStringLiteral(".lock")), qtLines);
    QLockFile other(target + QStringLiteral(".lock"));
    qint64 pid = 0;
    QString hostName;
    QString program;
    QVERIFY(other.getLockInfo(&pid, &hostName, &program));
    QCOMPARE(pid, QCoreApplication::applicationPid());
    QCOMPARE(program, ownProgram());
    QVERIFY(!other.tryLock(0));
}

QTEST_GUILESS_MAIN(TestSettingsLock)
#include "tst_settingslock.moc"
