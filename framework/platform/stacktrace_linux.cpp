#include "framework/platform/stacktrace.h"

#include <cstdlib>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace Platform {

namespace {

std::string demangled(const char *name)
{
    int status = 0;
    char *text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !text)
        return name;
    std::string result(text);
    std::free(text);
    return result;
}

} // namespace

bool initSymbols()
{
    // The first backtrace() loads the unwinder, which must not happen inside a crash.
    void *frame = nullptr;
    return ::backtrace(&frame, 1) >= 0;
}

int captureStackBackTrace(void **frames, int maxFrames) { return ::backtrace(frames, maxFrames); }

bool symbolFromAddress(void *address, SymbolInfo *symbol)
{
    Dl_info info = {};
    if (::dladdr(address, &info) == 0 || !info.dli_sname)
        return false;
    symbol->name = demangled(info.dli_sname);
    symbol->address = reinterpret_cast<std::uint64_t>(info.dli_saddr);
    return true;
}

} // namespace Platform
