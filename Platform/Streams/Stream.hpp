#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Streams/Cancellable.hpp"
#include "Platform/Streams/Subscribers.hpp"

namespace platform::streams {

// A stream of values: what a control's events, a text field's contents or a
// notification deliver. Subscribing hands it a handler and returns the
// Cancellable that ends the subscription; the stream decides what it sends at
// subscription time (a text stream sends the current text first, an event
// stream nothing).
//
// Operators make new streams; their state (what was last seen, how much is
// still to skip) belongs to each subscription, not to the stream.
//
// Main thread only: handlers run on the thread that sends, without locks.
template <class T>
class Stream {
public:
    using Handler = std::function<void(const T&)>;
    using Source = std::function<Cancellable(Handler)>;

    explicit Stream(Source source) : source_(std::move(source)) {}

    Cancellable subscribe(Handler handler) const { return source_(std::move(handler)); }

    // Subscribes a handler that holds its owner weakly: it is called with the
    // owner while the owner lives, and not at all once the owner is gone.
    template <class Owner, class F>
        requires std::invocable<F&, Owner&, const T&>
    Cancellable subscribe(std::weak_ptr<Owner> owner, F handler) const {
        return subscribe([owner = std::move(owner), handler = std::move(handler)](const T& value) mutable {
            if (const auto strong = owner.lock()) std::invoke(handler, *strong, value);
        });
    }

    // Passes a value on only when it differs from the value before it.
    Stream distinct() const
        requires std::equality_comparable<T>
    {
        return Stream([upstream = source_](Handler downstream) {
            auto last = std::make_shared<std::optional<T>>();
            return upstream([last, downstream = std::move(downstream)](const T& value) {
                if (*last && **last == value) return;
                *last = value;
                downstream(value);
            });
        });
    }

    // Leaves out the first `count` values.
    Stream skipFirst(std::size_t count = 1) const {
        return Stream([upstream = source_, count](Handler downstream) {
            auto remaining = std::make_shared<std::size_t>(count);
            return upstream([remaining, downstream = std::move(downstream)](const T& value) {
                if (*remaining > 0) {
                    --*remaining;
                    return;
                }
                downstream(value);
            });
        });
    }

    // Passes on each value turned into another.
    template <class F, class U = std::decay_t<std::invoke_result_t<F&, const T&>>>
    Stream<U> map(F transform) const {
        return Stream<U>([upstream = source_, transform = std::move(transform)](std::function<void(const U&)> downstream) {
            return upstream([transform, downstream = std::move(downstream)](const T& value) mutable {
                downstream(std::invoke(transform, value));
            });
        });
    }

private:
    Source source_;
};

// A source that code sends values into, by hand: every value sent goes to the
// handlers subscribed at that moment, in the order they subscribed. Its
// streams keep it alive; the Cancellables do not.
template <class T>
class Subject {
public:
    void send(const T& value) const { subscribers_->send(value); }

    Stream<T> stream() const {
        return Stream<T>([subscribers = subscribers_](typename Stream<T>::Handler handler) {
            return subscribers->add(std::move(handler));
        });
    }

    std::size_t subscriberCount() const { return subscribers_->size(); }

private:
    std::shared_ptr<detail::Subscribers<T>> subscribers_ = detail::Subscribers<T>::make();
};

}  // namespace platform::streams
