/*
 * Tests the Windows platform layer's clock, environment lookup, processor-time sampling and page
 * discarding. Each case compares the layer's answer with a direct Win32 call or a fixed table. A
 * case is skipped or allowed a different result where Wine or the machine's settings behave
 * differently.
 */
#include "framework/platform/clock.h"
#include "framework/platform/environment.h"
#include "framework/platform/memory.h"
#include "framework/platform/processortimes.h"
#include "testsupport.h"

#include <doctest.h>

#include <windows.h>

#include <psapi.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

using namespace Platform;

TEST_CASE("clock: now is the system's time in milliseconds since 1970")
{
    // std::time has whole-second resolution, so the window runs from the start of the second
    // before the call to the end of the second after it.
    const std::int64_t before = std::int64_t(std::time(nullptr)) * 1000;
    const std::int64_t now = Platform::clock().nowMsecsSinceEpoch();
    const std::int64_t after = std::int64_t(std::time(nullptr)) * 1000 + 1000;
    CHECK(now >= before);
    CHECK(now <= after);
}

TEST_CASE("clock: the offset is local time minus UTC at that moment, summer time included")
{
    // The rows are Central European time. Windows takes the zone from the machine's settings;
    // Wine from TZ, which test-windows.sh sets to that zone.
    DYNAMIC_TIME_ZONE_INFORMATION zone {};
    GetDynamicTimeZoneInformation(&zone);
    // The zone is matched by its key name, not by offset, so the table only holds in that one
    // zone.
    const bool centralEurope = std::wstring(zone.TimeZoneKeyName) == L"Central Europe Standard Time";
    // On Windows a machine in another zone skips the check. Under Wine the zone is expected to be
    // set, so REQUIRE fails if it is not.
    if (!centralEurope && !TestSupport::isWine()) {
        MESSAGE("this machine is not set to Central European time; the offsets are not checked");
        return;
    }
    REQUIRE(centralEurope);
    struct Row
    {
        const char *name;
        std::int64_t secondsSinceEpoch;
        int offset;
    };
    // The last two rows are one second apart (1774745999 and 1774746000) and fall on either side
    // of the switch to summer time, so an off-by-one at the boundary shows.
    const Row rows[] = {
        { "2026-01-15 12:00 UTC, winter", 1768478400, 3600 },
        { "2026-07-15 12:00 UTC, summer", 1784116800, 7200 },
        { "2026-03-29 00:59:59 UTC, the last second of winter", 1774745999, 3600 },
        { "2026-03-29 01:00 UTC, the first of summer", 1774746000, 7200 },
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        CHECK(Platform::clock().utcOffsetSeconds(row.secondsSinceEpoch) == row.offset);
    }
}

TEST_CASE("environment: a variable reads as UTF-8, whatever the ANSI code page holds")
{
    struct Row
    {
        const char *name;
        std::wstring value;
        std::string utf8;
    };
    const Row rows[] = {
        { "ASCII", L"C:\\REVududi", "C:\\REVududi" },
        { "Latin", L"C:\\Gr\u00FC\u00DFe",
          "C:\\Gr\xC3\xBC\xC3\x9F"
          "e" },
        { "beyond the code page", L"D:\\\u65E5\u672C", "D:\\\xE6\x97\xA5\xE6\x9C\xAC" },
        { "longer than a first guess", std::wstring(300, L'\u00E9'),
          [] {
              // Each é is two bytes in UTF-8, so 300 of them give 600 bytes.
              std::string text;
              for (int i = 0; i < 300; ++i)
                  text += "\xC3\xA9";
              return text;
          }() },
    };
    // Set through the run-time library, which keeps the narrow copy that getenv would read.
    for (const Row &row : rows) {
        CAPTURE(row.name);
        REQUIRE(_wputenv_s(L"VX_TEST_VARIABLE", row.value.c_str()) == 0);
        CHECK(environmentVariable("VX_TEST_VARIABLE") == row.utf8);
    }
    // Setting an empty value removes the variable, and reading an unset variable must give an
    // empty string.
    REQUIRE(_wputenv_s(L"VX_TEST_VARIABLE", L"") == 0);
    CHECK(environmentVariable("VX_TEST_VARIABLE").empty());
}

