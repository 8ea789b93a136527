#include "framework/platform/foregroundlock.h"
#include "framework/platform/systemfactories_p.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

const char *const propertyName = "_VX_FOREGROUND_LOCK_TIMEOUT";
// What a session holds before anything set it.
const std::uint32_t defaultTimeout = 200000;

// One connection to $DISPLAY with the root window and the property's atom.
class XSession
{
public:
    XSession();
    ~XSession() { xcb_disconnect(m_connection); }
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_property != 0; }
    bool write(std::uint32_t value);
    bool read(std::uint32_t &value);

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_property = 0;
};

XSession::XSession()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(propertyName), propertyName), nullptr);
    if (reply)
        m_property = reply->atom;
    std::free(reply);
}

bool XSession::write(std::uint32_t value)
{
    xcb_void_cookie_t cookie = xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, m_root,
                                                           m_property, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
    const bool ok = !error;
    std::free(error);
    return ok;
}

bool XSession::read(std::uint32_t &value)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, m_property, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    if (!reply)
        return false;
    const bool found = reply->type == XCB_ATOM_CARDINAL && reply->format == 32
        && xcb_get_property_value_length(reply) == 4;
    value = found ? *static_cast<const std::uint32_t *>(xcb_get_property_value(reply)) : defaultTimeout;
    std::free(reply);
    return true;
}

// A CARDINAL on the root window of $DISPLAY lives exactly as long as the X session; without a
// display the value is the process's own.
class X11ForegroundLock : public ForegroundLock
{
public:
    bool setTimeout(std::uint32_t milliseconds) override
    {
        if (!hasDisplay()) {
            m_processValue = milliseconds;
            return true;
        }
        XSession *x = session();
        return x && x->write(milliseconds);
    }

    bool timeout(std::uint32_t &milliseconds) override
    {
        if (!hasDisplay()) {
            milliseconds = m_processValue;
            return true;
        }
        XSession *x = session();
        return x && x->read(milliseconds);
    }

private:
    static bool hasDisplay()
    {
        const char *display = std::getenv("DISPLAY");
        return display && *display;
    }

    // Kept for the process: a server without other clients resets when its last client leaves, and
    // would forget the property between setting it and reading it back.
    XSession *session()
    {
        if (!m_session || !m_session->isValid())
            m_session = std::make_unique<XSession>();
        return m_session->isValid() ? m_session.get() : nullptr;
    }

    std::unique_ptr<XSession> m_session;
    std::atomic<std::uint32_t> m_processValue { defaultTimeout };
};

} // namespace

std::unique_ptr<ForegroundLock> createSystemForegroundLock() { return std::make_unique<X11ForegroundLock>(); }

} // namespace Platform
