#include "Platform/Store/Observation.hpp"

#include <algorithm>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/MainQueue.hpp"

namespace platform::store {

namespace {

// The observation whose closure runs on this thread now, if any.
thread_local detail::Observer* currentObserver = nullptr;

// Makes `observer` the one that records reads while it lives.
class RecordingScope {
  public:
    explicit RecordingScope(detail::Observer* observer) : previous_(currentObserver) {
        currentObserver = observer;
    }
    ~RecordingScope() { currentObserver = previous_; }
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

  private:
    detail::Observer* previous_;
};

}  // namespace

namespace detail {

void Observer::run() {
    pending_.store(false);
    if (done_.load()) {
        return;
    }
    // A new generation: what the last run read is forgotten, and this run
    // records its own reads. A change made during the run to something it
    // already read schedules the next run.
    generation_.fetch_add(1);
    bool alive = false;
    {
        RecordingScope scope(this);
        alive = body_();
    }
    if (!alive) {
        done_.store(true);
        body_ = nullptr;
    }
}

void Observer::invalidate() {
    if (done_.load()) {
        return;
    }
    if (!pending_.exchange(true)) {
        concurrency::postToMain([self = shared_from_this()] { self->run(); });
    }
}

void startObservation(std::function<bool()> body) {
    auto observer = std::make_shared<Observer>(std::move(body));
    if (!concurrency::isMainThread()) {
        concurrency::reportIssue("observe was called off the main thread");
        observer->invalidate();
        return;
    }
    observer->run();
}

}  // namespace detail

void ChangeChannel::recordRead() {
    detail::Observer* observer = currentObserver;
    if (observer == nullptr) {
        return;
    }
    const std::uint64_t generation = observer->generation();
    std::lock_guard lock(mutex_);
    bool found = false;
    // One entry per observation, of its latest generation; stale entries and
    // finished observations are dropped on the way.
    std::erase_if(entries_, [&](Entry& entry) {
        if (entry.observer.get() == observer) {
            entry.generation = generation;
            found = true;
            return false;
        }
        return entry.observer->isDone() || entry.generation != entry.observer->generation();
    });
    if (!found) {
        entries_.push_back(Entry{observer->shared_from_this(), generation});
    }
}

void ChangeChannel::notifyChanged() {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        entries.swap(entries_);
    }
    // Every entry is used up: an observation told now records its reads
    // afresh when it runs again.
    for (const Entry& entry : entries) {
        if (entry.generation == entry.observer->generation()) {
            entry.observer->invalidate();
        }
    }
}

bool isTrackingReads() {
    return currentObserver != nullptr;
}

UntrackedScope::UntrackedScope() : previous_(currentObserver) {
    currentObserver = nullptr;
}

UntrackedScope::~UntrackedScope() {
    currentObserver = previous_;
}

}  // namespace platform::store
