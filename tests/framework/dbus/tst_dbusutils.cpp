/*
 * Tests DBusUtils service and object registration, the pid lookup for a service, and the
 * CommonDetails singleton, all against a private session bus from TestSession. initTestCase starts
 * that bus, points DBUS_SESSION_BUS_ADDRESS at it and checks that DBusUtils::sessionBus connects,
 * so the slots and the tools they start share one bus. Many cases start the tool executable from
 * VX_TEST_TOOL_EXE with --register and serve, wait for READY in its output, and then inspect the
 * bus or the tool's log. Others call DBusUtils in this process and unregister what they
 * registered, so later slots find the names and paths free.
 */
#include "framework/dbus/commondetails.h"
#include "framework/dbus/dbusutils.h"

#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/testbus.h"
#include "tests/support/testsession.h"
#include "tests/support/testtcpbus.h"
#include "tests/support/toolprocess.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>
#include <unistd.h>

// An object with an interface of its own, as tools register beside their root.
class SampleObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillmoor.tests.Sample")

public Q_SLOTS:
    // Fixed result. The test only looks for answer in the introspection XML and never calls it.
    int answer() const { return 42; }
};

class TestDBusUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void registerService_data();
    void registerService();
    void secondInstanceFails_data();
    void secondInstanceFails();
    void objectPathTaken_data();
    void objectPathTaken();
    void noBus_data();
    void noBus();
    void localhostRacedOnIpv6();

    void registerObject_data();
    void registerObject();
    void registerObjectFails();

    void servicePid();
    void servicePidQueryFails();

    void commonDetails();

private:
    QString introspect(const QString &path, const QString &service = QString());

    std::unique_ptr<TestSession> m_session;
};

namespace {

// Path of the tool under test, taken from the VX_TEST_TOOL_EXE macro.
const QString toolExe = QStringLiteral(VX_TEST_TOOL_EXE);

// Reads a property as a peer on the bus does, with the desktop's own D-Bus client.
QString readVersionWithGdbus(const QString &address, const QString &service)
{
    // Calls Properties.Get for Version on /CommonDetails through gdbus, against the bus at address
    // instead of whatever the inherited environment names.
    QProcess gdbus;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    gdbus.setProcessEnvironment(env);
    gdbus.start(QStringLiteral("gdbus"),
                { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), service,
                  QStringLiteral("--object-path"), QStringLiteral("/CommonDetails"),
                  QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                  QStringLiteral("com.quillmoor.CommonDetails"), QStringLiteral("Version") });
    // On a timeout or a nonzero exit the error text is returned instead, so a failed comparison
    // shows why.
    if (!gdbus.waitForFinished(10000) || gdbus.exitCode() != 0)
        return QString::fromLocal8Bit(gdbus.readAllStandardError());
    // gdbus prints the reply as a tuple of variants, which registerService compares against.
    return QString::fromLocal8Bit(gdbus.readAllStandardOutput()).trimmed();
}

// The member of users opens and closes an IPv6-only listener on [::1]:port every 1.5 ms and takes
// whatever connects, until its standard input closes; it then prints how many it took.
const char ipv6Squatter[] = "import select,socket,sys,time\n"
                            "port=int(sys.argv[1])\n"
                            "hits=0\n"
                            "print('ready',flush=True)\n"
                            "while not select.select([0],[],[],0)[0]:\n"
                            "    s=socket.socket(socket.AF_INET6,socket.SOCK_STREAM)\n"
                            "    s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,1)\n"
                            "    s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                            "    try:\n"
                            "        s.bind(('::1',port)); s.listen(16)\n"
                            "        if select.select([s],[],[],0.0015)[0]:\n"
                            "            s.accept()[0].close(); hits+=1\n"
                            "    except OSError: pass\n"
                            "    s.close()\n"
                            "    time.sleep(0.0015)\n"
                            "print(hits,flush=True)\n";

} // namespace

void TestDBusUtils::initTestCase()
{
    // The bus lives in m_session for the whole run. Its address goes into DBUS_SESSION_BUS_ADDRESS
    // so that DBusUtils in this process and the tools started later all find it.
    m_session = std::make_unique<TestSession>(TestSession::Bus);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_session->busAddress().toUtf8());
    QVERIFY(DBusUtils::sessionBus().isConnected());
}

