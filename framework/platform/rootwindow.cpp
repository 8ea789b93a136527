/*
 * Each RootWindowPixels owns one malloc'd buffer and frees it with std::free when destroyed; moves
 * hand the buffer over, so only one object frees it.
 */
#include "framework/platform/rootwindow.h"

#include <cstdlib>
#include <utility>

namespace Platform {

RootWindowPixels::RootWindowPixels(void *buffer, std::uint32_t *data, int width, int height)
    : m_buffer(buffer)
    , m_data(data)
    , m_width(width)
    , m_height(height)
{ }

RootWindowPixels::~RootWindowPixels() { std::free(m_buffer); }

RootWindowPixels::RootWindowPixels(RootWindowPixels &&other) noexcept
    : m_buffer(std::exchange(other.m_buffer, nullptr))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
{ }

// Swapping rather than freeing gives this object's old buffer to other, which frees it when it is
// destroyed.
RootWindowPixels &RootWindowPixels::operator=(RootWindowPixels &&other) noexcept
{
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_data, other.m_data);
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    return *this;
}

} // namespace Platform
