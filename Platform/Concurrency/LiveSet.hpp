#pragma once

// The things of one kind still under way (tasks on the pool, blocking work,
// hops to the main loop), kept so that the exit can end them (Exit.hpp).
// Lock-guarded, any thread. A set holds its things weakly: what keeps one
// alive is whoever runs it.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::concurrency::detail {

template <class T>
class LiveSet {
  public:
    // Keeps `item`; false once the set is closed, when it is not kept.
    bool add(const std::shared_ptr<T>& item) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        items_.emplace(item.get(), item);
        return true;
    }

    void remove(const T* item) {
        std::lock_guard lock(mutex_);
        if (items_.erase(item) > 0 && items_.empty()) emptied_.notify_all();
    }

    // The things still alive; with `close`, the set takes no more after them.
    std::vector<std::shared_ptr<T>> alive(bool close = false) {
        std::vector<std::shared_ptr<T>> result;
        std::lock_guard lock(mutex_);
        closed_ = closed_ || close;
        for (const auto& [key, weak] : items_) {
            if (auto item = weak.lock()) result.push_back(std::move(item));
        }
        return result;
    }

    // Waits until nothing is kept, at most until `deadline`.
    void waitUntilEmpty(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        emptied_.wait_until(lock, deadline, [&] { return items_.empty(); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable emptied_;
    bool closed_ = false;
    std::map<const T*, std::weak_ptr<T>> items_;
};

// One set per kind for the life of the process, never destroyed: things may
// still end while the process exits.
template <class T>
LiveSet<T>& liveSet() {
    static LiveSet<T>* const set = new LiveSet<T>();
    return *set;
}

}  // namespace platform::concurrency::detail
