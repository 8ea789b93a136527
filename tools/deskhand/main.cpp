#include "framework/core/misccommon.h"

int main(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString toolName = MiscCommon::toolName(QStringLiteral("Deskhand"));
    MiscCommon::prepareEnvironment(toolName);
    return 0;
}
