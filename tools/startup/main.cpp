#include "framework/core/misccommon.h"

int main(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString toolName = MiscCommon::toolName(QStringLiteral("Startup"));
    MiscCommon::prepareEnvironment(toolName);
    return 0;
}
