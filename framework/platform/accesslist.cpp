#include "framework/platform/accesslist.h"

#include <mutex>

namespace Platform {

namespace {

// Never destroyed: the log file may be opened, and its rights granted, by the last log
// line at process exit, after every function-local and global object could be gone.
std::mutex &storeMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

AccessListStore *store = nullptr;

} // namespace

AccessListStore &accessListStore()
{
    std::lock_guard<std::mutex> lock(storeMutex());
    if (!store)
        store = createSystemAccessListStore().release();
    return *store;
}

void setAccessListStore(std::unique_ptr<AccessListStore> replacement)
{
    std::lock_guard<std::mutex> lock(storeMutex());
    delete store;
    store = replacement.release();
}

std::uint32_t AccessListStore::readAccessList(const std::string &path, AccessList &list)
{
    FileObject object;
    if (const std::uint32_t error = openFileObject(path, object))
        return error;
    return readAccessList(object, list);
}

std::uint32_t AccessListStore::writeAccessList(const std::string &path, const AccessList &list)
{
    FileObject object;
    if (const std::uint32_t error = openFileObject(path, object))
        return error;
    return writeAccessList(object, list);
}

} // namespace Platform
