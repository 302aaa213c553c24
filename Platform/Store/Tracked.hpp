#pragma once

// A change-tracked field of a feature's state.
//
//   struct State {
//       Tracked<std::string> title;
//       Tracked<Loadable<URL>> importedLessonURL;
//       Tracked<std::vector<std::string>> tags;
//       ChildFeature::State child;          // a child state: its own fields track
//
//       bool canImport() const { return !title->empty(); }  // tracks through title
//       bool operator==(const State&) const = default;
//   };
//
//   state.title = "Lesson";                                  // a write
//   state.tags.modify([&](auto& tags) { tags.push_back(tag); });
//   if (state.title == "") ...                               // a read
//
// A read (get(), the conversion, ->, ==) made inside an observation closure
// subscribes that closure to the field (Observation.hpp). A write always
// stores the new value, but tells the observers only when it differs from the
// old one by the value type's own ==: writing the current value again, or a
// value that its type counts as equal, notifies nobody. Assigning a whole
// child state assigns its fields one by one, so only the fields that differ
// notify.
//
// The tracking belongs to the field where it stands: a copy of a state carries
// the values, not the observers. Main thread only, like the state.

#include <concepts>
#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>

#include "Platform/Store/Observation.hpp"

namespace platform::store {

template <class T>
class Tracked {
  public:
    using Value = T;

    Tracked() requires std::default_initializable<T> : value_() {}

    // Implicit, so that a field reads like the plain value it holds:
    // `Tracked<std::string> title = "";`.
    template <detail::NotWrappedIn<Tracked> U>
        requires std::constructible_from<T, U&&>
    Tracked(U&& value)  // NOLINT
        : value_(std::forward<U>(value)) {}

    Tracked(const Tracked& other) : value_(other.get()) {}
    Tracked(Tracked&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        : value_(std::move(other.value_)) {}

    Tracked& operator=(const Tracked& other) {
        if (this != &other) {
            set(other.get());
        }
        return *this;
    }
    Tracked& operator=(Tracked&& other) {
        if (this != &other) {
            set(std::move(other.value_));
        }
        return *this;
    }
    Tracked& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    template <detail::NotWrappedIn<Tracked> U>
        requires(!std::same_as<std::remove_cvref_t<U>, T>) && std::constructible_from<T, U&&>
    Tracked& operator=(U&& value) {
        set(T(std::forward<U>(value)));
        return *this;
    }

    // The value; inside an observation closure the read is recorded.
    const T& get() const {
        if (isTrackingReads()) {
            if (!channel_) {
                channel_ = std::make_unique<ChangeChannel>();
            }
            channel_->recordRead();
        }
        return value_;
    }
    operator const T&() const { return get(); }  // NOLINT
    const T* operator->() const { return &get(); }

    // Stores `value`; observers hear of it only when it differs.
    void set(T value) {
        const bool changed = !(value_ == value);
        value_ = std::move(value);
        if (changed) {
            notify();
        }
    }

    // Changes the value in place; observers hear of it only when the result
    // differs from the value before.
    template <std::invocable<T&> Mutation>
    void modify(Mutation&& mutation) {
        T before = value_;
        std::forward<Mutation>(mutation)(value_);
        if (!(before == value_)) {
            notify();
        }
    }

    friend bool operator==(const Tracked& a, const Tracked& b) { return a.get() == b.get(); }

    template <detail::NotWrappedIn<Tracked> U>
        requires requires(const T& t, const U& u) {
            { t == u } -> std::convertible_to<bool>;
        }
    friend bool operator==(const Tracked& a, const U& b) {
        return a.get() == b;
    }

    friend std::ostream& operator<<(std::ostream& out, const Tracked& tracked)
        requires requires(std::ostream& o, const T& t) { o << t; }
    {
        return out << tracked.value_;
    }

  private:
    void notify() const {
        if (channel_) {
            channel_->notifyChanged();
        }
    }

    T value_;
    // Made on the first recorded read: a field nobody observes costs nothing.
    mutable std::unique_ptr<ChangeChannel> channel_;
};

}  // namespace platform::store
