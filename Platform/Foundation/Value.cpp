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
    // The fewest digits that read back as the same number, written as a plain
    // decimal from 1e-4 up to 2^54 in magnitude (1e15 is
    // "1000000000000000.0", never "1e+15") and in exponent form beyond
    // ("1e+20", "1e-05"), as the platform writes numbers.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude <= 0x1p54);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // An integral value keeps a fractional part.
    if (plain && text.find('.') == std::string::npos) text += ".0";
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
