#include "tests/tools/deskhand/x11probe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint32_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type)
{
    std::vector<std::uint32_t> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

} // namespace

X11Probe::X11Probe()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    if (isConnected())
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11Probe::~X11Probe() { xcb_disconnect(m_connection); }

bool X11Probe::isConnected() const { return !xcb_connection_has_error(m_connection); }

std::uint32_t X11Probe::atom(const QString &name)
{
    const QByteArray latin = name.toLatin1();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, latin.size(), latin.constData()), nullptr);
    const std::uint32_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

QRect X11Probe::geometry(std::uint32_t window)
{
    xcb_get_geometry_reply_t *reply
        = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    const QRect rect = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    std::free(reply);
    return rect;
}

bool X11Probe::isViewable(std::uint32_t window)
{
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

bool X11Probe::hasNetWmState(std::uint32_t window, const QString &state)
{
    const std::vector<std::uint32_t> states
        = property(m_connection, window, atom(QStringLiteral("_NET_WM_STATE")), XCB_ATOM_ATOM);
    const std::uint32_t wanted = atom(state);
    for (std::uint32_t s : states) {
        if (s == wanted)
            return true;
    }
    return false;
}

std::uint32_t X11Probe::icccmState(std::uint32_t window)
{
    const std::uint32_t wmState = atom(QStringLiteral("WM_STATE"));
    const std::vector<std::uint32_t> state = property(m_connection, window, wmState, wmState);
    return state.empty() ? 0 : state.front();
}

std::uint32_t X11Probe::topmostWindow()
{
    xcb_query_tree_reply_t *tree
        = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    std::uint32_t top = 0;
    if (tree && xcb_query_tree_children_length(tree) > 0)
        top = xcb_query_tree_children(tree)[xcb_query_tree_children_length(tree) - 1];
    std::free(tree);
    return top;
}

std::uint32_t X11Probe::focusWindow()
{
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const std::uint32_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}
