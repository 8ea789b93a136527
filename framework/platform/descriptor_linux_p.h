#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include <unistd.h>

namespace Platform {

// Owns a descriptor and closes it when it goes; a function that takes one over takes a Descriptor,
// one that only uses it takes the int. Closing keeps errno, so that a failed call's error
// survives the descriptors let go on the way out.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(other.release())
    { }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        const int previous = std::exchange(m_fd, fd);
        if (previous < 0)
            return;
        const int error = errno;
        ::close(previous);
        errno = error;
    }

private:
    int m_fd = -1;
};

// "/proc/self/fd/N": calls that take a name reach the very object behind the descriptor through
// it, an O_PATH one included.
inline std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace Platform
