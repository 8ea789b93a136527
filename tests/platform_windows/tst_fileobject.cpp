/*
 * Exercises the platform file-object layer on real files in a fresh sandbox per case. It covers
 * openers that accept only the kinds they serve, descriptors handed over with releaseDescriptor,
 * and access lists and permission bits reached through an open object. It also covers entries
 * made, renamed and removed relative to an opened directory, and the resolver that refuses links
 * below configured roots. Helpers build what the layer must meet: junctions through a raw reparse
 * buffer, compressed files through the system's overlay, and owners and lists through SDDL.
 * ResolverRoots installs a root list for one case and clears it on exit. Where Wine or the file
 * system lacks a feature, that part is skipped with a MESSAGE.
 */
#include "framework/platform/accesslist.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/resolver.h"
#include "testsupport.h"

#include <doctest.h>

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <io.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Platform;

namespace {

using TestSupport::utf8;
// Converts a UTF-8 path back to UTF-16 for the direct Windows calls the cases make to check
// results.
std::wstring widen(const std::string &text) { return TestSupport::wide(text); }

// A fresh directory in the temporary directory, removed with everything below it. Its name is not
// ASCII (Latin, beyond the ANSI code page and beyond the basic plane), as a user profile's need not be.
class Sandbox
{
public:
    Sandbox()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // The prefix mixes a Latin letter, a CJK character and an emoji outside the basic plane,
        // which is a surrogate pair in UTF-16. Every conversion between UTF-8 and UTF-16 on the
        // way is therefore exercised.
        m_path = std::wstring(base) + TestSupport::uniqueName(L"vxfile_\u00E9\u65E5\U0001F600_");
        m_created = CreateDirectoryW(m_path.c_str(), nullptr);
    }
    // The whole tree is removed, so cases may leave files, directories, links and read-only
    // entries behind.
    ~Sandbox() { removeTree(m_path); }
    bool isValid() const { return m_created; }
    // wide gives the UTF-16 path for Windows calls, and path the UTF-8 form the layer under test
    // takes. name may hold backslashes for nested entries.
    std::wstring wide(const wchar_t *name) const { return m_path + L"\\" + name; }
    std::string path(const wchar_t *name) const { return utf8(wide(name)); }

    std::string file(const wchar_t *name, const std::string &content = {}) const
    {
        // CREATE_ALWAYS truncates an existing file, so calling file() again for a name resets its
        // content. The UTF-8 path is returned whatever the outcome.
        HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
        CloseHandle(file);
        return path(name);
    }
    std::string directory(const wchar_t *name) const
    {
        // An existing directory is left as it is, so directory() may be called again for a name
        // already made.
        CreateDirectoryW(wide(name).c_str(), nullptr);
        return path(name);
    }

private:
    // Links are removed themselves, never followed.
    static void removeTree(const std::wstring &path)
    {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return;
        // Clearing the read-only attribute first lets DeleteFileW and RemoveDirectoryW succeed on
        // entries a case made read-only. The directory bit is kept in the value passed.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
        // Anything not a directory, a symbolic link to a file included, is deleted as an entry.
        // That removes the link, not its target.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            DeleteFileW(path.c_str());
            return;
        }
        // A directory that is a reparse point, such as a junction, is not listed, so the contents
        // of its target survive. RemoveDirectoryW then takes away only the link.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            WIN32_FIND_DATAW entry;
            HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
            if (search != INVALID_HANDLE_VALUE) {
                do {
                    const std::wstring name = entry.cFileName;
                    if (name != L"." && name != L"..")
                        removeTree(path + L"\\" + name);
                } while (FindNextFileW(search, &entry));
                FindClose(search);
            }
        }
        RemoveDirectoryW(path.c_str());
    }

    std::wstring m_path;
    bool m_created = false;
};

std::string contentOf(const std::wstring &path)
{
    HANDLE file
        = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string content;
    char buffer[256];
    DWORD got = 0;
    // Reads in 256-byte pieces until ReadFile fails or reports zero bytes, which marks the end of
    // the file.
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(file);
    return content;
}

// Writes through the object handed over as a descriptor, as the callers do.
bool writeThrough(FileObject &object, const std::string &text)
{
    // releaseDescriptor hands ownership to the caller and leaves the object closed, so the
    // descriptor is closed here and not by the object.
    const int descriptor = object.releaseDescriptor();
    // A short write counts as failure: the whole text must go in with the one call.
    const bool written
        = descriptor >= 0 && _write(descriptor, text.data(), unsigned(text.size())) == int(text.size());
    if (descriptor >= 0)
        _close(descriptor);
    return written;
}

using Opener = std::uint32_t (*)(const std::string &, FileObject &);

} // namespace

TEST_CASE("file object: each opener takes the kinds it serves and names what stands in the way")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    // The file's content is checked after all rows, so any opener that truncated or wrote on its
    // way would show there.
    const std::string file = sandbox.file(L"file", "content");
    const std::string directory = sandbox.directory(L"directory");
    const std::string missing = sandbox.path(L"missing");
    // missing has an existing parent and missingParent has none. That is why Windows reports
    // ERROR_FILE_NOT_FOUND for the first and ERROR_PATH_NOT_FOUND for the second.
    const std::string missingParent = sandbox.path(L"missing\\file");
    struct Row
    {
        std::string name;
        Opener open;
        std::string path;
        std::uint32_t error;
        FileObjectType type;
    };
    // type is compared only where the opener succeeds. The failing rows leave it
    // value-initialised.
    const Row rows[] = {
        { "object: a file", openFileObject, file, ERROR_SUCCESS, FileObjectType::RegularFile },
        { "object: a directory", openFileObject, directory, ERROR_SUCCESS, FileObjectType::Directory },
        { "object: nothing there", openFileObject, missing, ERROR_FILE_NOT_FOUND, {} },
        { "object: no parent", openFileObject, missingParent, ERROR_PATH_NOT_FOUND, {} },
        { "reading: a file", openFileForReading, file, ERROR_SUCCESS, FileObjectType::RegularFile },
        { "reading: a directory", openFileForReading, directory, ERROR_CANT_ACCESS_FILE, {} },
        { "reading: nothing there", openFileForReading, missing, ERROR_FILE_NOT_FOUND, {} },
        { "appending: a file", openFileForAppending, file, ERROR_SUCCESS, FileObjectType::RegularFile },
        { "appending: a directory", openFileForAppending, directory, ERROR_CANT_ACCESS_FILE, {} },
        { "appending: no parent", openFileForAppending, missingParent, ERROR_PATH_NOT_FOUND, {} },
        { "new: a file there", createNewFile, file, ERROR_FILE_EXISTS, {} },
        { "new: a directory there", createNewFile, directory, ERROR_FILE_EXISTS, {} },
        { "new: no parent", createNewFile, missingParent, ERROR_PATH_NOT_FOUND, {} },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        FileObject object;
        CHECK(row.open(row.path, object) == row.error);
        // An opener that fails must leave the object closed.
        CHECK(object.isOpen() == (row.error == ERROR_SUCCESS));
        if (object.isOpen())
            CHECK(object.type() == row.type);
    }
    // Nothing was created or changed on the way.
    CHECK(GetFileAttributesW(sandbox.wide(L"missing").c_str()) == INVALID_FILE_ATTRIBUTES);
    CHECK(contentOf(sandbox.wide(L"file")) == "content");
}

