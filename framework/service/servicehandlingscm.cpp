/*
 * Implements service control through the platform service manager returned by serviceManager().
 * Each operation opens the manager, then the named service with just the access it needs, through
 * ScopedHandle or OpenedService; their destructors close both handles on every return path.
 * Failures go either to the lcServiceHandlingScm log or, on the stop path and for some open
 * failures, to standard output through printLine. stop() is the longest path: it waits out a
 * pending stop, stops active dependents, sends the stop control, then polls until the service is
 * stopped or a 30-second tick budget runs out.
 */
#include "framework/service/servicehandlingscm.h"

#include "framework/core/paths.h"
#include "framework/logging/logger.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcServiceHandlingScm, "service.handling.scm", QtDebugMsg)

using namespace Platform;

namespace {

// Registers the pointer type with Qt's meta-type system when the library loads; only this side
// effect matters, because the value is never read.
[[maybe_unused]] const int serviceHandlingScmType = qRegisterMetaType<ServiceHandlingSCM *>();

// Access used by stop() and processId(). Enumerating dependents is included because
// stopDependentServices lists them through this same handle.
constexpr std::uint32_t stopAccess = ServiceStop | ServiceQueryStatus | ServiceEnumerateDependents;
// Milliseconds allowed per stop sequence, compared with elapsedSince against tick counts.
constexpr std::uint32_t stopBudgetMs = 30000;
// Buffer size passed to the configuration query in isActivated; the bytesNeeded it reports back is
// not used.
constexpr std::uint32_t configBufferSize = 4096;

// Closes the handle it holds when it goes, so that every return path closes what it
// opened; declared after the manager's, a service's handle is closed first.
class ScopedHandle
{
public:
    explicit ScopedHandle(ServiceHandle handle)
        : m_handle(handle)
    { }
    ~ScopedHandle()
    {
        // A zero handle means nothing was opened, so nothing is closed.
        if (m_handle)
            serviceManager().closeServiceHandle(m_handle);
    }
    ScopedHandle(const ScopedHandle &) = delete;
    ScopedHandle &operator=(const ScopedHandle &) = delete;

    ServiceHandle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != 0; }

private:
    ServiceHandle m_handle;
};

// Whether anything but a link stands under path, looked up through the resolver.
bool fileExists(const QString &path)
{
    Platform::FileObject object;
    return Platform::openFileObject(path.toStdString(), object) == Platform::ErrorSuccess;
}

// The executable's directory, made absolute, and its name up to the first dot, from its path's text.
void splitExecutablePath(const QString &path, QString &directory, QString &baseName)
{
    // Relative paths are joined to the current directory before cleaning. Example:
    // C:/apps/tool.v2.exe gives directory C:/apps and baseName tool, since section keeps the text
    // before the first dot. /tool.exe gives directory / because the slash sits at index 0.
    const QString absolute
        = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    directory = slash == 0 ? QStringLiteral("/") : absolute.left(slash);
    baseName = absolute.mid(slash + 1).section(QLatin1Char('.'), 0, 0);
}

// Some texts go to standard output instead of the log; flushed so that they keep their
// place among the log lines written there.
[[gnu::format(printf, 1, 2)]] void printLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// The manager's last error as an int, to match the %d in printLine's formats.
int errorCode() { return static_cast<int>(serviceManager().lastError()); }

// The tick count wraps after 49 days; unsigned subtraction keeps the difference right.
std::uint32_t elapsedSince(std::uint32_t startTick) { return serviceManager().tickCount() - startTick; }

QString quotedIfBlank(const QString &path)
{
    // Quotes only when the path holds a space. For example, C:/Program Files/t.exe gets quotes, so
    // its blank is not read as a break between arguments.
    return path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + path + QLatin1Char('"') : path;
}

const std::u16string &vxdbusDependency()
{
    // Seven characters: the six of the name and the NUL that ends it. A dependency list is a
    // series of NUL-ended names with one more NUL after the last.
    static const std::u16string list(u"vxdbus\0", 7); // c_str() adds the list's closing NUL
    return list;
}

void logHandleFailure(const char *function, const QString &name)
{
    // Streamed item by item, so the stream's blanks and the quotes around the name belong to the text.
    qCCritical(lcServiceHandlingScm) << function << ": Failed to get a handle to service '" << name << "'";
}

void logManagerFailure() { qCCritical(lcServiceHandlingScm, "Failed to get a handle to service manager."); }

