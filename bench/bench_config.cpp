#include "config/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

// Config::init runs once per process, so every iteration is a child process that
// times its own Config::init; only that span is reported. Argument 1 loads the SQL
// driver plugin before the timer starts, to tell the plugin load from Config's own work.
namespace {

const char *const childEnv = "VX_BENCH_CONFIG_CHILD";
const char *const preloadEnv = "VX_BENCH_CONFIG_PRELOAD";

int timeInit()
{
    if (qEnvironmentVariableIntValue(preloadEnv))
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("preload"));
    QElapsedTimer timer;
    timer.start();
    Config::init(QStringLiteral("Deskhand"), nullptr);
    std::printf("%lld\n", static_cast<long long>(timer.nsecsElapsed()));
    return 0;
}

double runChild(const QString &dataRoot, bool preload)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childEnv), QStringLiteral("1"));
    env.insert(QString::fromLatin1(preloadEnv), preload ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QStringLiteral("VX_DATA_ROOT"), dataRoot);
    env.insert(QStringLiteral("VX_INSTALL_ROOT"), dataRoot + QStringLiteral("/install"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(30000))
        return -1;
    return child.readAllStandardOutput().trimmed().toDouble() / 1e9;
}

void newInstallation(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("db"));
        state.SetIterationTime(runChild(root.path(), state.range(0)));
    }
}

void unchangedValues(benchmark::State &state)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("db"));
    runChild(root.path(), true);
    for (auto _ : state)
        state.SetIterationTime(runChild(root.path(), state.range(0)));
}

} // namespace

BENCHMARK(newInstallation)
    ->ArgName("driverLoaded")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(unchangedValues)
    ->ArgName("driverLoaded")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childEnv))
        return timeInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
