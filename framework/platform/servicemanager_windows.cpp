/*
 * Adapts the ServiceManager interface to the Windows service control manager. Each method converts
 * its text arguments with Win32::wide, calls the matching API, and copies native records (status,
 * configuration, dependent lists) into framework structs before the buffers that hold them are
 * freed. Every API result passes through succeeded or handle, which store the call's error code in
 * a thread-local value that lastError reports. createSystemServiceManager hands each caller a new
 * instance, which it owns.
 */
#include "framework/platform/servicemanager.h"
#include "framework/platform/systemfactories_p.h"
#include "framework/platform/win32_p.h"

#include <vector>

namespace Platform {

namespace {

// ServiceHandle holds the native SC_HANDLE pointer value as it is, and the two casts undo each
// other.
SC_HANDLE scHandle(ServiceHandle handle) { return reinterpret_cast<SC_HANDLE>(handle); }
ServiceHandle serviceHandle(SC_HANDLE handle) { return reinterpret_cast<ServiceHandle>(handle); }

std::u16string text(const wchar_t *value)
{
    // A null pointer gives an empty string. The cast only changes the type, because wchar_t is 16
    // bits on Windows.
    return value ? std::u16string(reinterpret_cast<const char16_t *>(value)) : std::u16string();
}

// The dependencies as the layer carries them: each name ended by a NUL, then the closing NUL.
std::u16string nameList(const wchar_t *list)
{
    std::u16string result;
    // The pointer steps past each name and its NUL and stops at the first empty name. For example,
    // L"A\0BC\0\0" yields u"A\0BC\0\0".
    for (const wchar_t *name = list; name && *name; name += wcslen(name) + 1) {
        result += text(name);
        result += u'\0';
    }
    // The closing NUL is added even for a null or empty list, so the result is never empty: a null
    // list becomes u"\0".
    result += u'\0';
    return result;
}

ServiceStatus statusOf(const SERVICE_STATUS &native)
{
    ServiceStatus status;
    status.serviceType = native.dwServiceType;
    status.currentState = native.dwCurrentState;
    status.controlsAccepted = native.dwControlsAccepted;
    status.win32ExitCode = native.dwWin32ExitCode;
    status.serviceSpecificExitCode = native.dwServiceSpecificExitCode;
    status.checkPoint = native.dwCheckPoint;
    status.waitHint = native.dwWaitHint;
    return status;
}

ServiceStatus statusOf(const SERVICE_STATUS_PROCESS &native)
{
    // SERVICE_STATUS_PROCESS begins with the same seven DWORD fields, in the same order, as
    // SERVICE_STATUS, so the shared part converts the same way.
    ServiceStatus status = statusOf(*reinterpret_cast<const SERVICE_STATUS *>(&native));
    status.processId = native.dwProcessId;
    status.serviceFlags = native.dwServiceFlags;
    return status;
}

ServiceConfig configOf(const QUERY_SERVICE_CONFIGW &native)
{
    ServiceConfig config;
    config.serviceType = native.dwServiceType;
    config.startType = native.dwStartType;
    config.errorControl = native.dwErrorControl;
    config.binaryPathName = text(native.lpBinaryPathName);
    config.loadOrderGroup = text(native.lpLoadOrderGroup);
    config.tagId = native.dwTagId;
    config.dependencies = nameList(native.lpDependencies);
    config.serviceStartName = text(native.lpServiceStartName);
    config.displayName = text(native.lpDisplayName);
    return config;
}

// Records come back in buffers of the caller's size, so that the caller sees the manager's own
// buffer protocol (too small: the size it needs and the error).
class SystemServiceManager : public ServiceManager
{
public:
    ServiceHandle openManager(std::uint32_t access) override
    {
        return handle(OpenSCManagerW(nullptr, nullptr, access));
    }

    ServiceHandle openService(ServiceHandle manager, const char16_t *name, std::uint32_t access) override
    {
        return handle(OpenServiceW(scHandle(manager), Win32::wide(name), access));
    }

    ServiceHandle createService(ServiceHandle manager, const char16_t *name, const char16_t *displayName,
                                std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType,
                                std::uint32_t errorControl, const char16_t *binaryPathName,
                                const char16_t *loadOrderGroup, std::uint32_t *tagId,
                                const char16_t *dependencies, const char16_t *serviceStartName,
                                const char16_t *password) override
    {
        // The tag goes through a DWORD because the API wants a DWORD pointer. It is copied back to
        // the caller only when the call succeeds.
        DWORD tag = tagId ? *tagId : 0;
        const SC_HANDLE service = CreateServiceW(
            scHandle(manager), Win32::wide(name), Win32::wide(displayName), access, serviceType, startType,
            errorControl, Win32::wide(binaryPathName), Win32::wide(loadOrderGroup), tagId ? &tag : nullptr,
            Win32::wide(dependencies), Win32::wide(serviceStartName), Win32::wide(password));
        if (service && tagId)
            *tagId = tag;
        return handle(service);
    }

    bool deleteService(ServiceHandle service) override { return succeeded(DeleteService(scHandle(service))); }

