// Tools of one installation start together over one config.db while another program writes it.
#include "tests/support/filecontent.h"
#include "tests/support/testsession.h"
#include "tests/support/toolprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <signal.h>
#include <sys/stat.h>

namespace {

const QString startup = QStringLiteral(VX_STARTUP_EXE);
const QString pictor = QStringLiteral(VX_PICTOR_EXE);
const int rounds = 20;
// Long enough for both tools to reach config.db's lock, far below the busy timeout they wait under.
const int peerHoldMs = 300;

// A connection of the test's own that gives up at once when another one holds the lock.
class Probe
{
public:
    explicit Probe(const QString &dbPath)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.open();
    }
    ~Probe() { QSqlDatabase::removeDatabase(m_name); }

    bool writeLocked()
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return true;
        query.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    QString value(const QString &module, const QString &key)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        query.prepare(QStringLiteral("SELECT value FROM settings WHERE moduleKey = :m AND key = :k"));
        query.bindValue(QStringLiteral(":m"), module);
        query.bindValue(QStringLiteral(":k"), key);
        return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<missing>");
    }

private:
    QString m_name;
};

// The sqlite3 shell holding config.db's write lock over an uncommitted change until told to commit.
class Peer
{
public:
    bool begin(const QString &dbPath, const QByteArray &statement)
    {
        m_shell.start(QStringLiteral("sqlite3"), { dbPath });
        if (!m_shell.waitForStarted(10000))
            return false;
        m_shell.write(".timeout 10000\nBEGIN IMMEDIATE;\n" + statement + "\n");
        if (!m_shell.waitForBytesWritten(10000))
            return false;
        Probe probe(dbPath);
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(5)) {
            if (probe.writeLocked())
                return true;
        }
        return false;
    }
    // Inside a read transaction instead, which keeps a writer's commit waiting until it ends.
    bool beginRead(const QString &dbPath)
    {
        m_shell.start(QStringLiteral("sqlite3"), { dbPath });
        m_shell.write("BEGIN;\nSELECT count(*) FROM settings;\n");
        return m_shell.waitForStarted(10000) && m_shell.waitForReadyRead(10000);
    }
    bool commit()
    {
        m_shell.write("COMMIT;\n");
        m_shell.closeWriteChannel();
        return m_shell.waitForFinished(10000) && m_shell.exitCode() == 0
            && m_shell.readAllStandardError().isEmpty();
    }

private:
    QProcess m_shell;
};

ino_t inodeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

bool holdsOpen(qint64 pid, const QString &canonicalPath)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : entries) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == canonicalPath)
            return true;
    }
    return false;
}

// Both tools have opened config.db (they have their schema checked and go for the lock next),
// or have ended.
// Until both tools have opened config.db (they have checked its schema and go for the lock next) or
// ended, but no longer than waitMs after the first did: a tool waits for the lock under its busy
// timeout, which the hold must stay well below.
void waitUntilOpened(const ToolProcess &first, const ToolProcess &second, const QString &dbPath, int waitMs)
{
    const QString canonical = QFileInfo(dbPath).canonicalFilePath();
    QDeadlineTimer afterFirst;
    for (QDeadlineTimer deadline(30000); !deadline.hasExpired(); QThread::msleep(2)) {
        const bool firstThere = !first.isRunning() || holdsOpen(first.pid(), canonical);
        const bool secondThere = !second.isRunning() || holdsOpen(second.pid(), canonical);
        if (firstThere && secondThere)
            return;
        if ((firstThere || secondThere) && afterFirst.isForever())
            afterFirst.setRemainingTime(waitMs);
        if (afterFirst.hasExpired())
            return;
    }
}

// Plants what plant says in dataRoot, or with no command has holder hold fallback.ini's lock.
bool makePlant(const QString &dataRoot, const QString &plant, QProcess &holder)
{
    if (plant.isEmpty()) {
        holder.start(QStringLiteral("flock"),
                     { dataRoot + QStringLiteral("/db/fallback.ini.lock"), QStringLiteral("sh"),
                       QStringLiteral("-c"), QStringLiteral("echo ready; exec sleep 60") });
        return holder.waitForReadyRead(10000);
    }
    QProcess shell;
    shell.setWorkingDirectory(dataRoot);
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), plant });
    return shell.waitForFinished(10000) && shell.exitCode() == 0;
}

