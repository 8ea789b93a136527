#include "tools/pictor/displayfailure.h"

#include "framework/shutdown/shutdownhelper.h"

#include <QString>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<QtMessageHandler> previousHandler { nullptr };
// The handler that also gets each message: none when the previous one is Qt's own, which would
// print it a second time.
std::atomic<QtMessageHandler> forwardedHandler { nullptr };

} // namespace

DisplayFailureGuard::DisplayFailureGuard()
{
    // Installing none puts Qt's own handler back and hands out the one in place, so that the next
    // installation names Qt's own.
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    const QtMessageHandler qtOwn = qInstallMessageHandler(report);
    previousHandler.store(previous);
    forwardedHandler.store(previous == qtOwn ? nullptr : previous);
}

DisplayFailureGuard::~DisplayFailureGuard() { qInstallMessageHandler(previousHandler.load()); }

void DisplayFailureGuard::report(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        const QString line = qFormatLogMessage(type, context, message);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    if (type == QtFatalMsg)
        ShutdownHelper::endProcess(1);
    if (QtMessageHandler forwarded = forwardedHandler.load())
        forwarded(type, context, message);
}
