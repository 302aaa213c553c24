#include "Platform/Foundation/Value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::foundation {

Value::Set::Set(std::initializer_list<Value> elements) {
    for (const auto& element : elements) insert(element);
}

bool Value::Set::insert(Value element) {
    if (contains(element)) return false;
    elements_.push_back(std::move(element));
    return true;
}

bool Value::Set::contains(const Value& element) const {
    return std::find(elements_.begin(), elements_.end(), element) != elements_.end();
}

bool Value::Set::operator==(const Set& other) const {
    if (size() != other.size()) return false;
    return std::all_of(elements_.begin(), elements_.end(),
                       [&](const Value& v) { return other.contains(v); });
}

bool Value::operator==(const Value& other) const {
    return storage_ == other.storage_;
}

std::string describeDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // An integral value keeps a fractional part, as the platform writes it.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> Value::description() const {
    if (const auto* b = getIf<bool>()) return *b ? "true" : "false";
    if (const auto* i = getIf<std::int64_t>()) return std::to_string(*i);
    if (const auto* d = getIf<double>()) return describeDouble(*d);
    if (const auto* s = getIf<std::string>()) return *s;
    return std::nullopt;
}

}  // namespace platform::foundation
