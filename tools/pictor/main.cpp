#include <QString>

int main(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString toolName = QStringLiteral("Pictor");
    Q_UNUSED(toolName);
    return 0;
}
