#pragma once

// Where task bodies run. The running extension gives every task a strand of
// one small shared pool, so that a task's steps run one at a time and never on
// the main thread; a test may give the main executor instead, so that the
// task runs on the test thread, step by step, as the test drives the loop.

#include <asio/any_io_executor.hpp>

namespace platform::concurrency {

using TaskExecutor = asio::any_io_executor;

// The shared executor of the running extension: a pool of two threads, for
// task bodies only (a URL transfer is awaited on the transfer loop, other
// blocking work goes to the background pool).
TaskExecutor sharedTaskExecutor();

// The main thread's executor as a task executor.
TaskExecutor mainTaskExecutor();

// Whether `executor` runs its work on the main thread.
bool runsOnMain(const TaskExecutor& executor);

}  // namespace platform::concurrency
