#pragma once

namespace Platform {

// Signal numbers as the framework knows them; the layer maps them to the system's own.
constexpr int SignalInterrupt = 2;
constexpr int SignalSegmentationFault = 11;
constexpr int SignalTerminate = 15;
constexpr int SignalAbort = 22;

using SignalHandler = void (*)(int signal);

// Interrupt and terminate are handed to the handler on a watcher thread of their own, so it
// may log, start threads and post events. Segmentation fault and abort call it on the
// crashing thread; when it returns, the signal takes its default action.
bool installSignalHandler(int signal, SignalHandler handler);
void restoreDefaultSignalHandler(int signal);

} // namespace Platform
