/*
 * Tests the platform's process functions against real processes. The cases cover the error mode
 * round trip, opening and terminating a helper with a chosen exit code, and the refusal of ids no
 * process has. They also cover the current process's existence and program name, the program
 * command for fixed system paths, and which way of ending runs exit handlers. The helper
 * crasher.exe runs through the test support, which reports whether it started, its exit code and
 * its output.
 */
#include "framework/platform/process.h"
#include "framework/platform/programs.h"
#include "testsupport.h"

#include <doctest.h>

using namespace Platform;

TEST_CASE("error mode: the flag added to the process's mode reads back from the system")
{
    const UINT before = GetErrorMode();
    // Adds the flag to the mode the platform reads, so flags already set stay set.
    setErrorMode(errorMode() | SEM_NOGPFAULTERRORBOX);
    CHECK((GetErrorMode() & SEM_NOGPFAULTERRORBOX) != 0);
    CHECK(errorMode() == GetErrorMode());
    // Restores the mode found at the start, through the system call directly.
    SetErrorMode(before);
}

TEST_CASE("a running process is opened and terminated with the exit code given")
{
    bool opened = false, terminated = false;
    const auto result = TestSupport::runProcess(L"\"" + TestSupport::helperPath(L"crasher.exe") + L"\" wait",
                                                0, [&](DWORD pid) {
                                                    opened = openProcess(pid);
                                                    terminated = terminateProcess(pid, 7);
                                                });
    REQUIRE(result.started);
    CHECK(opened);
    CHECK(terminated);
    CHECK(result.exitCode == 7);
}

TEST_CASE("a process id that no process has is neither opened nor terminated")
{
    // Process ids are multiples of four; this one cannot be in use.
    const std::uint32_t unused = 0xFFFFFFF1u;
    CHECK_FALSE(openProcess(unused));
    CHECK_FALSE(terminateProcess(unused, 0));
    // Id 0 is the system idle process, which cannot be opened either.
    CHECK_FALSE(openProcess(0));
}

TEST_CASE("a live process exists and names its program without the extension; an unused id is none")
{
    CHECK(processExists(currentProcessId()));
    std::string name;
    REQUIRE(processProgramName(currentProcessId(), name));
    // The name of the test executable, without .exe.
    CHECK(name == "platformtests");
    CHECK_FALSE(processExists(0xFFFFFFF1u));
    CHECK_FALSE(processProgramName(0xFFFFFFF1u, name));
}

TEST_CASE("the command shell's fixed path is started as it is")
{
    const ProgramCommand shell = programFor("C:\\Windows\\System32\\cmd.exe");
    CHECK(shell.program == "C:\\Windows\\System32\\cmd.exe");
    CHECK(shell.arguments.empty());
    const ProgramCommand browser = programFor("C:\\Windows\\SysWOW64\\explorer.exe");
    CHECK(browser.program == "C:\\Windows\\SysWOW64\\explorer.exe");
    CHECK(browser.arguments.empty());
    // The path reaches CreateProcess unchanged and names the system's shell.
    const auto run = TestSupport::runProcess(L"\"C:\\Windows\\System32\\cmd.exe\" /c exit 5");
    REQUIRE(run.started);
    CHECK(run.exitCode == 5);
}

TEST_CASE("the process ends with the code given; only an exit, not a termination, runs its exit handlers")
{
    struct Row
    {
        const wchar_t *mode;
        bool exitHandlerRuns;
    };
    const Row rows[] = { { L"exit", true }, { L"terminate", false } };
    for (const Row &row : rows) {
        CAPTURE(row.exitHandlerRuns);
        const auto result
            = TestSupport::runProcess(L"\"" + TestSupport::helperPath(L"crasher.exe") + L"\" " + row.mode);
        REQUIRE(result.started);
        INFO(result.output);
        // Both modes end with 9, so only the handler's output tells them apart.
        CHECK(result.exitCode == 9);
        CHECK((result.output.find("exit handler ran") != std::string::npos) == row.exitHandlerRuns);
    }
}
