// A tool-like process for the logger tests: logs before and after Logger::init as its
// arguments say, then ends, so that the test sees the whole log of one process.
// Arguments are key=value: app=0|1, init=LEVEL,BACKENDS, name=, version=, addon=0|1,
// pre=1, threads=N, count=M, fatal=1, qtwarning=1, writerlog=1.

#include "framework/logging/logger.h"
#include "framework/logging/loggercore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QSemaphore>
#include <QThread>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcHelper, "helper")

namespace {

QMap<QString, QString> parse(int argc, char **argv)
{
    QMap<QString, QString> args;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const int eq = arg.indexOf(QLatin1Char('='));
        args.insert(arg.left(eq), eq < 0 ? QString() : arg.mid(eq + 1));
    }
    return args;
}

void logBeforeInit()
{
    // Config's first call of the level creates the logger and installs its handler.
    Logger::level();
    qCDebug(lcHelper) << "pre debug";
    qCInfo(lcHelper, "pre info");
    qCWarning(lcHelper, "pre warning");
    qCritical("pre critical");
    Logger::log(Logger::Info, QStringLiteral("pre info3"));
}

// Each thread numbers its records, alternating the facade and Qt's macros.
void logFromThreads(int threads, int count)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, count] {
            for (int i = 0; i < count; ++i) {
                if (i % 2)
                    qCInfo(lcHelper, "t%d %d", t, i);
                else
                    Logger::log(Logger::Notice, QStringLiteral("t%1 %2").arg(t).arg(i));
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
}

QString threadName(const QString &task)
{
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
}

// Threads named "QThread", as a plain QThread names itself: here only the logger's writer thread.
// Counted by name, since a sanitizer may run a thread of its own. A new thread names itself only
// once it runs, so while other threads exist and none has the name yet, the count waits for it.
int writerThreadCount()
{
    const QString mainThread = QString::number(QCoreApplication::applicationPid());
    QDeadlineTimer deadline(20000);
    for (;;) {
        int others = 0;
        int writers = 0;
        for (const QString &task :
             QDir(QStringLiteral("/proc/self/task/")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (task == mainThread)
                continue;
            ++others;
            if (threadName(task) == QLatin1String("QThread"))
                ++writers;
        }
        if (writers > 0 || others == 0 || deadline.hasExpired())
            return writers;
        QThread::msleep(5);
    }
}

// A core of its own with a threaded file: the writer thread logs after the application object is gone,
// while "after init" still waits for it.
void logFromWriterWithoutApplication(std::unique_ptr<QCoreApplication> &app)
{
    // Outlives the core, so that it is deleted only once its thread has ended.
    QObject busyWork;
    auto core = std::make_unique<LoggerCore>();
    core->init(QStringLiteral("vxLogTest"), QStringLiteral("1.2.3"), false, 4, {}, LoggerCore::ThreadedFile,
               true);
    busyWork.moveToThread(core->findChild<QThread *>());
    QSemaphore busy;
    QSemaphore done;
    QMetaObject::invokeMethod(&busyWork, [&] {
        busy.release();
        done.acquire();
        core->log(Logger::Notice, QStringLiteral("logged by the writer"));
    });
    busy.acquire();
    core->log(Logger::Notice, QStringLiteral("after init"));
    app.reset();
    done.release();
    core->close(-1);
    core.reset();
}

} // namespace

int main(int argc, char **argv)
{
    const QMap<QString, QString> args = parse(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (args.value(QStringLiteral("app"), QStringLiteral("1")) == QLatin1String("1"))
        app = std::make_unique<QCoreApplication>(argc, argv);

    if (args.contains(QStringLiteral("writerlog"))) {
        logFromWriterWithoutApplication(app);
        return 0;
    }
    if (args.contains(QStringLiteral("pre")))
        logBeforeInit();
    if (args.contains(QStringLiteral("init"))) {
        const QStringList init = args.value(QStringLiteral("init")).split(QLatin1Char(','));
        Logger::init(args.value(QStringLiteral("name"), QStringLiteral("vxLogTest")),
                     args.value(QStringLiteral("version"), QStringLiteral("1.2.3")),
                     args.value(QStringLiteral("addon")) == QLatin1String("1"), init.value(0).toInt(),
                     init.value(1).toInt());
    }
    std::fprintf(stderr, "writers=%d\n", writerThreadCount());
    if (args.contains(QStringLiteral("qtwarning")))
        qWarning("qt warning");
    Logger::log(Logger::Notice, QStringLiteral("after init"));
    if (args.contains(QStringLiteral("threads")))
        logFromThreads(args.value(QStringLiteral("threads")).toInt(),
                       args.value(QStringLiteral("count")).toInt());
    if (args.contains(QStringLiteral("fatal")))
        qFatal("fatal message");
    return 0;
}
