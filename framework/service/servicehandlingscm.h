/*
 * Declares the service manager implementation of ServiceHandling, with two public helpers beyond
 * the interface: updateConfig, which update() calls, and stopDependentServices, which stop() calls
 * first. The Q_INVOKABLE constructor lets Qt's meta-object system create instances by type. asUser
 * is fixed at construction and only affects the launcher command formed for install and update.
 */
#pragma once

#include "framework/platform/servicemanager.h"
#include "framework/service/servicehandling.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServiceHandlingScm)

// Service control through the machine's service manager. Every operation opens the
// manager and the service it needs and closes both before it returns.
class ServiceHandlingSCM : public ServiceHandling
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ServiceHandlingSCM(QObject *parent = nullptr, bool asUser = false);
    ~ServiceHandlingSCM() override;

    bool install(const QString &name, const QString &displayName, const QString &version,
                 const QString &exePath, bool dependsOnVxdbus, bool viaLauncher) override;
    bool remove(const QString &name) override;
    bool isInstalled(const QString &name) override;
    bool start(const QString &name) override;
    bool stop(const QString &name) override;
    bool activate(const QString &name) override;
    bool deactivate(const QString &name) override;
    bool isActivated(const QString &name) const override;
    bool isRunning(const QString &name) const override;
    bool restart(const QString &name) override;
    bool update(const QString &name, const QString &displayName, const QString &version) override;
    int processId(const QString &name) override;

    // Also callable directly with any command line; when the service is missing it installs
    // instead, ignoring commandLine and dependsOnVxdbus.
    bool updateConfig(const QString &name, const QString &displayName, const QString &version,
                      const QString &commandLine, bool dependsOnVxdbus);
    // Needs a handle opened with dependent-enumeration access. Returns true when no dependent is
    // active.
    bool stopDependentServices(Platform::ServiceHandle service);

private:
    QString serviceCommandLine(const QString &tool, const QString &baseDir, const QString &exePath,
                               bool viaLauncher) const;
    bool setStartType(const QString &name, std::uint32_t startType);

    // Read only when serviceCommandLine builds a launcher command.
    bool asUser;
};
