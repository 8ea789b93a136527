#include "config/config.h"
#include "framework/core/misccommon.h"

int main(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString toolName = MiscCommon::toolName(QStringLiteral("Deskhand"));
    Q_UNUSED(toolName);
    Config::init(QStringLiteral("Deskhand"), nullptr);
    return 0;
}
