/*
 * Reads the PE headers of built programs to find the subsystem each was linked for, so the
 * windowless GUI tool can be told apart from the console test program.
 */
#include "testsupport.h"

#include <doctest.h>

#include <vector>

namespace {

// The subsystem field of a program's header; 0 when the file is no program.
WORD subsystemOf(const std::wstring &path)
{
    HANDLE file
        = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // Only the first 4096 bytes are read, so the NT headers must lie within them or the bounds
    // check below returns 0.
    std::vector<char> bytes(4096);
    DWORD got = 0;
    const bool read = ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    CloseHandle(file);
    // A failed read leaves zero bytes, which the size check then turns into 0.
    bytes.resize(read ? got : 0);
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER))
        return 0;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
    // e_lfanew is signed, and a negative or too large offset would point outside the buffer.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0
        || std::size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > bytes.size())
        return 0;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(bytes.data() + dos->e_lfanew);
    // Only 64-bit images are accepted, so a 32-bit program reads as 0.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return 0;
    return nt->OptionalHeader.Subsystem;
}

} // namespace

TEST_CASE("programs: the windowless tool is linked for the GUI subsystem, so no console opens beside it")
{
    CHECK(subsystemOf(TestSupport::helperPath(L"windowless.exe")) == IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // The test program itself needs a console: the reading tells the two apart.
    CHECK(subsystemOf(TestSupport::helperPath(L"platformtests.exe")) == IMAGE_SUBSYSTEM_WINDOWS_CUI);
}
