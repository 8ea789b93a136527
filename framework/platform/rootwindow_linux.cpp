/*
 * Reads the X display's root window through XCB, without copying the pixels. readRootWindow opens
 * a fresh connection and refuses four cases: more than one root, a rectangle outside the root, and
 * pixel layouts other than 32-bit host-order 0xRRGGBB true colour. Otherwise it sends one GetImage
 * request and hands the reply buffer itself to RootWindowPixels. The connection's unique_ptr
 * closes it on every return.
 */
#include "framework/platform/rootwindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace Platform {

namespace {

// Deleter for the unique_ptr, so each early return in readRootWindow still disconnects.
struct ConnectionClose
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionClose>;

// Pixels as 0xffRRGGBB host integers hold them: 32 bits each, 8 bits a colour, in the host's byte
// order.
bool rootPixelsAreHostRgb32(const xcb_setup_t *setup, const xcb_screen_t *root)
{
    // The XCB image order that matches how this host stores a uint32_t, so reply bytes can be read
    // as integers directly.
    const int hostOrder
        = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (root->root_depth != 24 || setup->image_byte_order != hostOrder)
        return false;
    auto format = xcb_setup_pixmap_formats_iterator(setup);
    // Finds the pixmap format for depth 24; with none, rem reaches 0 and the next check refuses.
    while (format.rem && format.data->depth != 24)
        xcb_format_next(&format);
    // With 32 bits per pixel and 32-bit scanline padding, rows carry no padding, so the reply is
    // exactly width * 4 bytes per row, as bytesPerLine assumes.
    if (!format.rem || format.data->bits_per_pixel != 32 || format.data->scanline_pad != 32)
        return false;
    for (auto depth = xcb_screen_allowed_depths_iterator(root); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t *type = visual.data;
            // Only the root visual decides; its masks must place red, green and blue exactly as in
            // 0xffRRGGBB.
            if (type->visual_id == root->root_visual) {
                return type->_class == XCB_VISUAL_CLASS_TRUE_COLOR && type->red_mask == 0xff0000
                    && type->green_mask == 0xff00 && type->blue_mask == 0xff;
            }
        }
    }
    return false;
}

bool rootHolds(const xcb_screen_t *root, int x, int y, int width, int height)
{
    // Subtracting x rather than adding width keeps the test free of int overflow; a root 1920 wide
    // with x 1900 holds width 20 but not 21.
    return x >= 0 && y >= 0 && width > 0 && height > 0 && width <= root->width_in_pixels - x
        && height <= root->height_in_pixels - y;
}

RootWindowPixels getImage(xcb_connection_t *connection, xcb_window_t root, int x, int y, int width,
                          int height)
{
    // A plane mask of all ones asks for every plane.
    const xcb_get_image_cookie_t cookie
        = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(x), std::int16_t(y),
                        std::uint16_t(width), std::uint16_t(height), ~0u);
    xcb_generic_error_t *error = nullptr;
    xcb_get_image_reply_t *reply = xcb_get_image_reply(connection, cookie, &error);
    // The error detail is not needed, only whether a reply came.
    std::free(error);
    if (!reply)
        return RootWindowPixels();
    // Expected size in 64 bits; 1920 x 1080 needs 8294400 bytes.
    const auto bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    // A reply of another depth or length is refused rather than read with the wrong layout.
    if (reply->depth != 24 || std::uint64_t(xcb_get_image_data_length(reply)) != bytes) {
        std::free(reply);
        return RootWindowPixels();
    }
    // The reply buffer passes to RootWindowPixels, which frees it; data points inside it.
    return RootWindowPixels(reply, reinterpret_cast<std::uint32_t *>(xcb_get_image_data(reply)), width,
                            height);
}

} // namespace

const char *rootWindowPlatformPlugin() { return "xcb"; }

RootWindowPixels readRootWindow(int x, int y, int width, int height)
{
    // A null display name makes xcb_connect use the DISPLAY environment variable; it returns a
    // connection object even on failure, so the error is checked separately and the unique_ptr
    // still disconnects it.
    const Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return RootWindowPixels();
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    // With several roots, every X screen is a desktop of its own.
    if (xcb_setup_roots_length(setup) != 1)
        return RootWindowPixels();
    const xcb_screen_t *root = xcb_setup_roots_iterator(setup).data;
    if (!rootHolds(root, x, y, width, height) || !rootPixelsAreHostRgb32(setup, root))
        return RootWindowPixels();
    return getImage(connection.get(), root->root, x, y, width, height);
}

} // namespace Platform
