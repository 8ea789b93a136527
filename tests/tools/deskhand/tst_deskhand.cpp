// The Deskhand program end to end: a real vxDeskhand on a private bus and display, real windows of the
// window owner, and the bus as a peer sees it. With VX_TEST_WINDOW_MANAGER set, openbox manages the
// display (CTest runs the window cases so a second time).
#include "tests/support/acltools.h"
#include "tests/support/launcherstandin.h"
#include "tests/support/testsession.h"
#include "tests/support/testwindowmanager.h"
#include "tests/support/toolprocess.h"
#include "tests/tools/deskhand/commandobject.h"
#include "tests/tools/deskhand/windowownerprocess.h"
#include "tests/tools/deskhand/x11probe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

#include <signal.h>

namespace {

const QString serviceName = QStringLiteral("com.quillmoor.tools.vxDeskhand");
const QString cmdInterface = QStringLiteral("com.quillmoor.tools.vxDeskhand.Cmd");
// The EWMH state atom that marks a window kept above others, checked after the topmost calls.
const QString above = QStringLiteral("_NET_WM_STATE_ABOVE");

// Connections are cached by name, so each call for the same session returns the same connection.
// Putting the address in the name keeps the shared session's peer apart from a test's own session.
QDBusConnection connectPeer(const TestSession &session)
{
    return QDBusConnection::connectToBus(session.busAddress(),
                                         QStringLiteral("peer ") + session.busAddress());
}

// Drops the cached connection, so that a later connectPeer for the same address opens a new one
// instead of reusing a connection to an ended bus.
void disconnectPeer(const TestSession &session)
{
    QDBusConnection::disconnectFromBus(QStringLiteral("peer ") + session.busAddress());
}

// Polls every 20 ms for up to 15 s until the name is owned and /Cmd answers introspection. It
// returns false as soon as the tool stops running, so a failed start ends the wait early.
bool waitForService(const QDBusConnection &bus, const ToolProcess &tool)
{
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && tool.isRunning()) {
        if (bus.interface()->isServiceRegistered(serviceName) && commandObjectServed(bus))
            return true;
        QTest::qWait(20);
    }
    return false;
}

// One method of an introspected interface as "name(out b, in i pid, ...)"; out arguments carry no name.
QString methodText(QXmlStreamReader &xml)
{
    QString text = xml.attributes().value(QLatin1String("name")).toString() + QLatin1Char('(');
    QStringList arguments;
    // Called with the reader on a method start element. For example, <method name="f"><arg
    // direction="out" type="b"/><arg type="i" name="pid"/></method> gives "f(out b, in i pid)".
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("arg")) {
            const QXmlStreamAttributes a = xml.attributes();
            const QString direction = a.value(QLatin1String("direction")).toString();
            // D-Bus introspection leaves out the direction of a method's in arguments, so an empty
            // direction is written as in.
            QString argument = (direction.isEmpty() ? QStringLiteral("in") : direction) + QLatin1Char(' ')
                + a.value(QLatin1String("type")).toString();
            if (direction != QLatin1String("out"))
                argument += QLatin1Char(' ') + a.value(QLatin1String("name")).toString();
            arguments.append(argument);
        }
        // Moves to the end of this child, so the next readNextStartElement sees the next sibling
        // or the method's end.
        xml.skipCurrentElement();
    }
    return text + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The members of one interface in introspection data, in the order given.
QStringList interfaceMembers(const QByteArray &introspection, const QString &interface)
{
    QStringList members;
    QXmlStreamReader xml(introspection);
    // Scans the whole document, so an interface that appears twice adds the members of both; an
    // interface that is absent gives an empty list.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("interface")
            || xml.attributes().value(QLatin1String("name")) != interface)
            continue;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("method"))
                members.append(methodText(xml));
            else {
                // Signals, properties and annotations become "kind name", so they appear in the
                // list and take part in any comparison.
                members.append(xml.name().toString() + QLatin1Char(' ')
                               + xml.attributes().value(QLatin1String("name")).toString());
                xml.skipCurrentElement();
            }
        }
    }
    return members;
}

