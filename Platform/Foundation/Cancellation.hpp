#pragma once

// How blocking work learns that nobody waits for it any more.
//
// The concurrency runtime runs a task's blocking work (the captions an import
// gathers, a file read) on a thread of the background pool and installs the
// task's cancellation flag there for the work's duration. Work that can stop
// early reads the flag, and work that waits registers a wake-up so that
// cancelling it is immediate (a URL transfer it waits for is cancelled on the
// transfer loop). Work that never looks runs to its end; its result is then
// dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform::foundation {

class CancellationFlag {
  public:
    bool isCancelled() const { return cancelled_.load(); }

    // Sets the flag and runs every registered wake-up. Any thread; once.
    void cancel();

    // While it lives, `wake` runs (on the cancelling thread) when the flag is
    // set; at once when it is set already.
    class Registration {
      public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

      private:
        friend class CancellationFlag;
        Registration(std::shared_ptr<CancellationFlag> flag, std::uint64_t id)
            : flag_(std::move(flag)), id_(id) {}
        void reset();

        std::shared_ptr<CancellationFlag> flag_;
        std::uint64_t id_ = 0;
    };

    static Registration onCancel(const std::shared_ptr<CancellationFlag>& flag,
                                 std::function<void()> wake);

  private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, std::function<void()>> wakes_;
};

// The flag of the blocking work running on this thread; null outside such work.
const std::shared_ptr<CancellationFlag>& currentCancellation();

// Whether the blocking work running on this thread has been cancelled.
inline bool currentWorkIsCancelled() {
    const auto& flag = currentCancellation();
    return flag && flag->isCancelled();
}

// Installs `flag` as this thread's current flag for the scope's lifetime.
class CancellationScope {
  public:
    explicit CancellationScope(std::shared_ptr<CancellationFlag> flag);
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

  private:
    std::shared_ptr<CancellationFlag> previous_;
};

}  // namespace platform::foundation
