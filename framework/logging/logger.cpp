/*
 * Creates the logging core in a function-local static holder, publishes it in liveCore and
 * installs the Qt message handler unless VX_DISABLE_LOGGER is set. core() returns null once the
 * holder is destroyed. The message handler and closeWithin read liveCore instead, so they reach
 * the core without creating the holder.
 */
#include "framework/logging/logger.h"

#include "framework/logging/loggercore.h"

#include <atomic>
#include <cstdlib>

namespace {

enum HolderState { NotCreated, Alive, Destroyed };

// Plain atomics outlive the holder. The core stays reachable through liveCore after the
// holder is gone: closed, it drops what still arrives.
std::atomic<int> holderState { NotCreated };
std::atomic<LoggerCore *> liveCore { nullptr };

int levelOfType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return Logger::Debug;
    case QtWarningMsg:
        return Logger::Warning;
    // A fatal message is logged as an error, and the handler then aborts.
    case QtCriticalMsg:
    case QtFatalMsg:
        return Logger::Error;
    case QtInfoMsg:
        return Logger::Notice;
    }
    return Logger::Debug;
}

// Before init the level is not applied, so every record reaches the pending queue and is filtered
// only when it is flushed.
bool filteredOut(const LoggerCore *core, int level) { return core->isInitialised() && level > core->level(); }

} // namespace

Logger::Logger()
    : m_core(new LoggerCore)
{
    qRegisterMetaType<Logger::Loglevel>("Logger::Loglevel");
    // Published before the handler is installed, so any Qt message from then on finds the core.
    liveCore.store(m_core, std::memory_order_release);
    if (!qEnvironmentVariableIsSet("VX_DISABLE_LOGGER"))
        qInstallMessageHandler(&Logger::messageHandler);
    holderState.store(Alive, std::memory_order_release);
}

Logger::~Logger()
{
    // Ends the log first. Marking Destroyed before the backends go makes later core() calls return
    // null, while the core stays allocated.
    m_core->close(-1);
    holderState.store(Destroyed, std::memory_order_release);
    m_core->releaseBackends();
}

LoggerCore *Logger::core()
{
    if (holderState.load(std::memory_order_acquire) == Destroyed)
        return nullptr;
    static Logger holder;
    return holder.m_core;
}

int Logger::level()
{
    const LoggerCore *c = core();
    return c ? c->level() : Debug;
}

void Logger::log(int level, const QString &message)
{
    LoggerCore *c = core();
    if (!c || filteredOut(c, level))
        return;
    c->log(level, message);
}

bool Logger::closeWithin(int timeoutMs)
{
    LoggerCore *c = liveCore.load(std::memory_order_acquire);
    return !c || c->close(timeoutMs);
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const int level = levelOfType(type);
    // Null before the core exists.
    LoggerCore *c = liveCore.load(std::memory_order_acquire);
    if (c && !filteredOut(c, level))
        c->logQtMessage(context, level, message);
    if (type == QtFatalMsg)
        std::abort();
}

#include "moc_logger.cpp"