TEST_CASE("file object: a file opened for reading reads its content")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    FileObject object;
    REQUIRE(openFileForReading(sandbox.file(L"file", "content"), object) == ERROR_SUCCESS);
    // After release, the object no longer owns the handle, so isOpen turns false while the
    // descriptor still reads.
    const int descriptor = object.releaseDescriptor();
    REQUIRE(descriptor >= 0);
    CHECK_FALSE(object.isOpen());
    char buffer[16] = {};
    // The zeroed 16-byte buffer takes the 7 bytes of content in one read, and the zeros after them
    // end the string compared next.
    CHECK(_read(descriptor, buffer, sizeof(buffer)) == 7);
    CHECK(std::string(buffer) == "content");
    _close(descriptor);
}

TEST_CASE("file object: appending creates the file, then adds to its end")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    const std::string log = sandbox.path(L"log");
    // The first pass creates the missing file. The second finds it and must write after the first
    // line rather than over it.
    for (const char *line : { "first\n", "second\n" }) {
        CAPTURE(line);
        FileObject object;
        REQUIRE(openFileForAppending(log, object) == ERROR_SUCCESS);
        CHECK(writeThrough(object, line));
    }
    CHECK(contentOf(sandbox.wide(L"log")) == "first\nsecond\n");
}

// The log of every tool goes into a file the tool may append to but need not be allowed to
// re-permission.
TEST_CASE("file object: appending needs no right to change the file's access list")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    const std::string log = sandbox.file(L"log", "first\n");
    // Everyone, the owner included (the owner-rights entry takes away the owner's implicit rights),
    // may append and read the list, but not change it.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x120196;;;WD)(A;;0x120196;;;OW)",
                                                                 SDDL_REVISION_1, &descriptor, nullptr));
    const bool set = SetFileSecurityW(sandbox.wide(L"log").c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    REQUIRE(set);
    // This open also asks for the right to change the list. Under the list just set, Windows
    // refuses it, so success means the system checks no list on open.
    HANDLE withDac = CreateFileW(sandbox.wide(L"log").c_str(), FILE_APPEND_DATA | WRITE_DAC, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (withDac != INVALID_HANDLE_VALUE) {
        CloseHandle(withDac);
        // Wine checks no access list when a file is opened (it goes by the mode bits, and root
        // passes them): the open that demands the right cannot be refused there.
        CHECK(TestSupport::isWine());
        MESSAGE("this system grants the right to change the list anyway: Wine opens files unchecked");
    }
    FileObject object;
    // Appending must succeed under that list, so the opener asks for no right to change the list.
    REQUIRE(openFileForAppending(log, object) == ERROR_SUCCESS);
    CHECK(writeThrough(object, "second\n"));
    CHECK(contentOf(sandbox.wide(L"log")) == "first\nsecond\n");
}

TEST_CASE("file object: a name that is not UTF-8 is refused, never read as another name")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    // What a lenient conversion would make of the stray byte: the replacement character.
    const std::wstring lookalike = sandbox.wide(L"name\uFFFD");
    // CREATE_NEW ensures the lookalike is this case's own file. An opener that decoded the stray
    // byte leniently would reach it instead of failing.
    HANDLE file = CreateFileW(lookalike.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // The byte 0xFF never occurs in valid UTF-8, so the path cannot be decoded at all.
    const std::string invalid = sandbox.path(L"name") + "\xFF";
    for (const Opener open :
         { Opener(openFileObject), Opener(openFileForReading), Opener(openFileForAppending) }) {
        FileObject object;
        CHECK(open(invalid, object) == ERROR_NO_UNICODE_TRANSLATION);
        CHECK_FALSE(object.isOpen());
    }
    // The bad byte sits in a directory part, not in the last name, so the whole path must be
    // checked.
    const std::string invalidDirectory = sandbox.path(L"name") + "\xFF\\log";
    FileObject object;
    CHECK(openFileForAppending(invalidDirectory, object) == ERROR_NO_UNICODE_TRANSLATION);
    FileObject directory;
    std::string name;
    // openParentDirectory opens the directory and returns the bare last name, here target, for use
    // with the functions that work inside it.
    REQUIRE(openParentDirectory(sandbox.path(L"target"), directory, name) == ERROR_SUCCESS);
    sandbox.file(L"source");
    // Both the source and the target name of a rename are decoded strictly.
    CHECK(renameFileIn(directory, "name\xFF", name) == ERROR_NO_UNICODE_TRANSLATION);
    CHECK(renameFileIn(directory, "source", "name\xFF") == ERROR_NO_UNICODE_TRANSLATION);
    // The lookalike still stands, so no rename took it as its source.
    CHECK(GetFileAttributesW(lookalike.c_str()) != INVALID_FILE_ATTRIBUTES);
}

// The data directories' layout ends every name in a separator.
TEST_CASE("file object: a file under a name that ends in a separator is not found, under the bare name it is")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    const std::string file = sandbox.file(L"cache");
    FileObject object;
    // With a trailing backslash, the plain file under the name must not open.
    CHECK(openFileObject(file + "\\", object) != ERROR_SUCCESS);
    CHECK(openFileObject(file, object) == ERROR_SUCCESS);
    CHECK(object.type() == FileObjectType::RegularFile);
}

