#pragma once

#include <mutex>
#include <utility>

namespace platform::foundation {

// A process-wide value that a scope may replace for its lifetime: the shared
// workspace, the main bundle, the session template, the issue reporter, the
// Safari the process runs in. Any thread may read it while a test installs
// its own.
template <class T>
class Overridable {
  public:
    explicit Overridable(T initial = T()) : value_(std::move(initial)) {}
    Overridable(const Overridable&) = delete;
    Overridable& operator=(const Overridable&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Puts `next` in place and answers the value it replaced.
    T exchange(T next) {
        std::lock_guard lock(mutex_);
        std::swap(value_, next);
        return next;
    }

  private:
    mutable std::mutex mutex_;
    T value_;
};

// Puts a value in place for its lifetime and the one it replaced back
// afterwards. Scopes nest.
template <class T>
class ScopedOverride {
  public:
    ScopedOverride(Overridable<T>& slot, T value)
        : slot_(slot), previous_(slot.exchange(std::move(value))) {}
    ~ScopedOverride() { slot_.exchange(std::move(previous_)); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

  private:
    Overridable<T>& slot_;
    T previous_;
};

}  // namespace platform::foundation
