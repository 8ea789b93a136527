/*
 * Maps the two fixed Windows executables to a terminal emulator and to opening the user's home
 * directory; any other path passes through unchanged.
 */
#include "framework/platform/programs.h"

#include <cstdlib>

namespace Platform {

namespace {

std::string homeDirectory()
{
    const char *home = std::getenv("HOME");
    // An unset or empty HOME falls back to "/", so xdg-open always gets a directory.
    return home && *home ? std::string(home) : std::string("/");
}

} // namespace

ProgramCommand programFor(const std::string &windowsExecutable)
{
    if (windowsExecutable == "C:\\Windows\\System32\\cmd.exe")
        return { "x-terminal-emulator", {} };
    if (windowsExecutable == "C:\\Windows\\SysWOW64\\explorer.exe")
        return { "xdg-open", { homeDirectory() } };
    return { windowsExecutable, {} };
}

} // namespace Platform
