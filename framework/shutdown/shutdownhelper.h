#pragma once

#include <QLoggingCategory>
#include <QString>

#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcShutdownHelper)
Q_DECLARE_LOGGING_CATEGORY(lcStack)

// One orderly way for a tool to stop: the launcher's stop message, a signal, or a crash.
class ShutdownHelper
{
public:
    ShutdownHelper() = default;
    ShutdownHelper(const ShutdownHelper &) = delete;
    ShutdownHelper &operator=(const ShutdownHelper &) = delete;

    static void init(const QString &toolName);
    static ShutdownHelper *instance();

    void quit();

    static void signalHandler(int signal);
    static void listenForServiceEnd(int pipe);
    static void forceQuitAfterTimeout();

    // Ends the process at once with the code, from any thread, without the exit handlers
    // that would tear down what other threads still use: the log is closed first when its
    // lock comes free within a short time, and what was written is flushed.
    [[noreturn]] static void endProcess(int exitCode);

private:
    static void startListener();
    static void crashHandler(int signal);
    static void dumpStack();
    static void holdExitAfterCrash();
    bool isQuitting() const { return m_quitting.load(); }
    void armForcedExit();

    // Entered from the listener, the signal watcher and the main thread at once.
    std::atomic<bool> m_quitting { false };
    QString m_toolName;
    std::atomic<bool> m_initialised { false };
    std::atomic<bool> m_forcedExitArmed { false };
};
