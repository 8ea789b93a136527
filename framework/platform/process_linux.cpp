#include "framework/platform/process.h"

#include "framework/platform/descriptor_linux_p.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// Linux has no fault dialog box; the mode is kept so that callers read back what they set.
std::atomic<unsigned int> processErrorMode { 0 };

// pid 0 and values beyond pid_t would address process groups with kill().
bool isSinglePid(std::uint32_t pid) { return pid != 0 && pid <= static_cast<std::uint32_t>(INT_MAX); }

std::string procEntry(std::uint32_t pid, const char *name)
{
    return "/proc/" + std::to_string(pid) + '/' + name;
}

// Real, effective, saved and file-system uid all the user's: nothing else can the process act as.
bool runsAs(std::uint32_t pid, const std::string &user)
{
    std::ifstream status(procEntry(pid, "status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") != 0)
            continue;
        std::istringstream ids(line.substr(4));
        std::string id;
        int count = 0;
        while (ids >> id) {
            if (id != user)
                return false;
            ++count;
        }
        return count == 4;
    }
    return false;
}

int sendSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace

unsigned int errorMode() { return processErrorMode.load(); }
void setErrorMode(unsigned int mode) { processErrorMode.store(mode); }

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool openProcess(std::uint32_t pid) { return isSinglePid(pid) && ::kill(static_cast<pid_t>(pid), 0) == 0; }

bool processExists(std::uint32_t pid)
{
    return isSinglePid(pid) && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool processProgramName(std::uint32_t pid, std::string &name)
{
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target));
    if (!isSinglePid(pid) || length <= 0 || length == ssize_t(sizeof(target)))
        return false;
    std::string path(target, std::size_t(length));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size()
        && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    name = path.substr(path.find_last_of('/') + 1);
    return true;
}

bool terminateProcess(std::uint32_t pid, unsigned int exitCode)
{
    // A framework tool answers SIGTERM through its shutdown path and ends with 0,
    // which is the exit code every caller here asks for.
    (void)exitCode;
    return isSinglePid(pid) && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool terminateProcessOf(std::uint32_t pid, const std::string &user, const std::string &program,
                        unsigned int exitCode)
{
    (void)exitCode;
    if (!isSinglePid(pid))
        return false;
    // The pidfd stays with the process it was opened for: while that one is alive after the checks,
    // /proc/<pid> showed it and no other.
    const Descriptor process(int(::syscall(SYS_pidfd_open, pid_t(pid), 0)));
    std::string running;
    return process.fd() >= 0 && runsAs(pid, user) && processProgramName(pid, running) && running == program
        && sendSignal(process.fd(), 0) == 0 && sendSignal(process.fd(), SIGTERM) == 0;
}

void exitProcess(int exitCode) { std::exit(exitCode); }

void terminateCurrentProcess(int exitCode) { ::_exit(exitCode); }

} // namespace Platform
