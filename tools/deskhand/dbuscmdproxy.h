/*
 * Declares the object Deskhand exports on the session bus. Each public slot is a bus method, and
 * every one of them first calls callerIsServed, which uses the QDBusContext of the current call to
 * decide whether to act.
 */
#pragma once

#include <QDBusContext>
#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(lcDbusCmdProxy)

// Deskhand's command interface on the session bus, at "/Cmd".
class DBusCmdProxy : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillmoor.tools.vxDeskhand.Cmd")

public:
    explicit DBusCmdProxy(QObject *parent);

public Q_SLOTS:
    void requestShell();
    void requestFileBrowser();
    bool setMainWindowPosition(int pid, bool topmost, bool fullscreen, int x, int y, int width, int height);
    bool makeMainWindowTopmost(int pid);
    bool placeMainWindowOnForeground(int pid);
    bool restoreMainWindow(int pid);

private:
    bool callerIsServed(const char *method);
};