// The viewable top-level windows of the display whose class names the terminal, by id.
QStringList viewableTerminals(const TestSession &session)
{
    QStringList ids;
    // Each line of the tree starts with a window id. A line is taken only when its class pair
    // begins with the terminal's name.
    const QList<QByteArray> lines
        = session.run(QStringLiteral("xwininfo"), { "-root", "-tree" }).standardOutput.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.contains("(\"xterm\" "))
            continue;
        const QString id = QString::fromLatin1(line.trimmed().split(' ').value(0));
        // A second query per window, because the tree does not say whether a window is viewable;
        // unmapped windows are dropped.
        if (session.run(QStringLiteral("xwininfo"), { "-id", id }).standardOutput.contains("IsViewable"))
            ids.append(id);
    }
    return ids;
}

qint64 windowPid(const TestSession &session, const QString &window)
{
    const QByteArray line
        = session.run(QStringLiteral("xprop"), { "-id", window, "_NET_WM_PID" }).standardOutput;
    // For "_NET_WM_PID(CARDINAL) = 1234", the text after '=' gives 1234. Without the property no
    // '=' is found, indexOf gives -1, mid(0) keeps the whole line, and toLongLong yields 0.
    return line.mid(line.indexOf('=') + 1).trimmed().toLongLong();
}

} // namespace

// The cases share one session, one Deskhand and, when asked for, one window manager, all made in
// initTestCase. Each case starts its own window owners and relies on Deskhand still running after
// earlier cases. A few cases build sessions of their own.
class TestDeskhand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void introspection();
    void setMainWindowPosition_data();
    void setMainWindowPosition();
    void choosesMainWindow_data();
    void choosesMainWindow();
    void noMainWindow_data();
    void noMainWindow();
    void refusedMoveReportedAndTrue_data();
    void refusedMoveReportedAndTrue();
    void makeTopmost();
    void placeOnForeground();
    void restore_data();
    void restore();
    void startsPrograms();
    void shellMapsRealTerminal();
    void createdDataDirectories_data();
    void createdDataDirectories();
    void badInput_data();
    void badInput();
    void floodAnsweredWithoutLoss();
    void secondInstanceExits();
    void quitSwitch_data();
    void quitSwitch();
    void launcherPipeStops();

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments);
    bool callBool(const QString &method, const QVariantList &arguments);
    qsizetype outputCount(const QByteArray &text) { return m_deskhand->standardOutput().count(text); }

    std::unique_ptr<TestSession> m_session;
    std::unique_ptr<TestWindowManager> m_windowManager;
    // The instance most cases call. Its output keeps accumulating, so outputCount checks are made
    // as differences from a count taken before each call.
    std::unique_ptr<ToolProcess> m_deskhand;
    QTemporaryDir m_scripts;
    QString m_record;
};

