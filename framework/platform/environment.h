#pragma once

#include <string>

namespace Platform {

// The value of the process's environment variable, in UTF-8; empty when it is not set. Windows
// reads the wide environment, which holds what the ANSI code page cannot.
std::string environmentVariable(const std::string &name);

// Whether environmentVariable(name) would return value, without copying the variable.
bool environmentVariableIs(const char *name, const std::string &value);

} // namespace Platform
