/*
 * Exercises StandInServiceManager through the calls a service manager offers: it opens manager and
 * service handles with access masks, queries and changes configuration, and enumerates dependents.
 * It also covers start, stop and delete, along with scripted failures, a virtual clock and a
 * per-thread last error. Each test starts from init's fresh manager, which holds one running
 * service, vxSvc, and an all-access manager handle. cleanup closes that handle and requires zero
 * open handles, so every test must close what it opens. The last two tests turn to the
 * process-wide default manager and to InProcessServiceManager.
 */
#include "framework/platform/inprocessservicemanager.h"
#include "tests/support/standinservicemanager.h"

#include <QTest>

#include <thread>

using namespace Platform;
using Call = StandInServiceManager::Call;

class TestServiceManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openService_data();
    void openService();
    void handleAccess_data();
    void handleAccess();
    void createService();
    void changeConfig();
    void configBuffer();
    void dependents();
    void stopScript_data();
    void stopScript();
    void stopRefused_data();
    void stopRefused();
    void start();
    void deleteService();
    void injectedFailures();
    void virtualClock();
    void lastErrorPerThread();
    void defaultManager();
    void inProcessLifecycle();

private:
    // Opens a service through the test's manager handle; a failed open yields 0, with the reason
    // left in lastError.
    ServiceHandle open(const char16_t *name, std::uint32_t access);
    void close(ServiceHandle service);

    // Recreated by init before each test function and each data row, so no state carries across.
    std::unique_ptr<StandInServiceManager> sm;
    ServiceHandle manager = 0;
};

ServiceHandle TestServiceManager::open(const char16_t *name, std::uint32_t access)
{
    return sm->openService(manager, name, access);
}

// QVERIFY in a void helper returns only from the helper: a failed close is recorded, but the
// caller carries on.
void TestServiceManager::close(ServiceHandle service) { QVERIFY(sm->closeServiceHandle(service)); }

void TestServiceManager::init()
{
    sm = std::make_unique<StandInServiceManager>();
    sm->useVirtualClock();
    manager = sm->openManager(ScManagerAllAccess);
    QVERIFY(manager);
    sm->addService(u"vxSvc", ServiceRunning);
}

void TestServiceManager::cleanup()
{
    // Any service handle a test leaks keeps openHandles above zero and fails here. A second close
    // of the same handle must then fail with ErrorInvalidHandle.
    QVERIFY(sm->closeServiceHandle(manager));
    QCOMPARE(sm->openHandles(), std::size_t(0));
    QVERIFY(!sm->closeServiceHandle(manager));
    QCOMPARE(sm->lastError(), ErrorInvalidHandle);
}

void TestServiceManager::openService_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("script");
    // A row with error 0 must open; any other value is the lastError the failed open must leave.
    QTest::addColumn<uint>("error"); // 0: opens

    QTest::newRow("granted") << "vxSvc"
                             << "" << 0u;
    QTest::newRow("missing") << "vxGhost"
                             << "" << uint(ErrorServiceDoesNotExist);
    QTest::newRow("refused right") << "vxSvc"
                                   << "deny" << uint(ErrorAccessDenied);
    // Denying ServiceStop does not matter when only ServiceQueryStatus is asked for, because
    // refusal is checked per right.
    QTest::newRow("other right refused") << "vxSvc"
                                         << "deny other" << 0u;
    QTest::newRow("null manager") << "vxSvc"
                                  << "null manager" << uint(ErrorInvalidHandle);
    QTest::newRow("marked for deletion") << "vxSvc"
                                         << "deleted" << uint(ErrorServiceMarkedForDelete);
}

