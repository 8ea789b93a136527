#include "config/config.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    const QString toolName = MiscCommon::toolName(QStringLiteral("Deskhand"));
    MiscCommon::prepareEnvironment(toolName);

    ToolCommandLine commandLine(toolName.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    commandLine.addQuitSwitch();
    switch (commandLine.parse()) {
    case ToolCommandLine::QuitRequested:
        // No running instance can be terminated without the session bus yet.
        return 1;
    case ToolCommandLine::VersionPrinted:
        return 0;
    default:
        break;
    }

    QCoreApplication::setApplicationName(toolName);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ToolIdentity::frameworkVersion));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ToolIdentity::organisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(ToolIdentity::organisationDomain));

    QCoreApplication app(commandLine.argc(), commandLine.argv());
    Config::init(QStringLiteral("Deskhand"), nullptr);

    return 0;
}
