/*
 * Builds one service's identity and creates the ServiceHandlingSCM that acts on it, with the same
 * asUser setting. The control object is a Qt child of the instance, so it is deleted with it. An
 * empty display name falls back to the service name.
 */
#include "framework/service/serviceinstance.h"

#include "framework/service/servicehandlingscm.h"

namespace {

[[maybe_unused]] const int serviceInstanceType = qRegisterMetaType<ServiceInstance *>();

} // namespace

ServiceInstance::ServiceInstance(QObject *parent, const QString &name, const QString &displayName,
                                 const QString &version, bool asUser, const QString &exePath,
                                 bool dependsOnVxdbus)
    : QObject(parent)
    , serviceHandling(new ServiceHandlingSCM(this, asUser))
    , name(name)
    , displayName(displayName.isEmpty() ? name : displayName)
    , version(version)
    , exePath(exePath)
    , dependsOnVxdbus(dependsOnVxdbus)
{ }

ServiceInstance::~ServiceInstance() = default;

#include "moc_serviceinstance.cpp"
