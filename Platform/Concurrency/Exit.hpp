#pragma once

// The runtime's part in ending the process. Nothing at exit may wait on the
// main loop, which no longer runs once `main` has returned, nor on a server
// that does not answer, nor on work that ignores its cancellation; and the
// runtime's threads must find alive whatever they still use while the
// process ends. So the pools and the main loop are never destroyed (nor their
// threads joined), and neither is anything else those threads read (the
// dependency table, the continuous clock, the session template, the log, the
// certificate bundle): a task or work that outlives the exit's wait runs on
// until the process has ended, touching nothing freed.
//
// One step ends all the runtime's work, endRuntimeWork(): it stops the main
// loop for good (a hop waiting for it, or a later one, fails with
// CancellationError), cancels every task running on the shared task pool and
// every blocking work, stops the URL transfer loop (transfers end as
// cancelled, later ones fail at once), and then gives the cancelled tasks and
// blocking work a short while to unwind. It runs when the main thread exits
// (returning from `main` does), before any static object is destroyed and
// before any handler registered with atexit, whatever the process made first:
// a thread-local object of the main thread, made when the runtime is loaded,
// runs it from its destructor, and the C++ runtime destroys a thread's
// thread-local objects before the statics.
//
// Only the main thread ends the process. A call to exit() elsewhere would
// destroy the statics while the main thread still runs the loop, the store
// and the views over them: nothing in the project makes one.

#include <chrono>

namespace platform::concurrency {

// Idempotent; any thread but a pool's.
void endRuntimeWork();

// Does nothing but name the exit step: the step's object is linked into a
// program only when something names it, and it arms itself from there. Each
// pool's maker calls it.
void requireExitStep();

// How long endRuntimeWork() waits for cancelled tasks and blocking work to
// unwind.
inline constexpr std::chrono::milliseconds kUnwindBound{1000};

}  // namespace platform::concurrency
