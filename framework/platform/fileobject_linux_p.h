#pragma once

#include "framework/platform/descriptor_linux_p.h"
#include "framework/platform/fileobject.h"

#include <cstdint>
#include <string>

namespace Platform {

std::uint32_t errorFromErrno(int error);

// The object takes the descriptor over and closes it as a Descriptor does.
FileObject adoptedObject(Descriptor descriptor, FileObjectType type);

// The object's descriptor, lent: the object still closes it.
inline int descriptorOf(const FileObject &object) { return static_cast<int>(object.handle()); }

inline std::string descriptorPath(const FileObject &object) { return descriptorPath(descriptorOf(object)); }

} // namespace Platform
