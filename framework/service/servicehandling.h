/*
 * Declares the abstract interface for controlling services by name: install, remove, start, stop,
 * changing the start type, and querying state and process id. Every operation is pure virtual and
 * reports success as a bool, except processId, which returns an int. ServiceHandlingSCM implements
 * it, and a ServiceInstance holds one.
 */
#pragma once

#include <QObject>
#include <QString>

// Control of one machine's services, by service name.
class ServiceHandling : public QObject
{
    Q_OBJECT
public:
    explicit ServiceHandling(QObject *parent = nullptr);
    ~ServiceHandling() override;

    virtual bool install(const QString &name, const QString &displayName, const QString &version,
                         const QString &exePath, bool dependsOnVxdbus, bool viaLauncher)
        = 0;
    virtual bool remove(const QString &name) = 0;
    virtual bool isInstalled(const QString &name) = 0;
    virtual bool start(const QString &name) = 0;
    virtual bool stop(const QString &name) = 0;
    virtual bool activate(const QString &name) = 0;
    virtual bool deactivate(const QString &name) = 0;
    virtual bool isActivated(const QString &name) const = 0;
    virtual bool isRunning(const QString &name) const = 0;
    virtual bool restart(const QString &name) = 0;
    virtual bool update(const QString &name, const QString &displayName, const QString &version) = 0;
    virtual int processId(const QString &name) = 0;
};
