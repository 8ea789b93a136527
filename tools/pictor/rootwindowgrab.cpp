/*
 * Builds one image of all screens from a single root-window read. It checks the platform and the
 * scaling, reads the union of the screen geometries, and wraps the returned pixels in a QImage
 * without copying them. It then paints black whatever no screen covers.
 */
#include "tools/pictor/rootwindowgrab.h"

#include "framework/platform/rootwindow.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace {

const quint32 black = 0xff000000;

// Only the platform whose screens stand on the root window shows the root's pixels.
bool onRootWindowPlatform()
{
    return QGuiApplication::platformName() == QLatin1String(Platform::rootWindowPlatformPlugin());
}

// Device pixels are Qt's coordinates only where no screen is scaled.
bool unscaled(const QList<QScreen *> &screens)
{
    return std::all_of(screens.begin(), screens.end(),
                       [](const QScreen *screen) { return screen->devicePixelRatio() == 1.0; });
}

void releasePixels(void *pixels) { delete static_cast<Platform::RootWindowPixels *>(pixels); }

// The image owns the pixels from here on, and frees them with its last copy.
QImage imageOf(Platform::RootWindowPixels pixels)
{
    // The pixels move to the heap so they outlive this function; releasePixels deletes them when
    // Qt drops the image's last copy.
    auto *owner = new Platform::RootWindowPixels(std::move(pixels));
    QImage image(reinterpret_cast<uchar *>(owner->data()), owner->width(), owner->height(),
                 qsizetype(owner->bytesPerLine()), QImage::Format_RGB32, releasePixels, owner);
    // A null image takes no ownership, so the owner is freed here.
    if (image.isNull())
        delete owner;
    return image;
}

void blackenUncovered(QImage &image, const QRect &bounding, const QList<QScreen *> &screens)
{
    QRegion uncovered(image.rect());
    for (const QScreen *screen : screens)
        uncovered -= screen->geometry().translated(-bounding.topLeft());
    for (const QRect &rect : uncovered) {
        // QRect's bottom() and right() are inclusive, hence the <= here and right() + 1 as the
        // fill's end.
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
            std::fill(row + rect.left(), row + rect.right() + 1, black);
        }
    }
}

} // namespace

QImage RootWindowGrab::grab(const QList<QScreen *> &screens)
{
    if (!onRootWindowPlatform() || screens.contains(nullptr) || !unscaled(screens))
        return QImage();
    QRect bounding;
    for (const QScreen *screen : screens)
        bounding |= screen->geometry();
    if (bounding.isEmpty())
        return QImage();
    QImage image
        = imageOf(Platform::readRootWindow(bounding.x(), bounding.y(), bounding.width(), bounding.height()));
    if (!image.isNull())
        blackenUncovered(image, bounding, screens);
    return image;
}
