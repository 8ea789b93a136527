#pragma once

#include "framework/platform/windowmanager.h"

#include <cstdint>

// Acts on the main window of another process: its first visible, unowned top-level window.
// Failures go to standard output, not to the log.
namespace MainWindowControl {

struct SearchRecord
{
    std::uint32_t pid = 0;
    Platform::WindowHandle window = 0;
};

bool makeTopmost(std::uint32_t pid);
bool placeOnForeground(std::uint32_t pid);
bool restore(std::uint32_t pid);
bool setPosition(std::uint32_t pid, bool topmost, bool fullscreen, int x, int y, int width, int height);

bool enumWindowsCallback(Platform::WindowHandle window, void *searchRecord);

} // namespace MainWindowControl
