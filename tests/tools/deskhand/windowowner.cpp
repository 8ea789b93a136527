// Maps X windows for the main-window tests, as a process whose windows Deskhand looks for.
// Arguments: one per window, in creation order (the last is on top): "visible", "hidden" (never mapped),
// "owned" (visible, transient for the first window), "iconic" (unmapped with WM_STATE iconic),
// "minimised" (unmapped with _NET_WM_STATE_HIDDEN), "maximised" (visible with both maximised states)
// or "nopid" (visible, without _NET_WM_PID). Under a window manager "iconic" and "minimised" windows
// are mapped asking to start iconic, and the window manager minimises them.
// Prints one window id per line, in argument order, then lives until its standard input closes.
#include "tests/support/xcbatom.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void setCardinal(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                 const std::vector<std::uint32_t> &values)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, name, type, 32, values.size(),
                        values.data());
}

bool windowManagerRuns(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = TestSupport::internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return runs;
}

// WM_HINTS asking the window manager to show the window iconic when it is mapped.
void startIconic(xcb_connection_t *connection, xcb_window_t window)
{
    const std::uint32_t stateHint = 1 << 1;
    const std::uint32_t iconicState = 3;
    setCardinal(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                { stateHint, 0, iconicState, 0, 0, 0, 0, 0, 0 });
}

} // namespace

int main(int argc, char *argv[])
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "windowowner: no display\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t wmPid = TestSupport::internAtom(connection, "_NET_WM_PID");
    const xcb_atom_t wmState = TestSupport::internAtom(connection, "WM_STATE");
    const xcb_atom_t netWmState = TestSupport::internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t hiddenState = TestSupport::internAtom(connection, "_NET_WM_STATE_HIDDEN");
    const xcb_atom_t maximisedVert = TestSupport::internAtom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t maximisedHorz = TestSupport::internAtom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
    const std::uint32_t pid = getpid();
    const bool managed = windowManagerRuns(connection, screen->root);

    std::vector<xcb_window_t> windows;
    for (int i = 1; i < argc; ++i) {
        const std::string kind = argv[i];
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t background = screen->white_pixel;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10 * i, 10 * i, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        if (kind != "nopid")
            setCardinal(connection, window, wmPid, XCB_ATOM_CARDINAL, { pid });
        if (kind == "owned" && !windows.empty())
            setCardinal(connection, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, { windows.front() });
        const bool minimised = kind == "iconic" || kind == "minimised";
        if (minimised && managed)
            startIconic(connection, window);
        else if (kind == "iconic")
            setCardinal(connection, window, wmState, wmState, { 3, XCB_WINDOW_NONE });
        else if (kind == "minimised")
            setCardinal(connection, window, netWmState, XCB_ATOM_ATOM, { hiddenState });
        if (kind == "maximised")
            setCardinal(connection, window, netWmState, XCB_ATOM_ATOM, { maximisedVert, maximisedHorz });
        if (kind == "visible" || kind == "owned" || kind == "maximised" || kind == "nopid"
            || (minimised && managed))
            xcb_map_window(connection, window);
        windows.push_back(window);
    }
    // A round trip so that every window exists and is mapped before the test looks.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    for (xcb_window_t window : windows)
        std::printf("%u\n", window);
    std::fflush(stdout);

    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) { }
    xcb_disconnect(connection);
    return 0;
}
