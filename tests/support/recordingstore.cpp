/*
 * Wraps the system access-list store and passes calls on to it. Along the way it counts writes and
 * can override read results and the administrator check.
 */
#include "tests/support/recordingstore.h"

namespace TestSupport {

RecordingAccessListStore::RecordingAccessListStore()
    : m_system(Platform::createSystemAccessListStore())
{ }

std::uint32_t RecordingAccessListStore::readAccessList(const Platform::FileObject &object,
                                                       Platform::AccessList &list)
{
    // When readError is set, every read fails with that code without reaching the system store and
    // leaves list untouched.
    if (readError)
        return *readError;
    return m_system->readAccessList(object, list);
}

std::uint32_t RecordingAccessListStore::writeAccessList(const Platform::FileObject &object,
                                                        const Platform::AccessList &list)
{
    // The count goes up before forwarding, so failed writes are counted too.
    ++writes;
    return m_system->writeAccessList(object, list);
}

bool RecordingAccessListStore::isUserAnAdmin()
{
    return administrator ? *administrator : m_system->isUserAnAdmin();
}

} // namespace TestSupport
