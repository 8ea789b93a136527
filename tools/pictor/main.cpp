#include "config/config.h"
#include <QString>

int main(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString toolName = QStringLiteral("Pictor");
    Q_UNUSED(toolName);
    Config::init(QStringLiteral("Pictor"), nullptr);
    return 0;
}