    bool queryServiceConfig(ServiceHandle service, ServiceConfig &config, std::uint32_t bufferSize,
                            std::uint32_t &bytesNeeded) override
    {
        // The vector holds at least one byte so that data() is valid. With a size of zero, a null
        // pointer is passed instead, so the manager only reports how many bytes it needs.
        std::vector<BYTE> buffer(bufferSize ? bufferSize : 1);
        auto *native = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
        DWORD needed = 0;
        const bool ok = succeeded(
            QueryServiceConfigW(scHandle(service), bufferSize ? native : nullptr, bufferSize, &needed));
        // This is set on failure too. It is how a caller learns the size to retry with after a
        // too-small buffer: it calls once with 0, reads bytesNeeded, then calls again with that
        // size.
        bytesNeeded = needed;
        // The record's strings point into the buffer, so configOf must copy them out before the
        // buffer is released on return.
        if (ok)
            config = configOf(*native);
        return ok;
    }

    bool changeServiceConfig(ServiceHandle service, std::uint32_t serviceType, std::uint32_t startType,
                             std::uint32_t errorControl, const char16_t *binaryPathName,
                             const char16_t *loadOrderGroup, std::uint32_t *tagId,
                             const char16_t *dependencies, const char16_t *serviceStartName,
                             const char16_t *password, const char16_t *displayName) override
    {
        DWORD tag = tagId ? *tagId : 0;
        const bool ok = succeeded(ChangeServiceConfigW(
            scHandle(service), serviceType, startType, errorControl, Win32::wide(binaryPathName),
            Win32::wide(loadOrderGroup), tagId ? &tag : nullptr, Win32::wide(dependencies),
            Win32::wide(serviceStartName), Win32::wide(password), Win32::wide(displayName)));
        if (ok && tagId)
            *tagId = tag;
        return ok;
    }

    bool startService(ServiceHandle service) override
    {
        return succeeded(StartServiceW(scHandle(service), 0, nullptr));
    }

    bool controlService(ServiceHandle service, std::uint32_t control, ServiceStatus &status) override
    {
        // The zero start keeps the reported status defined even if the API leaves the record
        // unwritten.
        SERVICE_STATUS native {};
        const bool ok = succeeded(ControlService(scHandle(service), control, &native));
        // A refused control still reports the service's status.
        status = statusOf(native);
        return ok;
    }

    bool queryServiceStatus(ServiceHandle service, ServiceStatus &status) override
    {
        SERVICE_STATUS_PROCESS native {};
        DWORD needed = 0;
        // SERVICE_STATUS_PROCESS has a fixed size, so one stack record is enough and no size
        // negotiation is needed.
        if (!succeeded(QueryServiceStatusEx(scHandle(service), SC_STATUS_PROCESS_INFO,
                                            reinterpret_cast<BYTE *>(&native), sizeof(native), &needed)))
            return false;
        status = statusOf(native);
        return true;
    }

    bool enumDependentServices(ServiceHandle service, std::uint32_t serviceState, std::uint32_t bufferSize,
                               std::uint32_t &bytesNeeded, std::vector<DependentService> &services) override
    {
        // This uses the same buffer protocol as queryServiceConfig: a size of zero passes a null
        // pointer and only asks for the size.
        std::vector<BYTE> buffer(bufferSize ? bufferSize : 1);
        auto *records = reinterpret_cast<ENUM_SERVICE_STATUSW *>(buffer.data());
        DWORD needed = 0;
        DWORD count = 0;
        const bool ok = succeeded(EnumDependentServicesW(
            scHandle(service), serviceState, bufferSize ? records : nullptr, bufferSize, &needed, &count));
        bytesNeeded = needed;
        if (!ok)
            return false;
        // The caller's list is replaced only on success. On failure it keeps its earlier contents.
        services.clear();
        for (DWORD i = 0; i < count; ++i)
            services.push_back({ text(records[i].lpServiceName), text(records[i].lpDisplayName),
                                 statusOf(records[i].ServiceStatus) });
        return true;
    }

    bool closeServiceHandle(ServiceHandle handle) override
    {
        return succeeded(CloseServiceHandle(scHandle(handle)));
    }

    std::uint32_t lastError() const override { return threadLastError; }

    // The 64-bit count is cut to 32 bits and wraps about every 49.7 days. An unsigned difference
    // of two ticks still gives the elapsed time while that time stays under one wrap.
    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(GetTickCount64()); }

    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }

private:
    // Kept apart from the thread's own last error, which logging between a call and the caller's
    // reading of its code may overwrite.
    static thread_local std::uint32_t threadLastError;

    static bool succeeded(BOOL result)
    {
        // GetLastError is read right after the call, before anything else can change it. Success
        // stores ERROR_SUCCESS so that an older code is not reported.
        threadLastError = result ? ERROR_SUCCESS : GetLastError();
        return result;
    }

    static ServiceHandle handle(SC_HANDLE result)
    {
        // A null handle counts as failure, so a failed open or create leaves its code for
        // lastError.
        succeeded(result != nullptr);
        return serviceHandle(result);
    }
};

// Each thread has its own copy, so concurrent callers never read each other's codes.
thread_local std::uint32_t SystemServiceManager::threadLastError = ERROR_SUCCESS;

} // namespace

std::unique_ptr<ServiceManager> createSystemServiceManager()
{
    return std::make_unique<SystemServiceManager>();
}

} // namespace Platform