TEST_CASE("file object: a directory is writable as its access list says, whatever its read-only attribute")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    struct Row
    {
        const char *name;
        const wchar_t *list;
        bool readOnly;
        bool writable;
    };
    // The rows set protected lists in SDDL: FA grants every file right and FR reading only. The
    // last row puts a denial of writing ahead of the grant, and Windows checks entries in order.
    const Row rows[] = {
        { "everyone may do anything", L"D:P(A;OICI;FA;;;WD)", false, true },
        { "everyone may do anything, read-only attribute", L"D:P(A;OICI;FA;;;WD)", true, true },
        { "everyone may only read", L"D:P(A;OICI;FR;;;WD)", false, false },
        { "writing denied to everyone", L"D:P(D;;FW;;;WD)(A;OICI;FA;;;WD)", false, false },
    };
    int index = 0;
    for (const Row &row : rows) {
        CAPTURE(row.name);
        // Each row gets a fresh directory, so neither a list nor the read-only attribute carries
        // over from a row before.
        const std::wstring name = L"directory" + std::to_wstring(index++);
        const std::string path = sandbox.directory(name.c_str());
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(row.list, SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
        const bool set = SetFileSecurityW(widen(path).c_str(), DACL_SECURITY_INFORMATION, descriptor);
        LocalFree(descriptor);
        REQUIRE(set);
        // The read-only attribute is set after the list, and the expected result ignores it: for a
        // directory it decides nothing.
        if (row.readOnly)
            REQUIRE(
                SetFileAttributesW(widen(path).c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
        FileObject object;
        REQUIRE(openFileObject(path, object) == ERROR_SUCCESS);
        CHECK(isWritable(object) == row.writable);
        object.close();
        // The attribute is cleared again so that it does not stand in the way of removing the
        // sandbox.
        SetFileAttributesW(widen(path).c_str(), FILE_ATTRIBUTE_DIRECTORY);
    }
}

TEST_CASE("file object: overwriting empties a file before the new content, refuses a directory")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    FileObject object;
    // The old content is longer than the new, so anything short of truncation would leave its tail
    // behind the three new bytes.
    REQUIRE(openFileForOverwriting(sandbox.file(L"file", "old and longer content"), object) == ERROR_SUCCESS);
    CHECK(object.type() == FileObjectType::RegularFile);
    CHECK(writeThrough(object, "new"));
    CHECK(contentOf(sandbox.wide(L"file")) == "new");
    FileObject directory;
    // A directory is refused by overwriting as it is by reading and appending.
    CHECK(openFileForOverwriting(sandbox.directory(L"directory"), directory) == ERROR_CANT_ACCESS_FILE);
    CHECK_FALSE(directory.isOpen());
    FileObject missing;
    // Unlike appending, overwriting does not create a missing file.
    CHECK(openFileForOverwriting(sandbox.path(L"missing"), missing) == ERROR_FILE_NOT_FOUND);
    CHECK(GetFileAttributesW(sandbox.wide(L"missing").c_str()) == INVALID_FILE_ATTRIBUTES);
}

TEST_CASE("file object: a new file is created for writing once; the name taken is refused")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    const std::string name = sandbox.path(L"new");
    FileObject object;
    REQUIRE(createNewFile(name, object) == ERROR_SUCCESS);
    CHECK(object.type() == FileObjectType::RegularFile);
    CHECK(writeThrough(object, "written"));
    FileObject again;
    // The second attempt must fail without truncating, so the first content stays.
    CHECK(createNewFile(name, again) == ERROR_FILE_EXISTS);
    CHECK_FALSE(again.isOpen());
    CHECK(contentOf(sandbox.wide(L"new")) == "written");
}

TEST_CASE("file object: replacing puts the source in the target's place")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    struct Row
    {
        std::string name;
        bool targetExists;
    };
    FileObject directory;
    std::string name;
    // The parent is opened once and reused by both rows, and name is target.
    REQUIRE(openParentDirectory(sandbox.path(L"target"), directory, name) == ERROR_SUCCESS);
    const Row rows[] = { { "over an existing target", true }, { "where no target is", false } };
    for (const Row &row : rows) {
        INFO(row.name);
        const std::string source = sandbox.file(L"source", "new");
        // One row puts an old target in place and the other removes it, so the rename is checked
        // both as a replacement and as a plain move.
        if (row.targetExists)
            sandbox.file(L"target", "old");
        else
            DeleteFileW(sandbox.wide(L"target").c_str());
        CHECK(renameFileIn(directory, "source", name) == ERROR_SUCCESS);
        CHECK(contentOf(sandbox.wide(L"target")) == "new");
        CHECK(GetFileAttributesW(sandbox.wide(L"source").c_str()) == INVALID_FILE_ATTRIBUTES);
    }
    // After both rows, source is gone, so a third rename reports it missing and leaves the target
    // as it was.
    CHECK(renameFileIn(directory, "source", name) == ERROR_FILE_NOT_FOUND);
    CHECK(contentOf(sandbox.wide(L"target")) == "new");
}

// Wine keeps the read-only attribute of files only, and lets root write to a read-only file: the
// attribute is what can be seen here.
TEST_CASE("file object: the owner's write bit is the read-only attribute, both ways")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    const std::string path = sandbox.file(L"file");
    FileObject object;
    REQUIRE(openFileObject(path, object) == ERROR_SUCCESS);
    unsigned permissions = 0;
    REQUIRE(filePermissions(object, permissions) == ERROR_SUCCESS);
    // A writable file reports all read, write and execute bits, 0777, since the attribute holds
    // only one bit of state.
    CHECK(permissions == 0777);
    CHECK(isWritable(object));

    // 0444 lacks the owner's write bit, which sets the read-only attribute. Reading back then
    // gives 0555, every bit but the write bits.
    REQUIRE(setFilePermissions(object, 0444) == ERROR_SUCCESS);
    REQUIRE(filePermissions(object, permissions) == ERROR_SUCCESS);
    CHECK(permissions == 0555);
    CHECK_FALSE(isWritable(object));
    CHECK((GetFileAttributesW(widen(path).c_str()) & FILE_ATTRIBUTE_READONLY) != 0);

    // 0644 has the owner's write bit, so the attribute is cleared and 0777 comes back.
    REQUIRE(setFilePermissions(object, 0644) == ERROR_SUCCESS);
    REQUIRE(filePermissions(object, permissions) == ERROR_SUCCESS);
    CHECK(permissions == 0777);
    CHECK(isWritable(object));
    CHECK((GetFileAttributesW(widen(path).c_str()) & FILE_ATTRIBUTE_READONLY) == 0);
    // A default-constructed object holds no handle: both permission calls report
    // ERROR_INVALID_HANDLE, and isWritable is false.
    const FileObject closed;
    CHECK(filePermissions(closed, permissions) == ERROR_INVALID_HANDLE);
    CHECK(setFilePermissions(closed, 0644) == ERROR_INVALID_HANDLE);
    CHECK_FALSE(isWritable(closed));
}

