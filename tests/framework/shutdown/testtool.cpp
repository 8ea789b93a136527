// Plays a tool in the tests: the start-up steps of a real tool, plus ways to block,
// crash and report that no shipped tool has.
#include "framework/core/misccommon.h"
#include "framework/dbus/dbusutils.h"
#include "framework/shutdown/shutdownhelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <signal.h>

namespace {

struct Options
{
    QString name = QStringLiteral("vxTestTool");
    QString mode;
    int instance = -1;
    bool quiet = false;
    bool gate = false;
    bool registerService = false;
};

Options parse(int argc, char *argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--name" && i + 1 < argc)
            options.name = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--instance" && i + 1 < argc)
            options.instance = std::atoi(argv[++i]);
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--gate")
            options.gate = true;
        else if (arg == "--register")
            options.registerService = true;
        else
            options.mode = QString::fromLocal8Bit(argv[i]);
    }
    return options;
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

} // namespace

// Exported and kept out of line, so that the crash stack names them.
// A real fault, also in a build that checks for null stores.
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void vxTestToolSegfault()
{
    static int *volatile nowhere = nullptr;
    *nowhere = 1;
}

extern "C" __attribute__((noinline)) void vxTestToolAbort() { std::abort(); }

namespace {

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
}

int serve(const Options &options, int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (options.registerService
        && !DBusUtils::registerService(options.name, &app, options.quiet, options.instance))
        return 1;
    scheduleWork(options.mode);
    say(QStringLiteral("READY"));
    const int code = app.exec();
    say(QStringLiteral("LOOP ENDED"));
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    const Options options = parse(argc, argv);
    if (options.gate) {
        std::string line;
        std::getline(std::cin, line);
    }
    MiscCommon::prepareEnvironment(options.name);
    if (options.mode == QLatin1String("env"))
        return reportEnvironment();
    if (options.mode == QLatin1String("kill"))
        return MiscCommon::killRunningInstance(options.name) ? 0 : 1;
    return serve(options, argc, argv);
}