QString TestDBusUtils::introspect(const QString &path, const QString &service)
{
    QDBusConnection bus = DBusUtils::sessionBus();
    // An empty service means this process's own unique name, so objects registered here can be
    // introspected without a well-known name.
    QDBusMessage call = QDBusMessage::createMethodCall(service.isEmpty() ? bus.baseService() : service, path,
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusReply<QString> reply = bus.call(call);
    // A failed call yields an empty string, which makes the contains checks fail and print it.
    return reply.value();
}

void TestDBusUtils::registerService_data()
{
    QTest::addColumn<int>("instance");
    QTest::addColumn<QString>("service");
    // The service name is the tool name with the instance number appended. -1 leaves the number
    // off, while -5 is appended with its sign.
    QTest::newRow("instance 2") << 2 << QStringLiteral("com.quillmoor.tools.vxTestTool2");
    QTest::newRow("no instance") << -1 << QStringLiteral("com.quillmoor.tools.vxTestTool");
    QTest::newRow("instance -5") << -5 << QStringLiteral("com.quillmoor.tools.vxTestTool-5");
}

void TestDBusUtils::registerService()
{
    QFETCH(int, instance);
    QFETCH(QString, service);
    ToolProcess tool(*m_session, toolExe,
                     { QStringLiteral("--register"), QStringLiteral("--instance"), QString::number(instance),
                       QStringLiteral("serve") });
    QVERIFY(tool.start());
    // The tool's log is printed if READY never appears.
    QVERIFY2(tool.waitForOutput("READY"), tool.log().constData());
    QVERIFY(DBusUtils::isServiceRegistered(service));
    // The pid the bus reports for the name must be the tool's own process.
    QCOMPARE(DBusUtils::servicePid(service), tool.pid());
    // Reading the property from a separate client shows the object is exported on the bus and not
    // only present inside the tool.
    QCOMPARE(readVersionWithGdbus(m_session->busAddress(), service), QStringLiteral("(<'11.17.2'>,)"));
    // The root carries no adaptors: only the bus layer's own interfaces show there.
    const QString root = introspect(QStringLiteral("/"), service);
    QVERIFY2(root.contains(QLatin1String("<node name=\"CommonDetails\"/>")), qPrintable(root));
    QVERIFY2(!root.contains(QLatin1String("com.quillmoor")), qPrintable(root));
}

void TestDBusUtils::secondInstanceFails_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("loud") << false;
    QTest::newRow("quiet") << true;
}

void TestDBusUtils::secondInstanceFails()
{
    QFETCH(bool, quiet);
    ToolProcess first(*m_session, toolExe, { QStringLiteral("--register"), QStringLiteral("serve") });
    QVERIFY(first.start());
    QVERIFY(first.waitForOutput("READY"));
    QStringList arguments { QStringLiteral("--register"), QStringLiteral("serve") };
    if (quiet)
        arguments.prepend(QStringLiteral("--quiet"));
    ToolProcess second(*m_session, toolExe, arguments);
    QVERIFY(second.start());
    // The second start cannot take the name the first already holds, so it ends with exit code 1.
    // --quiet only drops the dbusutils message, and the first instance keeps running.
    QVERIFY(second.waitForFinished());
    QCOMPARE(second.exitCode(), 1);
    const QByteArray log = second.log();
    if (quiet)
        QVERIFY2(!log.contains("dbusutils"), log.constData());
    else
        QVERIFY2(log.contains("dbusutils: Could not register service ' "
                              "\"com.quillmoor.tools.vxTestTool\" '. Maybe another instance is "
                              "already running?"),
                 log.constData());
    QVERIFY(first.isRunning());
}

void TestDBusUtils::objectPathTaken_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("quiet");
    QTest::newRow("root") << QStringLiteral("/") << false;
    QTest::newRow("CommonDetails") << QStringLiteral("/CommonDetails") << false;
    QTest::newRow("CommonDetails, quiet") << QStringLiteral("/CommonDetails") << true;
}

// The name is registered, then an object cannot be: false, and the name stays.
void TestDBusUtils::objectPathTaken()
{
    QFETCH(QString, path);
    QFETCH(bool, quiet);
    const QString service = QStringLiteral("com.quillmoor.tools.vxPathTaken");
    QDBusConnection bus = DBusUtils::sessionBus();
    QObject occupant;
    // Occupying the path first lets registerService take the name and then fail to register its
    // object.
    QVERIFY(bus.registerObject(path, &occupant));
    QObject root;
    MessageRecorder recorder;
    // Called in this process with instance -1, so the name carries no number and matches service.
    const bool registered = DBusUtils::registerService(QStringLiteral("vxPathTaken"), &root, quiet, -1);
    const QStringList logged = recorder.lines(QStringLiteral("dbusutils"));
    const bool nameKept = DBusUtils::isServiceRegistered(service);
    // Both paths and the name are released before any check, so an early-returning QVERIFY cannot
    // leave them taken for later rows.
    for (const QString &registeredPath : { QStringLiteral("/"), QStringLiteral("/CommonDetails") })
        bus.unregisterObject(registeredPath);
    bus.unregisterService(service);

    QVERIFY(!registered);
    QVERIFY(nameKept);
    QCOMPARE(logged,
             quiet ? QStringList()
                   : QStringList { QStringLiteral("critical: Could not register object on the bus.") });
}

