#include "config/config.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Pictor goes by its bare name, without the family prefix.
    const QString toolName = QStringLiteral("Pictor");
    MiscCommon::prepareEnvironment(toolName);

    ToolCommandLine commandLine(toolName.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    if (commandLine.parse() == ToolCommandLine::VersionPrinted)
        return 0;

    QCoreApplication::setApplicationName(toolName);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ToolIdentity::frameworkVersion));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ToolIdentity::organisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(ToolIdentity::organisationDomain));

    return 0;
}