void TestServiceManager::openService()
{
    QFETCH(QString, name);
    QFETCH(QString, script);
    QFETCH(uint, error);

    if (script == "deny")
        sm->denyAccess(u"vxSvc", ServiceQueryStatus);
    if (script == "deny other")
        sm->denyAccess(u"vxSvc", ServiceStop);
    // Kept open until the end, because a service marked for deletion lingers while it has open
    // handles (see deleteService).
    ServiceHandle deleted = 0;
    if (script == "deleted") {
        deleted = open(u"vxSvc", Delete);
        QVERIFY(sm->deleteService(deleted));
    }
    // Passing 0 in place of the manager handle gives the null-manager row.
    const ServiceHandle service = sm->openService(script == "null manager" ? 0 : manager,
                                                  name.toStdU16String().c_str(), ServiceQueryStatus);
    // Both directions are checked: an error row must get handle 0 and that exact lastError, and a
    // success row must get a handle it then closes.
    QCOMPARE(service != 0, error == 0);
    if (service)
        close(service);
    else
        QCOMPARE(sm->lastError(), error);
    if (deleted)
        close(deleted);
}

void TestServiceManager::handleAccess_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<uint>("granted");
    QTest::addColumn<bool>("succeeds");

    // Each row opens vxSvc with only the granted mask and makes one call, which must fail with
    // ErrorAccessDenied unless the call's right is in the mask. Stop plus QueryStatus is not
    // enough for enumerate; only all access passes it here.
    const uint all = ServiceAllAccess;
    QTest::newRow("status, granted") << "status" << uint(ServiceQueryStatus) << true;
    QTest::newRow("status, not granted") << "status" << uint(ServiceQueryConfig) << false;
    QTest::newRow("config, not granted") << "config" << uint(ServiceQueryStatus) << false;
    QTest::newRow("change, not granted") << "change" << uint(ServiceQueryConfig) << false;
    QTest::newRow("change, granted") << "change" << uint(ServiceChangeConfig) << true;
    QTest::newRow("control, not granted") << "control" << uint(ServiceQueryStatus) << false;
    QTest::newRow("control, granted") << "control" << uint(ServiceStop) << true;
    QTest::newRow("enumerate, not granted") << "enumerate" << uint(ServiceStop | ServiceQueryStatus) << false;
    QTest::newRow("enumerate, all access") << "enumerate" << all << true;
    QTest::newRow("delete, not granted") << "delete" << uint(ServiceStop) << false;
    QTest::newRow("start, not granted") << "start" << uint(ServiceQueryStatus) << false;
}

