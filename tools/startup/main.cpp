#include "config/config.h"
#include "framework/core/misccommon.h"

int main(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString toolName = MiscCommon::toolName(QStringLiteral("Startup"));
    MiscCommon::prepareEnvironment(toolName);
    Config::init(QStringLiteral("Startup"), nullptr);
    return 0;
}
