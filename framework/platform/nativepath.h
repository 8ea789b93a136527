#pragma once

#include <string>

namespace Platform {

// Turns a layout path (Windows text, backslashes and drive) into the path this
// system's file functions take. Every layout path passes through here before it
// reaches the file system.
std::string nativePath(const std::string &layoutPath);

} // namespace Platform