void TestDBusUtils::noBus_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("loud") << false;
    QTest::newRow("quiet") << true;
}

void TestDBusUtils::noBus()
{
    QFETCH(bool, quiet);
    QTemporaryDir dir;
    // A path in a new, empty temporary directory where nothing listens, so connecting must fail.
    const QString address = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("nobus"));
    QStringList arguments { QStringLiteral("--register"), QStringLiteral("serve") };
    if (quiet)
        arguments.prepend(QStringLiteral("--quiet"));
    ToolProcess tool(*m_session, toolExe, arguments);
    tool.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QVERIFY(tool.start());
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 1);
    const QByteArray log = tool.log();
    // The address is logged with or without --quiet. Only the connect message depends on it.
    QVERIFY2(log.contains("dbusutils: DBUS_SESSION_BUS_ADDRESS= \"" + address.toUtf8() + "\"\n"),
             log.constData());
    QCOMPARE(log.contains("dbusutils: Could not connect to the dbus daemon.\n"), !quiet);
}

// The administrator's bus listens on 127.0.0.1 and the address names localhost, which resolves to
// ::1 too, while a member of users keeps opening a listener on [::1] at the same port: start after
// start, the tool joins the address it judged, never the member's listener.
void TestDBusUtils::localhostRacedOnIpv6()
{
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    TestTcpBus rootsBus;
    QVERIFY2(rootsBus.isValid(), qPrintable(rootsBus.errorString()));
    // The port is read out of the bus address text, where the first run of digits after port= is
    // taken.
    const QString port
        = QRegularExpression(QStringLiteral("port=(\\d+)")).match(rootsBus.address()).captured(1);
    QVERIFY(!port.isEmpty());
    // A hosts file of the tools' own, in a mount namespace of theirs: localhost as Debian names it.
    QTemporaryDir dir;
    const QString hosts = dir.filePath(QStringLiteral("hosts"));
    QFile hostsFile(hosts);
    QVERIFY(hostsFile.open(QIODevice::WriteOnly)
            && hostsFile.write("::1 localhost\n127.0.0.1 localhost\n") > 0);
    hostsFile.close();
    // unshare -m runs sh in a new mount namespace, where sh bind-mounts the hosts file over
    // /etc/hosts and then execs the rest of the command. $0 is the hosts path that follows the
    // script.
    const QStringList privateHosts { QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral("mount --bind \"$0\" /etc/hosts && exec \"$@\""), hosts };
    // A trial run with true shows whether this machine allows the mount. If it does not, the test
    // is skipped rather than failed.
    if (QProcess::execute(QStringLiteral("unshare"), privateHosts + QStringList { QStringLiteral("true") })
        != 0)
        QSKIP("no hosts file of its own can be mounted here");

    QProcess squatter;
    QStringList command = TestSupport::hostileMember();
    // The script takes the port as its first argument, after the prefix from
    // TestSupport::hostileMember.
    command << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c") << QString::fromLatin1(ipv6Squatter)
            << port;
    TestSupport::endWithParent(squatter);
    squatter.start(command.takeFirst(), command);
    // The squatter prints ready before its loop, so the starts only begin once it is squatting.
    QVERIFY(squatter.waitForStarted() && squatter.waitForReadyRead(10000));
    QCOMPARE(squatter.readLine().trimmed(), QByteArray("ready"));

    // Forty starts give the squatter many chances to win a race on [::1].
    constexpr int starts = 40;
    int joined = 0;
    for (int start = 0; start < starts; ++start) {
        ToolProcess tool(
            *m_session, QStringLiteral("unshare"),
            privateHosts + QStringList { toolExe, QStringLiteral("--register"), QStringLiteral("serve") });
        // localhost is the name under test, resolved through the private hosts file to both ::1
        // and 127.0.0.1.
        tool.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                 QStringLiteral("tcp:host=localhost,port=") + port);
        QVERIFY(tool.start());
        // Registered on the administrator's bus, or ended without a bus.
        if (tool.waitForOutput("READY\n"))
            ++joined;
        // Each tool is ended before the next start, whether it registered or not.
        tool.signal(SIGTERM);
        QVERIFY(tool.waitForFinished());
    }
    // Closing the squatter's input ends its loop. It then prints how many connections it accepted,
    // and that count must be 0.
    squatter.closeWriteChannel();
    QVERIFY(squatter.waitForFinished(10000));
    QCOMPARE(squatter.readAllStandardOutput().trimmed(), QByteArray("0"));
    // At least one start must reach the real bus, so the zero count cannot come from every start
    // failing.
    QVERIFY2(joined > 0, "no start reached the administrator's bus");
}

