#include "framework/platform/lasterror.h"
#include "framework/platform/privatedirectory.h"
#include "testsupport.h"

#include <doctest.h>

#include <windows.h>

#include <string>

using namespace Platform;

namespace {

// The directory's names are ASCII here.
std::wstring widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

bool isDirectory(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FILETIME modified(const std::wstring &path)
{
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
        CHECK(path.rfind(temp, 0) == 0);
        CHECK(isDirectory(path));

        CHECK(directory.makeDirectory("user") == ErrorSuccess);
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
        CHECK(directory.readFile("user/box.ini", content) == ERROR_FILE_NOT_FOUND);
        CHECK(directory.removeFile("user/box.ini") == ErrorSuccess);
        CHECK(directory.writeFile("system/os.ini", "x") == ErrorPathNotFound);
        CHECK(directory.writeFile("copy-1.ini", "y") == ErrorSuccess);
    }
    CHECK(GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES);
}

TEST_CASE("private directory: neither renamed nor removed while it is open")
{
    PrivateDirectory directory;
    REQUIRE(directory.isValid());
    const std::wstring path = widen(directory.path());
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
    CHECK(CompareFileTime(&first, &second) != 0);
}
