#include "framework/platform/signals.h"
#include "testsupport.h"

#include <doctest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring crasher(const wchar_t *mode)
{
    return L"\"" + TestSupport::helperPath(L"crasher.exe") + L"\" " + mode;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.push_back(line);
    }
    return result;
}

// The stack lines after the handler's first line: numbered down to 0, innermost first.
std::vector<std::string> stackLines(const std::string &output, int signal)
{
    std::vector<std::string> all = lines(output);
    const std::string header = "crash handler: " + std::to_string(signal);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == header)
            return std::vector<std::string>(all.begin() + std::ptrdiff_t(i) + 1, all.end());
    }
    return {};
}

bool countsDownToZero(const std::vector<std::string> &stack)
{
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (stack[i].rfind(std::to_string(stack.size() - 1 - i) + ": ", 0) != 0)
            return false;
    }
    return !stack.empty();
}

bool names(const std::vector<std::string> &stack, const std::string &function)
{
    for (const std::string &line : stack) {
        if (line.find(": " + function + " - 0x") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// What abort's default action ends the process with; the tools ask for no particular code.
#if defined(_MSC_VER) || defined(_UCRT)
// The universal run-time reports the abort as a fast fail.
constexpr DWORD abortExitCode = STATUS_STACK_BUFFER_OVERRUN;
#else
// The older run-time, which these tests link, ends an aborted process with 3.
constexpr DWORD abortExitCode = 3;
#endif

TEST_CASE("crash: a segmentation fault runs the handler on the crashing thread, which dumps the stack")
{
    struct Row
    {
        const wchar_t *mode;
        int signal;
        const char *crashingFunction;
        DWORD exitCode;
    };
    const Row rows[] = {
        { L"segv", 11, "vxCrashByNullWrite", EXCEPTION_ACCESS_VIOLATION },
        { L"abort", 22, "vxCrashByAbort", abortExitCode },
    };
    for (const Row &row : rows) {
        CAPTURE(row.signal);
        const auto result = TestSupport::runProcess(crasher(row.mode));
        REQUIRE(result.started);
        INFO(result.output);
        const std::vector<std::string> stack = stackLines(result.output, row.signal);
        CHECK(countsDownToZero(stack));
        CHECK(names(stack, row.crashingFunction));
        CHECK(names(stack, "main"));
        // Ended by the fault itself, without a dialog box waiting for a click.
        CHECK(result.exitCode == row.exitCode);
    }
}

TEST_CASE("interrupt: a console interrupt reaches the handler on a thread other than the main thread")
{
    // The interrupt goes to every process of the console, this one included, which lets it pass.
    SetConsoleCtrlHandler(nullptr, TRUE);
    const auto result = TestSupport::runProcess(crasher(L"interrupt"));
    SetConsoleCtrlHandler(nullptr, FALSE);
    REQUIRE(result.started);
    INFO(result.output);
    REQUIRE(result.exitCode == 0);
    const std::vector<std::string> output = lines(result.output);
    REQUIRE(output.size() == 2);
    const std::string mainThread = output[0].substr(output[0].rfind(' ') + 1);
    CHECK(output[1].rfind("interrupt handler: 2 on thread ", 0) == 0);
    CHECK(output[1].substr(output[1].rfind(' ') + 1) != mainThread);
}

namespace {

void ignoreCrash(int) { }

// What the system keeps back for the thread's exception handler after the preparation ran.
ULONG guaranteeAfter(void (*prepare)())
{
    ULONG guarantee = 0;
    std::thread([&] {
        prepare();
        // A size of 0 asks for the current one without changing it.
        SetThreadStackGuarantee(&guarantee);
    }).join();
    return guarantee;
}

} // namespace

// Wine 8 ends a thread whose stack overflows without running any handler, so only the preparation
// itself is checked here.
TEST_CASE("crash: a prepared thread keeps room on its stack for the crash handler")
{
    struct Row
    {
        std::string name;
        void (*prepare)();
        bool prepared;
    };
    const Row rows[] = {
        { "prepared by the call", [] { Platform::prepareThreadForCrashes(); }, true },
        { "prepared twice",
          [] {
              Platform::prepareThreadForCrashes();
              Platform::prepareThreadForCrashes();
          },
          true },
        { "prepared by installing the fault handler",
          [] {
              Platform::installSignalHandler(Platform::SignalSegmentationFault, ignoreCrash);
              Platform::restoreDefaultSignalHandler(Platform::SignalSegmentationFault);
          },
          true },
        { "prepared by installing the abort handler",
          [] {
              Platform::installSignalHandler(Platform::SignalAbort, ignoreCrash);
              Platform::restoreDefaultSignalHandler(Platform::SignalAbort);
          },
          true },
        { "not prepared", [] {}, false },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        // The crash path logs, symbolises and calls the bus: as much room as the Linux half gives it.
        CHECK((guaranteeAfter(row.prepare) >= 512 * 1024) == row.prepared);
    }
}

TEST_CASE("crash: a fault inside the crash handler ends the process with 1")
{
    struct Row
    {
        const wchar_t *mode;
        int signal;
    };
    const Row rows[] = { { L"segv-in-handler", 11 }, { L"abort-in-handler", 22 }, { L"abort-twice", 22 } };
    for (const Row &row : rows) {
        CAPTURE(row.signal);
        const auto result = TestSupport::runProcess(crasher(row.mode));
        REQUIRE(result.started);
        INFO(result.output);
        // The handler ran once: the second fault never comes back to it.
        CHECK(lines(result.output)
              == std::vector<std::string> { "crash handler: " + std::to_string(row.signal) });
        CHECK(result.exitCode == 1);
    }
}
