#include "framework/platform/systemfactories_p.h"
#include "framework/platform/windowmanager.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Platform {

namespace {

// X11 over xcb: windows of $DISPLAY, their _NET_WM_PID, WM_TRANSIENT_FOR owner and map state; the
// EWMH requests when a window manager runs, direct requests on a bare server.
// Replies are always taken with their error: an error left to xcb would pile up in the event queue,
// which this connection reads only for its own clock window (a window may vanish between enumeration
// and a query).
class X11WindowManager : public WindowManager
{
public:
    ~X11WindowManager() override { disconnect(); }

    void enumWindows(EnumWindowsProc proc, void *param) override;
    std::uint32_t windowProcessId(WindowHandle window) override;
    WindowHandle windowOwner(WindowHandle window) override;
    bool isWindowVisible(WindowHandle window) override;
    bool setForegroundWindow(WindowHandle window) override;
    bool setWindowPosition(WindowHandle window, ZOrderBand band, int x, int y, int width, int height,
                           unsigned flags) override;
    bool restoreWindow(WindowHandle window) override;
    std::uint32_t lastError() const override { return m_lastError; }

private:
    enum Atom {
        ClientListStacking,
        WmPid,
        ActiveWindow,
        SupportingWmCheck,
        WmState,
        WmStateAbove,
        WmStateHidden,
        WmStateMaximizedVert,
        WmStateMaximizedHorz,
        IcccmWmState,
        FrameExtents,
        WmDesktop,
        CurrentDesktop,
        AtomCount
    };
    enum StateAction { RemoveState = 0, AddState = 1 };

    // ICCCM WM_STATE values.
    static constexpr std::uint32_t NormalState = 1;
    static constexpr std::uint32_t IconicState = 3;
    // _NET_WM_DESKTOP of a window shown on every desktop.
    static constexpr std::uint32_t AllDesktops = 0xFFFFFFFF;
    // X protocol error codes the layer reports itself.
    static constexpr std::uint32_t BadValue = 2;
    static constexpr std::uint32_t BadWindow = 3;

    bool connect();
    void disconnect();
    std::vector<std::uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                        std::uint32_t maxLength = 1);
    bool windowManagerRuns();
    std::uint8_t mapState(xcb_window_t window);
    bool isIconic(xcb_window_t window);
    xcb_timestamp_t serverTime();
    void activate(xcb_window_t window);
    void raiseAndFocus(xcb_window_t window);
    void changeState(xcb_window_t window, StateAction action, xcb_atom_t state);
    void editStateProperty(xcb_window_t window, StateAction action, xcb_atom_t state);
    void sendToRoot(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]);
    void clientSize(xcb_window_t window, bool managed, int &width, int &height);
    bool check(xcb_void_cookie_t cookie);
    bool fail(std::uint32_t error);
    bool finish();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    // An unmapped window of this connection whose property changes tell the server's time.
    xcb_window_t m_clock = XCB_WINDOW_NONE;
    xcb_atom_t m_atoms[AtomCount] = {};
    std::uint32_t m_lastError = 0;
    bool m_failed = false;
};

const char *const atomNames[] = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_PID",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "WM_STATE",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP",
};

bool X11WindowManager::connect()
{
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    disconnect();
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    int screenNumber = 0;
    m_connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        disconnect();
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(m_connection, 0, std::strlen(atomNames[i]), atomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        xcb_generic_error_t *error = nullptr;
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookies[i], &error);
        std::free(error);
        m_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    return true;
}

void X11WindowManager::disconnect()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_clock = XCB_WINDOW_NONE;
}

std::vector<std::uint32_t> X11WindowManager::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                                      std::uint32_t maxLength)
{
    std::vector<std::uint32_t> values;
    xcb_get_property_cookie_t cookie = xcb_get_property(m_connection, 0, window, name, type, 0, maxLength);
    xcb_generic_error_t *error = nullptr;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, &error);
    std::free(error);
    if (reply && reply->type == type && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

void X11WindowManager::enumWindows(EnumWindowsProc proc, void *param)
{
    if (!connect())
        return;
    // EWMH lists the stacking order bottom to top; a bare server's root children are in the same order.
    std::vector<std::uint32_t> windows
        = property(m_root, m_atoms[ClientListStacking], XCB_ATOM_WINDOW, 65536);
    if (windows.empty()) {
        xcb_generic_error_t *error = nullptr;
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), &error);
        std::free(error);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            windows.assign(children, children + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
    }
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!proc(*it, param))
            break;
    }
}

