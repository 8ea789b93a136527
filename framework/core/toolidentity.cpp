/*
 * Publishes the tool's name, the framework version and the organisation's name and domain through
 * Qt's application-wide identity setters.
 */
#include "framework/core/toolidentity.h"

#include <QCoreApplication>

namespace ToolIdentity {

void apply(const QString &toolName)
{
    QCoreApplication::setApplicationName(toolName);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(frameworkVersion));
    QCoreApplication::setOrganizationName(QString::fromLatin1(organisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(organisationDomain));
}

} // namespace ToolIdentity
