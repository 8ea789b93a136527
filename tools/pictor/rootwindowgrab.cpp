#include "tools/pictor/rootwindowgrab.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>

#ifdef VX_PICTOR_ROOT_WINDOW_GRAB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

const quint32 black = 0xff000000;

xcb_connection_t *displayConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Pixels as RGB32 holds them: 32 bits each, 8 bits a colour, in the host's byte order.
bool rootPixelsAreRgb32(const xcb_setup_t *setup, const xcb_screen_t *root)
{
    const int hostOrder
        = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (root->root_depth != 24 || setup->image_byte_order != hostOrder)
        return false;
    auto format = xcb_setup_pixmap_formats_iterator(setup);
    while (format.rem && format.data->depth != 24)
        xcb_format_next(&format);
    if (!format.rem || format.data->bits_per_pixel != 32 || format.data->scanline_pad != 32)
        return false;
    for (auto depth = xcb_screen_allowed_depths_iterator(root); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t *type = visual.data;
            if (type->visual_id == root->root_visual) {
                return type->_class == XCB_VISUAL_CLASS_TRUE_COLOR && type->red_mask == 0xff0000
                    && type->green_mask == 0xff00 && type->blue_mask == 0xff;
            }
        }
    }
    return false;
}

// Device pixels are Qt's coordinates only where no screen is scaled.
bool unscaled(const QList<QScreen *> &screens)
{
    return std::all_of(screens.begin(), screens.end(),
                       [](const QScreen *screen) { return screen->devicePixelRatio() == 1.0; });
}

QImage readRoot(xcb_connection_t *connection, xcb_window_t root, const QRect &area)
{
    const xcb_get_image_cookie_t cookie
        = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(area.x()), qint16(area.y()),
                        quint16(area.width()), quint16(area.height()), ~0u);
    // A refused request is answered here, not in Qt's event queue, which would report it.
    xcb_generic_error_t *error = nullptr;
    xcb_get_image_reply_t *reply = xcb_get_image_reply(connection, cookie, &error);
    std::free(error);
    if (!reply)
        return QImage();
    const qsizetype bytes = qsizetype(area.width()) * area.height() * 4;
    if (reply->depth != 24 || xcb_get_image_data_length(reply) != bytes) {
        std::free(reply);
        return QImage();
    }
    // The image owns the reply from here on, and frees it with its last copy.
    QImage image(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                 QImage::Format_RGB32, std::free, reply);
    if (image.isNull())
        std::free(reply);
    return image;
}

void blackenUncovered(QImage &image, const QRect &bounding, const QList<QScreen *> &screens)
{
    QRegion uncovered(image.rect());
    for (const QScreen *screen : screens)
        uncovered -= screen->geometry().translated(-bounding.topLeft());
    for (const QRect &rect : uncovered) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
            std::fill(row + rect.left(), row + rect.right() + 1, black);
        }
    }
}

} // namespace

QImage RootWindowGrab::grab(const QList<QScreen *> &screens)
{
    xcb_connection_t *connection = displayConnection();
    if (!connection || xcb_connection_has_error(connection) || screens.contains(nullptr)
        || !unscaled(screens))
        return QImage();
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // With several X screens, Qt's screens stand on several roots.
    if (xcb_setup_roots_length(setup) != 1)
        return QImage();
    const xcb_screen_t *root = xcb_setup_roots_iterator(setup).data;
    QRect bounding;
    for (const QScreen *screen : screens)
        bounding |= screen->geometry();
    const QRect rootArea(0, 0, root->width_in_pixels, root->height_in_pixels);
    if (bounding.isEmpty() || !rootArea.contains(bounding) || !rootPixelsAreRgb32(setup, root))
        return QImage();
    QImage image = readRoot(connection, root->root, bounding);
    if (!image.isNull())
        blackenUncovered(image, bounding, screens);
    return image;
}

#else

QImage RootWindowGrab::grab(const QList<QScreen *> &) { return QImage(); }

#endif