// Where a function reports that the manager or the service could not be opened: both in the log,
// the manager in the log and the service on standard output, or both on standard output.
enum class OpenReport { Logged, ServicePrinted, Printed };

// A service opened through the manager; both handles close when it goes away, the service first.
class OpenedService
{
public:
    // m_manager must be declared before m_service, because members are initialized in declaration
    // order and the service is opened through the manager. If the manager fails to open, the
    // service handle stays 0 and is never opened. At most one failure is reported: the manager's,
    // or else the service's.
    OpenedService(std::uint32_t managerAccess, const QString &name, std::uint32_t serviceAccess,
                  OpenReport report, const char *function)
        : m_manager(serviceManager().openManager(managerAccess))
        , m_service(m_manager ? serviceManager().openService(m_manager.get(), name.toStdU16String().c_str(),
                                                             serviceAccess)
                              : ServiceHandle {})
    {
        if (!m_manager)
            reportManagerFailure(report);
        else if (!m_service)
            reportServiceFailure(report, function, name);
    }

    // True only when both handles opened, since a failed manager leaves the service handle at 0.
    explicit operator bool() const { return bool(m_service); }
    ServiceHandle get() const { return m_service.get(); }

private:
    static void reportManagerFailure(OpenReport report)
    {
        // ServicePrinted logs this failure together with its error code, while Printed writes the
        // same text to standard output.
        if (report == OpenReport::Logged)
            logManagerFailure();
        else if (report == OpenReport::ServicePrinted)
            qCCritical(lcServiceHandlingScm)
                << "OpenSCManager failed (" << serviceManager().lastError() << ")";
        else
            printLine("OpenSCManager failed (%d)", errorCode());
    }
    static void reportServiceFailure(OpenReport report, const char *function, const QString &name)
    {
        // ServicePrinted and Printed both print here; function is used only in the logged form.
        if (report == OpenReport::Logged)
            logHandleFailure(function, name);
        else
            printLine("OpenService failed (%d)", errorCode());
    }

    ScopedHandle m_manager;
    ScopedHandle m_service;
};

// LeftPending means the service moved from stop-pending to a state other than stopped, so the
// caller still has to send the stop itself.
enum class PendingOutcome { Stopped, Failed, LeftPending };

// Waits for a service that is already stopping, in steps of a tenth of its wait hint.
PendingOutcome waitWhileStopPending(ServiceHandle service, ServiceStatus &status, std::uint32_t startTick)
{
    ServiceManager &manager = serviceManager();
    for (;;) {
        printLine("Service stop pending...");
        // Sleeps a tenth of the wait hint, held between one and ten seconds. A hint of 30000 ms
        // waits 3000, 5000 waits 1000, and 200000 waits 10000.
        manager.sleep(std::clamp<std::uint32_t>(status.waitHint / 10, 1000, 10000));
        if (!manager.queryServiceStatus(service, status)) {
            printLine("QueryServiceStatusEx failed (%d)", errorCode());
            return PendingOutcome::Failed;
        }
        if (status.currentState == ServiceStopped) {
            printLine("Service stopped successfully.");
            return PendingOutcome::Stopped;
        }
        // Checked after the state, so a service that reached stopped just past the budget still
        // counts as stopped. startTick comes from stop(), so time spent before this loop counts
        // too.
        if (elapsedSince(startTick) > stopBudgetMs) {
            printLine("Service stop timed out.");
            return PendingOutcome::Failed;
        }
        if (status.currentState != ServiceStopPending)
            return PendingOutcome::LeftPending;
    }
}

// Opens one dependent through the given manager handle, sends it the stop control, and polls until
// it is stopped. Returns false on any open, control or query failure, or once the budget is
// exceeded. The dependent's handle closes on each return.
bool stopDependent(ServiceHandle manager, const std::u16string &name, std::uint32_t startTick)
{
    ServiceManager &sm = serviceManager();
    ScopedHandle service(sm.openService(manager, name.c_str(), ServiceStop | ServiceQueryStatus));
    ServiceStatus status;
    if (!service || !sm.controlService(service.get(), ServiceControlStop, status))
        return false;
    while (status.currentState != ServiceStopped) {
        // Unlike the pending wait, this sleeps the full wait hint the service last reported.
        sm.sleep(status.waitHint);
        if (!sm.queryServiceStatus(service.get(), status))
            return false;
        if (status.currentState == ServiceStopped)
            break;
        if (elapsedSince(startTick) > stopBudgetMs)
            return false;
    }
    return true;
}

} // namespace

