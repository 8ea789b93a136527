#pragma once

#include <QString>

// The installation's watchdog, which restarts a tool on request.
class OverseerClient
{
public:
    OverseerClient() = default;
    OverseerClient(const OverseerClient &) = delete;
    OverseerClient &operator=(const OverseerClient &) = delete;

    // A plain method call that is neither introspected first nor waited for: the caller is
    // usually a crashing thread, and the watchdog may not answer at all.
    void restartTool(const QString &toolName);
};

// Created on first use; null once destroyed at process exit.
OverseerClient *globalOverseerClient();
