#include "framework/platform/systemfactories_p.h"
#include "framework/platform/windowmanager.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Platform {

namespace {

// X11 over xcb: windows of $DISPLAY, their _NET_WM_PID, WM_TRANSIENT_FOR owner and map state; the
// EWMH requests when a window manager runs, direct requests on a bare server.
// Replies are always taken with their error: an error left to xcb would pile up in the event queue,
// which this connection never reads (a window may vanish between enumeration and a query).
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
        AtomCount
    };
    enum StateAction { RemoveState = 0, AddState = 1 };

    // ICCCM WM_STATE values.
    static constexpr std::uint32_t NormalState = 1;
    static constexpr std::uint32_t IconicState = 3;
    // X protocol error codes the layer reports itself.
    static constexpr std::uint32_t BadValue = 2;
    static constexpr std::uint32_t BadWindow = 3;

    bool connect();
    void disconnect();
    std::vector<std::uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                        std::uint32_t maxLength = 1);
    bool windowManagerRuns();
    bool isIconic(xcb_window_t window);
    void changeState(xcb_window_t window, StateAction action, xcb_atom_t state);
    void editStateProperty(xcb_window_t window, StateAction action, xcb_atom_t state);
    void sendToRoot(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]);
    bool check(xcb_void_cookie_t cookie);
    bool finish();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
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
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), &error);
    std::free(error);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable || isIconic(window);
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

// Ends one request sequence: true when none of its requests failed.
bool X11WindowManager::finish()
{
    xcb_flush(m_connection);
    const bool ok = !m_failed;
    m_failed = false;
    return ok;
}

bool X11WindowManager::setForegroundWindow(WindowHandle window)
{
    if (!connect())
        return false;
    if (windowManagerRuns()) {
        // Source 2: a request on behalf of the user, which window managers honour.
        sendToRoot(window, m_atoms[ActiveWindow], { 2, XCB_CURRENT_TIME, 0, 0, 0 });
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        check(xcb_configure_window_checked(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above));
        check(xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window,
                                          XCB_CURRENT_TIME));
    }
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

bool X11WindowManager::setWindowPosition(WindowHandle window, ZOrderBand band, int x, int y, int width,
                                         int height, unsigned flags)
{
    if (!connect())
        return false;
    const bool resize = !(flags & SWP_NOSIZE);
    if (resize && (width <= 0 || height <= 0 || width > 32767 || height > 32767)) {
        m_lastError = BadValue;
        return false;
    }
    changeState(window, band == ZOrderBand::Topmost ? AddState : RemoveState, m_atoms[WmStateAbove]);
    std::uint16_t mask = 0;
    std::vector<std::uint32_t> values;
    if (!(flags & SWP_NOMOVE)) {
        mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
        values.insert(values.end(), { std::uint32_t(x), std::uint32_t(y) });
    }
    if (resize) {
        mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        values.insert(values.end(), { std::uint32_t(width), std::uint32_t(height) });
    }
    if (band == ZOrderBand::Topmost) {
        mask |= XCB_CONFIG_WINDOW_STACK_MODE;
        values.push_back(XCB_STACK_MODE_ABOVE);
    }
    if (mask)
        check(xcb_configure_window_checked(m_connection, window, mask, values.data()));
    if (flags & SWP_SHOWWINDOW)
        check(xcb_map_window_checked(m_connection, window));
    return finish();
}

bool X11WindowManager::restoreWindow(WindowHandle window)
{
    if (!connect())
        return false;
    for (Atom state : { WmStateHidden, WmStateMaximizedVert, WmStateMaximizedHorz })
        changeState(window, RemoveState, m_atoms[state]);
    if (!windowManagerRuns() && !property(window, m_atoms[IcccmWmState], m_atoms[IcccmWmState]).empty()) {
        const std::uint32_t normal[] = { NormalState, XCB_WINDOW_NONE };
        check(xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, window, m_atoms[IcccmWmState],
                                          m_atoms[IcccmWmState], 32, 2, normal));
    }
    check(xcb_map_window_checked(m_connection, window));
    return finish();
}

} // namespace

std::unique_ptr<WindowManager> createSystemWindowManager() { return std::make_unique<X11WindowManager>(); }

} // namespace Platform
