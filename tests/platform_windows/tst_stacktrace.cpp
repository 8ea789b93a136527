#include "framework/platform/stacktrace.h"

#include <doctest.h>

#include <windows.h>

using namespace Platform;

namespace {

struct Capture
{
    void *frames[MaxStackFrames];
    int count = 0;
};

extern "C" __declspec(noinline) void vxCaptureHere(Capture *capture)
{
    capture->count = captureStackBackTrace(capture->frames, MaxStackFrames);
}

} // namespace

TEST_CASE("stack: the capture's frames resolve to the functions they lie in, with their start addresses")
{
    REQUIRE(initSymbols());
    Capture capture;
    vxCaptureHere(&capture);
    REQUIRE(capture.count > 2);
    CHECK(capture.count <= MaxStackFrames);
    bool found = false;
    for (int i = 0; i < capture.count; ++i) {
        SymbolInfo symbol;
        if (symbolFromAddress(capture.frames[i], &symbol) && symbol.name == "vxCaptureHere") {
            found = true;
            CHECK(symbol.address == reinterpret_cast<std::uint64_t>(&vxCaptureHere));
        }
    }
    CHECK(found);
}

TEST_CASE("stack: an address in no module has no symbol")
{
    REQUIRE(initSymbols());
    void *heap = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SymbolInfo symbol;
    CHECK_FALSE(symbolFromAddress(heap, &symbol));
    VirtualFree(heap, 0, MEM_RELEASE);
}

// Plugins and the bus library come in after start-up; their frames must still be named. Windows'
// symbol handler knows only the modules it was told about; Wine's reads the list again by itself.
TEST_CASE("stack: an address in a module loaded after the symbols were set up resolves")
{
    REQUIRE(initSymbols());
    struct Candidate
    {
        const wchar_t *module;
        const char *function;
    };
    // System libraries this program does not load itself; the first one not loaded yet serves.
    const Candidate candidates[] = { { L"msimg32.dll", "AlphaBlend" },
                                     { L"wtsapi32.dll", "WTSFreeMemory" },
                                     { L"winmm.dll", "timeGetTime" } };
    const Candidate *later = nullptr;
    for (const Candidate &candidate : candidates) {
        if (!GetModuleHandleW(candidate.module)) {
            later = &candidate;
            break;
        }
    }
    REQUIRE(later);
    const HMODULE module = LoadLibraryW(later->module);
    REQUIRE(module);
    void *function = reinterpret_cast<void *>(GetProcAddress(module, later->function));
    REQUIRE(function);
    SymbolInfo symbol;
    CHECK(symbolFromAddress(function, &symbol));
    CHECK(symbol.name.find(later->function) != std::string::npos);
    CHECK(symbol.address == reinterpret_cast<std::uint64_t>(function));
    FreeLibrary(module);
}
