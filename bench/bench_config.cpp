#include "config/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

// Config::init runs once per process, so every iteration is a child process that
// times its own Config::init; only that span is reported as the time. The CPU column
// is this parent's, which only waits: the counters init_cpu_ms (the child's CPU time
// in Config::init, all its threads) and child_cpu_ms (the whole child process, from
// the kernel's accounting) are the measured ones. Argument 1 loads the SQL driver
// plugin before the timer starts, to tell the plugin load from Config's own work.
namespace {

const char *const childEnv = "VX_BENCH_CONFIG_CHILD";
const char *const preloadEnv = "VX_BENCH_CONFIG_PRELOAD";

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int timeInit()
{
    if (qEnvironmentVariableIntValue(preloadEnv))
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("preload"));
    QElapsedTimer timer;
    const double cpuBefore = processCpuSeconds();
    timer.start();
    Config::init(QStringLiteral("Deskhand"), nullptr);
    const qint64 wall = timer.nsecsElapsed();
    std::printf("%lld %.9f\n", static_cast<long long>(wall), processCpuSeconds() - cpuBefore);
    return 0;
}

struct ChildTimes
{
    double initWall = -1;
    double initCpu = 0;
    double processCpu = 0;
};

class CpuCounters
{
public:
    void add(const ChildTimes &times)
    {
        m_init += times.initCpu;
        m_process += times.processCpu;
    }
    void report(benchmark::State &state) const
    {
        const auto perIteration = [](double seconds) {
            return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
        };
        state.counters["init_cpu_ms"] = perIteration(m_init);
        state.counters["child_cpu_ms"] = perIteration(m_process);
    }

private:
    double m_init = 0;
    double m_process = 0;
};

ChildTimes runChild(const QString &dataRoot, bool preload)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childEnv), QStringLiteral("1"));
    env.insert(QString::fromLatin1(preloadEnv), preload ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QStringLiteral("VX_DATA_ROOT"), dataRoot);
    env.insert(QStringLiteral("VX_INSTALL_ROOT"), dataRoot + QStringLiteral("/install"));
    child.setProcessEnvironment(env);
    ChildTimes times;
    const double cpuBefore = childrenCpuSeconds();
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(30000))
        return times;
    // Reaped by now: the kernel has added the child's CPU time to ours.
    times.processCpu = childrenCpuSeconds() - cpuBefore;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() == 2) {
        times.initWall = fields[0].toDouble() / 1e9;
        times.initCpu = fields[1].toDouble();
    }
    return times;
}

// Times one child into the iteration; false, with the benchmark stopped, when it failed.
bool timeChild(benchmark::State &state, const QString &dataRoot, CpuCounters &cpu)
{
    const ChildTimes times = runChild(dataRoot, state.range(0));
    if (times.initWall < 0) {
        state.SkipWithError("the child did not report its time");
        return false;
    }
    state.SetIterationTime(times.initWall);
    cpu.add(times);
    return true;
}

void newInstallation(benchmark::State &state)
{
    CpuCounters cpu;
    for (auto _ : state) {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("db"));
        if (!timeChild(state, root.path(), cpu))
            return;
    }
    cpu.report(state);
}

void unchangedValues(benchmark::State &state)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("db"));
    runChild(root.path(), true);
    CpuCounters cpu;
    for (auto _ : state) {
        if (!timeChild(state, root.path(), cpu))
            return;
    }
    cpu.report(state);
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