TEST_CASE("file object: the access list is read and written through the object opened")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    const Sid everyone { 1, 1, { 0 } };
    FileObject object;
    REQUIRE(openFileObject(sandbox.directory(L"directory"), object) == ERROR_SUCCESS);
    // The name goes away: what follows works on the object alone.
    REQUIRE(MoveFileW(sandbox.wide(L"directory").c_str(), sandbox.wide(L"moved").c_str()));
    AccessListStore &store = accessListStore();
    // The first pass grants everyone write and the second takes it back, so the change is checked
    // in both directions through the object.
    for (const std::uint32_t everyoneMask : { FILE_GENERIC_READ | FILE_GENERIC_WRITE, FILE_GENERIC_READ }) {
        CAPTURE(everyoneMask);
        AccessList list;
        REQUIRE(store.readAccessList(object, list) == ERROR_SUCCESS);
        // Windows gives a new directory in the temporary directory no entry for everyone.
        bool hasEveryone = false;
        // Only the mask of everyone's entries changes. The other entries are written back as read,
        // so this user keeps its access.
        for (AccessEntry &entry : list) {
            if (entry.sid == everyone) {
                entry.mask = everyoneMask;
                hasEveryone = true;
            }
        }
        if (!hasEveryone)
            list.push_back({ everyone, ACCESS_ALLOWED_ACE_TYPE, 0, everyoneMask, false });
        REQUIRE(store.writeAccessList(object, list) == ERROR_SUCCESS);
        AccessList read;
        REQUIRE(store.readAccessList(object, read) == ERROR_SUCCESS);
        bool everyoneMayWrite = false;
        for (const AccessEntry &entry : read)
            everyoneMayWrite |= entry.sid == everyone && (entry.mask & FILE_WRITE_DATA);
        CHECK(everyoneMayWrite == ((everyoneMask & FILE_WRITE_DATA) != 0));
        AccessList byName;
        // Reading by the new name must give the same list. That shows the writes reached the
        // directory itself and not whatever now stands under its old name.
        REQUIRE(store.readAccessList(sandbox.path(L"moved"), byName) == ERROR_SUCCESS);
        CHECK(byName == read);
    }
    const FileObject closed;
    AccessList list;
    // Reading through an object that holds no handle must fail.
    CHECK(store.readAccessList(closed, list) != ERROR_SUCCESS);
}

