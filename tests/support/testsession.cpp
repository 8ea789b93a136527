/*
 * Builds a test's private session: a temporary root with install, data and run folders, plus a
 * TestBus and a TestDisplay when the Service flags ask for them. environment() turns these into
 * variables for a child process, and run and runProgram start a program with those variables and
 * collect its result. programCopy places a renamed copy of a program under the root. Validity and
 * the error come from the first failing part, checked in the order root, bus, display.
 */
#include "tests/support/testsession.h"

#include "tests/support/helperprocess.h"
#include "tests/support/testbus.h"
#include "tests/support/testdisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

TestSession::TestSession(Service services)
{
    if (m_root.isValid()) {
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("install"));
        root.mkpath(QStringLiteral("data"));
        root.mkpath(QStringLiteral("run"));
    }
    // Each service starts on its own, so a failing bus does not keep the display from being
    // started.
    if (services & Bus)
        m_bus = std::make_unique<TestBus>();
    if (services & Display)
        m_display = std::make_unique<TestDisplay>();
}

TestSession::~TestSession() = default;

bool TestSession::isValid() const
{
    // A service that was not asked for counts as valid.
    return m_root.isValid() && (!m_bus || m_bus->isValid()) && (!m_display || m_display->isValid());
}

QString TestSession::errorString() const
{
    if (!m_root.isValid())
        return QStringLiteral("no temporary directory");
    if (m_bus && !m_bus->isValid())
        return m_bus->errorString();
    if (m_display && !m_display->isValid())
        return m_display->errorString();
    return QString();
}

QString TestSession::installRoot() const { return m_root.filePath(QStringLiteral("install")); }
QString TestSession::dataRoot() const { return m_root.filePath(QStringLiteral("data")); }
QString TestSession::runtimeDir() const { return m_root.filePath(QStringLiteral("run")); }
QString TestSession::programCopy(const QString &program, const QString &name) const
{
    const QString copy = m_root.filePath(QStringLiteral("programs/") + name);
    // An existing copy is reused without comparing it, so a second call with the same name returns
    // the first copy even for another program.
    if (!QDir().mkpath(QFileInfo(copy).path()) || (!QFile::exists(copy) && !QFile::copy(program, copy)))
        return QString();
    return copy;
}

QString TestSession::busAddress() const { return m_bus ? m_bus->address() : QString(); }
QString TestSession::display() const { return m_display ? m_display->display() : QString(); }
qint64 TestSession::busDaemonPid() const { return m_bus ? m_bus->daemonPid() : 0; }
qint64 TestSession::displayServerPid() const { return m_display ? m_display->serverPid() : 0; }

QProcessEnvironment TestSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_INSTALL_ROOT"), installRoot());
    env.insert(QStringLiteral("VX_DATA_ROOT"), dataRoot());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    if (m_bus)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    // Without a session display, DISPLAY is removed so the tool does not inherit the test run's
    // own display.
    if (m_display)
        env.insert(QStringLiteral("DISPLAY"), m_display->display());
    else
        env.remove(QStringLiteral("DISPLAY"));
    return env;
}

TestSession::Result TestSession::run(const QString &program, const QStringList &arguments,
                                     int timeoutMs) const
{
    return TestSupport::runProgram(program, arguments, environment(), timeoutMs);
}

TestSession::Result TestSupport::runProgram(const QString &program, const QStringList &arguments,
                                            const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    endWithParent(process);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    TestSession::Result result;
    result.finished = process.waitForFinished(timeoutMs);
    // On timeout the process is stopped, and its exit status and code then describe that forced
    // stop, so callers check finished first.
    if (!result.finished)
        stopProcess(process);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    // Output is read only after the end, so all of it stays buffered in QProcess until then.
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}