void TestDeskhand::initTestCase()
{
    m_session = std::make_unique<TestSession>(TestSession::BusAndDisplay);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
    // Children started from this process inherit DISPLAY and so reach the private display.
    qputenv("DISPLAY", m_session->display().toLatin1());
    if (qEnvironmentVariableIsSet("VX_TEST_WINDOW_MANAGER")) {
        m_windowManager = std::make_unique<TestWindowManager>(m_session->display());
        QVERIFY2(m_windowManager->isValid(), qPrintable(m_windowManager->errorString()));
    }

    // Recording stand-ins for the shell and the file browser, found first on Deskhand's PATH.
    QVERIFY(m_scripts.isValid());
    m_record = m_scripts.filePath(QStringLiteral("record"));
    for (const QString &name : { QStringLiteral("x-terminal-emulator"), QStringLiteral("xdg-open") }) {
        QFile script(m_scripts.filePath(name));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // $$ is the script's own pid. Two runs therefore leave lines that differ in their second
        // field.
        script.write("#!/bin/sh\necho \"$(basename \"$0\") $$ $*\" >> '" + m_record.toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    m_deskhand = std::make_unique<ToolProcess>(*m_session, QStringLiteral(VX_DESKHAND_EXE), QStringList());
    // Only Deskhand's environment gets the changed PATH. This process keeps its own, so
    // session.run here still finds the real tools.
    m_deskhand->setEnvironmentValue(QStringLiteral("PATH"),
                                    m_scripts.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QVERIFY(m_deskhand->start());
    // The connection opened here is the cached peer. call() reuses it until cleanupTestCase
    // disconnects it.
    QVERIFY(waitForService(connectPeer(*m_session), *m_deskhand));
}

void TestDeskhand::cleanupTestCase()
{
    // The peer goes first, while the bus still runs. Deskhand then ends before the window manager.
    // The session, declared first, is destroyed last with the test object.
    if (m_session)
        disconnectPeer(*m_session);
    m_deskhand.reset();
    m_windowManager.reset();
}

QDBusMessage TestDeskhand::call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/Cmd"), cmdInterface, method);
    message.setArguments(arguments);
    // Blocks for up to 30 s. A Deskhand that does not answer then gives an error reply instead of
    // hanging the test; errors are returned to the caller, not failed here.
    return connectPeer(*m_session).call(message, QDBus::Block, 30000);
}

bool TestDeskhand::callBool(const QString &method, const QVariantList &arguments)
{
    const QDBusMessage reply = call(method, arguments);
    // An error, or a reply with a missing or extra argument, counts as false. A case expecting
    // false cannot tell this from a real false, which is why noMainWindow also counts log lines.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        qWarning() << "unexpected reply" << reply;
        return false;
    }
    return reply.arguments().constFirst().toBool();
}

void TestDeskhand::introspection()
{
    // gdbus, a client separate from Qt, introspects /Cmd over the private bus address.
    const TestSession::Result cmd
        = m_session->run(QStringLiteral("gdbus"),
                         { QStringLiteral("introspect"), QStringLiteral("--xml"), QStringLiteral("--address"),
                           m_session->busAddress(), QStringLiteral("--dest"), serviceName,
                           QStringLiteral("--object-path"), QStringLiteral("/Cmd") });
    QCOMPARE(cmd.exitCode, 0);
    const QStringList expected {
        QStringLiteral("requestShell()"),
        QStringLiteral("requestFileBrowser()"),
        QStringLiteral("setMainWindowPosition(out b, in i pid, in b topmost, in b fullscreen, in i x, in i "
                       "y, in i width, "
                       "in i height)"),
        QStringLiteral("makeMainWindowTopmost(out b, in i pid)"),
        QStringLiteral("placeMainWindowOnForeground(out b, in i pid)"),
        QStringLiteral("restoreMainWindow(out b, in i pid)"),
    };
    // The whole ordered list is compared. An added, removed or reordered method, or any signal or
    // property, fails the check.
    QCOMPARE(interfaceMembers(cmd.standardOutput, cmdInterface), expected);

    // Reads the Version property of a second object through the standard Properties interface.
    // gdbus prints the reply tuple in GVariant text form.
    const TestSession::Result version
        = m_session->run(QStringLiteral("gdbus"),
                         { QStringLiteral("call"), QStringLiteral("--address"), m_session->busAddress(),
                           QStringLiteral("--dest"), serviceName, QStringLiteral("--object-path"),
                           QStringLiteral("/CommonDetails"), QStringLiteral("--method"),
                           QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                           QStringLiteral("com.quillmoor.CommonDetails"), QStringLiteral("Version") });
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.standardOutput.trimmed(), QByteArray("(<'11.17.2'>,)"));
}

void TestDeskhand::setMainWindowPosition_data()
{
    QTest::addColumn<bool>("topmost");
    QTest::addColumn<bool>("fullscreen");

    // All four combinations of the two flags.
    QTest::newRow("topmost") << true << false;
    QTest::newRow("topmost, fullscreen") << true << true;
    QTest::newRow("not topmost") << false << false;
    QTest::newRow("not topmost, fullscreen") << false << true;
}

