#include "framework/platform/privatedirectory.h"

#include "framework/platform/descriptor_linux_p.h"
#include "framework/platform/fileobject_linux_p.h"
#include "framework/platform/lasterror.h"
#include "framework/platform/resolver_linux_p.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int attempts = 16;

std::string temporaryDirectory()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

std::string randomName()
{
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes)
        return {};
    char name[3 + 2 * sizeof bytes + 1];
    std::snprintf(name, sizeof name, "vx-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return name;
}

// A reader of the directory's entries with an offset of its own; null when there is none.
DIR *entryReader(int fd)
{
    Descriptor reader(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = reader.isOpen() ? ::fdopendir(reader.fd()) : nullptr;
    // The reader owns the descriptor from here on and closes it with closedir.
    if (dir)
        reader.release();
    return dir;
}

bool isEmptyDirectory(int fd)
{
    DIR *dir = entryReader(fd);
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            empty = false;
    }
    ::closedir(dir);
    return empty;
}

// What stands under the name made a moment ago may be someone else's by now: only an empty
// directory of this user that nobody else may enter is taken.
bool isOwnPrivateDirectory(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 07777) == 0700 && isEmptyDirectory(fd);
}

// Entries of a directory that nobody else may enter: their names cannot change under us.
void removeEntries(int fd)
{
    DIR *dir = entryReader(fd);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR)
            continue;
        const Descriptor subdirectory(
            ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (subdirectory.fd() >= 0)
            removeEntries(subdirectory.fd());
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

bool sameObject(int parent, const std::string &name, int fd)
{
    struct stat underName;
    struct stat opened;
    return ::fstatat(parent, name.c_str(), &underName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0
        && underName.st_dev == opened.st_dev && underName.st_ino == opened.st_ino;
}

std::uint32_t errnoError() { return errorFromErrno(errno); }

// Seconds after 2000-01-01, one more each write: a time no real write gets now, so that it also
// differs from what a reader saw of a file written otherwise.
timespec distinctModificationTime()
{
    static std::atomic<long> written { 0 };
    return { 946684800 + ++written, 0 };
}

} // namespace

PrivateDirectory::PrivateDirectory()
{
    Descriptor parent(openBeneathRoots(temporaryDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (parent.fd() < 0)
        return;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string name = randomName();
        if (name.empty() || ::mkdirat(parent.fd(), name.c_str(), 0700) != 0)
            continue;
        Descriptor directory(
            ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (directory.fd() < 0 || !isOwnPrivateDirectory(directory.fd()))
            continue;
        m_handle = directory.release();
        m_parent = parent.release();
        m_name = name;
        return;
    }
}

PrivateDirectory::~PrivateDirectory()
{
    if (!isValid())
        return;
    const Descriptor directory { int(m_handle) };
    const Descriptor parent { int(m_parent) };
    removeEntries(directory.fd());
    // rmdir removes only an empty directory, and whoever could have put one under the name may
    // remove it anyway.
    if (sameObject(parent.fd(), m_name, directory.fd()))
        ::unlinkat(parent.fd(), m_name.c_str(), AT_REMOVEDIR);
}

std::string PrivateDirectory::path() const { return descriptorPath(int(m_handle)); }

std::uint32_t PrivateDirectory::makeDirectory(const std::string &name)
{
    if (::mkdirat(int(m_handle), name.c_str(), 0700) == 0)
        return ErrorSuccess;
    struct stat info;
    if (errno == EEXIST && ::fstatat(int(m_handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(info.st_mode))
        return ErrorSuccess;
    return errnoError();
}

std::uint32_t PrivateDirectory::writeFile(const std::string &name, const std::string &content)
{
    const Descriptor file(
        ::openat(int(m_handle), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd() < 0)
        return errnoError();
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t written = ::write(file.fd(), content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errnoError() : ErrorGenFailure;
        done += std::size_t(written);
    }
    const timespec times[2] = { { 0, UTIME_OMIT }, distinctModificationTime() };
    return ::futimens(file.fd(), times) == 0 ? ErrorSuccess : errnoError();
}

std::uint32_t PrivateDirectory::readFile(const std::string &name, std::string &content) const
{
    content.clear();
    const Descriptor file(::openat(int(m_handle), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd() < 0)
        return errnoError();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errnoError();
        if (got == 0)
            return ErrorSuccess;
        content.append(buffer, std::size_t(got));
    }
}

std::uint32_t PrivateDirectory::removeFile(const std::string &name)
{
    if (::unlinkat(int(m_handle), name.c_str(), 0) == 0 || errno == ENOENT)
        return ErrorSuccess;
    return errnoError();
}

} // namespace Platform
