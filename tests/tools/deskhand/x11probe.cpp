/*
 * Reads the state of X windows for the tests over its own xcb connection to $DISPLAY, opened in
 * the constructor. Every query is a blocking round trip, so each answer reflects the server as it
 * is now. Where a window manager publishes EWMH root properties, they are used; on a bare server
 * the code falls back to core requests: the input focus, the root's child order and the root's
 * children. waitUntilManaged and rootMessage poll every 10 ms for up to 10 s. rootMessage only
 * sees messages after watchRootMessages has selected them on the root.
 */
#include "tests/tools/deskhand/x11probe.h"

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads up to 1024 32-bit values of a property. A missing property, or one not in 32-bit format,
// gives an empty vector.
std::vector<std::uint32_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type)
{
    std::vector<std::uint32_t> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by 4 gives the number of 32-bit items.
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
    // only_if_exists is 0, so the server creates the atom if it does not exist. A failed request
    // gives 0.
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

// The children of the root come back in stacking order, bottom first, so the last child is the top
// one. An empty tree gives 0.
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

std::vector<std::uint32_t> X11Probe::rootProperty(const QString &name, std::uint32_t type)
{
    return property(m_connection, m_root, atom(name), type);
}

// Sizes the window as others see it on screen: on a bare server that is the client itself, under a
// window manager its frame.
QRect X11Probe::outerGeometry(std::uint32_t window)
{
    // The ancestor that is a child of the root: the window itself on a bare server, else its frame.
    for (;;) {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        const std::uint32_t parent = tree ? tree->parent : 0;
        std::free(tree);
        // A failed query gives parent 0 and also stops the walk, so the last window reached is
        // measured.
        if (!parent || parent == m_root)
            break;
        window = parent;
    }
    xcb_get_geometry_reply_t *reply
        = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    QRect rect;
    if (reply) {
        // The X border lies outside width and height on both sides. Example: border 1 and width
        // 100 give an outer width of 102.
        const int border = 2 * reply->border_width;
        rect = QRect(reply->x, reply->y, reply->width + border, reply->height + border);
    }
    std::free(reply);
    return rect;
}

bool X11Probe::windowManagerRuns()
{
    const std::vector<std::uint32_t> check
        = rootProperty(QStringLiteral("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return !check.empty() && check.front() != XCB_WINDOW_NONE;
}

std::uint32_t X11Probe::topmostClient()
{
    const std::vector<std::uint32_t> stacking
        = rootProperty(QStringLiteral("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    // Under a window manager the end of _NET_CLIENT_LIST_STACKING is the top client. Without that
    // property, the top child of the root is used.
    return stacking.empty() ? topmostWindow() : stacking.back();
}

std::uint32_t X11Probe::activeWindow()
{
    // With no window manager, no _NET_ACTIVE_WINDOW is kept, so the X input focus stands in for
    // the active window.
    if (!windowManagerRuns())
        return focusWindow();
    const std::vector<std::uint32_t> active
        = rootProperty(QStringLiteral("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.empty() ? 0 : active.front();
}

std::vector<std::uint32_t> X11Probe::frameExtents(std::uint32_t window)
{
    return property(m_connection, window, atom(QStringLiteral("_NET_FRAME_EXTENTS")), XCB_ATOM_CARDINAL);
}

QSize X11Probe::resizeIncrements(std::uint32_t window)
{
    const std::uint32_t resizeIncrementsGiven = 1 << 6;
    const std::vector<std::uint32_t> hints
        = property(m_connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    // Items 9 and 10 are read only when flag bit 6 is set and all 11 items exist. Otherwise the
    // 1x1 step means no rounding.
    if (hints.size() < 11 || !(hints[0] & resizeIncrementsGiven))
        return QSize(1, 1);
    return QSize(int(hints[9]), int(hints[10]));
}

std::uint32_t X11Probe::currentDesktop()
{
    const std::vector<std::uint32_t> desktop
        = rootProperty(QStringLiteral("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    return desktop.empty() ? 0 : desktop.front();
}

std::uint32_t X11Probe::desktopOf(std::uint32_t window)
{
    const std::vector<std::uint32_t> desktop
        = property(m_connection, window, atom(QStringLiteral("_NET_WM_DESKTOP")), XCB_ATOM_CARDINAL);
    return desktop.empty() ? 0 : desktop.front();
}

void X11Probe::sendToRoot(std::uint32_t window, const QString &type, std::uint32_t first,
                          std::uint32_t second)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    // Sent to the root with both substructure masks, which is how a window manager receives
    // requests from clients and pagers.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

void X11Probe::watchRootMessages()
{
    // Only SubstructureNotify is selected, which is enough to receive messages sent with that
    // mask. The checked request completes before this returns, so no later message is missed.
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    std::free(xcb_request_check(
        m_connection,
        xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &events)));
}

X11Probe::ClientMessage X11Probe::rootMessage(const QString &type)
{
    const std::uint32_t wanted = atom(type);
    ClientMessage message;
    QDeadlineTimer deadline(10000);
    // A non-zero window ends the wait. On a 10 s timeout the returned message keeps window 0.
    while (!message.window && !deadline.hasExpired()) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (!event) {
            QTest::qWait(10);
            continue;
        }
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // Masking with 0x7f clears the sent-event bit, which every client message sent through
        // SendEvent carries. Events of any other type are read and dropped.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && client->type == wanted) {
            message.window = client->window;
            std::memcpy(message.data, client->data.data32, sizeof(message.data));
        }
        std::free(event);
    }
    return message;
}

// The client's own request to be iconified (ICCCM), as the title bar's button makes it.
void X11Probe::minimise(std::uint32_t window) { sendToRoot(window, QStringLiteral("WM_CHANGE_STATE"), 3, 0); }

// As a pager moves a window; source indication 2.
void X11Probe::moveToDesktop(std::uint32_t window, std::uint32_t desktop)
{
    sendToRoot(window, QStringLiteral("_NET_WM_DESKTOP"), desktop, 2);
}

bool X11Probe::waitUntilManaged(std::uint32_t window, std::uint32_t state)
{
    // With a window manager, managed means WM_STATE equals the given state and four frame extents
    // are set. Without one, it means the window is viewable.
    const bool managed = windowManagerRuns();
    // Without a window manager nobody minimises: the window is as its client left it.
    if (!managed && state != NormalState)
        return true;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (managed ? icccmState(window) == state && frameExtents(window).size() == 4 : isViewable(window))
            return true;
        QTest::qWait(10);
    }
    return false;
}

// Returns the first listed window whose _NET_WM_PID equals pid, or 0 if none matches. Windows
// without that property never match.
std::uint32_t X11Probe::clientOf(std::uint32_t pid)
{
    std::vector<std::uint32_t> windows = rootProperty(QStringLiteral("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // Without a window manager there is no _NET_CLIENT_LIST; the children of the root are then the
    // client windows themselves.
    if (windows.empty()) {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            windows.assign(children, children + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
    }
    const std::uint32_t wmPid = atom(QStringLiteral("_NET_WM_PID"));
    for (std::uint32_t window : windows) {
        const std::vector<std::uint32_t> owner = property(m_connection, window, wmPid, XCB_ATOM_CARDINAL);
        if (!owner.empty() && owner.front() == pid)
            return window;
    }
    return 0;
}