// A data root whose config.db has pages (SQLite then opens a journal it finds, to see whether it
// is hot) and whose master.conf sets the box id, so that the tools mirror fallback.ini.
bool prepareDataRoot(const TestSession &session)
{
    const QString dataRoot = session.dataRoot();
    if (!QDir(dataRoot).mkpath(QStringLiteral("db"))
        || !TestSupport::writeFile(dataRoot + QStringLiteral("/master.conf"), "[common]\nBOXID=box-1\n"))
        return false;
    ToolProcess first(session, startup, {});
    if (!first.start() || !first.waitForOutput("D: startup: Disabling foreground lock..."))
        return false;
    first.signal(SIGTERM);
    return first.waitForFinished() && first.exitCode() == 0;
}

} // namespace

class TestConfigRace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolsAndPeerLoseNothing();
    void plantsHoldNoTool_data();
    void plantsHoldNoTool();
    void plantsHoldNoDeskhand_data() { plantsHoldNoTool_data(); }
    void plantsHoldNoDeskhand();
    void importRewrittenBeforeRemoval();
};

// Startup and Pictor each import a key, on a new installation or while a sqlite3 peer commits a third
// key: after every round config.db holds every change, the imported files are gone and the one that
// cannot be read stays.
void TestConfigRace::toolsAndPeerLoseNothing()
{
    TestSession session;
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    const QString dataRoot = session.dataRoot();
    QVERIFY(QDir(dataRoot).mkpath(QStringLiteral("db")));
    const QString dbPath = dataRoot + QStringLiteral("/db/config.db");
    const QString startupImport = dataRoot + QStringLiteral("/vxStartup.conf");
    const QString pictorImport = dataRoot + QStringLiteral("/vxPictor.conf");
    const QString unreadable = dataRoot + QStringLiteral("/vxStartup_local.conf");
    const QByteArray unreadableContent = QByteArray("\xff\xfe[\0c\0]\0\n\0", 10);
    const QString shot = session.runtimeDir() + QStringLiteral("/shot.png");
    QVERIFY(TestSupport::writeFile(unreadable, unreadableContent));

    for (int round = 0; round < rounds; ++round) {
        const QByteArray n = QByteArray::number(round);
        // Both tools create config.db together, or meet the peer's uncommitted change in it.
        const bool newInstallation = round % 4 == 0;
        if (newInstallation)
            QVERIFY(!QFile::exists(dbPath) || QFile::remove(dbPath));
        QVERIFY(TestSupport::writeFile(startupImport,
                                       "[common]\nSERVER=startup-" + n + "\n[Startup]\nROUND=" + n + "\n"));
        QVERIFY(TestSupport::writeFile(pictorImport,
                                       "[common]\nMQTT_HOST=pictor-" + n + "\n[Pictor]\nROUND=" + n + "\n"));
        Peer peer;
        QVERIFY(newInstallation
                || peer.begin(dbPath,
                              "UPDATE settings SET value = 'peer-" + n
                                  + "' WHERE moduleKey = 'common' AND key = 'PROXY';"));

        ToolProcess startupTool(session, startup, {});
        ToolProcess pictorTool(session, pictor, { QStringLiteral("-f"), shot });
        pictorTool.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QVERIFY(startupTool.start());
        QVERIFY(pictorTool.start());
        if (!newInstallation) {
            waitUntilOpened(startupTool, pictorTool, dbPath, 2000);
            QThread::msleep(peerHoldMs);
            QVERIFY(peer.commit());
        }

        QVERIFY(pictorTool.waitForFinished(30000));
        // Startup logs once its configuration is loaded, then runs on: it is stopped here.
        QVERIFY(startupTool.waitForOutput("D: startup: Disabling foreground lock...", 30000));
        startupTool.signal(SIGTERM);
        QVERIFY(startupTool.waitForFinished(30000));

        Probe probe(dbPath);
        QCOMPARE(probe.value(QStringLiteral("common"), QStringLiteral("PROXY")),
                 newInstallation ? QString() : "peer-" + n);
        QCOMPARE(probe.value(QStringLiteral("common"), QStringLiteral("SERVER")), "startup-" + n);
        QCOMPARE(probe.value(QStringLiteral("common"), QStringLiteral("MQTT_HOST")), "pictor-" + n);
        QCOMPARE(probe.value(QStringLiteral("Startup"), QStringLiteral("ROUND")), n);
        QCOMPARE(probe.value(QStringLiteral("Pictor"), QStringLiteral("ROUND")), n);
        QVERIFY(!QFile::exists(startupImport));
        QVERIFY(!QFile::exists(pictorImport));
        QCOMPARE(TestSupport::fileContent(unreadable), unreadableContent);
        QVERIFY2(startupTool.standardOutput().contains("vxStartup_local.conf' unread: it is UTF-16 text"),
                 startupTool.standardOutput().constData());
    }
}

