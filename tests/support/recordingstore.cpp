#include "tests/support/recordingstore.h"

namespace TestSupport {

RecordingAccessListStore::RecordingAccessListStore()
    : m_system(Platform::createSystemAccessListStore())
{ }

std::uint32_t RecordingAccessListStore::readAccessList(const std::string &path, Platform::AccessList &list)
{
    if (readError)
        return *readError;
    return m_system->readAccessList(path, list);
}

std::uint32_t RecordingAccessListStore::writeAccessList(const std::string &path,
                                                        const Platform::AccessList &list)
{
    ++writes;
    return m_system->writeAccessList(path, list);
}

bool RecordingAccessListStore::isUserAnAdmin()
{
    return administrator ? *administrator : m_system->isUserAnAdmin();
}

} // namespace TestSupport
