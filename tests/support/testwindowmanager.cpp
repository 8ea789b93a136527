#include "tests/support/testwindowmanager.h"

#include "tests/support/helperprocess.h"
#include "tests/support/xcbatom.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Generous: openbox starts slowly on a loaded machine, and nothing of the product is timed here.
const int startTimeoutMs = 60000;

// The desktops and focus rules the tests rely on, whatever the machine's own configuration says.
const char configuration[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>2</number><firstdesk>1</firstdesk></desktops>
  <menu><file>MENU</file></menu>
</openbox_config>
)";

// Without a menu of its own openbox reads the system's, which names files that may be missing.
const char menu[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu"><menu id="root-menu" label="Test"/></openbox_menu>
)";

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

xcb_window_t windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_WINDOW_NONE;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// A window manager owns the display once the root names a check window that names itself.
bool windowManagerChecks(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = TestSupport::internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t window = windowProperty(connection, root, check);
    return window != XCB_WINDOW_NONE && windowProperty(connection, window, check) == window;
}

bool hasProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool found = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

// The check window appears early in openbox's start, and a window mapped between then and the
// end of the start is never managed: its map request is lost. On a loaded machine that gap
// spans seconds. A window of its own, mapped again until openbox has taken it (ICCCM state
// set), shows that the start is through.
bool managesNewWindows(xcb_connection_t *connection, xcb_window_t root, const QDeadlineTimer &deadline,
                       const QProcess &process)
{
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 16, 16, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t state = TestSupport::internAtom(connection, "WM_STATE");
    bool managed = false;
    while (!managed && !deadline.hasExpired() && process.state() == QProcess::Running) {
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        QThread::msleep(50);
        managed = hasProperty(connection, probe, state);
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    return managed;
}

} // namespace

TestWindowManager::TestWindowManager(const QString &display)
{
    if (!m_home.isValid() || !writeConfiguration()) {
        m_error = QStringLiteral("cannot write the openbox configuration");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // openbox keeps caches and sessions under these; a private home keeps parallel tests apart.
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    TestSupport::endWithParent(m_process);
    m_process.start(QStringLiteral("openbox"),
                    { QStringLiteral("--sm-disable"), QStringLiteral("--config-file"),
                      m_home.filePath(QStringLiteral("rc.xml")) });
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("openbox did not start: ") + m_process.errorString();
        return;
    }
    if (!waitUntilManaging(display)) {
        m_error = QStringLiteral("openbox did not take over display ") + display;
        TestSupport::stopProcess(m_process);
    }
}

TestWindowManager::~TestWindowManager() { TestSupport::stopProcess(m_process); }

bool TestWindowManager::writeConfiguration()
{
    const QString menuPath = m_home.filePath(QStringLiteral("menu.xml"));
    return writeFile(menuPath, menu)
        && writeFile(m_home.filePath(QStringLiteral("rc.xml")),
                     QByteArray(configuration).replace("MENU", menuPath.toUtf8()));
}

bool TestWindowManager::waitUntilManaging(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    bool managing = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        QDeadlineTimer deadline(startTimeoutMs);
        while (!(managing = windowManagerChecks(connection, root)) && !deadline.hasExpired()
               && m_process.state() == QProcess::Running)
            QThread::msleep(10);
        managing = managing && managesNewWindows(connection, root, deadline, m_process);
    }
    xcb_disconnect(connection);
    return managing;
}
