#pragma once

#include <QString>

class QDBusInterface;

// The installation's watchdog, which restarts a tool on request.
class OverseerClient
{
public:
    OverseerClient();
    ~OverseerClient();
    OverseerClient(const OverseerClient &) = delete;
    OverseerClient &operator=(const OverseerClient &) = delete;

    // Sent without waiting: the caller is usually a crashing thread.
    void restartTool(const QString &toolName);

private:
    QDBusInterface *m_interface = nullptr;
};

// Created on first use; null once destroyed at process exit.
OverseerClient *globalOverseerClient();
