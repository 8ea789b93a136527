#include "framework/logging/logger.h"
#include "framework/service/servicehandlingscm.h"
#include "framework/service/serviceinstance.h"
#include "tests/support/standinservicemanager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Platform;
using Call = StandInServiceManager::Call;

namespace {

// One captured Qt message; the category is copied into a QString so the record does not keep the
// context's pointer.
struct LogRecord
{
    QtMsgType type;
    QString category;
    QString message;
};

// Filled by recordMessage for messages of every category and cleared in init, so each test sees
// only its own messages.
QList<LogRecord> records;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    records.append({ type, QString::fromUtf8(context.category), message });
}

// Messages of service control above debug level, as "channel: text".
QStringList loggedMessages()
{
    // Debug messages are filtered out below; a type missing from this map, such as a fatal
    // message, is labelled other.
    static const QMap<QtMsgType, QString> channels { { QtInfoMsg, "info" },
                                                     { QtWarningMsg, "warning" },
                                                     { QtCriticalMsg, "critical" } };
    QStringList messages;
    for (const LogRecord &record : std::as_const(records)) {
        if (record.category == QLatin1String("service.handling.scm") && record.type != QtDebugMsg)
            messages << channels.value(record.type, "other") + QLatin1String(": ") + record.message;
    }
    return messages;
}

// What the call writes to standard output (file descriptor 1).
template<typename Function> QByteArray captureStdout(Function &&call)
{
    // If the temporary file cannot be opened, the returned text matches no expected output, so the
    // comparison fails instead of passing without a capture.
    QTemporaryFile file;
    if (!file.open())
        return "capture failed";
    // Flushing before the switch keeps earlier buffered output out of the file; flushing after the
    // call moves the call's buffered printf output into the file before descriptor 1 is restored.
    std::fflush(stdout);
    // The original descriptor 1 is kept as a duplicate so dup2 can put it back; the duplicate is
    // then closed.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    call();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Read through a second QFile by name, because the temporary file's descriptor shares its
    // offset with the redirected descriptor 1 and so sits at the end of what was written.
    QFile written(file.fileName());
    written.open(QIODevice::ReadOnly);
    return written.readAll();
}

QString text(const std::u16string &value) { return QString::fromStdU16String(value); }

QStringList names(const std::vector<std::u16string> &list)
{
    QStringList result;
    for (const std::u16string &name : list)
        result << text(name);
    return result;
}

// The handle message: the compiler's signature of the operation, then the service name.
QRegularExpression handleMessage(const QString &operation, const QString &name)
{
    // The is-queries are const members, so their signature in the message ends in const.
    const QString constness = operation.startsWith("is") ? " const" : "";
    // Accepts both spellings compilers give the signature, with or without a leading virtual and a
    // space before &. For example, isRunning and vxGhost match: critical: bool
    // ServiceHandlingSCM::isRunning(const QString &) const : Failed to get a handle to service '
    // "vxGhost" '.
    return QRegularExpression(
        QString("^critical: (virtual )?bool ServiceHandlingSCM::%1\\(const QString ?&\\)%2"
                " : Failed to get a handle to service ' \"%3\" '$")
            .arg(operation, constness, name));
}

// The launcher path built from the install root that init sets; rows that use another root spell
// the command out in full.
const QString launcher = "C:\\Vx\\tools\\current\\vxLauncher\\vxLauncher.exe";

} // namespace

class TestServiceHandlingScm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void stop_data();
    void stop();
    void stopWhenPendingEndsRunning();
    void stopWithDependents();
    void stopWhenDependentTimesOut();
    void stopDependentServices_data();
    void stopDependentServices();
    void processId_data();
    void processId();
    void isRunning_data();
    void isRunning();
    void startType();
    void install_data();
    void install();
    void installLogsDebug();
    void update_data();
    void update();
    void updateConfigKeepsDependencies();
    void restart_data();
    void restart();
    void remove_data();
    void remove();
    void startAndIsInstalled();
    void failures_data();
    void failures();
    void accessRights_data();
    void accessRights();
    void metaTypes();
    void instance();

private:
    // Ownership goes to the registered service manager in init; the pointer is valid only between
    // init and cleanup.
    StandInServiceManager *sm = nullptr;
    // Restored in cleanupTestCase.
    QtMessageHandler previousHandler = nullptr;
};

void TestServiceHandlingScm::initTestCase()
{
    // Creates the logger (and any handler it installs) before ours goes in.
    Logger::level();
    // recordMessage does not pass messages on to the previous handler, so during the run Qt
    // messages end up only in records.
    previousHandler = qInstallMessageHandler(recordMessage);
}

void TestServiceHandlingScm::cleanupTestCase() { qInstallMessageHandler(previousHandler); }

void TestServiceHandlingScm::init()
{
    // An override that is set is read at every call and never cached.
    qputenv("VX_INSTALL_ROOT", "C:\\Vx");
    auto manager = std::make_unique<StandInServiceManager>();
    manager->useVirtualClock();
    sm = manager.get();
    setServiceManager(std::move(manager));
    records.clear();
}

void TestServiceHandlingScm::cleanup()
{
    // Every operation must close all the manager and service handles it opened, on its failure
    // paths too.
    QCOMPARE(sm->openHandles(), std::size_t(0));
    setServiceManager(nullptr);
    sm = nullptr;
}

