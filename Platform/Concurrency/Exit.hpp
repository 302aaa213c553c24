#pragma once

// The runtime's part in ending the process. Nothing at exit may wait on the
// main loop, which no longer runs once `main` has returned, nor on a server
// that does not answer: the pools' threads are joined when their objects are
// destroyed, and a thread still inside such a wait would hold the process
// for ever.
//
// Each pool, when it is made, registers endRuntimeWork() to run at exit
// before the pool is destroyed. It stops the main loop for good (a hop
// waiting for it, or a later one, fails with CancellationError), cancels every
// task running on the shared task pool and every blocking work, stops the URL transfer
// loop (transfers end as cancelled, later ones fail at once), and then gives
// the cancelled tasks a short while to unwind before the pools are joined.

#include <chrono>

namespace platform::concurrency {

// Idempotent; any thread but a pool's.
void endRuntimeWork();

// Registers endRuntimeWork() with atexit. Call it right after a pool is made,
// so that it runs before the pool's destructor.
void endRuntimeWorkAtExit();

// How long endRuntimeWork() waits for cancelled tasks to unwind.
inline constexpr std::chrono::milliseconds kUnwindBound{1000};

}  // namespace platform::concurrency
