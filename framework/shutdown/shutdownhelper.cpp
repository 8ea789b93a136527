#include "framework/shutdown/shutdownhelper.h"

#include "framework/logging/logger.h"
#include "framework/platform/launcherpipe.h"
#include "framework/platform/process.h"
#include "framework/platform/signals.h"
#include "framework/platform/stacktrace.h"
#include "framework/shutdown/overseerclient.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

Q_LOGGING_CATEGORY(lcShutdownHelper, "shutdownhelper")
Q_LOGGING_CATEGORY(lcStack, "stack")

namespace {

Q_GLOBAL_STATIC(ShutdownHelper, globalHelper)

constexpr int forceQuitTimeoutMs = 2000;
// How long an ending process waits for the log's lock: a crashed thread may hold it for good.
constexpr int closeLogTimeoutMs = 200;
constexpr std::size_t pipeBufferSize = 256;
const char stopMessage[] = "vxEnd!";

std::mutex initMutex;
// Set by the crash path on whichever thread crashed; a crashed process never ends with 0.
std::atomic<bool> crashed { false };

[[noreturn]] void parkForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

ShutdownHelper *existingHelper() { return globalHelper.isDestroyed() ? nullptr : globalHelper(); }

std::string pipeName() { return "\\\\.\\pipe\\vxLauncher_" + std::to_string(Platform::currentProcessId()); }

// The message ends at the first NUL byte or with the bytes read.
bool isStopMessage(const char *buffer, std::size_t bytesRead)
{
    const std::string message(buffer, strnlen(buffer, bytesRead));
    return message == stopMessage;
}

void installHandlers()
{
    Platform::installSignalHandler(Platform::SignalSegmentationFault, ShutdownHelper::signalHandler);
    Platform::installSignalHandler(Platform::SignalInterrupt, ShutdownHelper::signalHandler);
    Platform::installSignalHandler(Platform::SignalTerminate, ShutdownHelper::signalHandler);
    Platform::installSignalHandler(Platform::SignalAbort, ShutdownHelper::signalHandler);
}

} // namespace

void ShutdownHelper::init(const QString &toolName)
{
    std::lock_guard<std::mutex> lock(initMutex);
    ShutdownHelper *helper = existingHelper();
    if (!helper || helper->m_initialised)
        return;
    helper->m_toolName = toolName;
    Platform::initSymbols();
    // Both, since a tool may end with or without an application object.
    qAddPostRoutine(holdExitAfterCrash);
    std::atexit(holdExitAfterCrash);
    installHandlers();
    startListener();
    helper->m_initialised = true;
}

ShutdownHelper *ShutdownHelper::instance()
{
    ShutdownHelper *helper = existingHelper();
    if (!helper || !helper->m_initialised) {
        Logger::log(Logger::Error,
                    QStringLiteral("ShutdownHelper must be initialized before calling instance()."));
        return nullptr;
    }
    return helper;
}

void ShutdownHelper::quit()
{
    if (m_quitting.exchange(true))
        return;
    armForcedExit();
    qCInfo(lcShutdownHelper, "Exiting %s", qUtf8Printable(m_toolName));
    if (QCoreApplication *app = QCoreApplication::instance()) {
        qCDebug(lcShutdownHelper) << "Sending quit to Qt Event Handler";
        // Posted, because the stop arrives on a thread other than the event loop's.
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void ShutdownHelper::armForcedExit()
{
    if (!m_forcedExitArmed.exchange(true))
        std::thread(forceQuitAfterTimeout).detach();
}

// The pipe is opened here, before the thread exists: a run that ends at once (usage,
// version) would otherwise log from the listener while the process tears down its logging.
void ShutdownHelper::startListener()
{
    const int pipe = Platform::openPipeForReading(pipeName());
    if (pipe == Platform::InvalidPipe) {
        qCCritical(lcShutdownHelper) << "Failed to open pipe to listen for Service End.";
        return;
    }
    std::thread(listenForServiceEnd, pipe).detach();
}

void ShutdownHelper::listenForServiceEnd(int pipe)
{
    Platform::prepareThreadForCrashes();
    char buffer[pipeBufferSize];
    for (;;) {
        std::size_t bytesRead = 0;
        std::uint32_t error = Platform::ErrorSuccess;
        if (!Platform::readPipe(pipe, buffer, sizeof(buffer), &bytesRead, &error)
            && error != Platform::ErrorMoreData)
            break;
        if (isStopMessage(buffer, bytesRead)) {
            // The listener may run before init() has marked the helper initialised.
            if (ShutdownHelper *helper = existingHelper())
                helper->quit();
            break;
        }
    }
    Platform::closePipe(pipe);
}

void ShutdownHelper::forceQuitAfterTimeout()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(forceQuitTimeoutMs));
    std::fputs("Terminating due to force quit timeout!\n", stdout);
    std::fflush(stdout);
    endProcess(1);
}

void ShutdownHelper::endProcess(int exitCode)
{
    Logger::closeWithin(closeLogTimeoutMs);
    std::fflush(stdout);
    std::fflush(stderr);
    Platform::terminateCurrentProcess(exitCode);
}

// The main thread ending normally after a crash elsewhere would exit with its own code and
// could take the bus down before the restart request left: it waits for the forced exit.
void ShutdownHelper::holdExitAfterCrash()
{
    if (crashed.load())
        parkForever();
}

void ShutdownHelper::signalHandler(int signal)
{
    switch (signal) {
    case Platform::SignalInterrupt:
        qCWarning(lcShutdownHelper) << "Interrupt signal received.";
        qCDebug(lcShutdownHelper)
            << "SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT";
        break;
    case Platform::SignalTerminate:
        qCWarning(lcShutdownHelper) << "Terminate signal received.";
        qCDebug(lcShutdownHelper)
            << "SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM";
        break;
    case Platform::SignalSegmentationFault:
    case Platform::SignalAbort:
        crashHandler(signal);
        return;
    default:
        return;
    }
    if (ShutdownHelper *helper = existingHelper())
        helper->quit();
}

void ShutdownHelper::crashHandler(int signal)
{
    ShutdownHelper *helper = existingHelper();
    if (helper && helper->isQuitting())
        endProcess(1);
    crashed.store(true);
    // Armed first, so that whatever the crash path runs into, the process ends in time.
    if (helper)
        helper->armForcedExit();
    if (signal == Platform::SignalSegmentationFault)
        qCCritical(lcShutdownHelper) << "Segmentation fault found, please send log files to support!";
    else
        qCCritical(lcShutdownHelper) << "abort() has been called, please send log files to support!";
    dumpStack();
    if (OverseerClient *client = globalOverseerClient())
        client->restartTool(helper ? helper->m_toolName : QString());
    ShutdownHelper *running = instance();
    if (!running)
        return;
    running->quit();
    // The crashed code must not run on, and dying here at once could lose the restart
    // request still queued on the bus: this thread waits for the forced exit.
    parkForever();
}

void ShutdownHelper::dumpStack()
{
    Platform::initSymbols();
    void *frames[Platform::MaxStackFrames];
    const int count = Platform::captureStackBackTrace(frames, Platform::MaxStackFrames);
    for (int i = 0; i < count; ++i) {
        Platform::SymbolInfo symbol;
        if (!Platform::symbolFromAddress(frames[i], &symbol)) {
            symbol.name = "??";
            symbol.address = reinterpret_cast<quint64>(frames[i]);
        }
        qCCritical(lcStack, "%i: %s - 0x%llX", count - 1 - i, symbol.name.c_str(),
                   static_cast<unsigned long long>(symbol.address));
    }
}
