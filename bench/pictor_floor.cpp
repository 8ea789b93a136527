// The memory floor of any capture that holds its application and one whole frame: a QApplication on
// the display, as Pictor makes it, then one frame of the union of the screens in 32-bit pixels,
// every page of it written. Run by pictor_capture.sh beside Pictor, in the same pairs.
#include <QApplication>
#include <QImage>
#include <QRect>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QRect bounding;
    for (const QScreen *screen : QGuiApplication::screens())
        bounding |= screen->geometry();
    QImage frame(bounding.size(), QImage::Format_RGB32);
    frame.fill(0xff000000);
    return frame.isNull() ? 1 : 0;
}
