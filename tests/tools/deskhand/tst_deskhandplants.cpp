// Deskhand started as the administrator over a data tree that a hostile member of users has
// prepared: links at parent directories, a directory swapped for a link while the pass runs, a
// hard link to an administrator's file as the day log. Whatever the plant points at stays as it
// was, and Deskhand registers on the bus as it always does.
#include "tests/support/hostilemember.h"
#include "tests/support/kernelsetting.h"
#include "tests/support/testsession.h"
#include "tests/support/toolprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::OutsideTarget;

namespace {

const QString serviceName = QStringLiteral("com.quillmoor.tools.vxDeskhand");

// A member of users swaps two names in a loop, as fast as it can, until stopped, and removes the
// empty directories the pass made in the first (users may write there), so that every run makes
// them again.
const char *const swapLoop = "import ctypes,os,sys\n"
                             "libc=ctypes.CDLL(None,use_errno=True)\n"
                             "a,b=sys.argv[1].encode(),sys.argv[2].encode()\n"
                             "print('ready',flush=True)\n"
                             "while True:\n"
                             "    libc.renameat2(-100,a,-100,b,2)\n"
                             "    for c in (b'thumbnails',b'media',b'zel'):\n"
                             "        try: os.rmdir(a+b'/'+c)\n"
                             "        except OSError: pass\n";

QString todaysLogName() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + ".log"; }

// Every name below dir, relative to it, sorted.
QStringList treeOf(const QString &dir)
{
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(dir).relativeFilePath(it.next());
    names.sort();
    return names;
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestDeskhandPlants : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void linkAtParent_data();
    void linkAtParent();
    void dataRootLinkInSharedDirectory();
    void administratorsDataRootLink();
    void directoryPassRaced();
    void hardLinkedDayLog();

private:
    // Starts Deskhand, waits for its name on the bus and stops it; the time to registration.
    qint64 runDeskhand(const QMap<QString, QString> &variables = {});
    // An administrator-only directory beside the session, reachable by nobody else.
    QString outsidePath(const QString &name) const { return m_outside->filePath(name); }

    std::unique_ptr<TestSession> m_session;
    std::unique_ptr<QTemporaryDir> m_outside;
};

void TestDeskhandPlants::init()
{
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    m_session = std::make_unique<TestSession>(TestSession::Bus);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
    // The members of users reach the session's roots, as they reach an installation's.
    QVERIFY(setMode(QFileInfo(m_session->dataRoot()).path(), 0755));
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outside->isValid());
}

void TestDeskhandPlants::cleanup()
{
    m_session.reset();
    m_outside.reset();
}

qint64 TestDeskhandPlants::runDeskhand(const QMap<QString, QString> &variables)
{
    ToolProcess deskhand(*m_session, QStringLiteral(VX_DESKHAND_EXE), QStringList());
    for (auto it = variables.begin(); it != variables.end(); ++it)
        deskhand.setEnvironmentValue(it.key(), it.value());
    QDBusConnection bus = QDBusConnection::connectToBus(m_session->busAddress(), QStringLiteral("plants"));
    QElapsedTimer timer;
    timer.start();
    if (!deskhand.start())
        return -1;
    qint64 registered = -1;
    QDeadlineTimer deadline(ToolProcess::peerTimeoutMs);
    while (registered < 0 && !deadline.hasExpired() && deskhand.isRunning()) {
        if (bus.interface()->isServiceRegistered(serviceName))
            registered = timer.elapsed();
        else
            QTest::qWait(10);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("plants"));
    deskhand.signal(SIGTERM);
    if (!deskhand.waitForFinished() || deskhand.exitCode() != 0) {
        qWarning() << "Deskhand ended with" << deskhand.exitCode() << deskhand.standardError();
        return -1;
    }
    return registered;
}

void TestDeskhandPlants::linkAtParent_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("switchOn");

    QTest::newRow("db") << "db" << QStringList { "config.db", "fallback.ini" } << QString();
    QTest::newRow("logs, file backend on")
        << "logs" << QStringList { "vxDeskhand/" + todaysLogName() } << "VX_LOG_ENABLE_FILE";
}

// The member moves a directory of the laid-out tree aside and puts a link to an administrator's
// directory in its place.
void TestDeskhandPlants::linkAtParent()
{
    QFETCH(QString, directory);
    QFETCH(QStringList, files);
    QFETCH(QString, switchOn);
    QMap<QString, QString> variables;
    if (!switchOn.isEmpty())
        variables.insert(switchOn, QStringLiteral("1"));
    QVERIFY(runDeskhand(variables) >= 0);

    const QString target = outsidePath(QStringLiteral("target"));
    std::vector<std::unique_ptr<OutsideTarget>> targets;
    for (const QString &file : files) {
        QVERIFY(QDir().mkpath(QFileInfo(target + '/' + file).path()));
        targets.push_back(std::make_unique<OutsideTarget>(target + '/' + file, OutsideTarget::File));
    }
    targets.push_back(std::make_unique<OutsideTarget>(target, OutsideTarget::Directory));
    const QString planted = m_session->dataRoot() + '/' + directory;
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("mv '%1' '%1.old' && ln -s '%2' '%1'").arg(planted, target)));

    const qint64 registered = runDeskhand(variables);
    QVERIFY(registered >= 0);
    qInfo("registered after %lld ms", registered);
    for (const auto &outside : targets) {
        QVERIFY(outside->isValid());
        QCOMPARE(outside->changes(), QString());
    }
}

