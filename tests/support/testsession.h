#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TestBus;
class TestDisplay;

// What a tool process sees in a test: a private installation and data root, a private
// runtime directory (the launcher's pipes live there) and, on request, a private
// session bus and X display. Everything is removed or stopped with the object.
class TestSession
{
public:
    enum Service { NoServices = 0, Bus = 1, Display = 2, BusAndDisplay = Bus | Display };

    explicit TestSession(Service services = NoServices);
    ~TestSession();

    bool isValid() const;
    QString errorString() const;

    QString installRoot() const;
    QString dataRoot() const;
    QString runtimeDir() const;
    // A copy of program under the file name name in the session's folder, so that a process runs
    // a program of that name; empty when it cannot be made.
    QString programCopy(const QString &program, const QString &name) const;
    QString busAddress() const;
    QString display() const;
    // 0 when the service was not asked for or did not start.
    qint64 busDaemonPid() const;
    qint64 displayServerPid() const;

    // The environment for a tool process: the test's own, with the roots, the runtime
    // directory, the bus and the display of this session.
    QProcessEnvironment environment() const;

    struct Result
    {
        int exitCode = -1;
        bool crashed = false;
        bool finished = false;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    // Runs a program to its end in this session's environment.
    Result run(const QString &program, const QStringList &arguments, int timeoutMs = 30000) const;

private:
    QTemporaryDir m_root;
    std::unique_ptr<TestBus> m_bus;
    std::unique_ptr<TestDisplay> m_display;
};

namespace TestSupport {

// Runs a program to its end with the given environment.
TestSession::Result runProgram(const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &environment, int timeoutMs = 30000);

} // namespace TestSupport