void TestServiceHandlingScm::stop_data()
{
    QTest::addColumn<uint>("state");
    QTest::addColumn<uint>("waitHint");
    QTest::addColumn<int>("stopPolls");
    QTest::addColumn<uint>("stopWaitHint");
    QTest::addColumn<uint>("startTick");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("sleepCount");
    QTest::addColumn<uint>("sleepMs");

    // Polls count every status read, the first one of stop included.
    const QByteArray pending = "Service stop pending...\n";
    const int never = StandInServiceManager::Never;
    QTest::newRow("already stopped") << uint(ServiceStopped) << 0u << 1 << 1000u << 0u << false
                                     << QByteArray("Service is already stopped.\n") << 0 << 0u;
    QTest::newRow("stops at the control") << uint(ServiceRunning) << 0u << 0 << 1000u << 0u << true
                                          << QByteArray("Service stopped successfully\n") << 0 << 0u;
    // After the control each wait is the stop's own hint: here three sleeps of 2000.
    QTest::newRow("stops after three polls") << uint(ServiceRunning) << 0u << 3 << 2000u << 0u << true
                                             << QByteArray("Service stopped successfully\n") << 3 << 2000u;
    // A paused service gets one sleep of 500, below 1000, so the wait after the control is not
    // raised to a minimum.
    QTest::newRow("paused") << uint(ServicePaused) << 0u << 1 << 500u << 0u << true
                            << QByteArray("Service stopped successfully\n") << 1 << 500u;
    QTest::newRow("stop pending, hint 5000") << uint(ServiceStopPending) << 5000u << 3 << 0u << 0u << true
                                             << pending + pending + "Service stopped successfully.\n"
                                             << 2 << 1000u;
    QTest::newRow("stop pending, hint 50000") << uint(ServiceStopPending) << 50000u << 2 << 0u << 0u << true
                                              << pending + "Service stopped successfully.\n"
                                              << 1 << 5000u;
    QTest::newRow("stop pending, hint 200000") << uint(ServiceStopPending) << 200000u << 3 << 0u << 0u << true
                                               << pending + pending + "Service stopped successfully.\n"
                                               << 2 << 10000u;
    // The limit must be passed, not only reached: 30 sleeps of 1000 make exactly 30000, which does
    // not time out, so the 31st sleep does, after 31 pending lines.
    QTest::newRow("stop pending times out") << uint(ServiceStopPending) << 5000u << never << 0u << 0u << false
                                            << pending.repeated(31) + "Service stop timed out.\n"
                                            << 31 << 1000u;
    // With 10000 ms waits, 3 sleeps reach 30000 without passing it, so the 4th one times out.
    QTest::newRow("stop pending times out in long waits")
        << uint(ServiceStopPending) << 200000u << never << 0u << 0u << false
        << pending.repeated(4) + "Service stop timed out.\n"
        << 4 << 10000u;
    // Starts 4096 ms before the 32-bit tick wraps. Elapsed time comes from unsigned subtraction,
    // so the result matches the row without a wrap exactly.
    QTest::newRow("stop pending times out across the tick wrap")
        << uint(ServiceStopPending) << 5000u << never << 0u << 0xFFFFF000u << false
        << pending.repeated(31) + "Service stop timed out.\n"
        << 31 << 1000u;
    // After the control the waits use the stop hint 4000 against the same limit: 7 sleeps make
    // 28000 and 8 make 32000, so 8 sleeps are recorded. This timeout prints a different text from
    // the pending one.
    QTest::newRow("stopping times out") << uint(ServiceRunning) << 0u << never << 4000u << 0u << false
                                        << QByteArray("Wait timed out\n") << 8 << 4000u;
}

void TestServiceHandlingScm::stop()
{
    QFETCH(uint, state);
    QFETCH(uint, waitHint);
    QFETCH(int, stopPolls);
    QFETCH(uint, stopWaitHint);
    QFETCH(uint, startTick);
    QFETCH(bool, result);
    QFETCH(QByteArray, output);
    QFETCH(int, sleepCount);
    QFETCH(uint, sleepMs);

    // Restarts the virtual clock at the row's tick.
    sm->useVirtualClock(startTick);
    // The service is added running and then moved to the row's state and wait hint. The stop
    // behaviour sets how many status reads pass before it reports stopped, and the hint it gives
    // in the meantime.
    sm->addService(u"vxSvc", ServiceRunning);
    sm->setStopBehaviour(u"vxSvc", stopPolls, stopWaitHint);
    sm->setState(u"vxSvc", state, waitHint);
    ServiceHandlingSCM scm;
    // Starts as the opposite of the expected result, so a stop that never assigns fails the
    // comparison.
    bool stopped = !result;
    QCOMPARE(captureStdout([&] { stopped = scm.stop("vxSvc"); }), output);
    QCOMPARE(stopped, result);
    // The sleep list must hold exactly sleepCount waits of sleepMs each.
    QCOMPARE(sm->sleeps(), std::vector<std::uint32_t>(sleepCount, sleepMs));
    // A timed-out stop leaves the service where it was; it ends stopped only after a successful
    // stop or if it was already stopped.
    QCOMPARE(sm->status(u"vxSvc").currentState == ServiceStopped, result || state == ServiceStopped);
    // stop reports only through standard output and logs nothing.
    QVERIFY(loggedMessages().isEmpty());
}

void TestServiceHandlingScm::stopWhenPendingEndsRunning()
{
    sm->addService(u"vxSvc", ServiceRunning);
    sm->setStopBehaviour(u"vxSvc", 2, 3000);
    sm->setState(u"vxSvc", ServiceStopPending, 5000);
    sm->setStopOutcome(u"vxSvc", ServiceRunning);
    ServiceHandlingSCM scm;
    bool stopped = false;
    // Leaving stop pending for another state sends the stop control after all.
    QCOMPARE(captureStdout([&] { stopped = scm.stop("vxSvc"); }),
             QByteArray("Service stop pending...\nService stopped successfully\n"));
    QVERIFY(stopped);
    QCOMPARE(names(sm->stopOrder()), QStringList { "vxSvc" });
    // One pending wait (hint 5000 gives 1000), then two waits of the stop hint 3000 after the
    // control.
    QCOMPARE(sm->sleeps(), std::vector<std::uint32_t>({ 1000, 3000, 3000 }));
}

