#include "framework/platform/launcherpipe.h"

#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"
#include "tests/support/launcherstandin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestLauncherPipe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void missingPipe();
    void readsMessages_data();
    void readsMessages();
    void nulBytesPassThrough();
    void foreignOwnerRefused();
    void plantedLinkRefused();
    void socketIdentity_data();
    void socketIdentity();
    void squatterDoesNotHold_data();
    void squatterDoesNotHold();

private:
    QTemporaryDir m_runtimeDir;
};

namespace {

const std::string pipeName = "\\\\.\\pipe\\vxLauncher_test";

// What one read yields, also when it fails because the message goes on.
QByteArray readMessagePart(int pipe, std::size_t size, std::uint32_t *error)
{
    char buffer[512];
    std::size_t got = 0;
    Platform::readPipe(pipe, buffer, size, &got, error);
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

// A listener of the launcher's kind run by another user (nobody), on socket.
bool startForeignListener(QProcess &listener, const QString &socket)
{
    TestSupport::endWithParent(listener);
    listener.start(QStringLiteral("setpriv"),
                   { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                     QStringLiteral("-c"),
                     QStringLiteral("import socket,sys,time\n"
                                    "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                                    "s.bind(sys.argv[1])\n"
                                    "s.listen(1)\n"
                                    "print('ready',flush=True)\n"
                                    "time.sleep(60)\n"),
                     socket });
    return listener.waitForStarted() && listener.waitForReadyRead(10000)
        && listener.readLine().trimmed() == "ready";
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

void TestLauncherPipe::readsMessages_data()
{
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QList<std::uint32_t>>("errors");

    const std::uint32_t success = Platform::ErrorSuccess;
    QTest::newRow("one message") << QByteArrayList { "vxEnd!" } << QByteArrayList { "vxEnd!" }
                                 << QList<std::uint32_t> { success };
    QTest::newRow("two messages back to back")
        << QByteArrayList { "hello", "vxEnd!" } << QByteArrayList { "hello", "vxEnd!" }
        << QList<std::uint32_t> { success, success };
    QTest::newRow("message as long as the buffer")
        << QByteArrayList { QByteArray(256, 'a'), "vxEnd!" }
        << QByteArrayList { QByteArray(256, 'a'), "vxEnd!" } << QList<std::uint32_t> { success, success };
    // The first read fails with "more data" and holds the buffer's worth; the rest follows.
    QTest::newRow("message longer than the buffer")
        << QByteArrayList { QByteArray(600, 'a'), "vxEnd!" }
        << QByteArrayList { QByteArray(256, 'a'), QByteArray(256, 'a'), QByteArray(88, 'a'), "vxEnd!" }
        << QList<std::uint32_t> { Platform::ErrorMoreData, Platform::ErrorMoreData, success, success };
}

// Each read takes one message, as a message-mode pipe's does, however quickly they follow each
// other; the launcher's end of the pipe ends the reads.
void TestLauncherPipe::readsMessages()
{
    QFETCH(QByteArrayList, messages);
    QFETCH(QByteArrayList, reads);
    QFETCH(QList<std::uint32_t>, errors);

    LauncherStandIn launcher;
    QVERIFY(launcher.listen(m_runtimeDir.filePath(QStringLiteral("vxLauncher_test"))));
    const int pipe = Platform::openPipeForReading(pipeName);
    QVERIFY(pipe != Platform::InvalidPipe);
    QVERIFY(launcher.waitForTool());
    for (const QByteArray &message : messages)
        QVERIFY(launcher.send(message));
    launcher.closePipe();

    for (int i = 0; i < reads.size(); ++i) {
        std::uint32_t error = 1;
        QCOMPARE(readMessagePart(pipe, 256, &error), reads.at(i));
        QCOMPARE(error, errors.at(i));
    }
    std::uint32_t error = 1;
    QCOMPARE(readMessagePart(pipe, 256, &error), QByteArray());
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
    QCOMPARE(readMessagePart(pipe, 256, &error), message);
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
    QVERIFY(startForeignListener(listener, socket));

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

void TestLauncherPipe::socketIdentity_data()
{
    QTest::addColumn<bool>("foreignListener");
    QTest::addColumn<int>("nodeOwner");
    QTest::addColumn<bool>("secondLink");
    QTest::addColumn<bool>("opened");
    QTest::newRow("the administrator's socket and listener") << false << 0 << false << true;
    QTest::newRow("another user's node, the administrator's listener") << false << 65534 << false << false;
    QTest::newRow("the administrator's node, another user's listener") << true << 0 << false << false;
    QTest::newRow("a second link to the administrator's socket") << false << 0 << true << false;
}

// Each check on its own: who made the listening socket, who owns its node, and that the node has
// no second name, the others being the tool's own.
void TestLauncherPipe::socketIdentity()
{
    QFETCH(bool, foreignListener);
    QFETCH(int, nodeOwner);
    QFETCH(bool, secondLink);
    QFETCH(bool, opened);
    if (::geteuid() != 0)
        QSKIP("starting a listener as another user needs the administrator");
    QTemporaryDir shared;
    // The listener of nobody, who is no member of users here, makes its socket in it.
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QString socket = shared.filePath(QStringLiteral("vxLauncher_identity"));
    QProcess foreign;
    LauncherStandIn trusted;
    QVERIFY(foreignListener ? startForeignListener(foreign, socket) : trusted.listen(socket));
    const QByteArray node = QFile::encodeName(socket);
    QCOMPARE(::lchown(node.constData(), uid_t(nodeOwner), 0), 0);
    if (secondLink)
        QCOMPARE(::link(node.constData(),
                        QFile::encodeName(shared.filePath(QStringLiteral("second"))).constData()),
                 0);

    const int pipe = openPipeIn(shared, "\\\\.\\pipe\\vxLauncher_identity");
    Platform::closePipe(pipe);
    if (foreignListener)
        TestSupport::stopProcess(foreign);
    QCOMPARE(pipe != Platform::InvalidPipe, opened);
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
