#include "Platform/Store/EffectRuntime.hpp"

#include <algorithm>

namespace platform::store::detail {

void EffectRuntime::track(const concurrency::Task& task, const std::vector<EffectID>& ids) {
    running_.push_back(task);
    for (const auto& id : ids) {
        byID_[id].push_back(task);
    }
}

void EffectRuntime::finished(const concurrency::Task& task) {
    std::erase(running_, task);
    for (auto it = byID_.begin(); it != byID_.end();) {
        std::erase(it->second, task);
        it = it->second.empty() ? byID_.erase(it) : std::next(it);
    }
}

void EffectRuntime::cancel(const EffectID& id) {
    auto found = byID_.find(id);
    if (found == byID_.end()) {
        return;
    }
    const auto tasks = std::move(found->second);
    byID_.erase(found);
    for (const auto& task : tasks) {
        task.cancel();
    }
}

void EffectRuntime::cancelAll() {
    byID_.clear();
    for (const auto& task : std::vector(running_)) {
        task.cancel();
    }
}

}  // namespace platform::store::detail
