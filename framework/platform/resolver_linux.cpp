#include "framework/platform/resolver.h"

#include "framework/platform/descriptor_linux_p.h"
#include "framework/platform/resolver_linux_p.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform {

namespace {

constexpr int maxLinksInRoot = 40;

using SharedDescriptor = std::shared_ptr<const Descriptor>;

std::atomic<bool> componentWalkForced { false };
std::atomic<bool> openat2Missing { false };

// A root the source names; its descriptor is null until a name below it is first opened, and
// again once it no longer resolves.
struct ResolvedRoot
{
    std::string path;
    SharedDescriptor descriptor;
};

// The source and what it named last, innermost root first: a handful of entries, read again
// from the source only when its generation moved (or at every call for a source without one).
std::mutex rootsMutex;
ResolverRootSource rootSource = nullptr;
ResolverRootGeneration rootGeneration = nullptr;
std::uint64_t knownGeneration = 0;
bool rootsKnown = false;
std::vector<ResolvedRoot> resolvedRoots;

// Drops repeated and trailing slashes, so that prefixes compare by whole parts.
void normalize(const char *path, std::string &result)
{
    const std::size_t length = std::strlen(path);
    // As a name usually comes: no doubled slash, none at the end.
    if (!std::strstr(path, "//") && (length < 2 || path[length - 1] != '/')) {
        result.assign(path, length);
        return;
    }
    result.clear();
    for (const char *c = path; *c; ++c) {
        if (*c != '/' || result.empty() || result.back() != '/')
            result.push_back(*c);
    }
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
}

std::string normalized(const std::string &path)
{
    std::string result;
    result.reserve(path.size());
    normalize(path.c_str(), result);
    return result;
}

// The part of path below root, "." for the root itself; false when path is not below it.
bool relativeTo(const std::string &root, const std::string &path, std::string &relative)
{
    if (root.empty() || path.compare(0, root.size(), root) != 0)
        return false;
    if (path.size() == root.size()) {
        relative = ".";
        return true;
    }
    if (root == "/") {
        relative.assign(path, 1);
        return true;
    }
    if (path[root.size()] != '/')
        return false;
    relative.assign(path, root.size() + 1);
    return true;
}

bool trustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// Nobody but the administrator or this process's user may add, remove or rename its entries.
bool writableOnlyByTrusted(const struct stat &directory)
{
    return trustedOwner(directory.st_uid) && (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether the entry cannot be replaced by another principal: its directory is closed to them,
// or sticky and the entry is a trusted owner's own.
bool entryProtected(const struct stat &directory, const struct stat &entry)
{
    return writableOnlyByTrusted(directory) || ((directory.st_mode & S_ISVTX) && trustedOwner(entry.st_uid));
}

int fail(int error)
{
    errno = error;
    return -1;
}

std::deque<std::string> partsOf(const std::string &path)
{
    std::deque<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const std::string::size_type slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// One step of a root's walk: the directory that the walk stands in, and whether every step
// that led there was out of other principals' reach.
struct WalkPosition
{
    Descriptor directory;
    struct stat info = {};
    bool trusted = false;

    bool moveTo(Descriptor next, bool stillTrusted)
    {
        if (::fstat(next.fd(), &info) != 0)
            return false;
        directory = std::move(next);
        trusted = stillTrusted;
        return true;
    }
};

bool startWalk(WalkPosition &position, bool absolute)
{
    Descriptor start(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!start.isOpen() || !position.moveTo(std::move(start), false))
        return false;
    // A relative root stands on a working directory whose ancestors nobody checked.
    position.trusted = absolute && writableOnlyByTrusted(position.info);
    return true;
}

bool readLink(int linkFd, std::string &target)
{
    char buffer[4096];
    const ssize_t length = ::readlinkat(linkFd, "", buffer, sizeof(buffer));
    if (length < 0 || length == ssize_t(sizeof(buffer)))
        return false;
    target.assign(buffer, std::size_t(length));
    return true;
}

// Whether the link met where the walk stands was made by the administrator or this user, and nobody
// else could have put it there or redirected the way to it.
bool linkTrusted(const WalkPosition &position, const struct stat &link)
{
    return position.trusted && trustedOwner(link.st_uid) && writableOnlyByTrusted(position.info);
}

// The target of the link met where the walk stands, where linkTrusted allows following it.
bool trustedTarget(const WalkPosition &position, const Descriptor &link, const struct stat &info,
                   std::string &target)
{
    return linkTrusted(position, info) && readLink(link.fd(), target) && !target.empty();
}

// Follows a link met on the way to a root where linkTrusted allows it.
int followLink(WalkPosition &position, const Descriptor &link, const struct stat &info,
               std::deque<std::string> &parts)
{
    std::string target;
    if (!trustedTarget(position, link, info, target))
        return fail(ELOOP);
    std::deque<std::string> targetParts = partsOf(target);
    parts.insert(parts.begin(), targetParts.begin(), targetParts.end());
    if (target[0] == '/' && !startWalk(position, true))
        return -1;
    return 0;
}

int stepInto(WalkPosition &position, const std::string &part, std::deque<std::string> &parts, int &links)
{
    Descriptor next(::openat(position.directory.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat entry;
    if (!next.isOpen() || ::fstat(next.fd(), &entry) != 0)
        return -1;
    if (S_ISLNK(entry.st_mode))
        return ++links > maxLinksInRoot ? fail(ELOOP) : followLink(position, next, entry, parts);
    if (!S_ISDIR(entry.st_mode))
        return fail(ENOTDIR);
    const bool trusted = position.trusted && (part == ".." || entryProtected(position.info, entry));
    return position.moveTo(std::move(next), trusted) ? 0 : -1;
}

// Walks to the directory path names by the rules above, counting the links it follows in links.
bool walkTo(const std::string &path, WalkPosition &position, int &links)
{
    if (!startWalk(position, !path.empty() && path[0] == '/'))
        return false;
    std::deque<std::string> parts = partsOf(path);
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part != "." && stepInto(position, part, parts, links) != 0)
            return false;
    }
    return true;
}

// An O_PATH descriptor of the directory root names, reached by the rules above.
Descriptor resolveRoot(const std::string &root)
{
    WalkPosition position;
    int links = 0;
    return walkTo(root, position, links) ? std::move(position.directory) : Descriptor();
}

// A removed root (a directory without links) is resolved again under its name.
bool stillInPlace(const Descriptor &root)
{
    struct stat info;
    return ::fstat(root.fd(), &info) == 0 && info.st_nlink > 0;
}

// The roots the source names now, innermost first, each once.
std::vector<std::string> namedRoots()
{
    std::vector<std::string> roots;
    for (const std::string &text : rootSource())
        roots.push_back(normalized(text));
    std::sort(roots.begin(), roots.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

// Takes in what the source names now, unless its generation shows nothing changed. A root it
// still names keeps its descriptor; one it no longer names is let go, so a process whose roots
// move keeps no stale descriptors (a call still using one holds its own reference).
void refreshRoots()
{
    if (!rootSource) {
        resolvedRoots.clear();
        return;
    }
    if (rootGeneration) {
        const std::uint64_t generation = rootGeneration();
        if (rootsKnown && generation == knownGeneration)
            return;
        knownGeneration = generation;
        rootsKnown = true;
    }
    std::vector<ResolvedRoot> roots;
    for (std::string &path : namedRoots()) {
        const auto known = std::find_if(resolvedRoots.begin(), resolvedRoots.end(),
                                        [&path](const ResolvedRoot &entry) { return entry.path == path; });
        roots.push_back({ std::move(path), known != resolvedRoots.end() ? known->descriptor : nullptr });
    }
    resolvedRoots = std::move(roots);
}

// The root's descriptor, resolved again when it was not yet or its directory was removed.
SharedDescriptor descriptorOf(ResolvedRoot &root)
{
    if (root.descriptor && stillInPlace(*root.descriptor))
        return root.descriptor;
    root.descriptor.reset();
    Descriptor resolved = resolveRoot(root.path);
    if (!resolved.isOpen())
        return nullptr;
    root.descriptor = std::make_shared<const Descriptor>(std::move(resolved));
    return root.descriptor;
}

int openat2Call(int directory, const char *relative, int flags, unsigned mode)
{
    struct open_how how = {};
    how.flags = std::uint64_t(unsigned(flags));
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, directory, relative, &how, sizeof(how)));
}

// The same as openat2 above for a kernel without it: every part but the last opened as a
// directory that is not a link, the last with O_NOFOLLOW.
int walkBeneath(int root, const std::string &relative, int flags, unsigned mode)
{
    std::deque<std::string> parts = partsOf(relative);
    parts.erase(std::remove(parts.begin(), parts.end(), std::string(".")), parts.end());
    if (std::find(parts.begin(), parts.end(), std::string("..")) != parts.end())
        return fail(EXDEV);
    const std::string last = parts.empty() ? std::string(".") : parts.back();
    if (!parts.empty())
        parts.pop_back();
    Descriptor directory(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const std::string &part : parts) {
        directory.reset(::openat(directory.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (directory.fd() < 0 || ::fstat(directory.fd(), &info) != 0)
            return -1;
        if (!S_ISDIR(info.st_mode))
            return fail(S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR);
    }
    Descriptor opened(::openat(directory.fd(), last.c_str(), flags | O_NOFOLLOW, mode));
    struct stat info;
    // openat2 yields a link itself only when the caller asked for O_PATH | O_NOFOLLOW.
    if (opened.isOpen() && (flags & O_PATH) && !(flags & O_NOFOLLOW) && ::fstat(opened.fd(), &info) == 0
        && S_ISLNK(info.st_mode))
        return fail(ELOOP);
    return opened.release();
}

int openBelow(int root, const std::string &relative, int flags, unsigned mode)
{
    // openat2 asks for a retry when a rename raced its walk; a lease held on the file gives the
    // same code to a non-blocking open, and must not hold the caller for ever.
    int retries = 8;
    int fd = -1;
    do {
        if (componentWalkForced.load(std::memory_order_relaxed)
            || openat2Missing.load(std::memory_order_relaxed))
            fd = walkBeneath(root, relative, flags, mode);
        else
            fd = openat2Call(root, relative.c_str(), flags, mode);
        if (fd < 0 && errno == ENOSYS)
            openat2Missing = true;
    } while (fd < 0 && (errno == EINTR || errno == ENOSYS || (errno == EAGAIN && --retries > 0)));
    return fd;
}

// The innermost root of path that resolves, and the rest of path below it. A root that is
// missing, no directory or an untrusted link gives way to the next one out, which reaches the
// same name without following any link; the innermost root's error when none resolves.
SharedDescriptor innermostRoot(const std::string &path, std::string &relative, bool &belowRoot)
{
    std::lock_guard<std::mutex> lock(rootsMutex);
    refreshRoots();
    belowRoot = false;
    int firstError = 0;
    for (ResolvedRoot &root : resolvedRoots) {
        if (!relativeTo(root.path, path, relative))
            continue;
        belowRoot = true;
        if (SharedDescriptor descriptor = descriptorOf(root))
            return descriptor;
        firstError = firstError ? firstError : errno;
    }
    errno = firstError;
    return nullptr;
}

// A name that lies directly in its directory, reached without a walk.
bool singlePart(const std::string &relative)
{
    return relative.find('/') == std::string::npos && relative != "..";
}

// The descriptor when it is a directory's; else closed, with ELOOP for a link and EEXIST for
// anything else.
int directoryOnly(Descriptor object)
{
    struct stat info = {};
    if (::fstat(object.fd(), &info) == 0 && S_ISDIR(info.st_mode))
        return object.release();
    return fail(S_ISLNK(info.st_mode) ? ELOOP : EEXIST);
}

} // namespace

std::string parentOf(const std::string &path, std::string &name)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        name = path;
        return ".";
    }
    name = path.substr(slash + 1);
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void setResolverRootSource(ResolverRootSource source, ResolverRootGeneration generation)
{
    std::lock_guard<std::mutex> lock(rootsMutex);
    rootSource = source;
    rootGeneration = generation;
    rootsKnown = false;
}

bool isBelowRoot(const std::string &path)
{
    const std::string name = normalized(path);
    std::lock_guard<std::mutex> lock(rootsMutex);
    refreshRoots();
    std::string relative;
    return std::any_of(resolvedRoots.begin(), resolvedRoots.end(),
                       [&](const ResolvedRoot &root) { return relativeTo(root.path, name, relative); });
}

void setComponentWalkForced(bool forced) { componentWalkForced = forced; }

int openTrusted(const char *path, int flags, unsigned mode)
{
    std::string name = normalized(path);
    int links = 0;
    for (;;) {
        std::string last;
        const std::string parent = parentOf(name, last);
        WalkPosition position;
        if (last.empty() || last == "." || last == "..")
            return walkTo(name, position, links)
                ? ::openat(position.directory.fd(), ".", flags & ~O_NOFOLLOW, mode)
                : -1;
        if (!walkTo(parent, position, links))
            return -1;
        Descriptor opened(::openat(position.directory.fd(), last.c_str(), flags | O_NOFOLLOW, mode));
        if (flags & O_NOFOLLOW)
            return opened.release();
        struct stat info = {};
        const bool link = !opened.isOpen()
            ? errno == ELOOP
            : (flags & O_PATH) && ::fstat(opened.fd(), &info) == 0 && S_ISLNK(info.st_mode);
        if (!link)
            return opened.release();
        opened.reset();
        // A link in the last part is followed as one on the way is, where it could not have been
        // planted; its target is walked from the start.
        const Descriptor linkObject(
            ::openat(position.directory.fd(), last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        std::string target;
        if (!linkObject.isOpen() || ::fstat(linkObject.fd(), &info) != 0 || !S_ISLNK(info.st_mode)
            || ++links > maxLinksInRoot || !trustedTarget(position, linkObject, info, target))
            return fail(ELOOP);
        name = normalized(target[0] == '/' ? target : parent + '/' + target);
    }
}

int openBeneathRoots(const char *path, int flags, unsigned mode)
{
    const std::string name = normalized(path);
    std::string relative;
    bool belowRoot = false;
    const SharedDescriptor root = innermostRoot(name, relative, belowRoot);
    if (!belowRoot)
        return openTrusted(path, flags, mode);
    if (!root)
        return -1;
    return openBelow(root->fd(), relative, flags, mode);
}

int statBeneathRoots(const char *path, struct stat *info)
{
    // SQLite's journal probe of every read transaction comes here: the names are built in the
    // thread's own buffers, which keep their room from one call to the next.
    thread_local std::string name;
    thread_local std::string relative;
    normalize(path, name);
    bool belowRoot = false;
    const SharedDescriptor root = innermostRoot(name, relative, belowRoot);
    if (!belowRoot) {
        const Descriptor object(openTrusted(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        return object.fd() < 0 ? -1 : ::fstat(object.fd(), info);
    }
    if (!root)
        return -1;
    if (singlePart(relative))
        return ::fstatat(root->fd(), relative.c_str(), info, AT_SYMLINK_NOFOLLOW);
    const Descriptor object(openBelow(root->fd(), relative, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    return object.fd() < 0 ? -1 : ::fstat(object.fd(), info);
}

int makeDirectoryBeneathRoots(const char *path, unsigned mode)
{
    const std::string name = normalized(path);
    Descriptor existing(openBeneathRoots(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (existing.isOpen() || errno != ENOENT || name == "/" || name == ".")
        return existing.isOpen() ? directoryOnly(std::move(existing)) : -1;
    std::string last;
    const Descriptor parent(makeDirectoryBeneathRoots(parentOf(name, last).c_str(), mode));
    if (parent.fd() < 0)
        return fail(errno == EEXIST ? ENOTDIR : errno);
    if (::mkdirat(parent.fd(), last.c_str(), mode) != 0 && errno != EEXIST)
        return -1;
    Descriptor made(::openat(parent.fd(), last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return made.isOpen() ? directoryOnly(std::move(made)) : -1;
}

int openParentBeneathRoots(const char *path, std::string &name)
{
    const std::string parent = parentOf(normalized(path), name);
    if (name.empty() || name == "." || name == "..")
        return fail(EINVAL);
    Descriptor opened(openBeneathRoots(parent.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!opened.isOpen())
        return -1;
    const int directory = directoryOnly(std::move(opened));
    return directory >= 0 || errno != EEXIST ? directory : fail(ENOTDIR);
}

} // namespace Platform
