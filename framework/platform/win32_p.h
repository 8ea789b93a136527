#pragma once

// Shared by the Windows half of the layer only.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace Platform {
namespace Win32 {

// Layer texts are UTF-8; the system's wide calls take UTF-16. Text that is not UTF-8 is refused,
// never turned into replacement characters that might name another file: false, with
// ERROR_NO_UNICODE_TRANSLATION as the thread's last error.
bool wide(const std::string &text, std::wstring &result);
// The same, giving the empty text (which names nothing) for text that is not UTF-8.
std::wstring wide(const std::string &text);

// UTF-16 from the system's wide calls as layer text.
std::string utf8(const std::wstring &text);

inline const wchar_t *wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

// The security identifier of the user a process runs as, in its own bytes; empty when the
// process cannot be looked into.
std::vector<BYTE> processUserSid(HANDLE process);

// Whether two files' information names one object: the same volume and index.
inline bool isSameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

// Closes a kernel handle when it goes.
class ScopedHandle
{
public:
    explicit ScopedHandle(HANDLE handle = nullptr)
        : m_handle(handle)
    { }
    ~ScopedHandle()
    {
        if (isValid())
            CloseHandle(m_handle);
    }
    ScopedHandle(ScopedHandle &&other) noexcept
        : m_handle(other.release())
    { }
    ScopedHandle &operator=(ScopedHandle &&other) noexcept
    {
        ScopedHandle(std::move(other)).swap(*this);
        return *this;
    }
    ScopedHandle(const ScopedHandle &) = delete;
    ScopedHandle &operator=(const ScopedHandle &) = delete;

    bool isValid() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Hands the handle over to the caller, who closes it from then on.
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    void swap(ScopedHandle &other) noexcept { std::swap(m_handle, other.m_handle); }

private:
    HANDLE m_handle;
};

// Frees memory the security functions allocated with LocalAlloc when it goes.
class LocalMemory
{
public:
    LocalMemory() = default;
    ~LocalMemory()
    {
        if (m_memory)
            LocalFree(m_memory);
    }
    LocalMemory(const LocalMemory &) = delete;
    LocalMemory &operator=(const LocalMemory &) = delete;

    PSECURITY_DESCRIPTOR *descriptor() { return reinterpret_cast<PSECURITY_DESCRIPTOR *>(&m_memory); }

private:
    HLOCAL m_memory = nullptr;
};

} // namespace Win32
} // namespace Platform
