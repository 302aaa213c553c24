#pragma once

#include <cstddef>
#include <vector>

#include "Platform/Streams/Cancellable.hpp"

namespace platform::streams {

// Holds subscriptions for an owner (a view controller, say) and ends them all
// when it is destroyed, so they live exactly as long as the owner. Main thread
// only, like the subscriptions it holds.
class SubscriptionBag {
public:
    SubscriptionBag() = default;
    SubscriptionBag(SubscriptionBag&&) noexcept = default;
    SubscriptionBag& operator=(SubscriptionBag&& other) noexcept {
        if (this != &other) {
            cancelAll();
            subscriptions_ = std::move(other.subscriptions_);
        }
        return *this;
    }
    SubscriptionBag(const SubscriptionBag&) = delete;
    SubscriptionBag& operator=(const SubscriptionBag&) = delete;
    ~SubscriptionBag() { cancelAll(); }

    void insert(Cancellable subscription) { subscriptions_.push_back(std::move(subscription)); }

    // Ends every subscription held. The bag is emptied first, so an ending
    // that reaches back into the bag finds it in order.
    void cancelAll() {
        std::vector<Cancellable> ending;
        ending.swap(subscriptions_);
        for (auto& subscription : ending) subscription.cancel();
    }

    std::size_t size() const { return subscriptions_.size(); }
    bool empty() const { return subscriptions_.empty(); }

private:
    std::vector<Cancellable> subscriptions_;
};

}  // namespace platform::streams
