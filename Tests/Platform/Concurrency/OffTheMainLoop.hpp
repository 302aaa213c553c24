#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace platform::concurrency::testing {

// Waits, without running the main loop, until `done` holds or `bound` of real
// time has passed. Returns `done()`.
inline bool waitWithoutTheMainLoop(const std::function<bool()>& done,
                                   std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace platform::concurrency::testing
