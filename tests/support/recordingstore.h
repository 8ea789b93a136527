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

    std::uint32_t readAccessList(const std::string &path, Platform::AccessList &list) override;
    std::uint32_t writeAccessList(const std::string &path, const Platform::AccessList &list) override;
    bool isUserAnAdmin() override;

    std::optional<std::uint32_t> readError;
    std::optional<bool> administrator;
    int writes = 0;

private:
    std::unique_ptr<Platform::AccessListStore> m_system;
};

} // namespace TestSupport