namespace {

// A junction (a mount-point reparse point) from link to the directory target.
bool createJunction(const std::wstring &link, const std::wstring &target)
{
    // A junction is an empty directory that carries a mount-point reparse point, so the directory
    // is made first.
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory at all.
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself, not its target.
    HANDLE directory = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring substitute = L"\\??\\" + target;
    const USHORT substituteBytes = USHORT(substitute.size() * sizeof(wchar_t));
    const USHORT printBytes = USHORT(target.size() * sizeof(wchar_t));
    // Reparse tag, lengths, then both names, each with its terminating zero.
    std::vector<BYTE> buffer(8 + 8 + substituteBytes + 2 + printBytes + 2);
    // Layout: the tag in 4 bytes, then the data length and a reserved word, then the offset and
    // length of the substitute name and of the print name, with offsets counted from byte 16. For
    // a 4-character target, the substitute has 8 characters (16 bytes) and the print name 8 bytes.
    // The buffer is 8+8+16+2+8+2 = 44 bytes, with a data length of 36 and a print offset of 18.
    auto *words = reinterpret_cast<USHORT *>(buffer.data());
    *reinterpret_cast<DWORD *>(buffer.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    // The data length leaves out the 8-byte header of tag, length and reserved word.
    words[2] = USHORT(buffer.size() - 8);
    words[4] = 0;
    words[5] = substituteBytes;
    words[6] = USHORT(substituteBytes + 2);
    words[7] = printBytes;
    memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
    // The print name starts after the substitute's terminating zero, which the zero-filled vector
    // already holds.
    memcpy(buffer.data() + 16 + substituteBytes + 2, target.data(), printBytes);
    DWORD returned = 0;
    const bool made = DeviceIoControl(directory, FSCTL_SET_REPARSE_POINT, buffer.data(), DWORD(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    CloseHandle(directory);
    return made;
}

} // namespace

TEST_CASE("file object: a link under the name is refused, never followed")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.file(L"file", "content");
    sandbox.directory(L"directory");
    struct Row
    {
        std::string name;
        const wchar_t *link;
        std::function<bool()> make;
    };
    const Row rows[] = {
        { "symbolic link to a file", L"filelink",
          [&] {
              // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE lets a standard user make the link
              // where the system allows that. Elsewhere creation fails and the row is skipped
              // below.
              return CreateSymbolicLinkW(sandbox.wide(L"filelink").c_str(), sandbox.wide(L"file").c_str(),
                                         SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
                  != 0;
          } },
        { "junction to a directory", L"junction",
          [&] { return createJunction(sandbox.wide(L"junction"), sandbox.wide(L"directory")); } },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        const bool made = row.make();
        // The error is taken at once, before GetFileAttributesW can replace it.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(sandbox.wide(row.link).c_str());
        // A row counts only where a real reparse point stands under the name. A system that made
        // nothing, or made a plain entry, skips it.
        if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            MESSAGE("this system made no " << row.name << " (made " << made << ", error " << error
                                           << ", attributes " << attributes
                                           << "); only a real Windows shows this case");
            continue;
        }
        const std::string link = sandbox.path(row.link);
        for (const Opener open :
             { Opener(openFileObject), Opener(openFileForReading), Opener(openFileForAppending) }) {
            FileObject object;
            // Each opener must refuse the link itself rather than open what it points to.
            CHECK(open(link, object) == ERROR_CANT_ACCESS_FILE);
            CHECK_FALSE(object.isOpen());
        }
        FileObject object;
        // createNewFile still finds the name taken and creates nothing through the link.
        CHECK(createNewFile(link, object) == ERROR_FILE_EXISTS);
        CHECK(contentOf(sandbox.wide(L"file")) == "content");
        // A link in place of the directory that holds the file is refused as well.
        CHECK(openFileForAppending(link + "\\log", object) == ERROR_CANT_ACCESS_FILE);
        // For the junction row, nothing may appear in the directory the junction points to.
        CHECK(GetFileAttributesW(sandbox.wide(L"directory\\log").c_str()) == INVALID_FILE_ATTRIBUTES);
    }
}

namespace {

// The roots the resolver sees in the current case. setResolverRootSource takes a plain function
// pointer, so the list lives here and is returned by copy.
std::vector<std::string> resolverTestRoots;

std::vector<std::string> currentResolverTestRoots() { return resolverTestRoots; }

// Names the roots for one case, and none again afterwards.
class ResolverRoots
{
public:
    // Installs the roots on construction and removes the source on destruction, so a failing
    // REQUIRE cannot leave roots behind for the next case.
    explicit ResolverRoots(std::vector<std::string> roots)
    {
        resolverTestRoots = std::move(roots);
        setResolverRootSource(&currentResolverTestRoots);
    }
    ~ResolverRoots() { setResolverRootSource(nullptr); }
};

} // namespace

TEST_CASE("resolver: below a root no part is a reparse point; outside, names open as before")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.directory(L"root");
    sandbox.directory(L"root\\dir");
    sandbox.file(L"root\\dir\\file", "inside");
    sandbox.directory(L"outside");
    sandbox.file(L"outside\\file", "outside");
    // Both junctions point outside the root: one sits inside the root, the other beside it.
    const bool junctions = createJunction(sandbox.wide(L"root\\junction"), sandbox.wide(L"outside"))
        && createJunction(sandbox.wide(L"elsewhere"), sandbox.wide(L"outside"));
    // The roots are set only after the fixtures exist, in the same UTF-8 form the cases open by.
    const ResolverRoots roots({ sandbox.path(L"root") });
    struct Row
    {
        std::string name;
        std::string path;
        std::uint32_t error;
        bool needsJunction;
    };
    const Row rows[] = {
        { "a file below the root", sandbox.path(L"root\\dir\\file"), ERROR_SUCCESS, false },
        { "forward slashes", sandbox.path(L"root/dir/file"), ERROR_SUCCESS, false },
        { "nothing there", sandbox.path(L"root\\dir\\none"), ERROR_FILE_NOT_FOUND, false },
        { "junction as a middle part", sandbox.path(L"root\\junction\\file"), ERROR_CANT_ACCESS_FILE, true },
        { "junction outside every root", sandbox.path(L"elsewhere\\file"), ERROR_SUCCESS, true },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        // The junction rows are skipped where no junction could be made, and the other rows still
        // run.
        if (row.needsJunction && !junctions) {
            MESSAGE("this system made no junction; only a real Windows shows this case");
            continue;
        }
        FileObject object;
        CHECK(openFileForReading(row.path, object) == row.error);
        CHECK(object.isOpen() == (row.error == ERROR_SUCCESS));
    }
    // Root matching ignores letter case, as Windows names do: ROOT matches root.
    CHECK(isBelowRoot(sandbox.path(L"ROOT\\dir")));
    // rootless begins with the root's name yet is not below it, since matching goes by whole
    // parts.
    CHECK_FALSE(isBelowRoot(sandbox.path(L"rootless")));
}

TEST_CASE("resolver: directories are made part by part below a root, never behind a junction")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.directory(L"root");
    sandbox.directory(L"outside");
    sandbox.file(L"root\\file", "file");
    const ResolverRoots roots({ sandbox.path(L"root") });

    FileObject made;
    // Neither a nor b exists, so both are made one after the other.
    CHECK(createDirectoryObject(sandbox.path(L"root\\a\\b"), made) == ERROR_SUCCESS);
    CHECK(made.type() == FileObjectType::Directory);
    CHECK((GetFileAttributesW(sandbox.wide(L"root\\a\\b").c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0);
    FileObject blocked;
    // A file standing where a directory is asked for reports the name taken and leaves the object
    // closed.
    CHECK(createDirectoryObject(sandbox.path(L"root\\file"), blocked) == ERROR_FILE_EXISTS);
    CHECK_FALSE(blocked.isOpen());
    if (!createJunction(sandbox.wide(L"root\\junction"), sandbox.wide(L"outside"))) {
        MESSAGE("this system made no junction; only a real Windows shows this case");
        return;
    }
    FileObject behind;
    CHECK(createDirectoryObject(sandbox.path(L"root\\junction\\new"), behind) == ERROR_CANT_ACCESS_FILE);
    // Nothing was made in the directory the junction points to.
    CHECK(GetFileAttributesW(sandbox.wide(L"outside\\new").c_str()) == INVALID_FILE_ATTRIBUTES);
}

namespace {

bool ownedByGuests(const std::wstring &path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // descriptor owns the memory that owner points into, so it is freed only after the owner has
    // been checked.
    const bool read = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                            nullptr, nullptr, nullptr, &descriptor)
        == ERROR_SUCCESS;
    const bool guests = read && IsWellKnownSid(owner, WinBuiltinGuestsSid);
    LocalFree(descriptor);
    return guests;
}

} // namespace

// The player runs as another user and owns parts of the tree: a file of one link that another
// principal owns was put there by them, and is appended to and repaired as one's own.
TEST_CASE("file object: another principal's file with one link is not foreign")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    // The result is not checked: the owner test below reports a system that recorded no other
    // owner.
    TestSupport::enableRestorePrivilege();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Owner Builtin Guests, with a list that grants everyone all access, so this process can still
    // open and change the file it no longer owns.
    REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BGD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                 &descriptor, nullptr));
    SECURITY_ATTRIBUTES security = { sizeof(security), descriptor, FALSE };
    const HANDLE created
        = CreateFileW(sandbox.wide(L"theirs").c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, 0, nullptr);
    LocalFree(descriptor);
    REQUIRE(created != INVALID_HANDLE_VALUE);
    CloseHandle(created);
    // Wine keeps no owner but the process's user for a file, so there this case passes whatever
    // the code does.
    if (!ownedByGuests(sandbox.wide(L"theirs")))
        MESSAGE("this system recorded no other owner for the file");

    const std::string file = sandbox.path(L"theirs");
    FileObject theirs;
    REQUIRE(openFileObject(file, theirs) == ERROR_SUCCESS);
    // One link and another owner is not foreign, so the permission changes and the append that
    // follow must succeed.
    CHECK_FALSE(isForeignObject(theirs));
    CHECK(setFilePermissions(theirs, 0444) == ERROR_SUCCESS);
    CHECK((GetFileAttributesW(sandbox.wide(L"theirs").c_str()) & FILE_ATTRIBUTE_READONLY) != 0);
    CHECK(setFilePermissions(theirs, 0644) == ERROR_SUCCESS);
    theirs.close();
    FileObject appended;
    CHECK(openFileForAppending(file, appended) == ERROR_SUCCESS);
}

