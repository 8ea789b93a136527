/*
 * Converts between the layer's UTF-8 text and the system's UTF-16, copies the user SID out of a
 * process token, and calls an ntdll file-information routine that is looked up by name at run
 * time.
 */
#include "framework/platform/win32_p.h"

#include "framework/platform/ntfile_windows_p.h"

namespace Platform {
namespace Win32 {

bool wide(const std::string &text, std::wstring &result)
{
    result.clear();
    if (text.empty())
        return true;
    // Called first with no buffer to learn the UTF-16 length: the two bytes of "é" give 1, while
    // invalid UTF-8 gives 0 under MB_ERR_INVALID_CHARS.
    const int length
        = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return false;
    result.resize(std::size_t(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), result.data(), length);
    return true;
}

std::wstring wide(const std::string &text)
{
    std::wstring result;
    wide(text, result);
    return result;
}

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int length
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed size query leaves an empty result rather than a negative size.
    std::string result(std::size_t(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

std::vector<BYTE> processUserSid(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    const ScopedHandle tokenHandle(token);
    DWORD size = 0;
    // With no buffer, this call only reports the size the TokenUser data needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    // The SID points into buffer, so its bytes are copied out before buffer goes.
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    const BYTE *bytes = static_cast<const BYTE *>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

NTSTATUS setInformationFile(HANDLE file, IO_STATUS_BLOCK &status, void *information, ULONG length,
                            ULONG informationClass)
{
    using Function = NTSTATUS(NTAPI *)(HANDLE, IO_STATUS_BLOCK *, void *, ULONG, ULONG);
    // Looked up once, on the first call, and kept for the rest of the process.
    static const auto function = reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
    return function(file, &status, information, length, informationClass);
}

} // namespace Win32
} // namespace Platform
