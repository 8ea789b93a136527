#include "config/config.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    const QString toolName = MiscCommon::toolName(QStringLiteral("Startup"));
    MiscCommon::prepareEnvironment(toolName);

    ToolCommandLine commandLine(toolName.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    commandLine.addQuitSwitch();
    // Startup runs on after printing its short version.
    if (commandLine.parse() == ToolCommandLine::QuitRequested) {
        // No running instance can be terminated without the session bus yet.
        return 1;
    }

    QCoreApplication::setApplicationName(toolName);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ToolIdentity::frameworkVersion));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ToolIdentity::organisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(ToolIdentity::organisationDomain));

    QCoreApplication app(commandLine.argc(), commandLine.argv());
    Config::init(QStringLiteral("Startup"), nullptr);

    return 0;
}