void TestDeskhand::setMainWindowPosition()
{
    QFETCH(bool, topmost);
    QFETCH(bool, fullscreen);
    WindowOwnerProcess owner({ "visible" });
    // A second client, so that the topmost, stacking and activation checks need the call to take
    // them from another window.
    WindowOwnerProcess other({ "visible" });
    QVERIFY(owner.isReady(1) && other.isReady(1));
    QVERIFY(owner.waitUntilManaged() && other.waitUntilManaged());
    const std::uint32_t window = owner.window(0);
    X11Probe probe;

    // From the other band first, so that the call has to set or clear the state.
    QVERIFY(callBool(QStringLiteral("setMainWindowPosition"),
                     { int(owner.pid()), !topmost, fullscreen, 1, 1, 50, 50 }));
    QTRY_COMPARE(probe.hasNetWmState(window, above), !topmost);
    QTRY_COMPARE(probe.outerGeometry(window), QRect(1, 1, 50, 50));

    QVERIFY(callBool(QStringLiteral("setMainWindowPosition"),
                     { int(owner.pid()), topmost, fullscreen, 30, -40, 500, 300 }));
    // The negative y must reach the window as given, so coordinates above the screen are passed on
    // unchanged.
    QTRY_COMPARE(probe.outerGeometry(window), QRect(30, -40, 500, 300));
    QTRY_COMPARE(probe.hasNetWmState(window, above), topmost);
    // Only a topmost request must raise and activate the window; the other rows check just the
    // state and the geometry.
    if (topmost) {
        QTRY_COMPARE(probe.topmostClient(), window);
        QTRY_COMPARE(probe.activeWindow(), window);
    }
}

void TestDeskhand::choosesMainWindow_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("expected");

    // expected indexes kinds. In the first row the hidden and owned windows are passed over,
    // leaving index 1. In the third, the visible window at index 0 is chosen even though a hidden
    // one is above it.
    QTest::newRow("hidden and owned passed over") << QStringList { "hidden", "visible", "owned" } << 1;
    QTest::newRow("upper of two visible") << QStringList { "visible", "visible" } << 1;
    QTest::newRow("visible under a hidden one") << QStringList { "visible", "hidden" } << 0;
}

void TestDeskhand::choosesMainWindow()
{
    QFETCH(QStringList, kinds);
    QFETCH(int, expected);
    WindowOwnerProcess owner(kinds);
    QVERIFY(owner.isReady(kinds.size()));
    QVERIFY(owner.waitUntilManaged());
    X11Probe probe;
    QList<QRect> before;
    // Geometry of every window before the call, so the windows not chosen can be shown unmoved.
    for (int i = 0; i < kinds.size(); ++i)
        before.append(probe.outerGeometry(owner.window(i)));

    QVERIFY(callBool(QStringLiteral("setMainWindowPosition"),
                     { int(owner.pid()), false, false, 200, 150, 640, 480 }));
    QTRY_COMPARE(probe.outerGeometry(owner.window(expected)), QRect(200, 150, 640, 480));
    // QTRY waited for the move. The others are compared only once, because they must not have
    // changed at all.
    for (int i = 0; i < kinds.size(); ++i) {
        if (i != expected)
            QCOMPARE(probe.outerGeometry(owner.window(i)), before.at(i));
    }
}

void TestDeskhand::noMainWindow_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("ownPid");
    QTest::addColumn<int>("pid");

    // With ownPid true, the owner's pid replaces the pid column. With it false, 0 or -5 is sent
    // while the owner's windows exist, so pid 0 must not match a window without _NET_WM_PID.
    QTest::newRow("process without windows") << QStringList() << true << 0;
    QTest::newRow("only hidden and owned windows") << QStringList { "hidden", "owned" } << true << 0;
    QTest::newRow("pid 0 beside a window without a pid") << QStringList { "nopid" } << false << 0;
    QTest::newRow("negative pid") << QStringList { "visible" } << false << -5;
}

