#include "tools/pictor/displayfailure.h"

#include "framework/shutdown/shutdownhelper.h"

#include <QString>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<QtMessageHandler> previousHandler { nullptr };

} // namespace

DisplayFailureGuard::DisplayFailureGuard() { previousHandler.store(qInstallMessageHandler(report)); }

DisplayFailureGuard::~DisplayFailureGuard() { qInstallMessageHandler(previousHandler.load()); }

void DisplayFailureGuard::report(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        const QString line = qFormatLogMessage(type, context, message);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    if (type == QtFatalMsg)
        ShutdownHelper::endProcess(1);
    if (QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
}
