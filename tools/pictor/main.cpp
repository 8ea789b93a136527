#include "config/config.h"
#include "framework/core/misccommon.h"

#include <QString>

int main(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString toolName = QStringLiteral("Pictor");
    MiscCommon::prepareEnvironment(toolName);
    Config::init(QStringLiteral("Pictor"), nullptr);
    return 0;
}
