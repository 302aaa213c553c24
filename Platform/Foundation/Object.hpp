#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace platform::foundation {

class Object;

// What reading a value by name, or performing an operation by name, answers:
// nothing, a string, or an object (borrowed: never owned by the value).
using ObjectValue = std::variant<std::monostate, std::string, const Object*>;

// The base object of the by-name runtime. A caller that holds only a name can
// ask an object whether it answers it and read its value by that name. Every
// object answers the few names of the base object itself ("self",
// "description", ...); a subclass adds its own.
class Object {
public:
    virtual ~Object() = default;

    // The name of the object's class, as the runtime knows it.
    virtual std::string_view className() const = 0;

    // Whether the object answers the operation of that name (a selector:
    // "title", "titleWithLanguage:").
    virtual bool respondsToSelector(std::string_view selector) const;

    // The value of the operation without arguments of that name; nothing for
    // a name that the object does not answer.
    virtual ObjectValue valueForKey(std::string_view key) const;

    // Performs an operation of one argument by its selector; nothing for a
    // selector that the object does not answer.
    virtual ObjectValue perform(std::string_view selector, const ObjectValue& argument) const;

    // Whether a selector is one that every object answers.
    static bool isBaseSelector(std::string_view selector);

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
};

}  // namespace platform::foundation