void TestDeskhand::noMainWindow()
{
    QFETCH(QStringList, kinds);
    QFETCH(bool, ownPid);
    QFETCH(int, pid);
    WindowOwnerProcess owner(kinds);
    QVERIFY(owner.isReady(kinds.size()));
    QVERIFY(owner.waitUntilManaged());
    if (ownPid)
        pid = int(owner.pid());
    const QByteArray line
        = "Failed to create handle to the main window of process " + QByteArray::number(pid) + '\n';
    // Deskhand's collected output only grows, so the check is made on the count's difference.
    const qsizetype before = outputCount(line);

    // Each of the four methods must answer false and log the line once, giving before + 4 in
    // total.
    QVERIFY(!callBool(QStringLiteral("setMainWindowPosition"), { pid, true, false, 0, 0, 10, 10 }));
    QVERIFY(!callBool(QStringLiteral("makeMainWindowTopmost"), { pid }));
    QVERIFY(!callBool(QStringLiteral("placeMainWindowOnForeground"), { pid }));
    QVERIFY(!callBool(QStringLiteral("restoreMainWindow"), { pid }));
    QTRY_COMPARE_WITH_TIMEOUT(outputCount(line), before + 4, 10000);
}

void TestDeskhand::refusedMoveReportedAndTrue_data()
{
    QTest::addColumn<QRect>("request");
    QTest::newRow("zero width") << QRect(5, 5, 0, 100);
    // 65636 does not fit the 16-bit coordinates of the X protocol.
    QTest::newRow("x past the X range") << QRect(65636, 5, 100, 100);
}

void TestDeskhand::refusedMoveReportedAndTrue()
{
    QFETCH(QRect, request);
    WindowOwnerProcess owner({ "visible" });
    QVERIFY(owner.isReady(1));
    QVERIFY(owner.waitUntilManaged());
    X11Probe probe;
    const QRect geometry = probe.outerGeometry(owner.window(0));
    // Both rows must produce this line, while the call itself still answers true.
    const QByteArray line = "Failed to set window position, error 2\n";
    const qsizetype before = outputCount(line);

    QVERIFY(callBool(
        QStringLiteral("setMainWindowPosition"),
        { int(owner.pid()), false, false, request.x(), request.y(), request.width(), request.height() }));
    QTRY_COMPARE_WITH_TIMEOUT(outputCount(line), before + 1, 10000);
    // Once a later request has shown, the window manager has handled everything before it.
    QVERIFY(callBool(QStringLiteral("makeMainWindowTopmost"), { int(owner.pid()) }));
    QTRY_VERIFY(probe.hasNetWmState(owner.window(0), above));
    // The geometry read before the calls must be unchanged by the refused move.
    QCOMPARE(probe.outerGeometry(owner.window(0)), geometry);
}

void TestDeskhand::makeTopmost()
{
    WindowOwnerProcess owner({ "visible" });
    WindowOwnerProcess other({ "visible" });
    QVERIFY(owner.isReady(1) && other.isReady(1));
    QVERIFY(owner.waitUntilManaged() && other.waitUntilManaged());
    X11Probe probe;
    const QRect before = probe.outerGeometry(owner.window(0));

    QVERIFY(callBool(QStringLiteral("makeMainWindowTopmost"), { int(owner.pid()) }));
    QTRY_VERIFY(probe.hasNetWmState(owner.window(0), above));
    QTRY_COMPARE(probe.topmostClient(), owner.window(0));
    QTRY_COMPARE(probe.activeWindow(), owner.window(0));
    // Making the window topmost must neither move nor resize it.
    QCOMPARE(probe.outerGeometry(owner.window(0)), before);
}

void TestDeskhand::placeOnForeground()
{
    WindowOwnerProcess owner({ "visible" });
    WindowOwnerProcess other({ "visible" });
    QVERIFY(owner.isReady(1) && other.isReady(1));
    QVERIFY(owner.waitUntilManaged() && other.waitUntilManaged());
    X11Probe probe;

    QVERIFY(callBool(QStringLiteral("placeMainWindowOnForeground"), { int(owner.pid()) }));
    QTRY_COMPARE(probe.topmostClient(), owner.window(0));
    QTRY_COMPARE(probe.activeWindow(), owner.window(0));
    // Raised and active, but without the above state: unlike makeMainWindowTopmost, this call must
    // leave that state alone.
    QVERIFY(!probe.hasNetWmState(owner.window(0), above));
}

void TestDeskhand::restore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<uint>("icccmState");

    // icccmState is the value expected after the restore when no window manager runs; with one,
    // every row expects NormalState.
    QTest::newRow("unmapped, iconic") << QStringLiteral("iconic") << 1u;
    QTest::newRow("unmapped, hidden state") << QStringLiteral("minimised") << 0u;
    QTest::newRow("maximised") << QStringLiteral("maximised") << 0u;
}

