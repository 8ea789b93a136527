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
// crashing thread, on a stack of its own where the thread has one (see below); when it
// returns, the signal takes its default action. A fault while such a handler runs, on any
// thread, ends the process at once with exit code 1.
bool installSignalHandler(int signal, SignalHandler handler);
void restoreDefaultSignalHandler(int signal);

// Gives the calling thread room to handle a crash when its own stack is exhausted (a stack
// overflow). Called once per thread; later calls on the same thread do nothing. The thread
// that installs the handlers is prepared by installSignalHandler.
void prepareThreadForCrashes();

} // namespace Platform
