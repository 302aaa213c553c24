#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Foundation/Error.hpp"

namespace zavro {

// An error kept in state: shared, never changed, read through its
// localizedDescription() or by its type (std::dynamic_pointer_cast).
using SharedError = std::shared_ptr<const platform::foundation::Error>;

template <class E>
requires std::derived_from<std::decay_t<E>, platform::foundation::Error> SharedError
makeSharedError(E&& error) {
    return std::make_shared<const std::decay_t<E>>(std::forward<E>(error));
}

// The state of a value obtained asynchronously. Cases in order: failed (with
// the error when one is known), loaded (with the value), preparing (nothing
// asked yet; the initial state), loading (a request is in flight).
//
// Equality compares loaded values; every failure equals every other whatever
// its error, so replacing a failure with another one changes nothing an
// observer could see.
template <class T>
class Loadable {
  public:
    struct failed {
        SharedError error;
    };
    struct loaded {
        T value;
    };
    struct preparing {};
    struct loading {};
    using Case = std::variant<failed, loaded, preparing, loading>;

    Loadable() : case_(preparing{}) {}
    Loadable(failed f) : case_(std::move(f)) {}
    Loadable(loaded l) : case_(std::move(l)) {}
    Loadable(preparing p) : case_(p) {}
    Loadable(loading l) : case_(l) {}

    const Case& value() const { return case_; }

    bool isFailed() const { return std::holds_alternative<failed>(case_); }
    bool isLoaded() const { return std::holds_alternative<loaded>(case_); }
    bool isPreparing() const { return std::holds_alternative<preparing>(case_); }
    bool isLoading() const { return std::holds_alternative<loading>(case_); }

    // The value when loaded, else null.
    const T* loadedValue() const {
        const auto* l = std::get_if<loaded>(&case_);
        return l ? &l->value : nullptr;
    }
    // The error when failed with one, else null.
    SharedError failedError() const {
        const auto* f = std::get_if<failed>(&case_);
        return f ? f->error : nullptr;
    }

    bool operator==(const Loadable& other) const requires std::equality_comparable<T> {
        if (case_.index() != other.case_.index()) return false;
        if (const auto* mine = std::get_if<loaded>(&case_)) {
            return mine->value == std::get<loaded>(other.case_).value;
        }
        return true;
    }

  private:
    Case case_;
};

}  // namespace zavro
