// Cost of logging: a message in a switched-off category, a record dropped by the level
// filter, and records per second to standard output, to the file backend and through
// the threaded file backend (timed until the records are in the file), beside a flushed
// file sink of spdlog and a bare write(2).
// Run a Release build by hand; the figures are printed, nothing is asserted.

#include "framework/logging/logger.h"
#include "framework/logging/loggercore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <set>
#include <unistd.h>

// Heap allocations of the calling thread, to show that dropped records allocate nothing.
thread_local long long allocationsOfThread = 0;

void *operator new(std::size_t size)
{
    ++allocationsOfThread;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

Q_LOGGING_CATEGORY(lcBench, "bench")

namespace {

const QString benchMessage = QStringLiteral("Setting main window position for pid 4711");
QTemporaryDir *dataRoot = nullptr;
int runCounter = 0;

QString uniqueName(const char *kind)
{
    return QStringLiteral("vxBench_%1_%2").arg(QLatin1String(kind)).arg(++runCounter);
}

qint64 countLines(const QString &dir)
{
    qint64 lines = 0;
    for (const QString &name : QDir(dir).entryList({ QStringLiteral("*.log") }, QDir::Files)) {
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().count('\n');
    }
    return lines;
}

QString logDirOf(const QString &name) { return dataRoot->path() + QStringLiteral("/logs/") + name; }

// Standard output goes to /dev/null while a benchmark writes to it.
class StdoutToNull
{
public:
    StdoutToNull()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~StdoutToNull()
    {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

private:
    int m_saved = -1;
};

void BM_QtDebugInDisabledCategory(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        qCDebug(lcBench) << "value" << i;
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(BM_QtDebugInDisabledCategory);

void BM_HandlerDropsByLevel(benchmark::State &state)
{
    const QMessageLogContext context("bench_logging.cpp", 42, "void f()", "bench");
    const long long before = allocationsOfThread;
    for (auto _ : state)
        Logger::messageHandler(QtDebugMsg, context, benchMessage);
    state.counters["allocs/iter"]
        = benchmark::Counter(double(allocationsOfThread - before) / double(state.iterations()));
}
BENCHMARK(BM_HandlerDropsByLevel);

void BM_LoggerLogToStdout(benchmark::State &state)
{
    StdoutToNull redirect;
    for (auto _ : state)
        Logger::log(Logger::Notice, benchMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLogToStdout);

void BM_CoreLogToFile(benchmark::State &state)
{
    LoggerCore core;
    core.init(uniqueName("file"), QStringLiteral("1"), false, Logger::Debug, {}, LoggerCore::File, true);
    for (auto _ : state)
        core.log(Logger::Notice, benchMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoreLogToFile);

void BM_SpdlogFlushedFileSink(benchmark::State &state)
{
    const QString dir = logDirOf(uniqueName("spdlog"));
    QDir().mkpath(dir);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((dir + "/spdlog.log").toStdString());
    spdlog::logger logger("bench", sink);
    logger.set_pattern("%d.%m.%Y %H:%M:%S:%e - %l: %v");
    logger.flush_on(spdlog::level::trace);
    const std::string text = benchMessage.toStdString();
    for (auto _ : state)
        logger.info("{}", text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogFlushedFileSink);

void BM_BareWritePerLine(benchmark::State &state)
{
    const QString dir = logDirOf(uniqueName("write"));
    QDir().mkpath(dir);
    const int fd = open((dir + "/write.log").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const QByteArray line = "16.12.2026 03:53:00:123 - INFO 3: " + benchMessage.toUtf8() + '\n';
    for (auto _ : state)
        benchmark::DoNotOptimize(write(fd, line.constData(), size_t(line.size())));
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareWritePerLine);

// Records per second as they reach the file: each iteration logs a batch and is timed until the
// writer thread has written all of it and stopped (the file is then checked for every record).
// The caller's own cost, until its last log() call returns, is the counter caller_ns.
void BM_CoreLogThreadedFile(benchmark::State &state)
{
    const int records = int(state.range(0));
    const qint64 banner = 4;
    double callerSeconds = 0;
    double lost = 0;
    for (auto _ : state) {
        const QString name = uniqueName("threaded");
        LoggerCore core;
        core.init(name, QStringLiteral("1"), false, Logger::Debug, {}, LoggerCore::ThreadedFile, true);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < records; ++i)
            core.log(Logger::Notice, benchMessage);
        const auto called = std::chrono::steady_clock::now();
        core.releaseBackends();
        const auto written = std::chrono::steady_clock::now();
        callerSeconds += std::chrono::duration<double>(called - start).count();
        state.SetIterationTime(std::chrono::duration<double>(written - start).count());
        lost += double(records + banner - countLines(logDirOf(name)));
    }
    const double total = double(state.iterations()) * records;
    state.counters["caller_ns"] = benchmark::Counter(callerSeconds * 1e9 / total);
    state.counters["lost"] = benchmark::Counter(lost);
    state.SetItemsProcessed(int64_t(total));
}
BENCHMARK(BM_CoreLogThreadedFile)
    ->Arg(200000)
    ->ArgName("records")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Google Benchmark's own CSV reporter stops the program when a benchmark has a counter that the first
// one lacked, as the threaded one has: this one keeps the rows until the end and writes them under
// the columns of every counter, in the same format, a counter's cell empty where it is missing.
class CsvReporter : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context &context) override
    {
        PrintBasicContext(&GetErrorStream(), context);
        return true;
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            m_runs.push_back(run);
            for (const auto &counter : run.counters) {
                if (counter.first != "bytes_per_second" && counter.first != "items_per_second")
                    m_counters.insert(counter.first);
            }
        }
    }

    void Finalize() override
    {
        std::ostream &out = GetOutputStream();
        out << "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
               "error_occurred,error_message";
        for (const std::string &counter : m_counters)
            out << ",\"" << counter << '"';
        out << '\n';
        for (const Run &run : m_runs)
            writeRow(out, run);
    }

private:
    static void writeCell(std::ostream &out, const Run &run, const std::string &counter)
    {
        out << ',';
        const auto found = run.counters.find(counter);
        if (found != run.counters.end())
            out << found->second.value;
    }

    void writeRow(std::ostream &out, const Run &run) const
    {
        out << '"' << run.benchmark_name() << "\",";
        if (run.error_occurred) {
            out << ",,,,,,,true,\"" << run.error_message << '"';
        } else {
            out << run.iterations << ',' << run.GetAdjustedRealTime() << ',' << run.GetAdjustedCPUTime()
                << ',' << benchmark::GetTimeUnitString(run.time_unit);
            writeCell(out, run, "bytes_per_second");
            writeCell(out, run, "items_per_second");
            out << ",\"" << run.report_label << "\",,";
        }
        for (const std::string &counter : m_counters)
            writeCell(out, run, counter);
        out << '\n';
    }

    std::vector<Run> m_runs;
    std::set<std::string> m_counters;
};

bool hasArgument(int argc, char **argv, const char *argument)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    dataRoot = &root;
    qputenv("VX_DATA_ROOT", root.path().toUtf8());
    {
        // Level 3: debug messages are switched off by the rules and dropped by the handler.
        StdoutToNull redirect;
        Logger::init(QStringLiteral("vxBench"), QStringLiteral("1"), false, Logger::Info, LoggerCore::StdOut);
    }
    const bool csv = hasArgument(argc, argv, "--benchmark_format=csv");
    const bool csvFile = hasArgument(argc, argv, "--benchmark_out_format=csv");
    benchmark::Initialize(&argc, argv);
    CsvReporter csvDisplay;
    CsvReporter csvOut;
    benchmark::RunSpecifiedBenchmarks(csv ? &csvDisplay : nullptr, csvFile ? &csvOut : nullptr);
    benchmark::Shutdown();
    // The end-of-log line at exit goes to /dev/null, too.
    const int null = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    dup2(null, 1);
    return 0;
}
