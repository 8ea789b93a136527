/*
 * Declares a holder of one service's name, display name, version, executable path and dependency
 * choice, together with the control object for it. Fields are public and set by the constructor;
 * dependsOnVxdbus defaults to true.
 */
#pragma once

#include <QObject>
#include <QString>

class ServiceHandlingSCM;

// The identity of one service, with the service control that acts on it.
class ServiceInstance : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ServiceInstance(QObject *parent = nullptr, const QString &name = QString(),
                                         const QString &displayName = QString(),
                                         const QString &version = QString(), bool asUser = false,
                                         const QString &exePath = QString(), bool dependsOnVxdbus = true);
    ~ServiceInstance() override;

    // Owned by this instance as its Qt child and set by the constructor, so it is not null after
    // construction.
    ServiceHandlingSCM *serviceHandling;
    QString name;
    QString displayName;
    QString version;
    QString exePath;
    bool dependsOnVxdbus;
};