void TestDeskhand::restore()
{
    QFETCH(QString, kind);
    QFETCH(uint, icccmState);
    WindowOwnerProcess owner({ kind });
    QVERIFY(owner.isReady(1));
    QVERIFY(owner.waitUntilManaged());
    const std::uint32_t window = owner.window(0);
    X11Probe probe;

    QVERIFY(callBool(QStringLiteral("restoreMainWindow"), { int(owner.pid()) }));
    QTRY_VERIFY(probe.isViewable(window));
    QTRY_COMPARE(probe.activeWindow(), window);
    // A window manager gives every window it manages a WM_STATE.
    QCOMPARE(probe.icccmState(window), m_windowManager ? X11Probe::NormalState : icccmState);
    // Every state that hid or maximised the window must be gone; the atom name serves as the
    // failure message.
    for (const char *state :
         { "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ" })
        QTRY_VERIFY2(!probe.hasNetWmState(window, QString::fromLatin1(state)), state);
}

void TestDeskhand::startsPrograms()
{
    auto records = [this](const QString &program) {
        QFile file(m_record);
        QStringList lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
                if (line.startsWith(program + QLatin1Char(' ')))
                    lines.append(line);
        }
        return lines;
    };
    // Two shell requests, so that two differing pids show each request started its own process.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(call(QStringLiteral("requestShell"), {}).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(call(QStringLiteral("requestFileBrowser"), {}).type(), QDBusMessage::ReplyMessage);

    const QString shell = QStringLiteral("x-terminal-emulator");
    QTRY_COMPARE_WITH_TIMEOUT(records(shell).size(), 2, 10000);
    const QStringList shells = records(shell);
    QVERIFY2(shells.at(0).section(QLatin1Char(' '), 1, 1) != shells.at(1).section(QLatin1Char(' '), 1, 1),
             qPrintable(shells.join(QLatin1Char('|'))));
    // Nothing follows the pid, so the shell was started without arguments.
    QCOMPARE(shells.at(0).section(QLatin1Char(' '), 2), QString());

    const QString browser = QStringLiteral("xdg-open");
    QTRY_COMPARE_WITH_TIMEOUT(records(browser).size(), 1, 10000);
    // The file browser's arguments must be exactly the home directory.
    QCOMPARE(records(browser).at(0).section(QLatin1Char(' '), 2), QDir::homePath());
}

