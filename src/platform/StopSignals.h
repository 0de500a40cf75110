#pragma once

#include <functional>

namespace platform {

// Turns SIGINT, SIGTERM and SIGHUP (the terminal closed) into one call of `onStop` on a thread of
// its own, once per process. The signals are blocked in the calling thread and in every thread it
// or its threads start from then on, and a thread of their own waits for them. Threads that a
// library started before (a shared library's constructor runs before main: OpenBLAS starts its
// workers so, when a dependency loads it) keep them unblocked, and the kernel may hand a signal to
// one of those: a handler there passes it on to the waiting thread, where the default action would
// have ended the process. Later signals are taken and ignored. Call it early in main, before other
// threads.
void handleStopSignals(std::function<void()> onStop);

}  // namespace platform