// The data root named by VX_DATA_ROOT lies in a sticky world-writable directory, and the member
// made it before the administrator: a link to an administrator's directory.
void TestDeskhandPlants::dataRootLinkInSharedDirectory()
{
    const QString shared = QFileInfo(m_session->dataRoot()).path() + QStringLiteral("/shared");
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(setMode(shared, 01777));
    OutsideTarget outside(outsidePath(QStringLiteral("target")), OutsideTarget::Directory);
    QVERIFY(outside.isValid());
    const QString dataRoot = shared + QStringLiteral("/data");
    QVERIFY(TestSupport::runAsHostileMember(QStringLiteral("ln -s '%1' '%2'").arg(outside.path(), dataRoot)));

    QVERIFY(runDeskhand({ { QStringLiteral("VX_DATA_ROOT"), dataRoot },
                          { QStringLiteral("VX_LOG_ENABLE_FILE"), QStringLiteral("1") } })
            >= 0);
    QCOMPARE(outside.changes(), QString());
    QVERIFY(QFileInfo(dataRoot).isSymLink());
}

// The administrator put the data root on another disk: a link of theirs in a directory only
// they may write. The tree is laid out behind it as behind a plain directory.
void TestDeskhandPlants::administratorsDataRootLink()
{
    const QString disk = outsidePath(QStringLiteral("disk/data"));
    QVERIFY(QDir().mkpath(disk));
    const QString parent = QFileInfo(m_session->dataRoot()).path() + QStringLiteral("/admin");
    QVERIFY(QDir().mkdir(parent));
    QVERIFY(setMode(parent, 0755));
    const QString dataRoot = parent + QStringLiteral("/data");
    QVERIFY(QFile::link(disk, dataRoot));

    const QMap<QString, QString> fileLog { { QStringLiteral("VX_LOG_ENABLE_FILE"), QStringLiteral("1") } };
    QVERIFY(runDeskhand(fileLog) >= 0);
    QMap<QString, QString> linked = fileLog;
    linked.insert(QStringLiteral("VX_DATA_ROOT"), dataRoot);
    QVERIFY(runDeskhand(linked) >= 0);
    const QStringList laidOut = treeOf(m_session->dataRoot());
    QVERIFY(laidOut.contains(QStringLiteral("media/zel")));
    QCOMPARE(treeOf(disk), laidOut);
}

// While Deskhand starts, the member swaps data/media with a link to an administrator's
// directory, again and again; over many starts the pass never makes, checks or grants anything
// behind the link.
void TestDeskhandPlants::directoryPassRaced()
{
    QVERIFY(runDeskhand() >= 0);
    OutsideTarget outside(outsidePath(QStringLiteral("target")), OutsideTarget::Directory);
    QVERIFY(outside.isValid());
    const QString media = m_session->dataRoot() + QStringLiteral("/media");
    QVERIFY(
        TestSupport::runAsHostileMember(QStringLiteral("ln -s '%1' '%2.swap'").arg(outside.path(), media)));

    QProcess swapper;
    QStringList command = TestSupport::hostileMember();
    command << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c") << QString::fromLatin1(swapLoop)
            << media << media + QStringLiteral(".swap");
    swapper.start(command.takeFirst(), command);
    QVERIFY(swapper.waitForReadyRead(10000));

    const int runs = qEnvironmentVariableIntValue("VX_TEST_RACE_RUNS") > 0
        ? qEnvironmentVariableIntValue("VX_TEST_RACE_RUNS")
        : 150;
    for (int run = 1; run <= runs; ++run) {
        QVERIFY2(runDeskhand() >= 0, qPrintable(QStringLiteral("run %1").arg(run)));
        const QString changes = outside.changes();
        if (!changes.isEmpty())
            QFAIL(qPrintable(QStringLiteral("run %1: %2").arg(run).arg(changes)));
    }
    swapper.kill();
    swapper.waitForFinished();
}

// With fs.protected_hardlinks off, the member hard-links an administrator's 0600 file in as
// today's log: it is neither appended to nor granted to.
void TestDeskhandPlants::hardLinkedDayLog()
{
    const QMap<QString, QString> fileLog { { QStringLiteral("VX_LOG_ENABLE_FILE"), QStringLiteral("1") } };
    QVERIFY(runDeskhand(fileLog) >= 0);
    QVERIFY(setMode(m_outside->path(), 0755));
    OutsideTarget outside(outsidePath(QStringLiteral("secret")), OutsideTarget::File);
    QVERIFY(outside.isValid());
    const TestSupport::KernelSetting protection(QStringLiteral("fs.protected_hardlinks"), "0");
    QVERIFY(protection.isSet());
    const QString dayLog = m_session->dataRoot() + QStringLiteral("/logs/vxDeskhand/") + todaysLogName();
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("rm -f '%1' && ln '%2' '%1'").arg(dayLog, outside.path())));

    QVERIFY(runDeskhand(fileLog) >= 0);
    QCOMPARE(outside.changes(), QString());
}

QTEST_GUILESS_MAIN(TestDeskhandPlants)
#include "tst_deskhandplants.moc"