void TestServiceHandlingScm::stopWithDependents()
{
    sm->addService(u"vxSvc", ServiceRunning);
    sm->addService(u"vxFirst", ServiceRunning, { u"vxSvc" });
    // A dependent that is already stopped is skipped and does not appear in the stop order.
    sm->addService(u"vxStopped", ServiceStopped, { u"vxSvc" });
    sm->addService(u"vxSecond", ServiceRunning, { u"vxdbus", u"vxSvc" });
    sm->addService(u"vxOther", ServiceRunning);
    sm->setStopBehaviour(u"vxFirst", 2, 3000);
    ServiceHandlingSCM scm;
    bool stopped = false;
    QCOMPARE(captureStdout([&] { stopped = scm.stop("vxSvc"); }),
             QByteArray("Service stopped successfully\n"));
    QVERIFY(stopped);
    // The stand-in refuses to stop a service while a dependent runs, as the real manager does.
    QCOMPARE(names(sm->stopOrder()), QStringList({ "vxFirst", "vxSecond", "vxSvc" }));
    // vxFirst's two waits use its hint of 3000 and come before any other wait; the two waits of
    // 1000 follow.
    QCOMPARE(sm->sleeps(), std::vector<std::uint32_t>({ 3000, 3000, 1000, 1000 }));
    // Only dependents of vxSvc are stopped; an unrelated running service is left alone.
    QCOMPARE(sm->status(u"vxOther").currentState, ServiceRunning);
}

void TestServiceHandlingScm::stopWhenDependentTimesOut()
{
    sm->addService(u"vxSvc", ServiceRunning);
    sm->addService(u"vxStuck", ServiceRunning, { u"vxSvc" });
    sm->setStopBehaviour(u"vxStuck", StandInServiceManager::Never, 4000);
    ServiceHandlingSCM scm;
    bool stopped = true;
    QCOMPARE(captureStdout([&] { stopped = scm.stop("vxSvc"); }),
             QByteArray("ControlService failed (1051)\n"));
    QVERIFY(!stopped);
    // The dependents' own budget: more than 30000 ms in waits of the dependent's hint.
    QCOMPARE(sm->sleeps(), std::vector<std::uint32_t>(8, 4000));
    QCOMPARE(sm->status(u"vxSvc").currentState, ServiceRunning);
}

void TestServiceHandlingScm::stopDependentServices_data()
{
    // script chooses the setup in the test: none adds no dependents, stopped adds two stopped
    // ones, an empty script adds two running ones, and each other word injects one failure on top
    // of two running dependents.
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("stopOrder");

    const QStringList both { "vxFirst", "vxSecond" };
    QTest::newRow("no dependents") << "none" << true << QStringList();
    QTest::newRow("only stopped dependents") << "stopped" << true << QStringList();
    QTest::newRow("two running") << "" << true << both;
    // Stopping ends at the first dependent that fails, so vxSecond is never tried.
    QTest::newRow("first stuck") << "stuck" << false << QStringList({ "vxFirst" });
    QTest::newRow("enumeration fails") << "enum" << false << QStringList();
    QTest::newRow("second refused") << "refused" << false << QStringList({ "vxFirst" });
    QTest::newRow("second's control fails") << "control" << false << QStringList({ "vxFirst" });
    // The control for vxFirst goes through before its status read fails, so it is still listed.
    QTest::newRow("first's status fails") << "status" << false << QStringList({ "vxFirst" });
    QTest::newRow("manager refused") << "manager" << false << QStringList();
}

void TestServiceHandlingScm::stopDependentServices()
{
    QFETCH(QString, script);
    QFETCH(bool, result);
    QFETCH(QStringList, stopOrder);

    sm->addService(u"vxSvc", ServiceRunning);
    if (script != "none") {
        const std::uint32_t state = script == "stopped" ? ServiceStopped : ServiceRunning;
        sm->addService(u"vxFirst", state, { u"vxSvc" });
        sm->addService(u"vxSecond", state, { u"vxSvc" });
    }
    // Only one failure is scripted per row. The manager refusal covers the right to create
    // services: the test's own ReadControl open below still succeeds, so the refusal only hits the
    // manager open made inside stopDependentServices.
    if (script == "stuck")
        sm->setStopBehaviour(u"vxFirst", StandInServiceManager::Never, 5000);
    else if (script == "enum")
        sm->failCall(Call::EnumDependents, ErrorAccessDenied);
    else if (script == "refused")
        sm->denyAccess(u"vxSecond", ServiceStop);
    else if (script == "control")
        sm->failCall(Call::ControlService, 1061, u"vxSecond");
    else if (script == "status")
        sm->failCall(Call::QueryStatus, ErrorInvalidHandle, u"vxFirst");
    else if (script == "manager")
        sm->denyManagerAccess(ScManagerCreateService);

    const ServiceHandle manager = sm->openManager(ReadControl);
    // The handle passed in only has the right to list dependents.
    const ServiceHandle service = sm->openService(manager, u"vxSvc", ServiceEnumerateDependents);
    QVERIFY(service);
    ServiceHandlingSCM scm;
    // A QCOMPARE inside the lambda returns only from the lambda; the test goes on, but the failure
    // is still recorded.
    const QByteArray output = captureStdout([&] { QCOMPARE(scm.stopDependentServices(service), result); });
    // Closed here because the test opened them; cleanup checks that none are left open.
    sm->closeServiceHandle(service);
    sm->closeServiceHandle(manager);
    // stopDependentServices reports only through its return value: nothing is printed and nothing
    // is logged.
    QVERIFY(output.isEmpty());
    QVERIFY(loggedMessages().isEmpty());
    QCOMPARE(names(sm->stopOrder()), stopOrder);
}

void TestServiceHandlingScm::processId_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("state");
    QTest::addColumn<int>("result");

    QTest::newRow("stopped") << "vxSvc" << uint(ServiceStopped) << -1;
    // vxGhost is never added; the row's state then applies only to vxSvc.
    QTest::newRow("missing") << "vxGhost" << uint(ServiceStopped) << -1;
    QTest::newRow("running") << "vxSvc" << uint(ServiceRunning) << 4711;
    QTest::newRow("start pending") << "vxSvc" << uint(ServiceStartPending) << 4711;
}

