#include "framework/platform/stacktrace.h"

#include <windows.h>

#include <dbghelp.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace Platform {

namespace {

constexpr int maxSymbolName = 255;

// GCC's symbols carry the Itanium encoding, which the debug help library leaves as it is.
std::string demangled(const char *name)
{
#if defined(__GNUC__)
    int status = 0;
    char *text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && text) {
        std::string result(text);
        std::free(text);
        return result;
    }
#endif
    return name;
}

} // namespace

// Sets the symbol handler up now, so that a crash does not have to; a module's symbols are read when
// a frame first needs them, which keeps start-up short.
bool initSymbols()
{
    static std::once_flag once;
    static bool initialised = false;
    std::call_once(once, [] {
        SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
        initialised = SymInitialize(GetCurrentProcess(), nullptr, TRUE);
    });
    return initialised;
}

int captureStackBackTrace(void **frames, int maxFrames)
{
    int count = RtlCaptureStackBackTrace(0, DWORD(maxFrames), frames, nullptr);
    // A null return address ends the chain; what some systems report past it is not a frame.
    for (int i = 0; i < count; ++i) {
        if (!frames[i])
            count = i;
    }
    // Return addresses as they are: the system's unwinding rules keep even a call that never returns
    // (abort) followed by an instruction of its caller, while the faulting frame of a crash holds the
    // faulting instruction itself.
    return count;
}

bool symbolFromAddress(void *address, SymbolInfo *symbol)
{
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + maxSymbolName];
    auto *info = reinterpret_cast<SYMBOL_INFO *>(buffer);
    std::memset(buffer, 0, sizeof(buffer));
    info->SizeOfStruct = sizeof(SYMBOL_INFO);
    info->MaxNameLen = maxSymbolName;
    const HANDLE process = GetCurrentProcess();
    const DWORD64 where = reinterpret_cast<DWORD64>(address);
    // A module loaded after start-up (a plugin, the bus library) is unknown until the list is read again.
    if (!SymGetModuleBase64(process, where))
        SymRefreshModuleList(process);
    DWORD64 displacement = 0;
    if (!SymFromAddr(process, where, &displacement, info))
        return false;
    symbol->name = demangled(info->Name);
    symbol->address = info->Address;
    return true;
}

} // namespace Platform
