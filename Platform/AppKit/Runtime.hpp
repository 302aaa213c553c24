#pragma once

// The by-name side of AppKit: classes made by name and properties set by key,
// which is how a storyboard makes its objects and sets their attributes.
//
// AppKit's own classes ("NSButton", "NSViewController", ...) and the
// properties of its views are known from the start. A program adds its view
// controller classes by name, and may add properties to AppKit's classes (a
// property registered for a class is a property of its subclasses too):
//
//   registerClass<LoginViewController>("LoginViewController");
//   registerProperty<Button>("zvl_title",
//       [](Button& button, const Value& value) { button.setTitle(...); return true; },
//       [](const Button&) { return Value(""); });
//
// Registration may happen on any thread; a later registration of a name
// replaces the earlier one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "Platform/Foundation/Object.hpp"
#include "Platform/Foundation/Value.hpp"

namespace platform::appkit {

// --- Classes

using ObjectFactory = std::function<std::shared_ptr<foundation::Object>()>;
// Whether an object is of the class or of a subclass.
using KindTest = std::function<bool(const foundation::Object&)>;

void registerClass(std::string name, ObjectFactory factory, KindTest isKind);

template <class T>
void registerClass(std::string name) {
    registerClass(
        std::move(name), [] { return std::make_shared<T>(); },
        [](const foundation::Object& object) { return dynamic_cast<const T*>(&object) != nullptr; });
}

bool isClassRegistered(std::string_view name);
// Whether `object` is of the registered class `className` or a subclass of it.
bool isKindOfClass(const foundation::Object& object, std::string_view className);
// A new object of the class of that name; null for a name nobody registered.
std::shared_ptr<foundation::Object> makeObject(std::string_view className);

// --- Properties

// A setter answers false for a value it cannot take (of the wrong type).
using PropertySetter = std::function<bool(foundation::Object&, const foundation::Value&)>;
using PropertyGetter = std::function<foundation::Value(const foundation::Object&)>;

namespace detail {

struct PropertyDefinition {
    std::string key;
    std::function<bool(const foundation::Object&)> applies;  // to an object of the class
    PropertySetter setter;
    PropertyGetter getter;
};

template <class T>
PropertyDefinition defineProperty(std::string key,
                                  std::function<bool(T&, const foundation::Value&)> setter,
                                  std::function<foundation::Value(const T&)> getter) {
    PropertyDefinition definition{
        std::move(key),
        [](const foundation::Object& object) { return dynamic_cast<const T*>(&object) != nullptr; },
        [setter = std::move(setter)](foundation::Object& object, const foundation::Value& value) {
            return setter(dynamic_cast<T&>(object), value);
        },
        {}};
    if (getter) {
        definition.getter = [getter = std::move(getter)](const foundation::Object& object) {
            return getter(dynamic_cast<const T&>(object));
        };
    }
    return definition;
}

void registerProperty(PropertyDefinition definition);

}  // namespace detail

template <class T>
void registerProperty(std::string key, std::function<bool(T&, const foundation::Value&)> setter,
                      std::function<foundation::Value(const T&)> getter = {}) {
    detail::registerProperty(
        detail::defineProperty<T>(std::move(key), std::move(setter), std::move(getter)));
}

// A property of the registered class `className` (and its subclasses).
void registerProperty(std::string className, std::string key, PropertySetter setter,
                      PropertyGetter getter = {});

enum class KeyValueResult { set, noSuchKey, invalidValue };

// Sets the property `key` of `object` to `value`.
KeyValueResult setValueForKey(foundation::Object& object, std::string_view key,
                              const foundation::Value& value);
// The property's value; none for a key the object's class lacks (or that
// cannot be read).
std::optional<foundation::Value> valueForKey(const foundation::Object& object,
                                             std::string_view key);

// The selector of the setter of property `key`: "title" gives "setTitle:".
std::string setterSelector(std::string_view key);
// Whether `selector` is the getter (the key itself) or the setter of a
// property of the object's class: a registered property is visible by its
// selectors, as the responders' respondsToSelector() answers.
bool respondsToPropertySelector(const foundation::Object& object, std::string_view selector);

}  // namespace platform::appkit