void TestServiceManager::handleAccess()
{
    QFETCH(QString, call);
    QFETCH(uint, granted);
    QFETCH(bool, succeeds);

    // Opening with any mask succeeds here; rights are checked when a call is made on the handle.
    const ServiceHandle service = open(u"vxSvc", granted);
    QVERIFY(service);
    ServiceStatus status;
    ServiceConfig config;
    std::uint32_t needed = 0;
    std::vector<DependentService> dependents;
    bool result = false;
    if (call == "status")
        result = sm->queryServiceStatus(service, status);
    else if (call == "config")
        result = sm->queryServiceConfig(service, config, 4096, needed);
    else if (call == "change")
        result = sm->changeServiceConfig(service, ServiceNoChange, ServiceAutoStart, ServiceNoChange, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    else if (call == "control")
        result = sm->controlService(service, ServiceControlStop, status);
    else if (call == "enumerate")
        result = sm->enumDependentServices(service, ServiceActive, 0, needed, dependents);
    else if (call == "delete")
        result = sm->deleteService(service);
    else if (call == "start")
        result = sm->startService(service);
    QCOMPARE(result, succeeds);
    if (!succeeds)
        QCOMPARE(sm->lastError(), ErrorAccessDenied);
    close(service);
}

void TestServiceManager::createService()
{
    // Dependencies are a list of names separated by \0 and ended by the literal's own terminator,
    // so this yields vxdbus and vxOther. The account is not given, and the config then reports
    // LocalSystem; the new service begins stopped.
    const ServiceHandle service = sm->createService(
        manager, u"vxNew", u"New one", ServiceAllAccess, ServiceWin32OwnProcess, ServiceDemandStart,
        ServiceErrorNormal, u"C:\\x.exe -a", nullptr, nullptr, u"vxdbus\0vxOther\0", nullptr, nullptr);
    QVERIFY(service);
    close(service);
    const ServiceConfig config = sm->config(u"vxNew");
    QCOMPARE(QString::fromStdU16String(config.binaryPathName), QString("C:\\x.exe -a"));
    QCOMPARE(QString::fromStdU16String(config.displayName), QString("New one"));
    QCOMPARE(QString::fromStdU16String(config.serviceStartName), QString("LocalSystem"));
    QCOMPARE(config.startType, ServiceDemandStart);
    QCOMPARE(sm->dependencies(u"vxNew"), std::vector<std::u16string>({ u"vxdbus", u"vxOther" }));
    QCOMPARE(sm->status(u"vxNew").currentState, ServiceStopped);

    // Creating under an existing name fails with ErrorServiceExists.
    QVERIFY(!sm->createService(manager, u"vxNew", nullptr, 0, 0, 0, 0, u"y", nullptr, nullptr, nullptr,
                               nullptr, nullptr));
    QCOMPARE(sm->lastError(), ErrorServiceExists);
    // A manager handle opened with only ReadControl cannot create services.
    const ServiceHandle readOnly = sm->openManager(ReadControl);
    QVERIFY(!sm->createService(readOnly, u"vxOther", nullptr, 0, 0, 0, 0, u"y", nullptr, nullptr, nullptr,
                               nullptr, nullptr));
    QCOMPARE(sm->lastError(), ErrorAccessDenied);
    close(readOnly);
}

void TestServiceManager::changeConfig()
{
    const ServiceConfig before = sm->config(u"vxSvc");
    const ServiceHandle service = open(u"vxSvc", ServiceChangeConfig);
    // Passing ServiceNoChange and null strings throughout must leave the whole config as it was.
    QVERIFY(sm->changeServiceConfig(service, ServiceNoChange, ServiceNoChange, ServiceNoChange, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ServiceConfig after = sm->config(u"vxSvc");
    QCOMPARE(after.startType, before.startType);
    QVERIFY(after.binaryPathName == before.binaryPathName && after.dependencies == before.dependencies);

    // Only the supplied values change here (start type, binary path, dependencies and display
    // name), while the service type stays the same.
    QVERIFY(sm->changeServiceConfig(service, ServiceNoChange, ServiceAutoStart, ServiceNoChange, u"z.exe",
                                    nullptr, nullptr, u"vxdbus\0", nullptr, nullptr, u"Shown"));
    after = sm->config(u"vxSvc");
    QCOMPARE(after.startType, ServiceAutoStart);
    QCOMPARE(after.serviceType, before.serviceType);
    QVERIFY(after.binaryPathName == u"z.exe" && after.displayName == u"Shown");
    QCOMPARE(sm->dependencies(u"vxSvc"), std::vector<std::u16string> { u"vxdbus" });
    close(service);
}

void TestServiceManager::configBuffer()
{
    const ServiceHandle service = open(u"vxSvc", ServiceQueryConfig);
    ServiceConfig config;
    std::uint32_t needed = 0;
    // This is size negotiation. A too-small buffer fails with ErrorInsufficientBuffer and writes
    // the required size into needed. One byte less still fails, and exactly that size succeeds.
    QVERIFY(!sm->queryServiceConfig(service, config, 0, needed));
    QCOMPARE(sm->lastError(), ErrorInsufficientBuffer);
    QVERIFY(needed > 0);
    QVERIFY(!sm->queryServiceConfig(service, config, needed - 1, needed));
    QVERIFY(sm->queryServiceConfig(service, config, needed, needed));
    QVERIFY(config.binaryPathName == u"vxSvc.exe");
    close(service);
}

void TestServiceManager::dependents()
{
    // vxA is running, vxIdle stopped and vxB paused, all depending on vxSvc, while vxUnrelated
    // depends on nothing. ServiceActive leaves vxIdle out and counts the paused vxB, so two
    // dependents are expected.
    sm->addService(u"vxA", ServiceRunning, { u"vxSvc" });
    sm->addService(u"vxIdle", ServiceStopped, { u"vxSvc" });
    sm->addService(u"vxB", ServicePaused, { u"vxOther", u"vxSvc" });
    sm->addService(u"vxUnrelated", ServiceRunning);
    const ServiceHandle service = open(u"vxSvc", ServiceEnumerateDependents);
    const ServiceHandle unrelated = open(u"vxUnrelated", ServiceEnumerateDependents);
    std::uint32_t needed = 0;
    std::vector<DependentService> found;
    // A service without dependents succeeds even with a zero buffer.
    QVERIFY(sm->enumDependentServices(unrelated, ServiceActive, 0, needed, found));
    QVERIFY(found.empty());

    // With dependents and a zero buffer, the call fails with ErrorMoreData and reports the size
    // needed. Retrying with that size succeeds, returning vxA before vxB.
    QVERIFY(!sm->enumDependentServices(service, ServiceActive, 0, needed, found));
    QCOMPARE(sm->lastError(), ErrorMoreData);
    QVERIFY(sm->enumDependentServices(service, ServiceActive, needed, needed, found));
    QCOMPARE(found.size(), std::size_t(2));
    QVERIFY(found[0].serviceName == u"vxA" && found[1].serviceName == u"vxB");
    QCOMPARE(found[1].status.currentState, ServicePaused);
    close(unrelated);
    close(service);
}

void TestServiceManager::stopScript_data()
{
    QTest::addColumn<int>("polls");
    QTest::addColumn<QList<uint>>("states"); // after the control, then after each status read

    const uint pending = ServiceStopPending, stopped = ServiceStopped;
    // polls is the number of status reads that still see StopPending. With three polls, for
    // example, the control and reads one to three show pending, and the fourth shows stopped.
    // Never keeps the service pending through all 50 reads.
    QTest::newRow("at once") << 0 << QList<uint> { stopped, stopped };
    QTest::newRow("one poll") << 1 << QList<uint> { pending, stopped, stopped };
    QTest::newRow("three polls") << 3 << QList<uint> { pending, pending, pending, stopped };
    QTest::newRow("stuck") << int(StandInServiceManager::Never) << QList<uint>(50, pending);
}

void TestServiceManager::stopScript()
{
    QFETCH(int, polls);
    QFETCH(QList<uint>, states);

    // While pending, the service reports process 4711 and a wait hint of 2500; once stopped it
    // reports 0 for both, as the loop checks.
    sm->setProcessId(u"vxSvc", 4711);
    sm->setStopBehaviour(u"vxSvc", polls, 2500);
    const ServiceHandle service = open(u"vxSvc", ServiceStop | ServiceQueryStatus);
    ServiceStatus status;
    QVERIFY(sm->controlService(service, ServiceControlStop, status));
    QCOMPARE(status.currentState, states.first());
    for (qsizetype i = 1; i < states.size(); ++i) {
        QVERIFY(sm->queryServiceStatus(service, status));
        QCOMPARE(status.currentState, states.at(i));
        QCOMPARE(status.waitHint, states.at(i) == ServiceStopped ? 0u : 2500u);
        QCOMPARE(status.processId, states.at(i) == ServiceStopped ? 0u : 4711u);
    }
    // Only the one stop is recorded, however many status reads followed it.
    QVERIFY(sm->stopOrder() == std::vector<std::u16string> { u"vxSvc" });
    close(service);
}

void TestServiceManager::stopRefused_data()
{
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("runningDependent");
    QTest::addColumn<uint>("error");

    // Each refusal has its own error: a stopped service is not active, one already stopping cannot
    // accept the control, and a running dependent blocks the stop.
    QTest::newRow("stopped") << uint(ServiceStopped) << false << uint(ErrorServiceNotActive);
    QTest::newRow("stop pending") << uint(ServiceStopPending) << false << uint(ErrorServiceCannotAcceptCtrl);
    QTest::newRow("running dependent") << uint(ServiceRunning) << true << uint(ErrorDependentServicesRunning);
}

void TestServiceManager::stopRefused()
{
    QFETCH(uint, state);
    QFETCH(bool, runningDependent);
    QFETCH(uint, error);

    sm->setState(u"vxSvc", state);
    if (runningDependent)
        sm->addService(u"vxDependent", ServiceRunning, { u"vxSvc" });
    const ServiceHandle service = open(u"vxSvc", ServiceStop);
    ServiceStatus status;
    QVERIFY(!sm->controlService(service, ServiceControlStop, status));
    QCOMPARE(sm->lastError(), error);
    // A refused stop must leave stopOrder empty.
    QVERIFY(sm->stopOrder().empty());
    close(service);
}

void TestServiceManager::start()
{
    sm->addService(u"vxIdle");
    sm->addService(u"vxSlow");
    // vxSlow is scripted to stay in StartPending after a start instead of reaching Running.
    sm->setStartState(u"vxSlow", ServiceStartPending);
    const ServiceHandle idle = open(u"vxIdle", ServiceStart);
    const ServiceHandle slow = open(u"vxSlow", ServiceStart);
    QCOMPARE(sm->status(u"vxIdle").processId, 0u);
    QVERIFY(sm->startService(idle));
    QCOMPARE(sm->status(u"vxIdle").currentState, ServiceRunning);
    QVERIFY(sm->status(u"vxIdle").processId != 0);
    // A second start of a running service fails with ErrorServiceAlreadyRunning.
    QVERIFY(!sm->startService(idle));
    QCOMPARE(sm->lastError(), ErrorServiceAlreadyRunning);
    QVERIFY(sm->startService(slow));
    QCOMPARE(sm->status(u"vxSlow").currentState, ServiceStartPending);
    // Each start hands out its own process id.
    QVERIFY(sm->status(u"vxSlow").processId != sm->status(u"vxIdle").processId);
    close(slow);
    close(idle);
}

void TestServiceManager::deleteService()
{
    const ServiceHandle service = open(u"vxSvc", Delete | ServiceStop | ServiceQueryStatus);
    QVERIFY(sm->deleteService(service));
    QVERIFY(sm->isMarkedForDelete(u"vxSvc"));
    // Marking a service twice fails with ErrorServiceMarkedForDelete.
    QVERIFY(!sm->deleteService(service));
    QCOMPARE(sm->lastError(), ErrorServiceMarkedForDelete);
    // A running service stays until it is stopped and its last handle is closed.
    ServiceStatus status;
    // Zero polls and a zero wait hint make the stop finish at once, so only the open handle still
    // keeps vxSvc.
    sm->setStopBehaviour(u"vxSvc", 0, 0);
    QVERIFY(sm->controlService(service, ServiceControlStop, status));
    QVERIFY(sm->hasService(u"vxSvc"));
    close(service);
    QVERIFY(!sm->hasService(u"vxSvc"));
}

void TestServiceManager::injectedFailures()
{
    sm->addService(u"vxOther", ServiceRunning);
    // The first two status reads of vxSvc succeed, and later ones fail with ErrorInvalidHandle
    // until clearFailures; vxOther is not affected.
    sm->failCall(Call::QueryStatus, ErrorInvalidHandle, u"vxSvc", 2);
    const ServiceHandle service = open(u"vxSvc", ServiceQueryStatus);
    const ServiceHandle other = open(u"vxOther", ServiceQueryStatus);
    ServiceStatus status;
    QVERIFY(sm->queryServiceStatus(service, status));
    QVERIFY(sm->queryServiceStatus(service, status));
    QVERIFY(!sm->queryServiceStatus(service, status));
    QCOMPARE(sm->lastError(), ErrorInvalidHandle);
    QVERIFY(!sm->queryServiceStatus(service, status));
    QVERIFY(sm->queryServiceStatus(other, status));
    sm->clearFailures();
    QVERIFY(sm->queryServiceStatus(service, status));

    // With no service named, the failure applies to openManager itself.
    sm->failCall(Call::OpenManager, ErrorAccessDenied);
    QVERIFY(!sm->openManager(ReadControl));
    QCOMPARE(sm->lastError(), ErrorAccessDenied);
    sm->clearFailures();
    // Once this right is denied, asking for all access is refused, while ReadControl still opens.
    sm->denyManagerAccess(ScManagerCreateService);
    QVERIFY(!sm->openManager(ScManagerAllAccess));
    const ServiceHandle readOnly = sm->openManager(ReadControl);
    QVERIFY(readOnly);
    close(readOnly);
    close(other);
    close(service);
}

void TestServiceManager::virtualClock()
{
    // Starting near the top of the 32-bit range: 0xFFFFFF00 + 0x100 wraps to 0. Each sleep
    // advances the tick count by its length and is logged in sleeps.
    sm->useVirtualClock(0xFFFFFF00u);
    QCOMPARE(sm->tickCount(), 0xFFFFFF00u);
    sm->sleep(0x100);
    QCOMPARE(sm->tickCount(), 0u);
    sm->sleep(30000);
    QCOMPARE(sm->tickCount(), 30000u);
    QCOMPARE(sm->sleeps(), std::vector<std::uint32_t>({ 0x100, 30000 }));
}

void TestServiceManager::lastErrorPerThread()
{
    QVERIFY(!open(u"vxGhost", ServiceQueryStatus));
    std::uint32_t seenByOther = 1;
    // A new thread sees 0 rather than this thread's ErrorServiceDoesNotExist, and this thread's
    // value survives the read.
    std::thread other([&] { seenByOther = sm->lastError(); });
    other.join();
    QCOMPARE(seenByOther, 0u);
    QCOMPARE(sm->lastError(), ErrorServiceDoesNotExist);
}

void TestServiceManager::defaultManager()
{
    // Linux has none of the installation's services: the default manager opens, and knows no service.
    ServiceManager &standard = serviceManager();
    const ServiceHandle handle = standard.openManager(ScManagerAllAccess);
    QVERIFY(handle);
    QVERIFY(!standard.openService(handle, u"vxdbus", ServiceQueryStatus));
    QCOMPARE(standard.lastError(), ErrorServiceDoesNotExist);
    QVERIFY(standard.closeServiceHandle(handle));

    // setServiceManager takes ownership of the replacement, which serviceManager then returns;
    // passing nullptr goes back to a default.
    auto replacement = std::make_unique<StandInServiceManager>();
    replacement->addService(u"vxSvc");
    StandInServiceManager *installed = replacement.get();
    setServiceManager(std::move(replacement));
    QCOMPARE(&serviceManager(), installed);
    setServiceManager(nullptr);
    // The restored default is a fresh, empty one.
    ServiceManager &restored = serviceManager();
    const ServiceHandle again = restored.openManager(ReadControl);
    QVERIFY(!restored.openService(again, u"vxSvc", ServiceQueryStatus));
    QVERIFY(restored.closeServiceHandle(again));
}

void TestServiceManager::inProcessLifecycle()
{
    // Production's manager, without a script: a service it installs starts, stops after one
    // pending status read with the usual wait hint, and goes once deleted and closed.
    InProcessServiceManager production;
    const ServiceHandle scm = production.openManager(ScManagerAllAccess);
    const ServiceHandle service = production.createService(
        scm, u"vxNew", nullptr, ServiceAllAccess, ServiceWin32OwnProcess, ServiceDemandStart,
        ServiceErrorNormal, u"C:\\x.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
    QVERIFY(service);
    ServiceStatus status;
    QVERIFY(production.startService(service));
    QVERIFY(production.queryServiceStatus(service, status));
    QCOMPARE(status.currentState, ServiceRunning);
    QVERIFY(status.processId != 0);
    QVERIFY(production.controlService(service, ServiceControlStop, status));
    QCOMPARE(status.currentState, ServiceStopPending);
    // 1000 is the wait hint this manager reports while a stop is pending; one status read later
    // the service is stopped.
    QCOMPARE(status.waitHint, 1000u);
    QVERIFY(production.queryServiceStatus(service, status));
    QCOMPARE(status.currentState, ServiceStopped);
    QCOMPARE(status.processId, 0u);
    // The service is only marked for deletion while its handle is open; after the close, opening
    // it by name fails with ErrorServiceDoesNotExist.
    QVERIFY(production.deleteService(service));
    QVERIFY(production.closeServiceHandle(service));
    QVERIFY(!production.openService(scm, u"vxNew", ServiceQueryStatus));
    QCOMPARE(production.lastError(), ErrorServiceDoesNotExist);
    QVERIFY(production.closeServiceHandle(scm));
}

QTEST_GUILESS_MAIN(TestServiceManager)
#include "tst_servicemanager.moc"
