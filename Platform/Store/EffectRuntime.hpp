#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Store/Effect.hpp"

namespace platform::store::detail {

// The running tasks of one store (a root store and the child stores scoped
// from it share it) and their cancellation identifiers. Main thread only.
class EffectRuntime {
  public:
    void track(const concurrency::Task& task, const std::vector<EffectID>& ids);
    void finished(const concurrency::Task& task);
    void cancel(const EffectID& id);
    void cancelAll();
    std::size_t running() const { return running_.size(); }

  private:
    std::vector<concurrency::Task> running_;
    std::unordered_map<EffectID, std::vector<concurrency::Task>, EffectIDHash> byID_;
};

}  // namespace platform::store::detail
