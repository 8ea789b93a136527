#pragma once

#include <cstddef>
#include <string>

namespace Platform {

// Error codes of a pipe read, with the values the framework expects.
constexpr unsigned long ErrorSuccess = 0;
constexpr unsigned long ErrorBrokenPipe = 109;
constexpr unsigned long ErrorMoreData = 234;

constexpr int InvalidPipe = -1;

// Opens an existing pipe "\\.\pipe\NAME" as a client for reading; InvalidPipe when it
// cannot be opened, or when its owner is neither this user nor the administrator.
int openPipeForReading(const std::string &pipeName);

// Reads up to size bytes. False with the error code when the read failed; a pipe that the
// other side closed fails with ErrorBrokenPipe.
bool readPipe(int pipe, char *buffer, std::size_t size, std::size_t *bytesRead, unsigned long *error);

void closePipe(int pipe);

} // namespace Platform
