/*
 * Reads environment variables with getenv, as the bytes the C library holds, with no conversion.
 */
#include "framework/platform/environment.h"

#include <cstdlib>

namespace Platform {

std::string environmentVariable(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

bool environmentVariableIs(const char *name, const std::string &value)
{
    const char *current = std::getenv(name);
    // An unset variable counts as empty, so it equals value only when value is empty too.
    return current ? value == current : value.empty();
}

} // namespace Platform
