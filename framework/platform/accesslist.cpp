#include "framework/platform/accesslist.h"

namespace Platform {

namespace {

std::unique_ptr<AccessListStore> &currentStore()
{
    static std::unique_ptr<AccessListStore> store;
    return store;
}

} // namespace

AccessListStore &accessListStore()
{
    if (!currentStore())
        currentStore() = createSystemAccessListStore();
    return *currentStore();
}

void setAccessListStore(std::unique_ptr<AccessListStore> store) { currentStore() = std::move(store); }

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
