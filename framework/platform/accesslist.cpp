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

} // namespace Platform
