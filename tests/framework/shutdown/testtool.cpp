// Plays a tool in the tests: the start-up steps of a real tool, plus ways to block,
// crash and report that no shipped tool has.
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"
#include "framework/dbus/dbusutils.h"
#include "framework/logging/logger.h"
#include "framework/logging/loggercore.h"
#include "framework/platform/clock.h"
#include "framework/shutdown/shutdownhelper.h"
#include "framework/thread/killablethread.h"

#include "tests/framework/logging/fakeclock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

namespace {

struct Options
{
    QString name = QStringLiteral("vxTestTool");
    QString mode;
    int instance = -1;
    bool quiet = false;
    bool registerService = false;
    // The user the bus connection authenticates as, the process going back to its own afterwards.
    int connectAs = -1;
    // The user the process runs as for good once it has registered.
    int become = -1;
};

// The gate and the name are needed before the command line exists.
bool hasArgument(int argc, char *argv[], const char *wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

QString nameArgument(int argc, char *argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--name") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return QStringLiteral("vxTestTool");
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int armedHandlers()
{
    int armed = 0;
    for (const int signal : { SIGINT, SIGTERM, SIGSEGV, SIGABRT }) {
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_DFL)
            ++armed;
    }
    return armed;
}

// Reports what the start-up environment left behind, then lives until stdin closes, so
// that the test can see the pipe listener connect.
int reportEnvironment()
{
    say(QStringLiteral("BUS=") + qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    say(QStringLiteral("PATHS=") + QCoreApplication::libraryPaths().join(QLatin1Char('|')));
    say(QStringLiteral("HANDLERS=") + QString::number(armedHandlers()));
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}

void blockForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// A main thread that never gets back to its event loop and goes on logging.
void logForever()
{
    for (int line = 0;; ++line) {
        qInfo("still logging %d", line);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// Plays the installation's watchdog in a process of its own, so that a test can stop it.
class OverseerStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillmoor.tools.vxOverseer")

public Q_SLOTS:
    Q_SCRIPTABLE void restartTool(const QString &toolName) { say(QStringLiteral("RESTART ") + toolName); }
};

namespace {

int serveAsOverseer(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    OverseerStandIn overseer;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/"), &overseer, QDBusConnection::ExportScriptableSlots)
        || !bus.registerService(QStringLiteral("com.quillmoor.tools.vxOverseer")))
        return 1;
    say(QStringLiteral("READY"));
    return app.exec();
}

// Local 2025-09-11 23:59:59 until the tool is ready, then the next day.
FakeClock *beforeMidnight()
{
    auto clock = std::make_unique<FakeClock>();
    clock->useSystemOffset = true;
    clock->setLocal(QDateTime(QDate(2025, 9, 11), QTime(23, 59, 59)));
    FakeClock *installed = clock.get();
    Platform::setClock(std::move(clock));
    return installed;
}

} // namespace

// Exported and kept out of line, so that the crash stack names them.
// A real fault, also in a build that checks for null stores.
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void vxTestToolSegfault()
{
    static int *volatile nowhere = nullptr;
    *nowhere = 1;
}

extern "C" __attribute__((noinline)) void vxTestToolAbort() { std::abort(); }

// Deeper and deeper until the stack runs out.
extern "C" __attribute__((noinline)) int vxTestToolRecurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == -1)
        return 0;
    return vxTestToolRecurse(depth + 1) + frame[0];
}

// Text whose characters lie in unmapped memory: whoever reads it faults, here the logger's
// backend, inside the logger's lock.
__attribute__((noinline)) void vxTestToolCrashInLogger()
{
    static const auto *const nowhere = reinterpret_cast<const QChar *>(quintptr(0x10));
    Logger::log(Logger::Notice, QString::fromRawData(nowhere, 64));
}

namespace {

void runOnWorker(void (*work)()) { std::thread(work).detach(); }

// The framework's own worker thread, which is prepared for crashes.
void runOnKillableThread(void (*work)())
{
    auto *thread = new KillableThread;
    thread->setWatchdogInterval(0);
    auto *context = new QObject;
    context->moveToThread(thread);
    thread->start();
    QTimer::singleShot(0, context, work);
}

void overflowStack() { vxTestToolRecurse(0); }

// Waits for a line on stdin, then for the display's answer to a grab: the test stops the
// display server in between, so that the main thread blocks inside the X call.
void grabFromStoppedDisplay()
{
    std::string line;
    std::getline(std::cin, line);
    QGuiApplication::primaryScreen()->grabWindow(0);
}

void scheduleWork(const QString &mode)
{
    if (mode == QLatin1String("block"))
        QTimer::singleShot(0, blockForever);
    else if (mode == QLatin1String("crash-segv"))
        QTimer::singleShot(0, vxTestToolSegfault);
    else if (mode == QLatin1String("crash-abort"))
        QTimer::singleShot(0, vxTestToolAbort);
    else if (mode == QLatin1String("crash-stopping"))
        QTimer::singleShot(0, [] {
            ShutdownHelper::instance()->quit();
            vxTestToolSegfault();
        });
    else if (mode == QLatin1String("crash-in-logger"))
        QTimer::singleShot(0, vxTestToolCrashInLogger);
    else if (mode == QLatin1String("crash-worker"))
        QTimer::singleShot(0, [] { runOnWorker(vxTestToolSegfault); });
    else if (mode == QLatin1String("overflow-worker"))
        QTimer::singleShot(0, [] { runOnKillableThread(overflowStack); });
    else if (mode == QLatin1String("log-on"))
        QTimer::singleShot(0, logForever);
    else if (mode == QLatin1String("block-x"))
        QTimer::singleShot(0, grabFromStoppedDisplay);
}

std::unique_ptr<QCoreApplication> createApplication(const QString &mode, int &argc, char **argv)
{
    if (mode == QLatin1String("block-x"))
        return std::make_unique<QGuiApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

// The bus takes a connection's user from the effective uid at its connect; the saved uid keeps the
// way back.
bool registerAs(const Options &options, QObject *root)
{
    const uid_t own = ::geteuid();
    if (options.connectAs >= 0 && ::seteuid(uid_t(options.connectAs)) != 0)
        return false;
    const bool registered = DBusUtils::registerService(options.name, root, options.quiet, options.instance);
    if (options.connectAs >= 0 && ::seteuid(own) != 0)
        return false;
    if (options.become < 0)
        return registered;
    const auto user = uid_t(options.become);
    return registered && ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0
        && ::setresuid(user, user, user) == 0;
}

int serve(const Options &options, int &argc, char **argv, FakeClock *clock)
{
    const std::unique_ptr<QCoreApplication> app = createApplication(options.mode, argc, argv);
    Logger::init(options.name, QString::fromLatin1(ToolIdentity::frameworkVersion), false, Logger::Debug,
                 LoggerCore::StdOut);
    if (options.registerService && !registerAs(options, app.get()))
        return 1;
    scheduleWork(options.mode);
    if (clock) {
        qInfo("before midnight");
        clock->setLocal(QDateTime(QDate(2025, 9, 12), QTime(0, 0, 1)));
        QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
    }
    say(QStringLiteral("READY"));
    const int code = app->exec();
    say(QStringLiteral("LOOP ENDED"));
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    if (hasArgument(argc, argv, "--gate")) {
        std::string line;
        std::getline(std::cin, line);
    }
    if (hasArgument(argc, argv, "overseer"))
        return serveAsOverseer(argc, argv);
    // Before anything logs, so that every record of the run has the faked time.
    FakeClock *clock = hasArgument(argc, argv, "midnight") ? beforeMidnight() : nullptr;
    Options options;
    options.name = nameArgument(argc, argv);
    MiscCommon::prepareEnvironment(options.name);

    ToolCommandLine commandLine(options.name.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    commandLine.addQuitSwitch();
    TCLAP::CmdLine &parser = commandLine.cmdLine();
    TCLAP::ValueArg<std::string> name("", "name", "Tool name played", false, "vxTestTool", "name", parser);
    TCLAP::ValueArg<int> instance("", "instance", "Instance number", false, -1, "number", parser);
    TCLAP::SwitchArg quiet("", "quiet", "Register quietly", parser, false);
    TCLAP::SwitchArg gate("", "gate", "Wait for a line on stdin first", parser, false);
    TCLAP::SwitchArg registration("", "register", "Register on the session bus", parser, false);
    TCLAP::ValueArg<int> connectAs("", "connect-as", "Connect to the bus as this uid", false, -1, "uid",
                                   parser);
    TCLAP::ValueArg<int> become("", "become", "Run as this uid once registered", false, -1, "uid", parser);
    TCLAP::UnlabeledValueArg<std::string> mode(
        "mode",
        "serve, block, crash-segv, crash-abort, crash-stopping, crash-in-logger, crash-worker, "
        "overflow-worker, log-on, block-x, midnight, overseer, env",
        false, "serve", "mode", parser);
    switch (commandLine.parse()) {
    case ToolCommandLine::QuitRequested:
        return MiscCommon::killRunningInstance(options.name) ? 0 : 1;
    case ToolCommandLine::VersionPrinted:
        return 0;
    default:
        break;
    }
    options.mode = QString::fromStdString(mode.getValue());
    options.instance = instance.getValue();
    options.quiet = quiet.getValue();
    options.registerService = registration.getValue();
    options.connectAs = connectAs.getValue();
    options.become = become.getValue();
    if (options.mode == QLatin1String("env"))
        return reportEnvironment();
    return serve(options, commandLine.argc(), commandLine.argv(), clock);
}

#include "testtool.moc"
