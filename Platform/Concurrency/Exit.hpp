#pragma once

// The runtime's part in ending the process. Nothing at exit may wait on the
// main loop, which no longer runs once `main` has returned, nor on a server
// that does not answer: the pools' threads are joined when their objects are
// destroyed, and a thread still inside such a wait would hold the process
// for ever. Nor may the runtime's threads go on using what the exit destroys
// (the session template, the log, the certificate bundle, the pools).
//
// One step ends all the runtime's work, endRuntimeWork(): it stops the main
// loop for good (a hop waiting for it, or a later one, fails with
// CancellationError), cancels every task running on the shared task pool and
// every blocking work, stops the URL transfer loop (transfers end as
// cancelled, later ones fail at once), and then gives the cancelled tasks and
// blocking work a short while to unwind. It runs when the main thread calls
// exit (returning from `main` does), before any static object is destroyed
// and before any handler registered with atexit, whatever the process made
// first: a thread-local object of the main thread, made when the runtime is
// loaded, runs it from its destructor, and the C++ runtime destroys a
// thread's thread-local objects before the statics. Each pool also registers
// it with atexit once made, for an exit called from another thread.

#include <chrono>

namespace platform::concurrency {

// Idempotent; any thread but a pool's.
void endRuntimeWork();

// Registers endRuntimeWork() with atexit. Call it right after a pool is made,
// so that it runs before the pool's destructor.
void endRuntimeWorkAtExit();

// How long endRuntimeWork() waits for cancelled tasks and blocking work to
// unwind.
inline constexpr std::chrono::milliseconds kUnwindBound{1000};

}  // namespace platform::concurrency
