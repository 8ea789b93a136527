// The floor of a Qt program's start: a QCoreApplication made and left, nothing else. process_start.sh
// times each tool's cheapest run against it.
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