std::uint32_t X11WindowManager::windowProcessId(WindowHandle window)
{
    if (!connect())
        return 0;
    const std::vector<std::uint32_t> pid = property(window, m_atoms[WmPid], XCB_ATOM_CARDINAL);
    return pid.empty() ? 0 : pid.front();
}

WindowHandle X11WindowManager::windowOwner(WindowHandle window)
{
    if (!connect())
        return 0;
    const std::vector<std::uint32_t> owner = property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    return owner.empty() ? 0 : owner.front();
}

std::uint8_t X11WindowManager::mapState(xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), &error);
    std::free(error);
    const std::uint8_t state = attributes ? attributes->map_state : std::uint8_t(XCB_MAP_STATE_UNMAPPED);
    std::free(attributes);
    return state;
}

bool X11WindowManager::isIconic(xcb_window_t window)
{
    const std::vector<std::uint32_t> state = property(window, m_atoms[IcccmWmState], m_atoms[IcccmWmState]);
    if (!state.empty() && state.front() == IconicState)
        return true;
    const std::vector<std::uint32_t> netState = property(window, m_atoms[WmState], XCB_ATOM_ATOM, 64);
    return std::find(netState.begin(), netState.end(), m_atoms[WmStateHidden]) != netState.end();
}

// A minimised window still counts as visible, as it does for the system the tools come from.
bool X11WindowManager::isWindowVisible(WindowHandle window)
{
    if (!connect())
        return false;
    return mapState(window) == XCB_MAP_STATE_VIEWABLE || isIconic(window);
}

bool X11WindowManager::windowManagerRuns()
{
    const std::vector<std::uint32_t> check = property(m_root, m_atoms[SupportingWmCheck], XCB_ATOM_WINDOW);
    if (check.empty())
        return false;
    const std::vector<std::uint32_t> self
        = property(check.front(), m_atoms[SupportingWmCheck], XCB_ATOM_WINDOW);
    return !self.empty() && self.front() == check.front();
}

void X11WindowManager::sendToRoot(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof(data));
    check(xcb_send_event_checked(m_connection, 0, m_root,
                                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                 reinterpret_cast<const char *>(&event)));
}

bool X11WindowManager::check(xcb_void_cookie_t cookie)
{
    xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
    if (!error)
        return true;
    if (!m_failed)
        m_lastError = error->error_code;
    m_failed = true;
    std::free(error);
    return false;
}

// Fails the call with an error of the layer's own, before any request is made.
bool X11WindowManager::fail(std::uint32_t error)
{
    m_lastError = error;
    return false;
}

// Ends one request sequence: true when none of its requests failed.
bool X11WindowManager::finish()
{
    xcb_flush(m_connection);
    const bool ok = !m_failed;
    m_failed = false;
    return ok;
}

// The time of the server now: window managers weigh a request against the user's last input by it.
xcb_timestamp_t X11WindowManager::serverTime()
{
    if (m_clock == XCB_WINDOW_NONE) {
        m_clock = xcb_generate_id(m_connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (!check(xcb_create_window_checked(m_connection, 0, m_clock, m_root, -1, -1, 1, 1, 0,
                                             XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                             XCB_CW_EVENT_MASK, &events))) {
            m_clock = XCB_WINDOW_NONE;
            return XCB_CURRENT_TIME;
        }
    }
    // Appending nothing changes no value but makes the server stamp a property notification.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_connection);
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
        const bool stamped = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        const xcb_timestamp_t time
            = stamped ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
        std::free(event);
        if (stamped)
            return time;
    }
    return XCB_CURRENT_TIME;
}

// Asked as a pager asks (source 2, a real time stamp), the window manager honours the request: it
// deiconifies the window and gives it the focus. Like a pager, first take the user to the window's
// desktop: window managers refuse to pull the user away to another desktop on their own.
void X11WindowManager::activate(xcb_window_t window)
{
    const xcb_timestamp_t time = serverTime();
    const std::vector<std::uint32_t> desktop = property(window, m_atoms[WmDesktop], XCB_ATOM_CARDINAL);
    const std::vector<std::uint32_t> current = property(m_root, m_atoms[CurrentDesktop], XCB_ATOM_CARDINAL);
    if (!desktop.empty() && !current.empty() && desktop.front() != AllDesktops
        && desktop.front() != current.front())
        sendToRoot(m_root, m_atoms[CurrentDesktop], { desktop.front(), time, 0, 0, 0 });
    sendToRoot(window, m_atoms[ActiveWindow], { 2, time, XCB_WINDOW_NONE, 0, 0 });
}

void X11WindowManager::raiseAndFocus(xcb_window_t window)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    check(xcb_configure_window_checked(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above));
    check(xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME));
}

