#pragma once

#include <QByteArray>
#include <QString>

// Plays the launcher's side of a tool's stop pipe: listens on the Unix socket that the
// tool with the given pid connects to, and writes stop messages into it.
class LauncherStandIn
{
public:
    LauncherStandIn() = default;
    ~LauncherStandIn();
    LauncherStandIn(const LauncherStandIn &) = delete;
    LauncherStandIn &operator=(const LauncherStandIn &) = delete;

    // The socket path a tool of that pid opens in the runtime directory.
    static QString pipePath(const QString &runtimeDir, qint64 pid);

    bool listen(const QString &path);
    bool waitForTool(int timeoutMs = 10000);
    bool send(const QByteArray &bytes);
    // True once the tool has read everything sent so far.
    bool waitUntilRead(int timeoutMs = 10000);
    // Closes the launcher's side, as a launcher that goes away does.
    void closePipe();
    // True once the tool has closed its side of the pipe.
    bool waitForToolClosed(int timeoutMs = 10000);

private:
    QString m_path;
    int m_server = -1;
    int m_client = -1;
};
