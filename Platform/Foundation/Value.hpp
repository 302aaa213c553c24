#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Foundation/Data.hpp"

namespace platform::foundation {

// A file sent as one part of a multipart form.
struct FilePart {
    std::string filename;
    std::string contentType;
    Data data;

    bool operator==(const FilePart&) const = default;
};

// An untyped value, as the platform passes them around in dictionaries and
// lists: query parameters, form fields, JSON objects.
class Value {
  public:
    struct Null {
        bool operator==(const Null&) const = default;
    };
    // A value of a type the platform knows nothing about: it has no textual
    // description and no JSON form.
    struct Opaque {
        std::string typeName;
        bool operator==(const Opaque&) const = default;
    };
    using List = std::vector<Value>;
    using Map = std::map<std::string, Value>;
    // An unordered collection without duplicates; it enumerates its elements
    // in the order they were first inserted.
    class Set {
      public:
        Set() = default;
        Set(std::initializer_list<Value> elements);
        bool insert(Value element);
        bool contains(const Value& element) const;
        const std::vector<Value>& elements() const { return elements_; }
        std::size_t size() const { return elements_.size(); }
        bool operator==(const Set& other) const;  // regardless of order

      private:
        friend class Value;  // copies and destroys the elements level by level
        std::vector<Value> elements_;
    };

    using Storage = std::variant<Null, bool, std::int64_t, double, std::string, Data, FilePart,
                                 List, Set, Map, Opaque>;

    Value() = default;
    // Copying and destroying go level by level, never recursing into the
    // elements: a value nested any depth (a page decides how deep) costs heap,
    // not stack.
    Value(const Value& other);
    Value(Value&& other) noexcept = default;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept = default;
    ~Value();

    Value(std::nullptr_t) {}
    Value(Null) {}
    Value(bool b) : storage_(b) {}
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char> &&
             sizeof(I) <= sizeof(std::int64_t) &&
             (std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t))) Value(I i)
        : storage_(static_cast<std::int64_t>(i)) {}
    Value(double d) : storage_(d) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(Data d) : storage_(std::move(d)) {}
    Value(FilePart f) : storage_(std::move(f)) {}
    Value(List l) : storage_(std::move(l)) {}
    Value(Set s) : storage_(std::move(s)) {}
    Value(Map m) : storage_(std::move(m)) {}
    Value(Opaque o) : storage_(std::move(o)) {}

    const Storage& storage() const { return storage_; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }
    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&storage_);
    }

    bool isNull() const { return is<Null>(); }

    // The platform's textual description of a describable value: integers in
    // decimal, floating-point numbers in their shortest exact form ("1.5",
    // "3.0", "1000000.0"; see describeDouble), Booleans as true or false,
    // strings as they are (unquoted). Only these four kinds are describable;
    // every other value gives none.
    std::optional<std::string> description() const;

    bool operator==(const Value& other) const;

  private:
    // This value's elements (none for a leaf), moved out into `into`; the
    // containers are left empty.
    void moveElementsInto(std::vector<Value>& into);
    // Whether an element is itself a container with elements: only then
    // does destroying need more than the plain destructor's one level.
    bool hasNestedElements() const;

    Storage storage_;
};

// The deepest nesting of lists, sets and maps that a description of a value
// from outside (a page's message) shows: deeper values are described cut.
inline constexpr std::size_t maximumNestingDepth = 256;

// How deep the value nests: 0 for a leaf, 1 for a container of leaves (or
// an empty one), one more for each level of containers. Counted without
// recursion and no further than `limit + 1`, so that a result above `limit`
// only says that the value is deeper than that.
std::size_t nestingDepth(const Value& value, std::size_t limit = maximumNestingDepth);
// The same for a map as a container (a message's user info).
std::size_t nestingDepth(const Value::Map& map, std::size_t limit = maximumNestingDepth);

// The platform's description of a floating-point number: the fewest digits
// that read back as the number, as a plain decimal with a fractional part from
// 1e-4 up to 2^54 in magnitude ("0.1", "1000000.0"), in exponent form beyond
// ("1e+20", "1e-05"); "nan", "inf" and "-inf" for the others.
std::string describeDouble(double value);

}  // namespace platform::foundation
