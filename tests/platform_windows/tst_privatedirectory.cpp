/*
 * Tests the platform's private directory. It is made under the temporary directory, removed with
 * its contents when the object goes, and its files are named by paths relative to it. The cases
 * check that files can be reached both through the object and by full name, that the directory
 * cannot be moved or removed while the object lives, and that each rewrite changes the write time.
 * They also check that its access list grants only the process's user, and that a temporary
 * directory with a non-ASCII name works.
 */
#include "framework/platform/lasterror.h"
#include "framework/platform/privatedirectory.h"
#include "testsupport.h"

#include <doctest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

using namespace Platform;

namespace {

std::wstring widen(const std::string &text) { return TestSupport::wide(text); }

bool isDirectory(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A failed query yields INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit
    // included, so it is ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FILETIME modified(const std::wstring &path)
{
    // Zeroed so that a failed query returns a zero time rather than stack contents.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

} // namespace

TEST_CASE("private directory: made in the temporary directory, its files reached by name and through it")
{
    std::wstring path;
    {
        PrivateDirectory directory;
        REQUIRE(directory.isValid());
        path = widen(directory.path());
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // rfind at position 0 is a prefix test: the path must begin with what GetTempPathW
        // returns, which ends in a backslash.
        CHECK(path.rfind(temp, 0) == 0);
        CHECK(isDirectory(path));

        CHECK(directory.makeDirectory("user") == ErrorSuccess);
        // Making a directory that already exists still reports success.
        CHECK(directory.makeDirectory("user") == ErrorSuccess);
        CHECK(directory.writeFile("user/box.ini", "[Language]\nlang=de_DE\n") == ErrorSuccess);
        HANDLE byName = CreateFileW((path + L"\\user\\box.ini").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        REQUIRE(byName != INVALID_HANDLE_VALUE);
        char buffer[64] = {};
        DWORD got = 0;
        ReadFile(byName, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(byName);
        CHECK(std::string(buffer, got) == "[Language]\nlang=de_DE\n");

        std::string content;
        CHECK(directory.readFile("user/box.ini", content) == ErrorSuccess);
        CHECK(content == "[Language]\nlang=de_DE\n");
        CHECK(directory.removeFile("user/box.ini") == ErrorSuccess);
        // After removal, the read reports ERROR_FILE_NOT_FOUND.
        CHECK(directory.readFile("user/box.ini", content) == ERROR_FILE_NOT_FOUND);
        // Removing a file that is already gone still counts as success.
        CHECK(directory.removeFile("user/box.ini") == ErrorSuccess);
        // The system folder was never made, so a write into it fails with ErrorPathNotFound rather
        // than creating the folder.
        CHECK(directory.writeFile("system/os.ini", "x") == ErrorPathNotFound);
        CHECK(directory.writeFile("copy-1.ini", "y") == ErrorSuccess);
    }
    // The scope has ended, so the object's destruction must have removed the directory together
    // with what was left in it: copy-1.ini and the empty user folder.
    CHECK(GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES);
}

TEST_CASE("private directory: neither renamed nor removed while it is open")
{
    PrivateDirectory directory;
    REQUIRE(directory.isValid());
    const std::wstring path = widen(directory.path());
    // Both the rename and the removal by path must fail while the object exists.
    CHECK(!MoveFileW(path.c_str(), (path + L".away").c_str()));
    CHECK(!RemoveDirectoryW(path.c_str()));
    CHECK(isDirectory(path));
}

TEST_CASE("private directory: every write gives the file a modification time of its own")
{
    PrivateDirectory directory;
    REQUIRE(directory.isValid());
    const std::wstring file = widen(directory.path()) + L"\\copy.ini";
    REQUIRE(directory.writeFile("copy.ini", "lang=de_DE") == ErrorSuccess);
    const FILETIME first = modified(file);
    REQUIRE(directory.writeFile("copy.ini", "lang=fr_FR") == ErrorSuccess);
    const FILETIME second = modified(file);
    // Two writes in quick succession must still leave different last-write times.
    CHECK(CompareFileTime(&first, &second) != 0);
}

namespace {

std::string sidText(PSID sid)
{
    LPWSTR text = nullptr;
    // Falls back to a placeholder so that the CAPTURE below always has text.
    if (!ConvertSidToStringSidW(sid, &text))
        return "?";
    const std::string result = TestSupport::utf8(text);
    LocalFree(text);
    return result;
}

} // namespace

// The copies of settings files are handed to a parser by name: nobody but the process's user may
// enter the directory, whatever the temporary directory grants. Wine derives a list from the mode
// bits (the user's 0700 and an entry for the system); a directory made without the list gets
// everyone's read entry there too.
TEST_CASE("private directory: its list grants the process's user alone")
{
    PrivateDirectory directory;
    REQUIRE(directory.isValid());
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    REQUIRE(GetNamedSecurityInfoW(widen(directory.path()).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &list, nullptr, &descriptor)
            == ERROR_SUCCESS);
    REQUIRE(list);
    const std::vector<BYTE> user = TestSupport::tokenUser();
    // The SID points into the token buffer, so user must outlive userSid.
    const PSID userSid = reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
    bool userHasAll = false;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        REQUIRE(GetAce(list, i, reinterpret_cast<void **>(&header)));
        // Only allow entries are expected; a deny entry or any other type fails here.
        REQUIRE(header->AceType == ACCESS_ALLOWED_ACE_TYPE);
        auto *entry = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        const PSID sid = &entry->SidStart;
        CAPTURE(sidText(sid));
        if (EqualSid(sid, userSid)) {
            // The user's entry must hold every bit of FILE_ALL_ACCESS; extra bits do not matter.
            userHasAll |= (entry->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
            continue;
        }
        // Under Wine, the local system entry it derives from the mode bits is tolerated.
        if (TestSupport::isWine() && IsWellKnownSid(sid, WinLocalSystemSid))
            continue;
        FAIL_CHECK("an entry for another principal than the process's user");
    }
    CHECK(userHasAll);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    REQUIRE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    if (!TestSupport::isWine())
        CHECK((control & SE_DACL_PROTECTED) != 0);
    LocalFree(descriptor);
}

// A user profile's temporary directory need not have an ASCII name.
TEST_CASE("private directory: made in a temporary directory whose name is not ASCII")
{
    wchar_t temp[MAX_PATH + 1];
    REQUIRE(GetTempPathW(MAX_PATH + 1, temp));
    // The prefix holds characters outside ASCII, one of them beyond the basic plane and so a
    // surrogate pair in UTF-16.
    const std::wstring base = std::wstring(temp) + TestSupport::uniqueName(L"J\u00FCrgen_\u65E5\U0001F600_");
    REQUIRE(CreateDirectoryW(base.c_str(), nullptr));
    wchar_t saved[MAX_PATH + 1] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    // GetTempPathW looks at TMP first, so the object is created under base.
    REQUIRE(SetEnvironmentVariableW(L"TMP", base.c_str()));
    std::wstring path;
    {
        PrivateDirectory directory;
        // TMP is restored right after construction, before any REQUIRE can leave the scope; a
        // saved length of zero means TMP was unset, so it is removed again.
        SetEnvironmentVariableW(L"TMP", savedLength ? saved : nullptr);
        REQUIRE(directory.isValid());
        path = widen(directory.path());
        CHECK(path.rfind(base + L"\\", 0) == 0);
        CHECK(isDirectory(path));
        CHECK(directory.writeFile("box.ini", "lang=de_DE") == ErrorSuccess);
        std::string content;
        CHECK(directory.readFile("box.ini", content) == ErrorSuccess);
        CHECK(content == "lang=de_DE");
    }
    CHECK(GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES);
    // base was made here and is empty once the private directory is gone, so it can be removed.
    RemoveDirectoryW(base.c_str());
}