ServiceHandlingSCM::ServiceHandlingSCM(QObject *parent, bool asUser)
    : ServiceHandling(parent)
    , asUser(asUser)
{ }

ServiceHandlingSCM::~ServiceHandlingSCM() = default;

QString ServiceHandlingSCM::serviceCommandLine(const QString &tool, const QString &baseDir,
                                               const QString &exePath, bool viaLauncher) const
{
    // Without the launcher, the service runs exePath as given, quoted when it holds a space.
    if (!viaLauncher)
        return quotedIfBlank(exePath);
    // With the launcher, the command is the launcher's executable, quoted if it holds a space,
    // followed by its arguments joined by single spaces. The tool name, asUser and baseDir go into
    // the launcher command.
    const Paths::LaunchCommand launch
        = Paths::launcherCommand(tool.toStdString(), std::string(), asUser, false, baseDir.toStdString());
    QStringList parts { quotedIfBlank(QString::fromStdString(launch.exe)) };
    for (const std::string &arg : launch.args)
        parts << QString::fromStdString(arg);
    return parts.join(QLatin1Char(' '));
}

bool ServiceHandlingSCM::install(const QString &name, const QString &displayName, const QString &version,
                                 const QString &exePath, bool dependsOnVxdbus, bool viaLauncher)
{
    // The tool name defaults to the service name and baseDir stays empty. Only an existing
    // executable replaces them, with its base name and its directory in backslash form.
    QString tool = name;
    QString baseDir;
    // The native form of exePath, turned back to forward slashes so splitExecutablePath can find
    // the last '/'.
    const QString exe = QDir::fromNativeSeparators(QString::fromStdString(nativePath(exePath.toStdString())));
    if (!exePath.isEmpty() && fileExists(exe)) {
        splitExecutablePath(exe, baseDir, tool);
        baseDir.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    // The command line is built from the caller's exePath, not the normalized exe; exe only
    // supplies tool and baseDir.
    const std::u16string command = serviceCommandLine(tool, baseDir, exePath, viaLauncher).toStdU16String();
    // version appears only in this log line and is not stored with the service.
    qCDebug(lcServiceHandlingScm, "Installing service '%s' ('%s'), version '%s'", qUtf8Printable(name),
            qUtf8Printable(displayName), qUtf8Printable(version));

    ServiceManager &sm = serviceManager();
    ScopedHandle manager(sm.openManager(ScManagerAllAccess));
    if (!manager) {
        qCCritical(lcServiceHandlingScm) << "Opening SCManager failed, error: " << sm.lastError() << ".";
        return false;
    }
    const std::u16string serviceName = name.toStdU16String();
    const std::u16string display = displayName.toStdU16String();
    // Created as an own-process service with demand start and normal error control, so it starts
    // manually until activate() is called. The dependency argument is either the vxdbus list or
    // null.
    ScopedHandle service(sm.createService(
        manager.get(), serviceName.c_str(), display.c_str(), ServiceAllAccess, ServiceWin32OwnProcess,
        ServiceDemandStart, ServiceErrorNormal, command.c_str(), nullptr, nullptr,
        dependsOnVxdbus ? vxdbusDependency().c_str() : nullptr, nullptr, nullptr));
    if (!service) {
        qCCritical(lcServiceHandlingScm, "Creating service failed.");
        return false;
    }
    return true;
}

bool ServiceHandlingSCM::remove(const QString &name)
{
    ServiceManager &sm = serviceManager();
    // Opens with full manager access and delete access on the service; open failures go to the
    // log.
    OpenedService service(ScManagerAllAccess, name, Delete, OpenReport::Logged, Q_FUNC_INFO);
    if (!service)
        return false;
    return sm.deleteService(service.get());
}

bool ServiceHandlingSCM::isInstalled(const QString &name)
{
    ServiceManager &sm = serviceManager();
    // Unlike a manager failure, a failure to open the service is not logged; whatever its cause,
    // it reads as not installed.
    ScopedHandle manager(sm.openManager(ReadControl));
    if (!manager) {
        logManagerFailure();
        return false;
    }
    ScopedHandle service(sm.openService(manager.get(), name.toStdU16String().c_str(), ServiceQueryConfig));
    return bool(service);
}

bool ServiceHandlingSCM::start(const QString &name)
{
    ServiceManager &sm = serviceManager();
    OpenedService service(ReadControl, name, ServiceStart, OpenReport::Logged, Q_FUNC_INFO);
    if (!service)
        return false;
    // Returns the start request's result without waiting for the service to reach running.
    return sm.startService(service.get());
}

bool ServiceHandlingSCM::stop(const QString &name)
{
    ServiceManager &sm = serviceManager();
    // Taken before opening, so the pending wait and the final wait share one budget counted from
    // here.
    const std::uint32_t startTick = sm.tickCount();
    OpenedService service(ScManagerAllAccess, name, stopAccess, OpenReport::Printed, Q_FUNC_INFO);
    if (!service)
        return false;
    ServiceStatus status;
    if (!sm.queryServiceStatus(service.get(), status)) {
        printLine("QueryServiceStatusEx failed (%d)", errorCode());
        return false;
    }
    if (status.currentState == ServiceStopped) {
        printLine("Service is already stopped.");
        // An already stopped service makes stop() return false; restart() only calls stop() when
        // isRunning reports the service running.
        return false;
    }
    // A stop already under way is waited out. Only if the service leaves stop-pending for another
    // state does the code go on to send the stop itself.
    if (status.currentState == ServiceStopPending) {
        const PendingOutcome outcome = waitWhileStopPending(service.get(), status, startTick);
        if (outcome != PendingOutcome::LeftPending)
            return outcome == PendingOutcome::Stopped;
    }
    // Active dependents are stopped first, since the service manager does not stop a service while
    // its dependents run. The result is not checked, so the stop control is sent either way.
    stopDependentServices(service.get());
    // status receives the state reported with the control, and the loop below polls from it.
    if (!sm.controlService(service.get(), ServiceControlStop, status)) {
        printLine("ControlService failed (%d)", errorCode());
        return false;
    }
    // Each round sleeps the reported wait hint and queries again; reaching stopped ends the loop
    // before the budget check.
    while (status.currentState != ServiceStopped) {
        sm.sleep(status.waitHint);
        if (!sm.queryServiceStatus(service.get(), status)) {
            printLine("QueryServiceStatusEx failed (%d)", errorCode());
            return false;
        }
        if (status.currentState == ServiceStopped)
            break;
        if (elapsedSince(startTick) > stopBudgetMs) {
            printLine("Wait timed out");
            return false;
        }
    }
    printLine("Service stopped successfully");
    return true;
}

bool ServiceHandlingSCM::stopDependentServices(ServiceHandle service)
{
    ServiceManager &sm = serviceManager();
    // Dependents get their own budget, counted from here rather than from stop()'s start.
    const std::uint32_t startTick = sm.tickCount();
    // When this fails, opening the first dependent through it fails too.
    ScopedHandle manager(sm.openManager(ScManagerAllAccess));
    std::uint32_t bytesNeeded = 0;
    std::vector<DependentService> dependents;
    // A probe with a zero-size buffer: success means there are no active dependents to stop.
    // Failure with ErrorMoreData leaves the required size in bytesNeeded for the second call; any
    // other error fails.
    if (sm.enumDependentServices(service, ServiceActive, 0, bytesNeeded, dependents))
        return true;
    if (sm.lastError() != ErrorMoreData)
        return false;
    if (!sm.enumDependentServices(service, ServiceActive, bytesNeeded, bytesNeeded, dependents))
        return false;
    // Dependents are stopped one at a time in the listed order; the first failure ends the loop
    // with false.
    for (const DependentService &dependent : dependents) {
        if (!stopDependent(manager.get(), dependent.serviceName, startTick))
            return false;
    }
    return true;
}

// Activation means automatic start; deactivate returns to demand start, the mode install()
// creates.
bool ServiceHandlingSCM::activate(const QString &name) { return setStartType(name, ServiceAutoStart); }

bool ServiceHandlingSCM::deactivate(const QString &name) { return setStartType(name, ServiceDemandStart); }

bool ServiceHandlingSCM::setStartType(const QString &name, std::uint32_t startType)
{
    // A missing service fails here with a warning, before any attempt to open it.
    if (!isInstalled(name)) {
        qCWarning(lcServiceHandlingScm, "Tried to activate service '%s' before it was installed",
                  qUtf8Printable(name));
        return false;
    }
    ServiceManager &sm = serviceManager();
    OpenedService service(ScManagerAllAccess, name, ServiceChangeConfig, OpenReport::ServicePrinted,
                          Q_FUNC_INFO);
    if (!service)
        return false;
    // Passes ServiceNoChange for service type and error control and null for every other argument,
    // so only the start type is given.
    if (!sm.changeServiceConfig(service.get(), ServiceNoChange, startType, ServiceNoChange, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr)) {
        qCCritical(lcServiceHandlingScm, "ChangeServiceConfig2 failed");
        return false;
    }
    return true;
}

bool ServiceHandlingSCM::isActivated(const QString &name) const
{
    ServiceManager &sm = serviceManager();
    OpenedService service(ScManagerAllAccess, name, ServiceQueryConfig, OpenReport::Logged, Q_FUNC_INFO);
    if (!service)
        return false;
    ServiceConfig config;
    std::uint32_t bytesNeeded = 0;
    // The configuration is read into a buffer of configBufferSize bytes; a failed query logs the
    // error and reads as not activated.
    if (!sm.queryServiceConfig(service.get(), config, configBufferSize, bytesNeeded)) {
        qCCritical(lcServiceHandlingScm) << "QueryServiceConfig() failed, error: " << sm.lastError();
        return false;
    }
    // Only automatic start counts; demand start or any other start type reads as not activated.
    return config.startType == ServiceAutoStart;
}

bool ServiceHandlingSCM::isRunning(const QString &name) const
{
    ServiceManager &sm = serviceManager();
    OpenedService service(ReadControl, name, ServiceQueryStatus, OpenReport::Logged, Q_FUNC_INFO);
    if (!service)
        return false;
    ServiceStatus status;
    // Running means any state but stopped, so start-pending, stop-pending and paused all count. A
    // failed query reads as not running.
    return sm.queryServiceStatus(service.get(), status) && status.currentState != ServiceStopped;
}

bool ServiceHandlingSCM::restart(const QString &name)
{
    // A stopped service goes straight to start(). A failed stop ends the restart and is logged
    // only at Info level or above.
    if (isRunning(name) && !stop(name)) {
        if (Logger::level() >= Logger::Info)
            qCInfo(lcServiceHandlingScm, "Could not stop service '%s'", qUtf8Printable(name));
        return false;
    }
    return start(name);
}

bool ServiceHandlingSCM::update(const QString &name, const QString &displayName, const QString &version)
{
    // The command line always uses the launcher, with the service name as tool and no base
    // directory, and the vxdbus dependency is always set.
    return updateConfig(name, displayName, version, serviceCommandLine(name, QString(), QString(), true),
                        true);
}

// Rewrites the command line, dependencies and display name of an installed service; version is not
// passed on. A service not yet installed is installed instead, with no executable path, the vxdbus
// dependency and the launcher. In that case commandLine and dependsOnVxdbus are not used.
bool ServiceHandlingSCM::updateConfig(const QString &name, const QString &displayName, const QString &version,
                                      const QString &commandLine, bool dependsOnVxdbus)
{
    // Installing forms the same command line itself.
    if (!isInstalled(name))
        return install(name, displayName, version, QString(), true, true);
    ServiceManager &sm = serviceManager();
    OpenedService service(ScManagerAllAccess, name, ServiceChangeConfig, OpenReport::ServicePrinted,
                          Q_FUNC_INFO);
    if (!service)
        return false;
    const std::u16string command = commandLine.toStdU16String();
    const std::u16string display = displayName.toStdU16String();
    // Service type, start type and error control pass ServiceNoChange, so an activated service
    // stays activated across an update.
    if (!sm.changeServiceConfig(service.get(), ServiceNoChange, ServiceNoChange, ServiceNoChange,
                                command.c_str(), nullptr, nullptr,
                                dependsOnVxdbus ? vxdbusDependency().c_str() : nullptr, nullptr, nullptr,
                                display.c_str())) {
        qCCritical(lcServiceHandlingScm, "ChangeServiceConfig2 failed");
        return false;
    }
    return true;
}

int ServiceHandlingSCM::processId(const QString &name)
{
    // A service that is not running gives -1 without opening anything further. Every later failure
    // also gives -1 and prints its message to standard output.
    if (!isRunning(name))
        return -1;
    ServiceManager &sm = serviceManager();
    OpenedService service(ScManagerAllAccess, name, stopAccess, OpenReport::Printed, Q_FUNC_INFO);
    if (!service)
        return -1;
    ServiceStatus status;
    if (!sm.queryServiceStatus(service.get(), status)) {
        printLine("QueryServiceStatusEx failed (%d)", errorCode());
        return -1;
    }
    // The process id from the queried status, narrowed to int.
    return static_cast<int>(status.processId);
}

#include "moc_servicehandlingscm.cpp"
