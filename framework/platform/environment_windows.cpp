/*
 * Reads environment variables from the wide Windows environment and converts them to UTF-8,
 * growing the buffer until the value fits.
 */
#include "framework/platform/environment.h"
#include "framework/platform/win32_p.h"

namespace Platform {

std::string environmentVariable(const std::string &name)
{
    std::wstring wideName;
    if (!Win32::wide(name, wideName))
        return {};
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), DWORD(value.size()));
        if (length == 0)
            return {};
        // On success the count excludes the terminating zero and so stays below the size. A
        // 100-character value gives 101 for the 64-wide buffer, then 100 once the buffer is 101
        // wide.
        if (length < value.size()) {
            value.resize(length);
            return Win32::utf8(value);
        }
        // Too small: the length asked for counts the terminating zero.
        value.resize(length);
    }
}

bool environmentVariableIs(const char *name, const std::string &value)
{
    return environmentVariable(name) == value;
}

} // namespace Platform
