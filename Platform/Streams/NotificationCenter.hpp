#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Streams/Cancellable.hpp"
#include "Platform/Streams/Stream.hpp"
#include "Platform/Streams/Subscribers.hpp"

namespace platform::streams {

// A named event, optionally about one object (a control, say), which is
// compared by identity only and never dereferenced.
struct Notification {
    std::string name;
    const void* object = nullptr;
};

// Delivers posted notifications to the observers of their name: an observer
// given an object hears only notifications about that object, one given none
// hears them all. Observers are called in the order they started observing;
// an observation ends through its Cancellable.
//
// Main thread only: post and observe there; observers run inside `post`.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The process's own center, which controls post to.
    static NotificationCenter& defaultCenter();

    void post(const Notification& notification) const;
    void post(std::string name, const void* object = nullptr) const;

    Cancellable observe(std::string name, const void* object, Handler handler) const;

    // The notifications of `name` (about `object`, when given) as a stream.
    Stream<Notification> notifications(std::string name, const void* object = nullptr) const;

private:
    std::shared_ptr<detail::Subscribers<Notification>> observers_ = detail::Subscribers<Notification>::make();
};

}  // namespace platform::streams
