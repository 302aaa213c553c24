#pragma once

// A feature state's fields as a failing test shows them: one (path, printed
// value) pair a field, nested states flattened under their field's name
// ("importRoot.form.title"). The state printers print them all, and a failing
// state comparison of the test store prints only those that differ.
//
// A state type takes part by a function found next to it,
//
//   inline void describeFields(testing::FieldList& fields, const SearchFeature::State& state) {
//       const auto& [query, results] = state;  // one name a field
//       fields("query", query)("results", results);
//   }
//
// whose structured binding names every field: a field added to the state and
// not here fails to compile; such a state prints as its fields (PrintTo
// below). A field whose value is a state with its own
// describeFields is listed field by field; any other value is printed with
// its PrintTo (tracked and shared values by their current value).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Store/Shared.hpp"
#include "Platform/Store/Tracked.hpp"

namespace zavro::testing {

struct PrintedField {
    std::string path;
    std::string value;
};

class FieldList;

namespace detail {

template <class T>
const T& plainValue(const T& value) {
    return value;
}
template <class T>
const T& plainValue(const platform::store::Tracked<T>& value) {
    return value.get();
}
template <class T>
T plainValue(const platform::store::Shared<T>& value) {
    return value.get();
}

}  // namespace detail

// Whether a state type lists its fields.
template <class State>
concept DescribesFields = requires(FieldList& fields, const State& state) {
    describeFields(fields, state);
};

class FieldList {
  public:
    explicit FieldList(std::string prefix = "") : prefix_(std::move(prefix)) {}

    template <class T>
    FieldList& operator()(std::string_view name, const T& value) {
        const auto& plain = detail::plainValue(value);
        using Plain = std::decay_t<decltype(plain)>;
        if constexpr (DescribesFields<Plain>) {
            FieldList nested(path(name) + ".");
            describeFields(nested, plain);
            for (auto& field : nested.fields_) fields_.push_back(std::move(field));
        } else {
            fields_.push_back({path(name), ::testing::PrintToString(plain)});
        }
        return *this;
    }

    // A field shown as `text` (a secret by its length only).
    FieldList& printed(std::string_view name, std::string text) {
        fields_.push_back({path(name), std::move(text)});
        return *this;
    }

    const std::vector<PrintedField>& fields() const { return fields_; }

  private:
    std::string path(std::string_view name) const { return prefix_ + std::string(name); }

    std::string prefix_;
    std::vector<PrintedField> fields_;
};

template <DescribesFields State>
std::vector<PrintedField> fieldsOf(const State& state) {
    FieldList fields;
    describeFields(fields, state);
    return fields.fields();
}

// "{path: value, ...}".
template <DescribesFields State>
void printFields(const State& state, std::ostream* os) {
    const char* separator = "";
    *os << "{";
    for (const auto& field : fieldsOf(state)) {
        *os << separator << field.path << ": " << field.value;
        separator = ", ";
    }
    *os << "}";
}

// The fields whose printed values differ, a few lines each; "" when the
// printed fields are all alike.
template <DescribesFields State>
std::string differingFields(const State& expected, const State& actual) {
    const auto before = fieldsOf(expected);
    const auto after = fieldsOf(actual);
    std::string text;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i].value == after[i].value) continue;
        text += "\n  " + before[i].path + "\n    Expected: " + before[i].value +
                "\n    Actual:   " + after[i].value;
    }
    return text;
}

}  // namespace zavro::testing

namespace zavro {

// Every state that lists its fields prints them.
template <testing::DescribesFields State>
void PrintTo(const State& state, std::ostream* os) {
    testing::printFields(state, os);
}

}  // namespace zavro
