#include "Platform/Foundation/Cancellation.hpp"

#include <utility>

namespace platform::foundation {

namespace {

std::shared_ptr<CancellationFlag>& currentSlot() {
    thread_local std::shared_ptr<CancellationFlag> current;
    return current;
}

}  // namespace

void CancellationFlag::cancel() {
    // The wake-ups run under the lock, so that a registration that ends
    // meanwhile waits for them; they are short (a poll's wake-up).
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true)) return;
    for (auto& [id, wake] : wakes_) wake();
}

CancellationFlag::Registration CancellationFlag::onCancel(
    const std::shared_ptr<CancellationFlag>& flag, std::function<void()> wake) {
    if (!flag) return {};
    {
        std::lock_guard lock(flag->mutex_);
        if (!flag->cancelled_.load()) {
            const std::uint64_t id = flag->nextID_++;
            flag->wakes_.emplace(id, std::move(wake));
            return Registration(flag, id);
        }
    }
    wake();
    return {};
}

CancellationFlag::Registration::Registration(Registration&& other) noexcept
    : flag_(std::move(other.flag_)), id_(std::exchange(other.id_, 0)) {}

CancellationFlag::Registration& CancellationFlag::Registration::operator=(
    Registration&& other) noexcept {
    if (this != &other) {
        reset();
        flag_ = std::move(other.flag_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancellationFlag::Registration::~Registration() {
    reset();
}

void CancellationFlag::Registration::reset() {
    if (flag_) {
        // Under the flag's lock: once this returns, the wake-up never runs,
        // so what it refers to may go.
        std::lock_guard lock(flag_->mutex_);
        flag_->wakes_.erase(id_);
    }
    flag_.reset();
    id_ = 0;
}

const std::shared_ptr<CancellationFlag>& currentCancellation() {
    return currentSlot();
}

CancellationScope::CancellationScope(std::shared_ptr<CancellationFlag> flag)
    : previous_(std::exchange(currentSlot(), std::move(flag))) {}

CancellationScope::~CancellationScope() {
    currentSlot() = std::move(previous_);
}

}  // namespace platform::foundation