// The real terminal, in the locale most machines run in, on a display of its own: it must map a
// window, which xterm does there only with the bitmap fonts it asks for.
void TestDeskhand::shellMapsRealTerminal()
{
    TestSession session(TestSession::BusAndDisplay);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    ToolProcess deskhand(session, QStringLiteral(VX_DESKHAND_EXE), {});
    deskhand.setEnvironmentValue(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QVERIFY(deskhand.start());
    QDBusConnection bus = connectPeer(session);
    QVERIFY(waitForService(bus, deskhand));
    const QDBusMessage reply
        = bus.call(QDBusMessage::createMethodCall(serviceName, QStringLiteral("/Cmd"), cmdInterface,
                                                  QStringLiteral("requestShell")),
                   QDBus::Block, 30000);
    // Dropped while this session's bus still runs, so the cached connection does not outlive it.
    disconnectPeer(session);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

    QStringList terminals;
    // Polls every 100 ms for up to 20 s until a viewable terminal window appears.
    QDeadlineTimer deadline(20000);
    while (terminals.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(100);
        terminals = viewableTerminals(session);
    }
    // Each terminal is ended through the pid on its window, then Deskhand itself, so Deskhand's
    // standard error is complete when read below.
    for (const QString &terminal : terminals)
        ::kill(pid_t(windowPid(session, terminal)), SIGTERM);
    deskhand.signal(SIGTERM);
    QVERIFY(deskhand.waitForFinished());
    // The terminal writes to Deskhand's own output.
    QVERIFY2(terminals.size() == 1, deskhand.standardError().constData());
    QVERIFY2(!deskhand.standardError().contains("cannot load font"), deskhand.standardError().constData());
}

void TestDeskhand::createdDataDirectories_data()
{
    QTest::addColumn<QString>("path");

    // initTestCase runs before any data function, so the shared session already exists here.
    QTest::newRow("data root") << m_session->dataRoot();
    QTest::newRow("cache") << m_session->dataRoot() + QStringLiteral("/cache");
    QTest::newRow("tool's log directory") << m_session->dataRoot() + QStringLiteral("/logs/vxDeskhand");
    QTest::newRow("db") << m_session->dataRoot() + QStringLiteral("/db");
    QTest::newRow("tmp") << m_session->dataRoot() + QStringLiteral("/tmp");
    QTest::newRow("presets, under the installation root")
        << m_session->installRoot() + QStringLiteral("/presets");
    // Named as the last directory of the creation pass; finding it shows the pass ran to its end.
    QTest::newRow("last of the pass") << m_session->installRoot() + QStringLiteral("/addonConfigs");
}

void TestDeskhand::createdDataDirectories()
{
    QFETCH(QString, path);
    QVERIFY(QFileInfo(path).isDir());
    // Needs both the access entry and the default entry for the users group, so files made in the
    // directory later inherit the group's rwx.
    const QStringList acl = TestSupport::aclLines(path);
    QVERIFY2(acl.contains(QStringLiteral("group:users:rwx")), qPrintable(acl.join(QLatin1Char('|'))));
    QVERIFY2(acl.contains(QStringLiteral("default:group:users:rwx")), qPrintable(acl.join(QLatin1Char('|'))));
}

// Each row sends a signature or a method that /Cmd does not have. The reply must be a D-Bus error,
// not false.
void TestDeskhand::badInput_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");

    QTest::newRow("string for pid") << QStringLiteral("makeMainWindowTopmost")
                                    << QVariantList { QStringLiteral("12") };
    QTest::newRow("unsigned for pid") << QStringLiteral("restoreMainWindow") << QVariantList { 12u };
    // D-Bus does not convert an int to a boolean, so the signature does not match.
    QTest::newRow("int for bool") << QStringLiteral("setMainWindowPosition")
                                  << QVariantList { 1, 1, 0, 0, 0, 10, 10 };
    QTest::newRow("too few arguments") << QStringLiteral("setMainWindowPosition") << QVariantList { 1, true };
    QTest::newRow("too many arguments")
        << QStringLiteral("placeMainWindowOnForeground") << QVariantList { 1, 2 };
    QTest::newRow("no arguments") << QStringLiteral("restoreMainWindow") << QVariantList();
    QTest::newRow("unknown method") << QStringLiteral("closeMainWindow") << QVariantList { 1 };
}

void TestDeskhand::badInput()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);

    const QDBusMessage reply = call(method, arguments);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QVERIFY(!reply.errorName().isEmpty());

    // A good call must still answer true and Deskhand must still be running, so bad input neither
    // ends it nor breaks later calls.
    WindowOwnerProcess owner({ "visible" });
    QVERIFY(owner.isReady(1));
    QVERIFY(callBool(QStringLiteral("placeMainWindowOnForeground"), { int(owner.pid()) }));
    QVERIFY(m_deskhand->isRunning());
}

void TestDeskhand::floodAnsweredWithoutLoss()
{
    WindowOwnerProcess owner({ "visible" });
    QVERIFY(owner.isReady(1));
    QDBusConnection bus = connectPeer(*m_session);
    // 10000 calls, sent in 50 batches of 200.
    const int total = 10000;
    // Each batch's failure lines must fit in the pipe of Deskhand's standard output until the test reads it.
    const int batch = 200;
    int answered = 0;
    int wrong = 0;
    // Calls for a real window and for none alternate, so that a reply given to the wrong call shows.
    for (int start = 0; start < total; start += batch) {
        QList<QDBusPendingCall> pending;
        for (int i = start; i < start + batch; ++i) {
            QDBusMessage message
                = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/Cmd"), cmdInterface,
                                                 QStringLiteral("placeMainWindowOnForeground"));
            // An even i sends the owner's pid and expects true; an odd i sends -3, which has no
            // window, and expects false.
            message.setArguments({ i % 2 ? -3 : int(owner.pid()) });
            pending.append(bus.asyncCall(message, 60000));
        }
        for (int i = 0; i < pending.size(); ++i) {
            // Replies are read in the order sent. An error reply is left out of answered, so a
            // lost or failed call shows in the count.
            QDBusPendingReply<bool> reply = pending[i];
            reply.waitForFinished();
            if (reply.isError())
                continue;
            ++answered;
            // start + i is the call's overall index, so its parity tells which answer the call
            // must get.
            if (reply.value() != ((start + i) % 2 == 0))
                ++wrong;
        }
        QTest::qWait(1);
    }
    QCOMPARE(answered, total);
    QCOMPARE(wrong, 0);
    QVERIFY(m_deskhand->isRunning());
}