TEST_CASE("processor times: the processors the process may use, and a busy thread's time as its own")
{
    DWORD_PTR process = 0, system = 0;
    REQUIRE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    int allowed = 0;
    // mask &= mask - 1 clears the lowest set bit, so the loop counts the set bits: a mask of
    // 0b1011 runs it three times.
    for (DWORD_PTR mask = process; mask; mask &= mask - 1)
        ++allowed;
    const ProcessorTimes begin = processorTimes();
    CHECK(begin.processors == allowed);
    CHECK(begin.idle <= begin.total);
    const ULONGLONG start = GetTickCount64();
    // Spins on this thread for 300 ms. The volatile counter keeps the loop from being optimised
    // away.
    for (volatile unsigned n = 0; GetTickCount64() - start < 300; ++n) { }
    const ProcessorTimes end = processorTimes();
    CHECK(end.total > begin.total);
    CHECK(end.idle >= begin.idle);
    // At least a third of the 300 ms spun, however busy the machine.
    CHECK(end.ownProcess - begin.ownProcess >= 100000000u);
}

TEST_CASE("memory: whole pages within the range are given up, the parts of pages at its ends kept")
{
    SYSTEM_INFO system {};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    // Six pages: the range below starts 100 bytes into page 1, runs three pages and ends 100 bytes
    // into page 4.
    const std::size_t length = 6 * page;
    auto *memory = static_cast<unsigned char *>(
        VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    REQUIRE(memory);
    std::memset(memory, 0x5a, length);

    // A one-page range that starts mid-page holds no whole page, so the call is expected to report
    // false.
    CHECK_FALSE(Platform::discardPages(memory + page + 100, page));
    // From page+100 to 4*page+100 the whole pages are 2 and 3. Pages 1 and 4 are only touched at
    // their ends.
    CHECK(Platform::discardPages(memory + page + 100, 3 * page));
    // What a discarded page holds is undefined on Windows; the pages the range only touches keep theirs.
    CHECK(memory[page + 99] == 0x5a);
    CHECK(memory[page + 100] == 0x5a);
    CHECK(memory[4 * page + 100] == 0x5a);
    CHECK(memory[4 * page + 99] == 0x5a);
    VirtualFree(memory, 0, MEM_RELEASE);
}

// The pages of rows already encoded go back to the system: out of the process's working set. Wine
// keeps pages that are only unlocked, and drops reset ones.
TEST_CASE("memory: the whole pages given up leave the working set")
{
    SYSTEM_INFO system {};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    auto *memory = static_cast<unsigned char *>(
        VirtualAlloc(nullptr, 6 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    REQUIRE(memory);
    std::memset(memory, 0x5a, 6 * page);
    // This is the same range as above, so pages 2 and 3 are the whole pages given up.
    REQUIRE(Platform::discardPages(memory + page + 100, 3 * page));
    // QueryWorkingSetEx fills in the attributes for each address given. Valid is set while that
    // page is resident in the working set.
    PSAPI_WORKING_SET_EX_INFORMATION pages[2] = {};
    pages[0].VirtualAddress = memory + 2 * page;
    pages[1].VirtualAddress = memory + 3 * page;
    REQUIRE(QueryWorkingSetEx(GetCurrentProcess(), pages, sizeof(pages)));
    const bool firstResident = pages[0].VirtualAttributes.Valid;
    const bool secondResident = pages[1].VirtualAttributes.Valid;
    CHECK_FALSE(firstResident);
    CHECK_FALSE(secondResident);
    VirtualFree(memory, 0, MEM_RELEASE);
}
