#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A process that listens on one socket and accepts nobody, as a bus server's socket looks before a
// client speaks: a Unix socket at a path, one in the abstract namespace, or a TCP port on an
// address (IPv6 ones take IPv4 connections too, unless made IPv6-only).
class SocketListener
{
public:
    enum Kind { UnixPath, Abstract, Tcp, TcpV6Only };

    // wrapper runs the listener as another user (dropPrivileges()); a TCP listener gets port, or a
    // free one for 0.
    SocketListener(Kind kind, const QString &where, const QStringList &wrapper = {}, quint16 port = 0);
    ~SocketListener();
    SocketListener(const SocketListener &) = delete;
    SocketListener &operator=(const SocketListener &) = delete;

    bool isListening() const { return m_listening; }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    bool m_listening = false;
    quint16 m_port = 0;
};
