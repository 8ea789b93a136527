#pragma once

#include <QtGlobal>

// Guards the creation of the application object. Qt reports a display it cannot reach with
// warnings and then a fatal message, which would abort into the crash path: a stack dump and
// a restart request for a tool that runs once. While the guard lives, those messages go to
// standard error as Qt prints them, and the fatal one ends the process with exit code 1.
class DisplayFailureGuard
{
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard &) = delete;
    DisplayFailureGuard &operator=(const DisplayFailureGuard &) = delete;

private:
    static void report(QtMsgType type, const QMessageLogContext &context, const QString &message);
};
