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

} // namespace Platform