bool X11WindowManager::setForegroundWindow(WindowHandle window)
{
    if (!connect())
        return false;
    if (windowManagerRuns())
        activate(window);
    else
        raiseAndFocus(window);
    return finish();
}

void X11WindowManager::editStateProperty(xcb_window_t window, StateAction action, xcb_atom_t state)
{
    std::vector<std::uint32_t> states = property(window, m_atoms[WmState], XCB_ATOM_ATOM, 64);
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (action == AddState)
        states.push_back(state);
    check(xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, window, m_atoms[WmState],
                                      XCB_ATOM_ATOM, 32, states.size(), states.data()));
}

// A window manager owns _NET_WM_STATE of a managed window; without one the property is the state.
void X11WindowManager::changeState(xcb_window_t window, StateAction action, xcb_atom_t state)
{
    if (windowManagerRuns())
        sendToRoot(window, m_atoms[WmState], { std::uint32_t(action), state, 0, 1, 0 });
    else
        editStateProperty(window, action, state);
}

// The size to ask for so that the window gets the given outer size: less its own border and,
// under a window manager, the frame around it.
void X11WindowManager::clientSize(xcb_window_t window, bool managed, int &width, int &height)
{
    xcb_generic_error_t *error = nullptr;
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), &error);
    std::free(error);
    int horizontal = geometry ? 2 * geometry->border_width : 0;
    int vertical = horizontal;
    std::free(geometry);
    // Left, right, top, bottom.
    const std::vector<std::uint32_t> extents = managed
        ? property(window, m_atoms[FrameExtents], XCB_ATOM_CARDINAL, 4)
        : std::vector<std::uint32_t>();
    if (extents.size() == 4) {
        horizontal += int(extents[0] + extents[1]);
        vertical += int(extents[2] + extents[3]);
    }
    width = std::max(1, width - horizontal);
    height = std::max(1, height - vertical);
}

bool X11WindowManager::setWindowPosition(WindowHandle window, ZOrderBand band, int x, int y, int width,
                                         int height, unsigned flags)
{
    if (!connect())
        return false;
    const bool move = !(flags & SwpNoMove);
    const bool resize = !(flags & SwpNoSize);
    if (move && (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX))
        return fail(BadValue);
    if (resize && (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX))
        return fail(BadValue);
    const bool managed = windowManagerRuns();
    changeState(window, band == ZOrderBand::Topmost ? AddState : RemoveState, m_atoms[WmStateAbove]);
    std::uint16_t mask = 0;
    std::vector<std::uint32_t> values;
    // X places the border's top-left corner at x, y, and a window manager the frame's (north-west
    // gravity); only the size needs border and frame taken off.
    if (move) {
        mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
        values.insert(values.end(), { std::uint32_t(x), std::uint32_t(y) });
    }
    if (resize) {
        clientSize(window, managed, width, height);
        mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        values.insert(values.end(), { std::uint32_t(width), std::uint32_t(height) });
    }
    if (band == ZOrderBand::Topmost) {
        mask |= XCB_CONFIG_WINDOW_STACK_MODE;
        values.push_back(XCB_STACK_MODE_ABOVE);
    }
    if (mask)
        check(xcb_configure_window_checked(m_connection, window, mask, values.data()));
    // Showing maps a hidden window; a minimised one stays minimised.
    if ((flags & SwpShowWindow) && mapState(window) == XCB_MAP_STATE_UNMAPPED && !isIconic(window))
        check(xcb_map_window_checked(m_connection, window));
    return finish();
}

bool X11WindowManager::restoreWindow(WindowHandle window)
{
    if (!connect())
        return false;
    const bool managed = windowManagerRuns();
    for (Atom state : { WmStateHidden, WmStateMaximizedVert, WmStateMaximizedHorz })
        changeState(window, RemoveState, m_atoms[state]);
    if (!managed && !property(window, m_atoms[IcccmWmState], m_atoms[IcccmWmState]).empty()) {
        const std::uint32_t normal[] = { NormalState, XCB_WINDOW_NONE };
        check(xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, window, m_atoms[IcccmWmState],
                                          m_atoms[IcccmWmState], 32, 2, normal));
    }
    // Mapping asks the window manager to deiconify; the restored window is the active one.
    check(xcb_map_window_checked(m_connection, window));
    if (managed)
        activate(window);
    else
        raiseAndFocus(window);
    return finish();
}

} // namespace

std::unique_ptr<WindowManager> createSystemWindowManager() { return std::make_unique<X11WindowManager>(); }

} // namespace Platform