void TestServiceHandlingScm::processId()
{
    QFETCH(QString, name);
    QFETCH(uint, state);
    QFETCH(int, result);

    sm->addService(u"vxSvc", state);
    // A stopped service keeps no process id.
    if (state != ServiceStopped)
        sm->setProcessId(u"vxSvc", 4711);
    ServiceHandlingSCM scm;
    int pid = 0;
    // processId prints nothing in any of these rows.
    QCOMPARE(captureStdout([&] { pid = scm.processId(name); }), QByteArray());
    QCOMPARE(pid, result);
    const QStringList logged = loggedMessages();
    // For a missing service the logged message names isRunning, which shows that processId asks
    // isRunning first.
    if (name == "vxGhost") {
        QCOMPARE(logged.size(), 1);
        QVERIFY2(handleMessage("isRunning", name).match(logged.first()).hasMatch(),
                 qPrintable(logged.first()));
    } else {
        QVERIFY(logged.isEmpty());
    }
}

void TestServiceHandlingScm::isRunning_data()
{
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("statusFails");
    QTest::addColumn<bool>("result");

    // Every state except stopped counts as running; a status read that fails counts as not
    // running.
    QTest::newRow("stopped") << uint(ServiceStopped) << false << false;
    QTest::newRow("start pending") << uint(ServiceStartPending) << false << true;
    QTest::newRow("stop pending") << uint(ServiceStopPending) << false << true;
    QTest::newRow("running") << uint(ServiceRunning) << false << true;
    QTest::newRow("continue pending") << uint(ServiceContinuePending) << false << true;
    QTest::newRow("pause pending") << uint(ServicePausePending) << false << true;
    QTest::newRow("paused") << uint(ServicePaused) << false << true;
    QTest::newRow("status read fails") << uint(ServiceRunning) << true << false;
}

void TestServiceHandlingScm::isRunning()
{
    QFETCH(uint, state);
    QFETCH(bool, statusFails);
    QFETCH(bool, result);

    sm->addService(u"vxSvc");
    sm->setStopBehaviour(u"vxSvc", StandInServiceManager::Never, 1000);
    sm->setState(u"vxSvc", state);
    if (statusFails)
        sm->failCall(Call::QueryStatus, ErrorAccessDenied);
    // Called on a const object, so isRunning must be a const member.
    const ServiceHandlingSCM scm;
    QCOMPARE(scm.isRunning("vxSvc"), result);
    // Even a failing status read is not logged.
    QVERIFY(loggedMessages().isEmpty());
}

void TestServiceHandlingScm::startType()
{
    sm->addService(u"vxSvc", ServiceRunning, { u"vxdbus" });
    // Kept to show that activate and deactivate change only the start type.
    const ServiceConfig before = sm->config(u"vxSvc");
    ServiceHandlingSCM scm;
    QVERIFY(!scm.isActivated("vxSvc"));

    QVERIFY(scm.activate("vxSvc"));
    QVERIFY(scm.isActivated("vxSvc"));
    ServiceConfig after = sm->config(u"vxSvc");
    // activate sets auto start and leaves the command, dependencies, display name, type and error
    // control untouched.
    QCOMPARE(after.startType, ServiceAutoStart);
    QCOMPARE(text(after.binaryPathName), text(before.binaryPathName));
    QCOMPARE(text(after.dependencies), text(before.dependencies));
    QCOMPARE(text(after.displayName), text(before.displayName));
    QCOMPARE(after.serviceType, before.serviceType);
    QCOMPARE(after.errorControl, before.errorControl);

    QVERIFY(scm.deactivate("vxSvc"));
    QVERIFY(!scm.isActivated("vxSvc"));
    after = sm->config(u"vxSvc");
    // deactivate goes back to demand start.
    QCOMPARE(after.startType, ServiceDemandStart);
    QCOMPARE(text(after.binaryPathName), text(before.binaryPathName));
    QVERIFY(loggedMessages().isEmpty());
}

void TestServiceHandlingScm::install_data()
{
    QTest::addColumn<QString>("exePath"); // $DIR: a temporary directory, $WDIR: the same with backslashes
    QTest::addColumn<bool>("createFile");
    QTest::addColumn<bool>("viaLauncher");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<bool>("dependsOnVxdbus");
    QTest::addColumn<QString>("installRoot");
    QTest::addColumn<QString>("command");

    const QString root = "C:\\Vx";
    // With the launcher, an existing executable gives -t with its base name and -b with its
    // directory in backslashes and quotes. vxPlayer2.exe gives -t vxPlayer plus -a "-n 1".
    QTest::newRow("launcher, existing player") << "$DIR/vxPlayer2.exe" << true << true << false << true
                                               << root << launcher + " -t vxPlayer -b \"$WDIR\" -a \"-n 1\"";
    // A path given with backslashes is found and gives the same command as with forward slashes.
    QTest::newRow("launcher, player given with backslashes")
        << "$WDIR\\vxPlayer2.exe" << true << true << false << true << root
        << launcher + " -t vxPlayer -b \"$WDIR\" -a \"-n 1\"";
    // The tool name ends at the first dot: vxTool.v2.exe gives -t vxTool.
    QTest::newRow("launcher, existing tool with dots")
        << "$DIR/vxTool.v2.exe" << true << true << false << false << root
        << launcher + " -t vxTool -b \"$WDIR\"";
    QTest::newRow("launcher, directory with a blank")
        << "$DIR/my dir/vxTool.exe" << true << true << false << true << root
        << launcher + " -t vxTool -b \"$WDIR\\my dir\"";
    // When the file does not exist or the path is empty, only -t with the service name is used.
    QTest::newRow("launcher, missing path")
        << "$DIR/vxPlayer2.exe" << false << true << false << true << root << launcher + " -t vxSvc";
    QTest::newRow("launcher, empty path")
        << "" << false << true << false << false << root << launcher + " -t vxSvc";
    // As user adds -u 1000 to the launcher command.
    QTest::newRow("launcher, as user")
        << "" << false << true << true << true << root << launcher + " -t vxSvc -u 1000";
    // The launcher path comes from VX_INSTALL_ROOT and is quoted whole when it contains a blank.
    QTest::newRow("launcher, root with a blank")
        << "" << false << true << false << true << "C:\\Program Files\\Vx"
        << "\"C:\\Program Files\\Vx\\tools\\current\\vxLauncher\\vxLauncher.exe\" -t vxSvc";
    // Without the launcher the command is the path as given, quoted only when it contains a blank,
    // and asUser adds nothing.
    QTest::newRow("plain executable")
        << "C:\\app\\app.exe" << false << false << true << true << root << "C:\\app\\app.exe";
    QTest::newRow("plain executable with a blank")
        << "C:\\Program Files\\app\\app.exe" << false << false << false << false << root
        << "\"C:\\Program Files\\app\\app.exe\"";
    // Without the launcher, an existing file's forward slashes are kept as they are.
    QTest::newRow("plain executable that exists")
        << "$DIR/vxPlayer2.exe" << true << false << false << true << root << "$DIR/vxPlayer2.exe";
}

