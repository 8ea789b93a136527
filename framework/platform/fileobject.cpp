/*
 * Holds the parts of FileObject that do not depend on the platform: handing the handle over by
 * move, and the foreign-object test built on fileObjectStatus.
 */
#include "framework/platform/fileobject.h"

#include <utility>

namespace Platform {

FileObject::FileObject(std::intptr_t handle, FileObjectType type)
    : m_handle(handle)
    , m_type(type)
{ }

FileObject::~FileObject() { close(); }

FileObject::FileObject(FileObject &&other) noexcept
    : m_handle(std::exchange(other.m_handle, invalidHandle))
    , m_type(other.m_type)
{ }

FileObject &FileObject::operator=(FileObject &&other) noexcept
{
    // A self-move must not close the handle it would then keep.
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, invalidHandle);
        m_type = other.m_type;
    }
    return *this;
}

bool isForeignObject(const FileObject &object)
{
    FileObjectStatus status;
    // A status that cannot be read counts as foreign, so callers refuse instead of acting on an
    // unknown object.
    if (fileObjectStatus(object, status) != ErrorSuccess)
        return true;
    return status.type == FileObjectType::RegularFile && status.linkCount > 1;
}

} // namespace Platform
