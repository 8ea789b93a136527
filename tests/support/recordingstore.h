#pragma once

#include "framework/platform/accesslist.h"

#include <optional>

namespace TestSupport {

// The system's access-list store with what a case needs on top: it counts the writes, can
// fail every read with a given code and can answer the administrator query as told.
class RecordingAccessListStore : public Platform::AccessListStore
{
public:
    RecordingAccessListStore();

    using Platform::AccessListStore::readAccessList;
    using Platform::AccessListStore::writeAccessList;

    std::uint32_t readAccessList(const Platform::FileObject &object, Platform::AccessList &list) override;
    std::uint32_t writeAccessList(const Platform::FileObject &object,
                                  const Platform::AccessList &list) override;
    bool isUserAnAdmin() override;

    std::optional<std::uint32_t> readError;
    std::optional<bool> administrator;
    int writes = 0;

private:
    std::unique_ptr<Platform::AccessListStore> m_system;
};

} // namespace TestSupport
