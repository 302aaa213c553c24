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

namespace {

// Calls `visit` with each element of a container value; nothing for a leaf.
template <class Visit>
void forEachElement(const Value& value, Visit&& visit) {
    if (const auto* list = value.getIf<Value::List>()) {
        for (const Value& element : *list) visit(element);
    } else if (const auto* set = value.getIf<Value::Set>()) {
        for (const Value& element : set->elements()) visit(element);
    } else if (const auto* map = value.getIf<Value::Map>()) {
        for (const auto& entry : *map) visit(entry.second);
    }
}

bool isContainer(const Value& value) {
    return value.is<Value::List>() || value.is<Value::Set>() || value.is<Value::Map>();
}

bool hasElements(const Value& value) {
    bool found = false;
    forEachElement(value, [&](const Value&) { found = true; });
    return found;
}

}  // namespace

// Each container is made with placeholder elements at once, and each
// placeholder is filled from its source later, from a list of work instead of
// the call stack. The elements' places do not move once made: a list's
// vector is sized before, a map's nodes stay where they are.
Value::Value(const Value& other) {
    if (!isContainer(other)) {
        storage_ = other.storage_;
        return;
    }
    std::vector<std::pair<const Value*, Value*>> pending{{&other, this}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (const auto* list = from->getIf<List>()) {
            to->storage_ = List(list->size());
            auto& made = std::get<List>(to->storage_);
            for (std::size_t i = 0; i < list->size(); ++i) pending.emplace_back(&(*list)[i], &made[i]);
        } else if (const auto* set = from->getIf<Set>()) {
            Set made;
            made.elements_.resize(set->size());
            to->storage_ = std::move(made);
            auto& elements = std::get<Set>(to->storage_).elements_;
            for (std::size_t i = 0; i < set->size(); ++i) {
                pending.emplace_back(&set->elements_[i], &elements[i]);
            }
        } else if (const auto* map = from->getIf<Map>()) {
            to->storage_ = Map();
            auto& made = std::get<Map>(to->storage_);
            for (const auto& [key, element] : *map) {
                const auto slot = made.emplace_hint(made.end(), key, Value());
                pending.emplace_back(&element, &slot->second);
            }
        } else {
            to->storage_ = from->storage_;
        }
    }
}

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

// The elements are taken out level by level: each value is destroyed only
// once its own elements have been moved into the list, so no destructor
// reaches further than one level below it.
Value::~Value() {
    if (!hasNestedElements()) return;
    std::vector<Value> pending;
    moveElementsInto(pending);
    while (!pending.empty()) {
        Value last = std::move(pending.back());
        pending.pop_back();
        last.moveElementsInto(pending);
    }
}

void Value::moveElementsInto(std::vector<Value>& into) {
    if (auto* list = std::get_if<List>(&storage_)) {
        for (Value& element : *list) into.push_back(std::move(element));
        list->clear();
    } else if (auto* set = std::get_if<Set>(&storage_)) {
        for (Value& element : set->elements_) into.push_back(std::move(element));
        set->elements_.clear();
    } else if (auto* map = std::get_if<Map>(&storage_)) {
        for (auto& entry : *map) into.push_back(std::move(entry.second));
        map->clear();
    }
}

bool Value::hasNestedElements() const {
    bool nested = false;
    forEachElement(*this, [&](const Value& element) { nested = nested || hasElements(element); });
    return nested;
}

std::size_t nestingDepth(const Value& value, std::size_t limit) {
    if (!isContainer(value)) return 0;
    std::size_t deepest = 0;
    std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const Value* const container = pending.back().first;
        const std::size_t depth = pending.back().second;
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (deepest > limit) return deepest;
        forEachElement(*container, [&](const Value& element) {
            if (isContainer(element)) pending.emplace_back(&element, depth + 1);
        });
    }
    return deepest;
}

std::size_t nestingDepth(const Value::Map& map, std::size_t limit) {
    std::size_t deepest = 0;
    for (const auto& entry : map) {
        deepest = std::max(deepest, nestingDepth(entry.second, limit == 0 ? 0 : limit - 1));
        if (deepest + 1 > limit) break;
    }
    return deepest + 1;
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
