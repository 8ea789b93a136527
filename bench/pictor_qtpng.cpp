// Prints the size of Qt's default-quality PNG encoding of an image file, the reference the
// capture's encoder must not exceed.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull())
        return 1;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG", -1))
        return 1;
    std::printf("%lld\n", static_cast<long long>(png.size()));
    return 0;
}
