#pragma once

#include <functional>
#include <utility>

namespace platform::streams {

// Ends a subscription: when cancelled, or when destroyed. Move-only; cancelling
// more than once, or after the source is gone, does nothing.
//
// Streams, subscriptions and the notification center belong to the main
// thread: subscribe, send, post and cancel there only.
class [[nodiscard]] Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}

    Cancellable(Cancellable&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            onCancel_ = std::exchange(other.onCancel_, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;

    ~Cancellable() { cancel(); }

    void cancel() {
        if (auto onCancel = std::exchange(onCancel_, nullptr)) onCancel();
    }

    // Whether cancelling would still end something.
    bool isActive() const { return static_cast<bool>(onCancel_); }

private:
    std::function<void()> onCancel_;
};

}  // namespace platform::streams
