#include "Platform/Store/Dependencies.hpp"

#include <atomic>
#include <mutex>

namespace platform::store {
namespace {

std::atomic<DependencyContext>& processContextStorage() {
    static std::atomic<DependencyContext> context{DependencyContext::live};
    return context;
}

thread_local const DependencyValues* currentScope = nullptr;

}  // namespace

DependencyValues DependencyValues::current() {
    if (currentScope != nullptr) {
        return *currentScope;
    }
    return DependencyValues(processContext());
}

void DependencyValues::setProcessContext(DependencyContext context) {
    processContextStorage().store(context);
}

DependencyContext DependencyValues::processContext() {
    return processContextStorage().load();
}

DependencyValues DependencyValues::merging(const DependencyValues& other) const {
    DependencyValues merged = *this;
    merged.context_ = other.context_;
    for (const auto& [key, value] : other.overrides_) {
        merged.overrides_[key] = value;
    }
    return merged;
}

std::shared_ptr<const void> DependencyValues::defaultValue(
    std::type_index key, DependencyContext context,
    const std::function<std::shared_ptr<const void>()>& make) {
    // Recursive: building one value may read another. Never destroyed: a
    // task may read a dependency while the process ends.
    static auto* const mutex = new std::recursive_mutex();
    static auto* const built =
        new std::map<std::pair<std::type_index, DependencyContext>, std::shared_ptr<const void>>();
    std::lock_guard lock(*mutex);
    auto& slot = (*built)[{key, context}];
    if (!slot) {
        slot = make();
    }
    return slot;
}

DependencyScope::DependencyScope(DependencyValues values)
    : values_(std::move(values)), previous_(currentScope) {
    currentScope = &values_;
}

DependencyScope::~DependencyScope() {
    currentScope = previous_;
}

bool DependencyScope::active() {
    return currentScope != nullptr;
}

}  // namespace platform::store
