#pragma once

// Change tracking and observation.
//
// A view reads the state it shows inside an observation closure:
//
//   observe(weak_from_this(), [](FormView& view) { view.render(); });
//
// observe() runs the closure at once and records every tracked value it read
// (fields of the state, Tracked.hpp; shared values, Shared.hpp). When one of
// them changes, the closure runs again on the main thread: later, once the
// code that made the change has returned (never inside the write), once for
// any number of changes made meanwhile, and with its reads recorded afresh, so
// a value read only in one branch is watched only while the branch runs. The
// observation ends when its owner is gone: a closure whose owner has been
// released does not run again.
//
// The closure gets its owner as an argument and should reach everything else
// (the view's store, say) through it: a closure that holds the store it
// observes keeps both alive for good.
//
// A store's update function runs untracked: what it reads is never recorded
// for the closure that sent the action.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::store {

namespace detail {

// Whether `T` (without references and cv) is `Wrapper<U>` for some U: a
// wrapper's converting members leave other wrappers of its kind alone.
template <class T, template <class> class Wrapper>
inline constexpr bool kIsWrapped = false;
template <class U, template <class> class Wrapper>
inline constexpr bool kIsWrapped<Wrapper<U>, Wrapper> = true;

template <class T, template <class> class Wrapper>
concept NotWrappedIn = !kIsWrapped<std::remove_cvref_t<T>, Wrapper>;

// One observation: its closure and the generation of its current run. A
// channel entry of an older generation is stale.
class Observer : public std::enable_shared_from_this<Observer> {
  public:
    // `body` runs the closure and returns false when its owner is gone.
    explicit Observer(std::function<bool()> body) : body_(std::move(body)) {}

    // Main thread: runs the closure, recording its reads.
    void run();
    // Any thread: schedules one run on the main thread unless one is pending.
    void invalidate();

    std::uint64_t generation() const { return generation_.load(); }
    bool isDone() const { return done_.load(); }

  private:
    std::function<bool()> body_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> pending_{false};
    std::atomic<bool> done_{false};
};

void startObservation(std::function<bool()> body);

}  // namespace detail

// The point that observers of one tracked value subscribe to: one per tracked
// field, one per shared value.
class ChangeChannel {
  public:
    ChangeChannel() = default;
    ChangeChannel(const ChangeChannel&) = delete;
    ChangeChannel& operator=(const ChangeChannel&) = delete;

    // Subscribes the observation whose closure is running on this thread (if
    // any) for the rest of its current run.
    void recordRead();

    // Tells the observations that read this value in their latest run. Any
    // thread; they run again on the main thread.
    void notifyChanged();

  private:
    struct Entry {
        std::shared_ptr<detail::Observer> observer;
        std::uint64_t generation;
    };

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Whether reads made on this thread now are recorded for an observation.
bool isTrackingReads();

// Reads made while it lives are recorded for nobody.
class UntrackedScope {
  public:
    UntrackedScope();
    ~UntrackedScope();
    UntrackedScope(const UntrackedScope&) = delete;
    UntrackedScope& operator=(const UntrackedScope&) = delete;

  private:
    detail::Observer* previous_;
};

// Runs `closure` (called with the owner) now and again whenever a tracked
// value that its latest run read has changed, for as long as `owner` lives.
// Main thread.
template <class Owner, std::invocable<Owner&> Closure>
void observe(std::weak_ptr<Owner> owner, Closure closure) {
    detail::startObservation(
        [owner = std::move(owner), closure = std::move(closure)]() mutable {
            const std::shared_ptr<Owner> strong = owner.lock();
            if (!strong) {
                return false;
            }
            closure(*strong);
            return true;
        });
}

template <class Owner, std::invocable<Owner&> Closure>
void observe(const std::shared_ptr<Owner>& owner, Closure closure) {
    observe(std::weak_ptr<Owner>(owner), std::move(closure));
}

}  // namespace platform::store
