#include "tools/pictor/screentools.h"

#include "framework/platform/memory.h"
#include "tools/pictor/idleprocessors.h"
#include "tools/pictor/pngencoder.h"
#include "tools/pictor/rootwindowgrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>

#include <algorithm>

Q_LOGGING_CATEGORY(lcGuiScreenTools, "gui.screentools")

namespace {

QRect unionOf(const QList<ScreenTools::ScreenGrab> &grabs)
{
    QRect bounding;
    for (const ScreenTools::ScreenGrab &grab : grabs)
        bounding |= grab.geometry;
    return bounding;
}

// One grab that fills the whole union at its own size is the result as it stands.
bool coversAlone(const ScreenTools::ScreenGrab &grab, const QRect &bounding)
{
    return grab.geometry == bounding && grab.image.size() == bounding.size();
}

std::size_t imageBytes(const QSize &size) { return std::size_t(size.width()) * size.height() * 4; }

// Large pages pay for the one full-size buffer, the picture that the grab fills at once: a few faults
// instead of one per small page. The encoder's buffers, a fraction of a frame per thread, stay on
// small pages: on large ones each would hold a whole large page for the little of it they touch.
// One large page more keeps the picture's end off a page that is small.
void reserveCaptureMemory(const QList<QScreen *> &screens)
{
    const std::size_t largePage = 2 * 1024 * 1024;
    QRect bounding;
    for (const QScreen *screen : screens) {
        if (screen)
            bounding |= screen->geometry();
    }
    Platform::reserveLargeBlockHeap(imageBytes(bounding.size()) + largePage);
}

QList<ScreenTools::ScreenGrab> grabScreens(const QList<QScreen *> &screens)
{
    QList<ScreenTools::ScreenGrab> grabs;
    for (QScreen *screen : screens) {
        if (!screen)
            continue;
        const QPixmap pixmap = screen->grabWindow(0, 0, 0, -1, -1);
        grabs.append({ screen->geometry(), pixmap.isNull() ? QImage() : pixmap.toImage() });
    }
    return grabs;
}

// On X, the root window holds every screen's pixels: one read of it is the composed picture.
// Elsewhere, and where that read does not apply, each screen is grabbed and drawn in its place.
QImage captureScreens(const QList<QScreen *> &screens)
{
    reserveCaptureMemory(screens);
    const QImage root = RootWindowGrab::grab(screens);
    if (!root.isNull())
        return root;
    return ScreenTools::composeScreens(grabScreens(screens));
}

} // namespace

QImage ScreenTools::composeScreens(const QList<ScreenGrab> &grabs)
{
    const QRect bounding = unionOf(grabs);
    if (bounding.isEmpty())
        return QImage();
    QList<ScreenGrab> painted;
    std::copy_if(grabs.begin(), grabs.end(), std::back_inserter(painted),
                 [](const ScreenGrab &grab) { return !grab.image.isNull(); });
    // Not one screen could be read (the display went away): there is no picture to show.
    if (painted.isEmpty())
        return QImage();
    if (painted.size() == 1 && coversAlone(painted.front(), bounding))
        return painted.front().image;

    QImage canvas(bounding.size(), QImage::Format_RGB32);
    QPainter painter(&canvas);
    QRegion uncovered(canvas.rect());
    for (const ScreenGrab &grab : painted) {
        const QRect target = grab.geometry.translated(-bounding.topLeft());
        painter.drawImage(target, grab.image, grab.image.rect());
        uncovered -= target;
    }
    // What no screen shows is black rather than whatever the fresh buffer held.
    for (const QRect &rect : uncovered)
        painter.fillRect(rect, Qt::black);
    return canvas;
}

QByteArray ScreenTools::getScreenContent()
{
    qCDebug(lcGuiScreenTools, "%s", Q_FUNC_INFO);
    return PngEncoder::encode(captureScreens(sortedScreens()));
}

EncodedPng ScreenTools::getScreenContent(const IdleProcessors &idle)
{
    qCDebug(lcGuiScreenTools, "%s", Q_FUNC_INFO);
    const QList<QScreen *> screens = sortedScreens();
    // Counted before the grab: the display server's work on it would count as others' use of the
    // processors that are free again once it is done.
    const int threads = idle.count();
    QImage image = captureScreens(screens);
    // Handed over, so that the encoded rows' memory can take in the encoded file.
    return PngEncoder::encodeInParts(std::move(image), threads);
}

QList<QScreen *> ScreenTools::sortedScreens()
{
    QList<QScreen *> screens = QGuiApplication::screens();
    std::sort(screens.begin(), screens.end(), screenLessThan);
    return screens;
}

bool ScreenTools::screenLessThan(QScreen *a, QScreen *b)
{
    const QRect first = a->geometry();
    const QRect second = b->geometry();
    if (first.left() != second.left())
        return first.left() < second.left();
    return first.top() < second.top();
}