void TestDeskhand::secondInstanceExits()
{
    ToolProcess second(*m_session, QStringLiteral(VX_DESKHAND_EXE), QStringList());
    // Log lines go to standard output, which is where the refusal is looked for below.
    second.setEnvironmentValue(QStringLiteral("VX_LOG_ENABLE_STDOUT"), QStringLiteral("1"));
    QVERIFY(second.start());
    QVERIFY(second.waitForFinished(15000));
    // Exit code 1 and a log naming the taken service. The first instance, which owns the name,
    // must keep running.
    QCOMPARE(second.exitCode(), 1);
    const QByteArray out = second.standardOutput();
    QVERIFY2(out.contains("Could not register service '"), out.constData());
    QVERIFY2(out.contains(serviceName.toLatin1()), out.constData());
    QVERIFY(m_deskhand->isRunning());
}

void TestDeskhand::quitSwitch_data()
{
    QTest::addColumn<bool>("running");

    QTest::newRow("ends the running instance") << true;
    QTest::newRow("no instance registered") << false;
}

void TestDeskhand::quitSwitch()
{
    QFETCH(bool, running);
    // A session of its own with only a bus, so the no-instance row is not disturbed by the shared
    // Deskhand.
    TestSession session(TestSession::Bus);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    ToolProcess first(session, QStringLiteral(VX_DESKHAND_EXE), QStringList());
    if (running) {
        QVERIFY(first.start());
        QVERIFY(waitForService(connectPeer(session), first));
    }

    // The -q run must exit 0 in both rows, whether or not a Deskhand owns the name.
    const TestSession::Result quit = session.run(QStringLiteral(VX_DESKHAND_EXE), { QStringLiteral("-q") });
    disconnectPeer(session);
    QVERIFY(quit.finished);
    QCOMPARE(quit.exitCode, 0);
    if (running) {
        // The running instance must end within 10 s, with exit code 0 and no crash.
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(!first.crashed());
        QCOMPARE(first.exitCode(), 0);
    }
}

void TestDeskhand::launcherPipeStops()
{
    TestSession session(TestSession::Bus);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    // The shell becomes Deskhand, keeping its pid, once the launcher listens on the pipe of that pid.
    ToolProcess deskhand(session, QStringLiteral("/bin/sh"),
                         { QStringLiteral("-c"), QStringLiteral("read gate && exec \"$0\""),
                           QStringLiteral(VX_DESKHAND_EXE) });
    // Made before the start, so it can listen as soon as the pid is known; the shell waits at read
    // until a line is written.
    LauncherStandIn launcher;
    QVERIFY(deskhand.start());
    // The pipe's path is derived from the runtime directory and the pid that Deskhand keeps after
    // exec.
    QVERIFY(launcher.listen(LauncherStandIn::pipePath(session.runtimeDir(), deskhand.pid())));
    deskhand.writeLine("go");
    QVERIFY(launcher.waitForTool());
    QVERIFY(waitForService(connectPeer(session), deskhand));
    disconnectPeer(session);

    // The end message over the pipe must make Deskhand exit with code 0, without crashing.
    QVERIFY(launcher.send("vxEnd!"));
    QVERIFY(deskhand.waitForFinished(10000));
    QVERIFY(!deskhand.crashed());
    QCOMPARE(deskhand.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestDeskhand)
#include "tst_deskhand.moc"