void TestDBusUtils::registerObject_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("published");
    // An empty interface lets registerObject publish the class's D-Bus Interface class info. A
    // given interface is published in its place.
    QTest::newRow("own interface") << QStringLiteral("/sample/own") << QString()
                                   << QStringLiteral("com.quillmoor.tests.Sample");
    QTest::newRow("given interface") << QStringLiteral("/sample/given")
                                     << QStringLiteral("com.quillmoor.tests.Given")
                                     << QStringLiteral("com.quillmoor.tests.Given");
}

void TestDBusUtils::registerObject()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, published);
    SampleObject object;
    QVERIFY(DBusUtils::registerObject(&object, path, interface));
    const QString xml = introspect(path);
    QVERIFY2(xml.contains(QStringLiteral("<interface name=\"%1\">").arg(published)), qPrintable(xml));
    // Every slot is exported, scriptable or not.
    QVERIFY2(xml.contains(QLatin1String("<method name=\"answer\">")), qPrintable(xml));
    // Unregistered so the stack-allocated object is not left exported after it is destroyed.
    DBusUtils::sessionBus().unregisterObject(path);
}

void TestDBusUtils::registerObjectFails()
{
    // A null object is refused with a debug message and leaves the path free.
    QTest::ignoreMessage(QtDebugMsg, "Object is null");
    QVERIFY(!DBusUtils::registerObject(nullptr, QStringLiteral("/sample/null")));
    QVERIFY(!DBusUtils::sessionBus().objectRegisteredAt(QStringLiteral("/sample/null")));

    SampleObject first;
    SampleObject second;
    // A second object on a taken path is refused with a warning, and the first stays registered
    // there.
    QVERIFY(DBusUtils::registerObject(&first, QStringLiteral("/sample/twice")));
    QTest::ignoreMessage(QtWarningMsg, "Could not register dbus object");
    QVERIFY(!DBusUtils::registerObject(&second, QStringLiteral("/sample/twice")));
    QCOMPARE(DBusUtils::sessionBus().objectRegisteredAt(QStringLiteral("/sample/twice")), &first);
    DBusUtils::sessionBus().unregisterObject(QStringLiteral("/sample/twice"));
}

void TestDBusUtils::servicePid()
{
    const QString service = QStringLiteral("com.quillmoor.tools.vxPidTest");
    QVERIFY(!DBusUtils::isServiceRegistered(service));
    // A name nobody owns yields -1.
    QCOMPARE(DBusUtils::servicePid(service), qint64(-1));
    QVERIFY(DBusUtils::sessionBus().registerService(service));
    QVERIFY(DBusUtils::isServiceRegistered(service));
    // Once this process takes the name, its own pid comes back.
    QCOMPARE(DBusUtils::servicePid(service), QCoreApplication::applicationPid());
    DBusUtils::sessionBus().unregisterService(service);
}

void TestDBusUtils::servicePidQueryFails()
{
    // The name is on the session bus, but the bus asked does not know it.
    const QString service = QStringLiteral("com.quillmoor.tools.vxElsewhere");
    QVERIFY(DBusUtils::sessionBus().registerService(service));
    TestBus otherBus;
    QVERIFY2(otherBus.isValid(), qPrintable(otherBus.errorString()));
    // A separate connection under its own name, to a bus where the service is not registered.
    const QDBusConnection other = QDBusConnection::connectToBus(otherBus.address(), QStringLiteral("other"));
    QVERIFY(other.isConnected());
    // The warning must match exactly up to the colon, with any error text after it.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^Error occured while trying to read DBus information of "
                                          "service 'com\\.quillmoor\\.tools\\.vxElsewhere': .+")));
    QCOMPARE(DBusUtils::servicePidOnConnection(service, other), qint64(-1));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    DBusUtils::sessionBus().unregisterService(service);
}

void TestDBusUtils::commonDetails()
{
    QObject parent;
    QObject otherParent;
    CommonDetails *details = CommonDetails::instance(&parent);
    // instance returns the same object on later calls, and the first caller's object stays its
    // parent.
    QCOMPARE(CommonDetails::instance(&otherParent), details);
    QCOMPARE(details->parent(), &parent);
    QCOMPARE(details->property("Version").toString(), QStringLiteral("11.17.2"));
    // A successful qt_metacast to QDBusContext shows that the class derives from it.
    QVERIFY(details->qt_metacast("QDBusContext"));
}

QTEST_GUILESS_MAIN(TestDBusUtils)
#include "tst_dbusutils.moc"
