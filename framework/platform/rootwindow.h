#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// Pixels of the display's root window: 32 bits each, 0xffRRGGBB read as a host integer, rows
// bytesPerLine apart, held in the buffer the display's reply arrived in. Owns that buffer.
class RootWindowPixels
{
public:
    RootWindowPixels() = default;
    // Takes a buffer from malloc that holds the pixels at data.
    RootWindowPixels(void *buffer, std::uint32_t *data, int width, int height);
    ~RootWindowPixels();
    RootWindowPixels(RootWindowPixels &&other) noexcept;
    RootWindowPixels &operator=(RootWindowPixels &&other) noexcept;
    RootWindowPixels(const RootWindowPixels &) = delete;
    RootWindowPixels &operator=(const RootWindowPixels &) = delete;

    bool isNull() const { return !m_data; }
    std::uint32_t *data() const { return m_data; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t bytesPerLine() const { return std::size_t(m_width) * sizeof(std::uint32_t); }

private:
    void *m_buffer = nullptr;
    std::uint32_t *m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
};

// The Qt platform plugin whose screens all stand on the root window that readRootWindow reads;
// empty where there is no such read.
const char *rootWindowPlatformPlugin();

// Reads the rectangle at x, y of the display's one root window in one request: one picture of
// every screen taken at one moment. Null where that does not apply: no display, a display with
// several root windows (their screens are apart), a rectangle the root window does not hold, pixels
// that are not 24-bit true colour stored in 32 bits in the host's byte order, or a refused request.
RootWindowPixels readRootWindow(int x, int y, int width, int height);

} // namespace Platform
