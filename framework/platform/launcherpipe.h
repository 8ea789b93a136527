#pragma once

#include "framework/platform/lasterror.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

constexpr int InvalidPipe = -1;

// Opens an existing pipe "\\.\pipe\NAME" as a client for reading; InvalidPipe when it
// cannot be opened, or when its owner is neither this user nor the administrator.
int openPipeForReading(const std::string &pipeName);

// Reads up to size bytes. False with the error code when the read failed; a pipe that the
// other side closed fails with ErrorBrokenPipe.
bool readPipe(int pipe, char *buffer, std::size_t size, std::size_t *bytesRead, std::uint32_t *error);

void closePipe(int pipe);

} // namespace Platform
