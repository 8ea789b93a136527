#include "framework/platform/environment.h"

#include <cstdlib>

namespace Platform {

std::string environmentVariable(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

} // namespace Platform
