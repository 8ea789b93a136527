#include "framework/platform/foregroundlock.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Platform {

ForegroundLock::~ForegroundLock() = default;

namespace {

const char *const propertyName = "_VX_FOREGROUND_LOCK_TIMEOUT";
// What a session holds before anything set it.
const std::uint32_t defaultTimeout = 200000;

// A CARDINAL on the root window of $DISPLAY lives exactly as long as the X session; without a
// display the value is the process's own.
class X11ForegroundLock : public ForegroundLock
{
public:
    bool setTimeout(std::uint32_t milliseconds) override;
    bool timeout(std::uint32_t &milliseconds) override;

private:
    struct Session
    {
        Session();
        ~Session();
        bool isValid() const { return !xcb_connection_has_error(connection) && property != 0; }

        xcb_connection_t *connection = nullptr;
        xcb_window_t root = 0;
        xcb_atom_t property = 0;
    };

    static bool hasDisplay();

    std::atomic<std::uint32_t> m_processValue { defaultTimeout };
};

X11ForegroundLock::Session::Session()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    root = screens.data->root;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(propertyName), propertyName), nullptr);
    if (reply)
        property = reply->atom;
    std::free(reply);
}

X11ForegroundLock::Session::~Session() { xcb_disconnect(connection); }

bool X11ForegroundLock::hasDisplay()
{
    const char *display = std::getenv("DISPLAY");
    return display && *display;
}

bool X11ForegroundLock::setTimeout(std::uint32_t milliseconds)
{
    if (!hasDisplay()) {
        m_processValue = milliseconds;
        return true;
    }
    Session session;
    if (!session.isValid())
        return false;
    xcb_void_cookie_t cookie
        = xcb_change_property_checked(session.connection, XCB_PROP_MODE_REPLACE, session.root,
                                      session.property, XCB_ATOM_CARDINAL, 32, 1, &milliseconds);
    xcb_generic_error_t *error = xcb_request_check(session.connection, cookie);
    std::free(error);
    return !error;
}

bool X11ForegroundLock::timeout(std::uint32_t &milliseconds)
{
    if (!hasDisplay()) {
        milliseconds = m_processValue;
        return true;
    }
    Session session;
    if (!session.isValid())
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        session.connection,
        xcb_get_property(session.connection, 0, session.root, session.property, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    const bool found = reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
        && xcb_get_property_value_length(reply) == 4;
    milliseconds
        = found ? *static_cast<const std::uint32_t *>(xcb_get_property_value(reply)) : defaultTimeout;
    const bool ok = reply != nullptr;
    std::free(reply);
    return ok;
}

std::unique_ptr<ForegroundLock> &installedLock()
{
    static std::unique_ptr<ForegroundLock> lock;
    return lock;
}

} // namespace

ForegroundLock &foregroundLock()
{
    std::unique_ptr<ForegroundLock> &lock = installedLock();
    if (!lock)
        lock = std::make_unique<X11ForegroundLock>();
    return *lock;
}

void setForegroundLock(std::unique_ptr<ForegroundLock> lock) { installedLock() = std::move(lock); }

} // namespace Platform