TEST_CASE("file object: a file with a second link is foreign, and its permissions stay")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    const std::string file = sandbox.file(L"file", "content");
    FileObject own;
    REQUIRE(openFileObject(file, own) == ERROR_SUCCESS);
    FileObjectStatus status;
    REQUIRE(fileObjectStatus(own, status) == ERROR_SUCCESS);
    CHECK(status.type == FileObjectType::RegularFile);
    // The status reports the 7 bytes of content and a single link.
    CHECK(status.size == 7);
    CHECK(status.linkCount == 1);
    CHECK_FALSE(isForeignObject(own));
    own.close();

    // A second hard link gives the file two names, which makes it foreign.
    REQUIRE(CreateHardLinkW(sandbox.wide(L"second").c_str(), sandbox.wide(L"file").c_str(), nullptr));
    FileObject linked;
    REQUIRE(openFileObject(file, linked) == ERROR_SUCCESS);
    CHECK(isForeignObject(linked));
    // The permission change is refused, and the attribute check after it shows nothing was set on
    // the way.
    CHECK(setFilePermissions(linked, 0444) == ERROR_CANT_ACCESS_FILE);
    CHECK((GetFileAttributesW(sandbox.wide(L"file").c_str()) & FILE_ATTRIBUTE_READONLY) == 0);
    FileObject appended;
    CHECK(openFileForAppending(file, appended) == ERROR_CANT_ACCESS_FILE);
    FileObject overwritten;
    CHECK(openFileForOverwriting(file, overwritten) == ERROR_CANT_ACCESS_FILE);
    CHECK_FALSE(overwritten.isOpen());
    // The second name still reads the untouched content, so neither refused opener truncated it.
    CHECK(contentOf(sandbox.wide(L"second")) == "content");
}

// Entries made, renamed and removed through the directory's handle; the removal takes only the
// object whose status was read.
TEST_CASE("file object: entries are made, renamed and removed in the directory opened")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.directory(L"dir");
    sandbox.file(L"dir\\target", "old");
    FileObject directory;
    std::string name;
    REQUIRE(openParentDirectory(sandbox.path(L"dir\\target"), directory, name) == ERROR_SUCCESS);
    CHECK(name == "target");

    FileObject draft;
    // The draft is made relative to the directory object, not by path.
    REQUIRE(createNewFileIn(directory, "draft", draft) == ERROR_SUCCESS);
    CHECK(writeThrough(draft, "new"));
    FileObject again;
    CHECK(createNewFileIn(directory, "draft", again) == ERROR_FILE_EXISTS);
    CHECK(renameFileIn(directory, "draft", name) == ERROR_SUCCESS);
    CHECK(contentOf(sandbox.wide(L"dir\\target")) == "new");
    CHECK(GetFileAttributesW(sandbox.wide(L"dir\\draft").c_str()) == INVALID_FILE_ATTRIBUTES);

    FileObject read;
    REQUIRE(openFileForReadingIn(directory, name, read) == ERROR_SUCCESS);
    FileObjectStatus status;
    // The status read here identifies this very object. removeFileIn removes the name only while
    // it still refers to that object.
    REQUIRE(fileObjectStatus(read, status) == ERROR_SUCCESS);
    read.close();
    sandbox.file(L"other", "other");
    // Another file is moved over target, so the name now refers to a different object and the
    // removal must refuse it.
    REQUIRE(MoveFileExW(sandbox.wide(L"other").c_str(), sandbox.wide(L"dir\\target").c_str(),
                        MOVEFILE_REPLACE_EXISTING));
    CHECK(removeFileIn(directory, name, status) == ERROR_FILE_NOT_FOUND);
    CHECK(contentOf(sandbox.wide(L"dir\\target")) == "other");
    REQUIRE(openFileForReadingIn(directory, name, read) == ERROR_SUCCESS);
    // The status is read afresh for the new object, and with it the removal succeeds.
    REQUIRE(fileObjectStatus(read, status) == ERROR_SUCCESS);
    read.close();
    CHECK(removeFileIn(directory, name, status) == ERROR_SUCCESS);
    CHECK(GetFileAttributesW(sandbox.wide(L"dir\\target").c_str()) == INVALID_FILE_ATTRIBUTES);
    // A name holding a separator or .. is refused, so no entry can be made outside the opened
    // directory.
    CHECK(createNewFileIn(directory, "..\\escape", again) == ERROR_INVALID_PARAMETER);
}

// The directory's name has moved on and another directory has taken it: a new file still goes
// into the directory opened.
TEST_CASE("file object: an entry is made in the directory opened, not in the one now under its name")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.directory(L"dir");
    FileObject directory;
    std::string name;
    REQUIRE(openParentDirectory(sandbox.path(L"dir\\file"), directory, name) == ERROR_SUCCESS);
    // The opened directory moves to moved, and a new directory takes its old name.
    REQUIRE(MoveFileW(sandbox.wide(L"dir").c_str(), sandbox.wide(L"moved").c_str()));
    sandbox.directory(L"dir");

    FileObject file;
    const std::uint32_t error = createNewFileIn(directory, "file", file);
    // The file must land in the directory that was opened, now moved, on every system. Only the
    // reported result differs under Wine.
    CHECK(GetFileAttributesW(sandbox.wide(L"moved\\file").c_str()) != INVALID_FILE_ATTRIBUTES);
    CHECK(GetFileAttributesW(sandbox.wide(L"dir\\file").c_str()) == INVALID_FILE_ATTRIBUTES);
    if (TestSupport::isWine())
        MESSAGE("Wine cannot read the new file's information once its directory has moved, so it is refused");
    else
        CHECK(error == ERROR_SUCCESS);
}