void TestConfigRace::plantsHoldNoTool_data()
{
    QTest::addColumn<QString>("plant");
    // A line Startup must print; empty for none.
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("FIFO at the journal") << "mkfifo db/config.db-journal" << QByteArray();
    QTest::newRow("FIFO at an import file") << "mkfifo vxStartup.conf" << QByteArray();
    QTest::newRow("1 TiB sparse import file")
        << "truncate -s 1T master.conf" << QByteArray("master.conf' unread: it is larger than 16 MiB");
    QTest::newRow("fallback.ini's lock held") << "" << QByteArray("so it is not written");
}

// A FIFO, a huge file or a held lock where Startup reads its settings: it starts, runs its 5 s
// and ends with 0 as on a clean installation; the lock costs it its bounded wait at most.
void TestConfigRace::plantsHoldNoTool()
{
    QFETCH(QString, plant);
    QFETCH(QByteArray, warning);
    TestSession session;
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    const QString dataRoot = session.dataRoot();
    QVERIFY(prepareDataRoot(session));
    QProcess holder;
    QVERIFY(makePlant(dataRoot, plant, holder));

    ToolProcess tool(session, startup, {});
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(tool.start());
    QVERIFY2(tool.waitForFinished(), tool.standardOutput().constData());
    qInfo("Startup ran %lld ms", elapsed.elapsed());
    holder.kill();
    holder.waitForFinished();
    QVERIFY(!tool.crashed());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(tool.standardOutput().contains("D: startup: Disabling foreground lock..."),
             tool.standardOutput().constData());
    if (!warning.isEmpty())
        QVERIFY2(tool.standardOutput().contains(warning), tool.standardOutput().constData());
}

// The same plants under Deskhand: it registers on the bus as on a clean installation.
void TestConfigRace::plantsHoldNoDeskhand()
{
    QFETCH(QString, plant);
    TestSession session(TestSession::Bus);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    QVERIFY(prepareDataRoot(session));
    QProcess holder;
    QVERIFY(makePlant(session.dataRoot(), plant, holder));

    ToolProcess deskhand(session, QStringLiteral(VX_DESKHAND_EXE), {});
    QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("plants"));
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(deskhand.start());
    bool registered = false;
    for (QDeadlineTimer deadline(ToolProcess::peerTimeoutMs); !registered && !deadline.hasExpired();
         QThread::msleep(10))
        registered = bus.interface()->isServiceRegistered(QStringLiteral("com.quillmoor.tools.vxDeskhand"));
    qInfo("Deskhand registered after %lld ms", elapsed.elapsed());
    QDBusConnection::disconnectFromBus(QStringLiteral("plants"));
    holder.kill();
    holder.waitForFinished();
    QVERIFY(registered);
    deskhand.signal(SIGTERM);
    QVERIFY(deskhand.waitForFinished());
    QCOMPARE(deskhand.exitCode(), 0);
}

// Another program rewrites an import file in place after Startup read it, while Startup's commit
// waits for a reader of config.db: the file keeps the values Startup has not taken.
void TestConfigRace::importRewrittenBeforeRemoval()
{
    TestSession session;
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    QVERIFY(prepareDataRoot(session));
    const QString dataRoot = session.dataRoot();
    const QString dbPath = dataRoot + QStringLiteral("/db/config.db");
    const QString import = dataRoot + QStringLiteral("/vxStartup.conf");
    QVERIFY(TestSupport::writeFile(import, "[Startup]\nROUND=read\n"));
    const ino_t written = inodeOf(import);
    Peer reader;
    QVERIFY(reader.beginRead(dbPath));

    ToolProcess tool(session, startup, {});
    QVERIFY(tool.start());
    // The journal comes with the transaction's first change, which follows the reading.
    const QString journal = dbPath + QStringLiteral("-journal");
    QDeadlineTimer deadline(ToolProcess::peerTimeoutMs);
    while (!QFile::exists(journal) && !deadline.hasExpired())
        QThread::msleep(2);
    QVERIFY(QFile::exists(journal));
    QFile file(import);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write("[Startup]\nROUND=rewritten\n") > 0);
    file.close();
    QVERIFY(reader.commit());

    QVERIFY(tool.waitForOutput("D: startup: Disabling foreground lock..."));
    tool.signal(SIGTERM);
    QVERIFY(tool.waitForFinished());
    QCOMPARE(Probe(dbPath).value(QStringLiteral("Startup"), QStringLiteral("ROUND")), QStringLiteral("read"));
    QCOMPARE(TestSupport::fileContent(import), QByteArray("[Startup]\nROUND=rewritten\n"));
    QCOMPARE(inodeOf(import), written);
}

QTEST_GUILESS_MAIN(TestConfigRace)

#include "tst_configrace.moc"