void TestServiceHandlingScm::install()
{
    QFETCH(QString, exePath);
    QFETCH(bool, createFile);
    QFETCH(bool, viaLauncher);
    QFETCH(bool, asUser);
    QFETCH(bool, dependsOnVxdbus);
    QFETCH(QString, installRoot);
    QFETCH(QString, command);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Replaces the placeholders in a row's text: $WDIR with the temporary path in backslashes and
    // $DIR with the path as Qt gives it.
    const auto expand = [&](QString value) {
        return value.replace("$WDIR", QString(dir.path()).replace('/', '\\')).replace("$DIR", dir.path());
    };
    if (createFile) {
        // Created with forward slashes so QDir and QFile get a Qt path; an empty file is enough
        // for it to exist.
        const QString file = expand(exePath).replace('\\', '/');
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile exe(file);
        QVERIFY(exe.open(QIODevice::WriteOnly));
    }
    // Replaces the root set in init for rows that need another one.
    qputenv("VX_INSTALL_ROOT", installRoot.toUtf8());

    // The second argument is the as-user flag that adds -u to launcher commands.
    ServiceHandlingSCM scm(nullptr, asUser);
    QVERIFY(scm.install("vxSvc", "Svc display", "1.0", expand(exePath), dependsOnVxdbus, viaLauncher));
    const ServiceConfig config = sm->config(u"vxSvc");
    QCOMPARE(text(config.binaryPathName), expand(command));
    QCOMPARE(text(config.displayName), QString("Svc display"));
    QCOMPARE(names(sm->dependencies(u"vxSvc")), dependsOnVxdbus ? QStringList { "vxdbus" } : QStringList());
    // Every row expects a new service to run in its own process, start on demand, use normal error
    // control, run as LocalSystem and be left stopped.
    QCOMPARE(config.serviceType, ServiceWin32OwnProcess);
    QCOMPARE(config.startType, ServiceDemandStart);
    QCOMPARE(config.errorControl, ServiceErrorNormal);
    QCOMPARE(text(config.serviceStartName), QString("LocalSystem"));
    QCOMPARE(sm->status(u"vxSvc").currentState, ServiceStopped);
}

void TestServiceHandlingScm::installLogsDebug()
{
    ServiceHandlingSCM scm;
    QVERIFY(scm.install("vxSvc", "Svc display", "11.17.2", QString(), false, true));
    // Exactly one message: install logs its call at debug level and nothing more. loggedMessages
    // hides debug messages, so records is read directly.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().type, QtDebugMsg);
    QCOMPARE(records.first().category, QString("service.handling.scm"));
    QCOMPARE(records.first().message,
             QString("Installing service 'vxSvc' ('Svc display'), version '11.17.2'"));
}

void TestServiceHandlingScm::update_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("command");

    // update installs a missing service, with the launcher command and the service name.
    QTest::newRow("missing") << false << false << launcher + " -t vxSvc";
    QTest::newRow("installed") << true << false << launcher + " -t vxSvc";
    QTest::newRow("installed, as user") << true << true << launcher + " -t vxSvc -u 1000";
}

void TestServiceHandlingScm::update()
{
    QFETCH(bool, installed);
    QFETCH(bool, asUser);
    QFETCH(QString, command);

    // The installed service first gets auto start and a load order group, to show that update
    // keeps both.
    if (installed) {
        sm->addService(u"vxSvc", ServiceRunning);
        const ServiceHandle manager = sm->openManager(ScManagerAllAccess);
        const ServiceHandle service = sm->openService(manager, u"vxSvc", ServiceChangeConfig);
        QVERIFY(sm->changeServiceConfig(service, ServiceNoChange, ServiceAutoStart, ServiceNoChange, nullptr,
                                        u"group", nullptr, nullptr, nullptr, nullptr, nullptr));
        sm->closeServiceHandle(service);
        sm->closeServiceHandle(manager);
    }
    ServiceHandlingSCM scm(nullptr, asUser);
    QVERIFY(scm.update("vxSvc", "Svc display", "2.0"));
    const ServiceConfig config = sm->config(u"vxSvc");
    QCOMPARE(text(config.binaryPathName), command);
    QCOMPARE(text(config.displayName), QString("Svc display"));
    // In both rows the service ends up depending on vxdbus.
    QCOMPARE(names(sm->dependencies(u"vxSvc")), QStringList { "vxdbus" });
    QCOMPARE(config.startType, installed ? ServiceAutoStart : ServiceDemandStart);
    QCOMPARE(text(config.loadOrderGroup), installed ? QString("group") : QString());
    // Reconfiguring leaves a running service running.
    QCOMPARE(sm->status(u"vxSvc").currentState, installed ? ServiceRunning : ServiceStopped);
}