namespace {

bool isReadOnly(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing file counts as not read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void setReadOnly(const std::wstring &path, bool readOnly)
{
    // FILE_ATTRIBUTE_NORMAL is valid only alone, and clears every other attribute.
    REQUIRE(SetFileAttributesW(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL));
}

} // namespace

// A settings file made read-only is replaced as any other; its draft carries the target's attribute.
// Windows refuses to replace a read-only file (Wine does not): only a real Windows shows the first row
// fail where the target's attribute is not cleared for the rename.
TEST_CASE("file object: a read-only target is replaced, and the file put there keeps its own attribute")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    FileObject directory;
    std::string name;
    REQUIRE(openParentDirectory(sandbox.path(L"target"), directory, name) == ERROR_SUCCESS);
    struct Row
    {
        std::string name;
        bool sourceReadOnly;
        bool targetReadOnly;
    };
    const Row rows[] = {
        { "a read-only target", false, true },
        { "a read-only source", true, false },
        { "both read-only", true, true },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        for (const wchar_t *file : { L"source", L"target" }) {
            // The attribute is cleared before each file is rewritten, since CREATE_ALWAYS fails on
            // a read-only file.
            SetFileAttributesW(sandbox.wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);
            sandbox.file(file, file == std::wstring(L"source") ? "new" : "old");
        }
        setReadOnly(sandbox.wide(L"source"), row.sourceReadOnly);
        setReadOnly(sandbox.wide(L"target"), row.targetReadOnly);
        CHECK(renameFileIn(directory, "source", name) == ERROR_SUCCESS);
        CHECK(contentOf(sandbox.wide(L"target")) == "new");
        // The target ends up with the source's attribute, not the old target's.
        CHECK(isReadOnly(sandbox.wide(L"target")) == row.sourceReadOnly);
        CHECK(GetFileAttributesW(sandbox.wide(L"source").c_str()) == INVALID_FILE_ATTRIBUTES);
    }
}

// A file that is open cannot be replaced on Windows: the rename fails, and the target's read-only
// attribute, cleared for it, is back.
TEST_CASE("file object: a read-only target that cannot be replaced stays read-only")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    FileObject directory;
    std::string name;
    REQUIRE(openParentDirectory(sandbox.path(L"target"), directory, name) == ERROR_SUCCESS);
    sandbox.file(L"source", "new");
    sandbox.file(L"target", "old");
    setReadOnly(sandbox.wide(L"target"), true);
    // The reader shares reading only, so on Windows the replacement meets a sharing violation and
    // fails.
    const HANDLE reader = CreateFileW(sandbox.wide(L"target").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    REQUIRE(reader != INVALID_HANDLE_VALUE);
    const std::uint32_t error = renameFileIn(directory, "source", name);
    CloseHandle(reader);
    if (error == ERROR_SUCCESS) {
        CHECK(TestSupport::isWine());
        MESSAGE("this system replaced a file that was open: Wine does");
        return;
    }
    // After the failure, the attribute cleared for the rename is set again and the old content is
    // still there.
    CHECK(isReadOnly(sandbox.wide(L"target")));
    CHECK(contentOf(sandbox.wide(L"target")) == "old");
}

// A lock or a draft that is removed while a scanner, the indexer or another tool's read holds it
// must not block the next file of its name: POSIX semantics free the name at once; where the file
// system has none, the name stays until the last handle goes, and a new file there meets it as a
// file that stands there (the lock then waits), never as one it may not create.
TEST_CASE("file object: a file is removed whatever its read-only attribute and whoever holds it open")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    FileObject directory;
    std::string name;
    REQUIRE(openParentDirectory(sandbox.path(L"entry"), directory, name) == ERROR_SUCCESS);
    struct Row
    {
        std::string name;
        bool readOnly;
        bool held;
    };
    const Row rows[] = {
        { "a read-only file", true, false },
        { "a file another reader holds", false, true },
        { "a read-only file another reader holds", true, true },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        sandbox.file(L"entry", "lock");
        setReadOnly(sandbox.wide(L"entry"), row.readOnly);
        // The reader shares everything, delete included, so removing the file is allowed while the
        // reader holds it.
        const HANDLE reader = row.held ? CreateFileW(sandbox.wide(L"entry").c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                     nullptr, OPEN_EXISTING, 0, nullptr)
                                       : INVALID_HANDLE_VALUE;
        REQUIRE(row.held == (reader != INVALID_HANDLE_VALUE));
        FileObject read;
        // The status is read through an object opened in the directory, which is then closed,
        // leaving at most the reader's handle.
        REQUIRE(openFileObjectIn(directory, name, read) == ERROR_SUCCESS);
        FileObjectStatus status;
        REQUIRE(fileObjectStatus(read, status) == ERROR_SUCCESS);
        read.close();
        CHECK(removeFileIn(directory, name, status) == ERROR_SUCCESS);
        FileObject next;
        // Without POSIX semantics the name stays until the reader's handle closes.
        // ERROR_FILE_EXISTS is accepted then, and the retry after CloseHandle must succeed.
        std::uint32_t error = createNewFileIn(directory, name, next);
        if (row.held) {
            CHECK((error == ERROR_SUCCESS || error == ERROR_FILE_EXISTS));
            if (error == ERROR_FILE_EXISTS)
                MESSAGE("this file system has no POSIX semantics: the name waits for the last handle");
            CloseHandle(reader);
        }
        if (error == ERROR_FILE_EXISTS)
            error = createNewFileIn(directory, name, next);
        CHECK(error == ERROR_SUCCESS);
        next.close();
        // The new file is removed so the next row starts without one.
        DeleteFileW(sandbox.wide(L"entry").c_str());
    }
}

namespace {

// Sets the list of path from its text form; the sandbox's own entries are replaced.
bool setList(const std::wstring &path, const wchar_t *list)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(list, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    // Only the list is replaced. Owner and other parts of the descriptor stay as they were.
    const bool set = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return set;
}

} // namespace

