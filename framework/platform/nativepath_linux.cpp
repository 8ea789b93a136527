/*
 * Drops a leading drive letter and colon from a layout path, then turns every backslash into a
 * slash.
 */
#include "framework/platform/nativepath.h"

#include <algorithm>
#include <cctype>

namespace Platform {

namespace {

bool startsWithDrive(const std::string &path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

} // namespace

std::string nativePath(const std::string &layoutPath)
{
    // For example, C:\a\b becomes /a/b.
    std::string path = startsWithDrive(layoutPath) ? layoutPath.substr(2) : layoutPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace Platform