void TestServiceHandlingScm::updateConfigKeepsDependencies()
{
    sm->addService(u"vxSvc", ServiceStopped, { u"vxOther" });
    ServiceHandlingSCM scm;
    // With the last argument false, the command changes while the existing dependency on vxOther
    // is kept.
    QVERIFY(scm.updateConfig("vxSvc", "Svc display", "2.0", "C:\\x\\x.exe -y", false));
    QCOMPARE(text(sm->config(u"vxSvc").binaryPathName), QString("C:\\x\\x.exe -y"));
    QCOMPARE(names(sm->dependencies(u"vxSvc")), QStringList { "vxOther" });
}

void TestServiceHandlingScm::restart_data()
{
    QTest::addColumn<uint>("state");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("stopOrder");

    QTest::newRow("stopped") << uint(ServiceStopped) << QByteArray() << QStringList();
    QTest::newRow("running") << uint(ServiceRunning) << QByteArray("Service stopped successfully\n")
                             << QStringList { "vxSvc" };
}

void TestServiceHandlingScm::restart()
{
    QFETCH(uint, state);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, stopOrder);

    sm->addService(u"vxSvc", state);
    // For a stopped service there is no earlier process to compare with; restart must still leave
    // a different process id.
    const std::uint32_t pidBefore = sm->status(u"vxSvc").processId;
    ServiceHandlingSCM scm;
    bool restarted = false;
    // A stopped service is started with no stop, so nothing is printed; a running one prints
    // stop's success line first.
    QCOMPARE(captureStdout([&] { restarted = scm.restart("vxSvc"); }), output);
    QVERIFY(restarted);
    QCOMPARE(names(sm->stopOrder()), stopOrder);
    QCOMPARE(sm->status(u"vxSvc").currentState, ServiceRunning);
    QVERIFY(sm->status(u"vxSvc").processId != pidBefore);
    QVERIFY(loggedMessages().isEmpty());
}

void TestServiceHandlingScm::remove_data()
{
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("gone");

    QTest::newRow("stopped") << uint(ServiceStopped) << true;
    // A running service is not stopped first; it goes once it stops.
    QTest::newRow("running") << uint(ServiceRunning) << false;
}

void TestServiceHandlingScm::remove()
{
    QFETCH(uint, state);
    QFETCH(bool, gone);

    sm->addService(u"vxSvc", state);
    ServiceHandlingSCM scm;
    QVERIFY(scm.remove("vxSvc"));
    QCOMPARE(sm->hasService(u"vxSvc"), !gone);
    if (!gone) {
        QVERIFY(sm->isMarkedForDelete(u"vxSvc"));
        QCOMPARE(sm->status(u"vxSvc").currentState, state);
    }
    // isInstalled is false in both cases, the service that is only marked for delete included.
    QVERIFY(!scm.isInstalled("vxSvc"));
    QVERIFY(loggedMessages().isEmpty());
}

void TestServiceHandlingScm::startAndIsInstalled()
{
    // Added in its default state, which start then moves to running.
    sm->addService(u"vxSvc");
    ServiceHandlingSCM scm;
    QVERIFY(scm.isInstalled("vxSvc"));
    QVERIFY(!scm.isInstalled("vxGhost"));
    QVERIFY(scm.start("vxSvc"));
    QCOMPARE(sm->status(u"vxSvc").currentState, ServiceRunning);
    QVERIFY(scm.processId("vxSvc") > 0);
    // A second start request is refused by the manager, without a message.
    QVERIFY(!scm.start("vxSvc"));
    QVERIFY(loggedMessages().isEmpty());
}

