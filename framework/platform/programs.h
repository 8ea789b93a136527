#pragma once

#include <string>
#include <vector>

namespace Platform {

struct ProgramCommand
{
    std::string program;
    std::vector<std::string> arguments;
};

// The command that starts, on this system, what a fixed Windows executable path names: the command
// shell and the file browser. Any other path is returned as it is, without arguments.
ProgramCommand programFor(const std::string &windowsExecutable);

} // namespace Platform