// An administrator puts data on another disk with a junction as a root. The sandbox lies in the
// user's temporary directory, which only the user, administrators and the system may change.
TEST_CASE("resolver: a root's own link is followed where nobody else could have made it")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.directory(L"data");
    sandbox.file(L"data\\file", "data");
    sandbox.directory(L"shared");
    // Everyone may change shared, so a junction in it could have been put there by anyone.
    REQUIRE(setList(sandbox.wide(L"shared"), L"D:(A;OICI;FA;;;WD)"));
    if (!createJunction(sandbox.wide(L"root"), sandbox.wide(L"data"))
        || !createJunction(sandbox.wide(L"shared\\root"), sandbox.wide(L"data"))) {
        MESSAGE("this system made no junction; only a real Windows shows a root's link followed");
        return;
    }
    // Both junctions are roots: one lies where only the user may have made it, the other in
    // shared.
    const ResolverRoots roots({ sandbox.path(L"root"), sandbox.path(L"shared\\root") });
    struct Row
    {
        std::string name;
        std::string path;
        std::uint32_t error;
    };
    const Row rows[] = {
        { "a name below the root", sandbox.path(L"root\\file"), ERROR_SUCCESS },
        { "a root in a directory everyone may change", sandbox.path(L"shared\\root\\file"),
          ERROR_CANT_ACCESS_FILE },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        FileObject object;
        CHECK(openFileForReading(row.path, object) == row.error);
        CHECK(object.isOpen() == (row.error == ERROR_SUCCESS));
        FileObject directory;
        std::string name;
        // The parent directory is refused the same way, so both ways of reaching a name agree.
        CHECK(openParentDirectory(row.path, directory, name) == row.error);
    }
    FileObject root;
    REQUIRE(openFileObject(sandbox.path(L"root"), root) == ERROR_SUCCESS);
    CHECK(root.type() == FileObjectType::Directory);
    FileObjectStatus rootStatus, dataStatus;
    FileObject data;
    REQUIRE(openFileObject(sandbox.path(L"data"), data) == ERROR_SUCCESS);
    REQUIRE(fileObjectStatus(root, rootStatus) == ERROR_SUCCESS);
    REQUIRE(fileObjectStatus(data, dataStatus) == ERROR_SUCCESS);
    // Opening the root follows its own junction, so root and data report the same file index.
    CHECK(rootStatus.index == dataStatus.index);
}

namespace {

// Compresses a file as "compact /exe" does (the system's file overlay, a reparse point of its own
// kind); false where the system has no such overlay.
bool compressAsExecutable(const std::wstring &path)
{
    // Wine's library has the function only as a stub that ends the process.
    const HMODULE library = TestSupport::isWine() ? nullptr : LoadLibraryW(L"wofutil.dll");
    if (!library)
        return false;
    using SetLocation = HRESULT(WINAPI *)(HANDLE, ULONG, PVOID, ULONG);
    // The function is looked up at run time, and a null result fails the check that follows.
    const auto setLocation = reinterpret_cast<SetLocation>(
        reinterpret_cast<void *>(GetProcAddress(library, "WofSetFileDataLocation")));
    const HANDLE file
        = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The file provider's version 1 record: version, algorithm (XPRESS, 4 KiB units), flags.
    ULONG external[3] = { 1, 0, 0 };
    constexpr ULONG fileProvider = 2;
    const bool compressed = setLocation && file != INVALID_HANDLE_VALUE
        && SUCCEEDED(setLocation(file, fileProvider, external, sizeof(external)));
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    FreeLibrary(library);
    // Success counts only where the file became a reparse point; otherwise the case is skipped
    // rather than passed.
    return compressed && (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// A reparse point is a link only as a name surrogate: a compressed file, a placeholder of a file kept
// elsewhere or a deduplicated one is read as any file.
TEST_CASE("resolver: a reparse point that is no link is an ordinary file")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.directory(L"root");
    std::string content;
    // 4096 lines of 11 bytes give 45056 bytes, enough to span many 4 KiB compression units.
    for (int line = 0; line < 4096; ++line)
        content += "lang=de_DE\n";
    sandbox.file(L"root\\compressed", content);
    if (!compressAsExecutable(sandbox.wide(L"root\\compressed"))) {
        MESSAGE("this system compressed no file with an overlay; only a real Windows shows this case");
        return;
    }
    const ResolverRoots roots({ sandbox.path(L"root") });
    FileObject object;
    REQUIRE(openFileForReading(sandbox.path(L"root\\compressed"), object) == ERROR_SUCCESS);
    const int descriptor = object.releaseDescriptor();
    // One byte more than the content lets the read show the length: exactly the content's size
    // must come back, and no more.
    std::string read(content.size() + 1, '\0');
    CHECK(_read(descriptor, read.data(), unsigned(read.size())) == int(content.size()));
    _close(descriptor);
    CHECK(read.substr(0, content.size()) == content);
    FileObject directory;
    std::string name;
    REQUIRE(openParentDirectory(sandbox.path(L"root\\compressed"), directory, name) == ERROR_SUCCESS);
    FileObject inDirectory;
    // The directory-relative opener reads the compressed file as an ordinary one as well.
    CHECK(openFileForReadingIn(directory, name, inDirectory) == ERROR_SUCCESS);
}

TEST_CASE("resolver: the root itself and the names directly in it are reached through the root")
{
    Sandbox sandbox;
    REQUIRE(sandbox.isValid());
    sandbox.directory(L"root");
    sandbox.file(L"root\\file", "file");
    const ResolverRoots roots({ sandbox.path(L"root") });
    FileObject root;
    // The root itself opens as a directory, reached through the root and not refused as a part
    // below it.
    REQUIRE(openFileObject(sandbox.path(L"root"), root) == ERROR_SUCCESS);
    CHECK(root.type() == FileObjectType::Directory);
    FileObject directory;
    std::string name;
    REQUIRE(openParentDirectory(sandbox.path(L"root\\file"), directory, name) == ERROR_SUCCESS);
    CHECK(name == "file");
    FileObject file;
    CHECK(openFileForReadingIn(directory, name, file) == ERROR_SUCCESS);
    FileObject made;
    // Making a directory where the root already stands succeeds, so making it again is harmless.
    CHECK(createDirectoryObject(sandbox.path(L"root"), made) == ERROR_SUCCESS);
}