void TestServiceHandlingScm::failures_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("state");
    QTest::addColumn<int>("call"); // -1: nothing injected
    // after lets that many calls of the same kind succeed before the injected failure.
    QTest::addColumn<int>("after");
    QTest::addColumn<uint>("error");
    QTest::addColumn<QString>("channel"); // stdout, critical, warning, info or handle (the handle message)
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("result");

    const uint running = ServiceRunning;
    const int none = -1;
    const int manager = int(Call::OpenManager), service = int(Call::OpenService);
    const int change = int(Call::ChangeConfig), status = int(Call::QueryStatus);
    const QString noManager = "Failed to get a handle to service manager.";

    QTest::newRow("install: manager") << "install"
                                      << "vxNew" << running << manager << 0 << 5u << "critical"
                                      << "Opening SCManager failed, error:  5 ." << 0;
    // Nothing is injected: vxSvc already exists, so creating it fails.
    QTest::newRow("install: create") << "install"
                                     << "vxSvc" << running << none << 0 << 0u << "critical"
                                     << "Creating service failed." << 0;
    for (const QString op : { "update", "activate", "deactivate" }) {
        const QByteArray prefix = op.toUtf8() + ": ";
        // The first manager and service opens are those of isInstalled.
        QTest::newRow(prefix + "manager") << op << "vxSvc" << running << manager << 1 << 5u << "critical"
                                          << "OpenSCManager failed ( 5 )" << 0;
        // For these operations a failed service open is printed, not logged.
        QTest::newRow(prefix + "service") << op << "vxSvc" << running << service << 1 << 5u << "stdout"
                                          << "OpenService failed (5)\n"
                                          << 0;
        // after is 0 here: the first configuration change fails and is logged as critical.
        QTest::newRow(prefix + "change") << op << "vxSvc" << running << change << 0 << 1072u << "critical"
                                         << "ChangeServiceConfig2 failed" << 0;
    }
    // The warning says activate for deactivate too.
    for (const QString op : { "activate", "deactivate" })
        QTest::newRow(op.toUtf8() + ": not installed")
            << op << "vxGhost" << running << none << 0 << 0u << "warning"
            << "Tried to activate service 'vxGhost' before it was installed" << 0;
    // These operations share one message for a refused manager open.
    for (const QString op : { "isInstalled", "isActivated", "isRunning", "remove", "start" })
        QTest::newRow(op.toUtf8() + ": manager")
            << op << "vxSvc" << running << manager << 0 << 5u << "critical" << noManager << 0;
    // vxGhost does not exist, so the service open fails without any injection. The message column
    // holds the operation name that handleMessage puts into the pattern.
    for (const QString op : { "isActivated", "isRunning", "remove", "start" })
        QTest::newRow(op.toUtf8() + ": service")
            << op << "vxGhost" << running << none << 0 << 0u << "handle" << op << 0;
    QTest::newRow("isActivated: configuration")
        << "isActivated"
        << "vxSvc" << running << int(Call::QueryConfig) << 0 << 122u << "critical"
        << "QueryServiceConfig() failed, error:  122" << 0;
    // processId returns -1 on every failure.
    QTest::newRow("processId: missing") << "processId"
                                        << "vxGhost" << running << none << 0 << 0u << "handle"
                                        << "isRunning" << -1;
    // The first opens and status read are those of isRunning.
    QTest::newRow("processId: manager") << "processId"
                                        << "vxSvc" << running << manager << 1 << 5u << "stdout"
                                        << "OpenSCManager failed (5)\n"
                                        << -1;
    QTest::newRow("processId: service") << "processId"
                                        << "vxSvc" << running << service << 1 << 5u << "stdout"
                                        << "OpenService failed (5)\n"
                                        << -1;
    QTest::newRow("processId: status") << "processId"
                                       << "vxSvc" << running << status << 1 << 6u << "stdout"
                                       << "QueryServiceStatusEx failed (6)\n"
                                       << -1;
    // stop prints its failures, each with the error in parentheses; these rows show which step
    // fails.
    QTest::newRow("stop: manager") << "stop"
                                   << "vxSvc" << running << manager << 0 << 5u << "stdout"
                                   << "OpenSCManager failed (5)\n"
                                   << 0;
    // The error comes from the manager itself for the missing service; nothing is injected.
    QTest::newRow("stop: service") << "stop"
                                   << "vxGhost" << running << none << 0 << 0u << "stdout"
                                   << "OpenService failed (1060)\n"
                                   << 0;
    QTest::newRow("stop: status") << "stop"
                                  << "vxSvc" << running << status << 0 << 6u << "stdout"
                                  << "QueryServiceStatusEx failed (6)\n"
                                  << 0;
    QTest::newRow("stop: status while stopping") << "stop"
                                                 << "vxSvc" << running << status << 1 << 6u << "stdout"
                                                 << "QueryServiceStatusEx failed (6)\n"
                                                 << 0;
    // The first status read sees stop pending and prints a line; the next read fails.
    QTest::newRow("stop: status while stop pending")
        << "stop"
        << "vxSvc" << uint(ServiceStopPending) << status << 1 << 6u << "stdout"
        << "Service stop pending...\nQueryServiceStatusEx failed (6)\n"
        << 0;
    QTest::newRow("stop: control") << "stop"
                                   << "vxSvc" << running << int(Call::ControlService) << 0 << 1061u
                                   << "stdout"
                                   << "ControlService failed (1061)\n"
                                   << 0;
    // restart turns a failed stop into an info message and returns false; for rows checked through
    // the log, stop's printed line is not compared.
    QTest::newRow("restart: stop failed")
        << "restart"
        << "vxSvc" << running << int(Call::ControlService) << 0 << 1061u << "info"
        << "Could not stop service 'vxSvc'" << 0;
}

namespace {

// Returns the operation's result as an int so one column holds all results: bools become 0 or 1
// and processId keeps its pid or -1.
int runOperation(ServiceHandlingSCM &scm, const QString &operation, const QString &name)
{
    // install is run with an empty path, through the launcher, depending on vxdbus.
    if (operation == "install")
        return scm.install(name, "Display", "1.0", QString(), true, true);
    if (operation == "update")
        return scm.update(name, "Display", "1.0");
    if (operation == "processId")
        return scm.processId(name);
    const QHash<QString, bool (ServiceHandlingSCM::*)(const QString &)> operations {
        { "remove", &ServiceHandlingSCM::remove },     { "isInstalled", &ServiceHandlingSCM::isInstalled },
        { "start", &ServiceHandlingSCM::start },       { "stop", &ServiceHandlingSCM::stop },
        { "activate", &ServiceHandlingSCM::activate }, { "deactivate", &ServiceHandlingSCM::deactivate },
        { "restart", &ServiceHandlingSCM::restart }
    };
    // isActivated and isRunning are called directly: as the const in their handle message shows,
    // they do not fit the table's non-const member pointer type.
    if (operation == "isActivated")
        return scm.isActivated(name);
    if (operation == "isRunning")
        return scm.isRunning(name);
    return (scm.*operations.value(operation))(name);
}

} // namespace

void TestServiceHandlingScm::failures()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(uint, state);
    QFETCH(int, call);
    QFETCH(int, after);
    QFETCH(uint, error);
    QFETCH(QString, channel);
    QFETCH(QString, message);
    QFETCH(int, result);

    // Every row starts from vxSvc running, moved to the row's state with wait hint 5000, and a
    // stop that ends after two polls with hint 1000.
    sm->addService(u"vxSvc", ServiceRunning);
    sm->setStopBehaviour(u"vxSvc", 2, 1000);
    sm->setState(u"vxSvc", state, 5000);
    // Injects the error on the chosen call kind for any service, after the given number of
    // successful calls.
    if (call >= 0)
        sm->failCall(Call(call), error, {}, after);
    const ServiceConfig before = sm->config(u"vxSvc");
    ServiceHandlingSCM scm;
    int outcome = 0;
    const QByteArray output = captureStdout([&] { outcome = runOperation(scm, operation, name); });
    QCOMPARE(outcome, result);
    const QStringList logged = loggedMessages();
    // Only the row's channel may carry the message. Rows on standard output need an empty log;
    // rows on the log compare it exactly and ignore standard output.
    if (channel == "stdout") {
        QCOMPARE(output, message.toUtf8());
        QCOMPARE(logged, QStringList());
    } else if (channel == "handle") {
        QCOMPARE(logged.size(), 1);
        QVERIFY2(handleMessage(message, name).match(logged.first()).hasMatch(), qPrintable(logged.first()));
    } else {
        QCOMPARE(logged, QStringList { channel + ": " + message });
    }
    // Whatever fails, vxSvc keeps its command and start type, and the missing vxGhost is never
    // created.
    QCOMPARE(text(sm->config(u"vxSvc").binaryPathName), text(before.binaryPathName));
    QCOMPARE(sm->config(u"vxSvc").startType, before.startType);
    QVERIFY(!sm->hasService(u"vxGhost"));
}

