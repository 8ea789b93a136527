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

int captureStackBackTrace(void **frames, int maxFrames)
{
    const int count = ::backtrace(frames, maxFrames);
    // Outer frames hold return addresses; after a call that never returns (abort) that is
    // already past the caller's end, so step back into the call instruction.
    for (int i = 1; i < count; ++i)
        frames[i] = static_cast<char *>(frames[i]) - 1;
    return count;
}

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
