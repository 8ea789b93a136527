#include "framework/platform/launcherpipe.h"

#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"
#include "tests/support/launcherstandin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestLauncherPipe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void missingPipe();
    void readsInChunks();
    void nulBytesPassThrough();
    void foreignOwnerRefused();
    void plantedLinkRefused();
    void squatterDoesNotHold_data();
    void squatterDoesNotHold();

private:
    QTemporaryDir m_runtimeDir;
};

namespace {

const std::string pipeName = "\\\\.\\pipe\\vxLauncher_test";

QByteArray readOnce(int pipe, std::size_t size, std::uint32_t *error)
{
    char buffer[512];
    std::size_t got = 0;
    if (!Platform::readPipe(pipe, buffer, size, &got, error))
        return QByteArray();
    return QByteArray(buffer, static_cast<int>(got));
}

// A runtime directory that every member of users may write to, as /tmp is.
bool makeShared(const QTemporaryDir &dir)
{
    return QFile::setPermissions(dir.path(),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther)
        && TestSupport::openToUsers(dir.path());
}

int openPipeIn(const QTemporaryDir &runtimeDir, const std::string &pipeName)
{
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    const int pipe = Platform::openPipeForReading(pipeName);
    qputenv("XDG_RUNTIME_DIR", previous);
    return pipe;
}

} // namespace

void TestLauncherPipe::initTestCase()
{
    QVERIFY(m_runtimeDir.isValid());
    // This test process's own runtime directory; nothing else in it reads the variable.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
}

void TestLauncherPipe::missingPipe()
{
    QCOMPARE(Platform::openPipeForReading("\\\\.\\pipe\\vxLauncher_nobody"), Platform::InvalidPipe);
}

void TestLauncherPipe::readsInChunks()
{
    LauncherStandIn launcher;
    QVERIFY(launcher.listen(m_runtimeDir.filePath(QStringLiteral("vxLauncher_test"))));
    const int pipe = Platform::openPipeForReading(pipeName);
    QVERIFY(pipe != Platform::InvalidPipe);
    QVERIFY(launcher.waitForTool());

    QVERIFY(launcher.send(QByteArray(300, 'a')));
    std::uint32_t error = 1;
    const QByteArray first = readOnce(pipe, 256, &error);
    QCOMPARE(error, Platform::ErrorSuccess);
    QCOMPARE(first.size(), 256);
    QByteArray rest;
    while (rest.size() < 44)
        rest += readOnce(pipe, 256, &error);
    QCOMPARE(rest, QByteArray(44, 'a'));

    launcher.closePipe();
    QCOMPARE(readOnce(pipe, 256, &error), QByteArray());
    QCOMPARE(error, Platform::ErrorBrokenPipe);
    Platform::closePipe(pipe);
    QVERIFY(launcher.waitForToolClosed());
}

void TestLauncherPipe::nulBytesPassThrough()
{
    LauncherStandIn launcher;
    QVERIFY(launcher.listen(m_runtimeDir.filePath(QStringLiteral("vxLauncher_test"))));
    const int pipe = Platform::openPipeForReading(pipeName);
    QVERIFY(pipe != Platform::InvalidPipe);
    QVERIFY(launcher.waitForTool());
    const QByteArray message("vxEnd!\0", 7);
    QVERIFY(launcher.send(message));
    std::uint32_t error = 1;
    QCOMPARE(readOnce(pipe, 256, &error), message);
    Platform::closePipe(pipe);
}

// Only a launcher of the tool's own user or of the administrator may stop it.
void TestLauncherPipe::foreignOwnerRefused()
{
    if (::geteuid() != 0)
        QSKIP("starting a listener as another user needs the administrator");
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther
                                      | QFileDevice::ExeOther));
    const QString socket = dir.filePath(QStringLiteral("vxLauncher_foreign"));
    QProcess listener;
    TestSupport::endWithParent(listener);
    listener.start(QStringLiteral("setpriv"),
                   { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                     QStringLiteral("-c"),
                     QStringLiteral("import socket,sys,time\n"
                                    "s=socket.socket(socket.AF_UNIX)\n"
                                    "s.bind(sys.argv[1])\n"
                                    "s.listen(1)\n"
                                    "print('ready',flush=True)\n"
                                    "time.sleep(60)\n"),
                     socket });
    QVERIFY(listener.waitForStarted());
    QVERIFY2(listener.waitForReadyRead(10000), listener.readAllStandardError().constData());
    QCOMPARE(listener.readLine().trimmed(), QByteArray("ready"));

    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    const int pipe = Platform::openPipeForReading("\\\\.\\pipe\\vxLauncher_foreign");
    qputenv("XDG_RUNTIME_DIR", runtimeDir);
    TestSupport::stopProcess(listener);
    QCOMPARE(pipe, Platform::InvalidPipe);
}

// A member of users replaces the pipe's name in a shared directory by a link to a socket of
// the administrator that would send the stop message: the link is never followed.
void TestLauncherPipe::plantedLinkRefused()
{
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    QTemporaryDir shared;
    QVERIFY(makeShared(shared));
    QTemporaryDir elsewhere;
    LauncherStandIn trusted;
    QVERIFY(trusted.listen(elsewhere.filePath(QStringLiteral("root_socket"))));
    const QString link = shared.filePath(QStringLiteral("vxLauncher_planted"));
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("ln -s '%1' '%2'").arg(elsewhere.filePath(QStringLiteral("root_socket")), link)));

    const int pipe = openPipeIn(shared, "\\\\.\\pipe\\vxLauncher_planted");
    Platform::closePipe(pipe);
    QCOMPARE(pipe, Platform::InvalidPipe);
    QVERIFY(!trusted.waitForTool(200));
}

void TestLauncherPipe::squatterDoesNotHold_data()
{
    QTest::addColumn<QStringList>("listenerWrapper");
    QTest::newRow("another user's listener") << TestSupport::hostileMember();
    // Trusted by owner, so the connect itself must give up.
    QTest::newRow("administrator's listener") << QStringList();
}

// A listener that never accepts and whose backlog is full, squatting on the pipe's name before
// the tool starts: the tool must not wait on it for longer than a short bound.
void TestLauncherPipe::squatterDoesNotHold()
{
    QFETCH(QStringList, listenerWrapper);
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    QTemporaryDir shared;
    QVERIFY(makeShared(shared));
    const QString socket = shared.filePath(QStringLiteral("vxLauncher_squatted"));
    QProcess listener;
    QVERIFY(TestSupport::startSquatter(listener, socket, listenerWrapper));

    QElapsedTimer timer;
    timer.start();
    const int pipe = openPipeIn(shared, "\\\\.\\pipe\\vxLauncher_squatted");
    const qint64 elapsed = timer.elapsed();
    Platform::closePipe(pipe);
    TestSupport::stopProcess(listener);
    QCOMPARE(pipe, Platform::InvalidPipe);
    QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("held for %1 ms").arg(elapsed)));
}

QTEST_GUILESS_MAIN(TestLauncherPipe)
#include "tst_launcherpipe.moc"