void TestServiceHandlingScm::accessRights_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<uint>("state");
    QTest::addColumn<uint>("managerAccess");
    QTest::addColumn<uint>("serviceAccess");
    QTest::addColumn<int>("result");

    const uint all = ScManagerAllAccess, read = ReadControl, running = ServiceRunning;
    // stop needs to stop the service, read its status and list its dependents; processId gets the
    // same rights.
    const uint stopRights = ServiceStop | ServiceQueryStatus | ServiceEnumerateDependents;
    const uint reconfigure = ServiceQueryConfig | ServiceChangeConfig;
    // install creates vxNew, so no service rights are granted.
    QTest::newRow("install") << "install" << running << all << 0u << 1;
    QTest::newRow("remove") << "remove" << running << all << uint(Delete) << 1;
    QTest::newRow("isInstalled") << "isInstalled" << running << read << uint(ServiceQueryConfig) << 1;
    QTest::newRow("start") << "start" << uint(ServiceStopped) << read << uint(ServiceStart) << 1;
    QTest::newRow("stop") << "stop" << running << all << stopRights << 1;
    QTest::newRow("activate") << "activate" << running << all << reconfigure << 1;
    QTest::newRow("deactivate") << "deactivate" << running << all << reconfigure << 1;
    // isActivated returns 0 because a newly added service is not set to auto start, not because a
    // right is missing.
    QTest::newRow("isActivated") << "isActivated" << running << all << uint(ServiceQueryConfig) << 0;
    QTest::newRow("isRunning") << "isRunning" << running << read << uint(ServiceQueryStatus) << 1;
    QTest::newRow("update") << "update" << running << all << reconfigure << 1;
    QTest::newRow("processId") << "processId" << running << all << stopRights << 4711;
}

// Each operation asks for no more rights than it needs: everything else is refused here.
void TestServiceHandlingScm::accessRights()
{
    QFETCH(QString, operation);
    QFETCH(uint, state);
    QFETCH(uint, managerAccess);
    QFETCH(uint, serviceAccess);
    QFETCH(int, result);

    sm->addService(u"vxSvc", state);
    sm->setProcessId(u"vxSvc", state == ServiceStopped ? 0 : 4711);
    // Stop behaviour 0 makes the service stop at the control, with no waits.
    sm->setStopBehaviour(u"vxSvc", 0, 0);
    // Denying the complement of the row's mask refuses every right outside it.
    sm->denyManagerAccess(~managerAccess);
    sm->denyAccess(u"vxSvc", ~serviceAccess);
    ServiceHandlingSCM scm;
    const QString name = operation == "install" ? "vxNew" : "vxSvc";
    // -2 matches no expected result, so an outcome that is never assigned fails the comparison.
    int outcome = -2;
    captureStdout([&] { outcome = runOperation(scm, operation, name); });
    QCOMPARE(outcome, result);
    // A refused right would appear as a logged failure, so the log must stay empty.
    QCOMPARE(loggedMessages(), QStringList());
}

void TestServiceHandlingScm::metaTypes()
{
    for (const char *className : { "ServiceHandlingSCM", "ServiceInstance" }) {
        // Both classes must be registered under their pointer type name, and newInstance needs an
        // invokable constructor that it can call with no arguments.
        const QMetaType type = QMetaType::fromName(QByteArray(className) + '*');
        QVERIFY2(type.isValid(), className);
        const QMetaObject *meta = type.metaObject();
        QVERIFY(meta);
        std::unique_ptr<QObject> object(meta->newInstance());
        QVERIFY(object);
        QCOMPARE(object->metaObject()->className(), className);
    }
    ServiceHandlingSCM scm;
    QVERIFY(scm.inherits("ServiceHandling"));
    QVERIFY(qobject_cast<ServiceHandling *>(&scm));
}

void TestServiceHandlingScm::instance()
{
    const ServiceInstance defaults;
    // A default instance creates its own service handling object, parented to the instance.
    QVERIFY(defaults.serviceHandling);
    QCOMPARE(defaults.serviceHandling->parent(), &defaults);
    QVERIFY(defaults.name.isEmpty());
    QVERIFY(defaults.dependsOnVxdbus);

    ServiceInstance instance(nullptr, "vxSvc", QString(), "1.0", true, "C:\\x.exe", false);
    // An empty display name falls back to the service name.
    QCOMPARE(instance.displayName, QString("vxSvc"));
    QCOMPARE(instance.version, QString("1.0"));
    QCOMPARE(instance.exePath, QString("C:\\x.exe"));
    QVERIFY(!instance.dependsOnVxdbus);
    QCOMPARE(ServiceInstance(nullptr, "vxSvc", "Shown").displayName, QString("Shown"));
    // The instance's service control runs the launcher as the user it was made for.
    QVERIFY(instance.serviceHandling->update("vxSvc", "Svc", "1.0"));
    QCOMPARE(text(sm->config(u"vxSvc").binaryPathName), launcher + " -t vxSvc -u 1000");
}

QTEST_GUILESS_MAIN(TestServiceHandlingScm)
#include "tst_servicehandlingscm.moc"
