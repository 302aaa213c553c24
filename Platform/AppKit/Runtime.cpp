/*
 * Keeps a process-wide table of classes and properties, and answers requests made by name from it:
 * make an object, test its class, set or read a value by key. Built-in entries go in when the
 * table is first used, and the register functions add to it later under its mutex. A key lookup
 * gathers the definitions that match, picks the newest one that applies to the object, and runs
 * its setter or getter. Setters first convert the loosely typed Value and refuse it when the type
 * does not fit. Callbacks that make objects, test their class or touch their properties run after
 * the lock is released, because they may come back to the table.
 */
#include "Platform/AppKit/Runtime.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/GridView.hpp"
#include "Platform/AppKit/PathControl.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/TextView.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/AppKit/ViewController.hpp"

namespace platform::appkit {

using foundation::Value;

namespace {

// Integers count as Booleans here, so 1 and -3 give true and 0 gives false. A double or a string
// gives no value, which the caller reports as unsuitable.
std::optional<bool> boolValue(const Value& value) {
    if (const auto* b = value.getIf<bool>()) return *b;
    if (const auto* i = value.getIf<std::int64_t>()) return *i != 0;
    return std::nullopt;
}

// Integers are widened, so a document may write 1 where 1.0 is meant. A bool is not taken as a
// number.
std::optional<double> numberValue(const Value& value) {
    if (const auto* d = value.getIf<double>()) return *d;
    if (const auto* i = value.getIf<std::int64_t>()) return static_cast<double>(*i);
    return std::nullopt;
}

// An absent value (null) is the empty text.
std::optional<std::string> stringValue(const Value& value) {
    if (value.isNull()) return std::string();
    if (const auto* s = value.getIf<std::string>()) return *s;
    return std::nullopt;
}

// One element that is not a string rejects the whole list, so a setter does not see a partial one.
// An empty list is a valid result, distinct from nullopt.
std::optional<std::vector<std::string>> stringList(const Value& value) {
    const auto* list = value.getIf<Value::List>();
    if (!list) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : *list) {
        const auto* text = element.getIf<std::string>();
        if (!text) return std::nullopt;
        strings.push_back(*text);
    }
    return strings;
}

// The text must equal one of the names exactly, including case: for alignment "left" is found, but
// "Left" gives nullopt, and the property then answers that the value is invalid.
template <class Enum>
std::optional<Enum> enumValue(const Value& value,
                              std::initializer_list<std::pair<std::string_view, Enum>> names) {
    const auto* text = value.getIf<std::string>();
    if (!text) return std::nullopt;
    for (const auto& [name, member] : names) {
        if (*text == name) return member;
    }
    return std::nullopt;
}

using Property = detail::PropertyDefinition;

// Holds what is needed to use a class knowing just its name: how to make an object, and how to
// tell whether an existing one belongs to it.
struct Class {
    ObjectFactory make;
    KindTest isKind;
};

struct Registry {
    // Guards both containers below. It is not recursive, so code that runs while it is held must
    // not call a function that locks the registry again.
    std::mutex mutex;
    // The transparent comparator std::less<> lets find() take a string_view without building a
    // std::string first.
    std::map<std::string, Class, std::less<>> classes;
    // Kept in order of registration. The order carries meaning, because findProperty() searches
    // from the back and so prefers later entries.
    std::vector<Property> properties;
};

// Adds a property whose value converts with `convert` and is set with `set`.
template <class T, class Convert, class Set>
void property(std::vector<Property>& properties, std::string key, Convert convert, Set set,
              std::function<Value(const T&)> getter = {}) {
    // Wraps the typed conversion and setter into one untyped definition. When no getter is given,
    // the definition's getter stays empty and valueForKey() answers nullopt for that key.
    properties.push_back(detail::defineProperty<T>(
        std::move(key),
        [convert, set](T& object, const Value& value) {
            const auto converted = convert(value);
            // This tests whether the conversion gave a result, not the result itself: a converted
            // false is still present and goes on to the setter. On failure the object is left
            // untouched.
            if (!converted) return false;
            set(object, *converted);
            return true;
        },
        std::move(getter)));
}

// The pointer passed to `add` is null and is not used as a value; it just lets the compiler deduce
// T. The kind test is a dynamic_cast, so an object of a class derived from T passes too. No lock
// is taken, since registry() calls this before any other code can reach the new table.
void registerAppKitClasses(Registry& registry) {
    const auto add = [&]<class T>(std::string name, T*) {
        registry.classes.insert_or_assign(
            std::move(name),
            Class{[] { return std::make_shared<T>(); },
                  [](const foundation::Object& object) { return dynamic_cast<const T*>(&object) != nullptr; }});
    };
    add("NSView", static_cast<View*>(nullptr));
    add("NSViewController", static_cast<ViewController*>(nullptr));
    add("NSTextField", static_cast<TextField*>(nullptr));
    add("NSComboBox", static_cast<ComboBox*>(nullptr));
    add("NSTokenField", static_cast<TokenField*>(nullptr));
    add("NSTextView", static_cast<TextView*>(nullptr));
    add("NSButton", static_cast<Button*>(nullptr));
    add("NSPopUpButton", static_cast<PopUpButton*>(nullptr));
    add("NSPathControl", static_cast<PathControl*>(nullptr));
    add("NSProgressIndicator", static_cast<ProgressIndicator*>(nullptr));
    add("NSGridView", static_cast<GridView*>(nullptr));
    add("NSTabView", static_cast<TabView*>(nullptr));
}

// The same key may appear for several classes, such as "title" for Button and ViewController or
// "editable" for TextField and TextView; the type test in each definition tells them apart.
// Entries without a second lambda can be set but not read through valueForKey(). Like the class
// registration, this must write to the vector it is given and not call registry(), whose static is
// still being initialized.
void registerAppKitProperties(std::vector<Property>& props) {
    property<View>(props, "hidden", boolValue, [](View& v, bool b) { v.setHidden(b); },
                   [](const View& v) { return Value(v.isHidden()); });
    property<View>(props, "alphaValue", numberValue, [](View& v, double a) { v.setAlphaValue(a); },
                   [](const View& v) { return Value(v.alphaValue()); });
    property<View>(props, "wantsLayer", boolValue, [](View& v, bool b) { v.setWantsLayer(b); });
    property<View>(props, "identifier", stringValue,
                   [](View& v, const std::string& s) { v.setIdentifier(s); });
    property<Control>(props, "enabled", boolValue, [](Control& c, bool b) { c.setEnabled(b); },
                      [](const Control& c) { return Value(c.isEnabled()); });
    property<Control>(props, "alignment",
        [](const Value& value) {
            return enumValue<TextAlignment>(value, {{"natural", TextAlignment::natural},
                                                    {"left", TextAlignment::left},
                                                    {"center", TextAlignment::center},
                                                    {"right", TextAlignment::right},
                                                    {"justified", TextAlignment::justified}});
        },
        [](Control& c, TextAlignment a) { c.setAlignment(a); });
    property<TextField>(props, "stringValue", stringValue,
                        [](TextField& f, const std::string& s) { f.setStringValue(s); },
                        [](const TextField& f) { return Value(f.stringValue()); });
    property<TextField>(props, "placeholderString", stringValue,
                        [](TextField& f, const std::string& s) { f.setPlaceholderString(s); },
                        [](const TextField& f) { return Value(f.placeholderString()); });
    property<TextField>(props, "editable", boolValue, [](TextField& f, bool b) { f.setEditable(b); });
    property<TextField>(props, "sendsActionOnEndEditing", boolValue,
                        [](TextField& f, bool b) { f.setSendsActionOnEndEditing(b); });
    property<TextField>(props, "automaticTextCompletionEnabled", boolValue,
                        [](TextField& f, bool b) { f.setAutomaticTextCompletionEnabled(b); });
    // The old items are removed first, so setting the key twice leaves just the second list
    // instead of both joined.
    property<ComboBox>(props, "objectValues", stringList, [](ComboBox& c, const auto& values) {
        c.removeAllItems();
        c.addItemsWithObjectValues(values);
    });
    property<TokenField>(props, "tokenizingCharacters", stringValue,
                         [](TokenField& f, const std::string& s) { f.setTokenizingCharacters(s); });
    property<TokenField>(props, "completionDelay", numberValue,
                         [](TokenField& f, double d) { f.setCompletionDelay(d); });
    property<TextView>(props, "string", stringValue,
                       [](TextView& t, const std::string& s) { t.setString(s); },
                       [](const TextView& t) { return Value(t.string()); });
    property<TextView>(props, "editable", boolValue, [](TextView& t, bool b) { t.setEditable(b); });
    property<Button>(props, "title", stringValue, [](Button& b, const std::string& s) { b.setTitle(s); },
                     [](const Button& b) { return Value(b.title()); });
    property<Button>(props, "buttonType",
        [](const Value& value) {
            return enumValue<ButtonType>(value, {{"momentaryPushIn", ButtonType::momentaryPushIn},
                                                 {"pushOnPushOff", ButtonType::pushOnPushOff},
                                                 {"toggle", ButtonType::toggle},
                                                 {"switch", ButtonType::switchButton},
                                                 {"radio", ButtonType::radio}});
        },
        [](Button& b, ButtonType t) { b.setButtonType(t); });
    property<Button>(props, "state",
        [](const Value& value) {
            return enumValue<ControlState>(value, {{"off", ControlState::off},
                                                   {"on", ControlState::on},
                                                   {"mixed", ControlState::mixed}});
        },
        [](Button& b, ControlState s) { b.setState(s); });
    property<Button>(props, "allowsMixedState", boolValue,
                     [](Button& b, bool allows) { b.setAllowsMixedState(allows); });
    // Replaces the titles as "objectValues" does for ComboBox: an empty list therefore leaves no
    // items.
    property<PopUpButton>(props, "itemTitles", stringList, [](PopUpButton& p, const auto& titles) {
        p.removeAllItems();
        p.addItemsWithTitles(titles);
    });
    property<PathControl>(props, "allowedTypes", stringList,
                          [](PathControl& p, const auto& types) { p.setAllowedTypes(types); });
    property<ProgressIndicator>(props, "style",
        [](const Value& value) {
            return enumValue<ProgressIndicator::Style>(
                value, {{"bar", ProgressIndicator::Style::bar},
                        {"spinning", ProgressIndicator::Style::spinning}});
        },
        [](ProgressIndicator& p, ProgressIndicator::Style s) { p.setStyle(s); });
    property<ProgressIndicator>(props, "indeterminate", boolValue,
                                [](ProgressIndicator& p, bool b) { p.setIndeterminate(b); });
    property<ProgressIndicator>(props, "displayedWhenStopped", boolValue,
                                [](ProgressIndicator& p, bool b) { p.setDisplayedWhenStopped(b); });
    property<TabView>(props, "tabViewType",
        [](const Value& value) {
            return enumValue<TabViewType>(value,
                                          {{"topTabsBezelBorder", TabViewType::topTabsBezelBorder},
                                           {"noTabsBezelBorder", TabViewType::noTabsBezelBorder},
                                           {"noTabsLineBorder", TabViewType::noTabsLineBorder},
                                           {"noTabsNoBorder", TabViewType::noTabsNoBorder}});
        },
        [](TabView& t, TabViewType type) { t.setTabViewType(type); });
    property<ViewController>(props, "title", stringValue,
                             [](ViewController& c, const std::string& s) { c.setTitle(s); },
                             [](const ViewController& c) { return Value(c.title()); });
}

// Made on first use and kept for the life of the process (views may still
// be set up while static objects go).
Registry& registry() {
    // Initialization of a function-local static is thread-safe, so threads arriving together wait
    // until both tables are filled and then share one Registry.
    static Registry* instance = [] {
        auto* created = new Registry();
        registerAppKitClasses(*created);
        registerAppKitProperties(created->properties);
        return created;
    }();
    return *instance;
}

// The last property registered whose name `matches` that applies to the
// object.
template <class Matches>
std::optional<Property> findProperty(const foundation::Object& object, Matches matches) {
    // Matching definitions are copied out, because a registration on another thread could
    // reallocate the vector once the lock is released. `matches` itself runs with the lock held
    // and must stay away from the registry.
    std::vector<Property> candidates;
    {
        auto& all = registry();
        std::lock_guard lock(all.mutex);
        for (const auto& property : all.properties) {
            if (matches(property)) candidates.push_back(property);
        }
    }
    // Tested unlocked: a test by class name reads the registry itself.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (it->applies(object)) return *it;
    }
    return std::nullopt;
}

// Being a plain function, this is preferred over the template for an exact string_view argument. A
// std::string or a literal would match the template better, so callers must pass a string_view.
std::optional<Property> findProperty(const foundation::Object& object, std::string_view key) {
    return findProperty(object, [key](const Property& property) { return property.key == key; });
}

}  // namespace

// makeObject() calls the factory without testing it, so it must hold something callable. An empty
// `isKind` is allowed and makes isKindOfClass() answer false.
void registerClass(std::string name, ObjectFactory factory, KindTest isKind) {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    all.classes.insert_or_assign(std::move(name), Class{std::move(factory), std::move(isKind)});
}

// The test is copied out and run after the lock is released, so it may itself use the registry. A
// name that is not registered answers false rather than failing.
bool isKindOfClass(const foundation::Object& object, std::string_view className) {
    KindTest isKind;
    {
        auto& all = registry();
        std::lock_guard lock(all.mutex);
        const auto found = all.classes.find(className);
        if (found == all.classes.end()) return false;
        isKind = found->second.isKind;
    }
    return isKind && isKind(object);
}

// The class is looked up by name each time the property is tested, not now. The property may thus
// be registered before its class; until the class is there, it applies to no object. Replacing the
// class later also changes which objects the property applies to.
void registerProperty(std::string className, std::string key, PropertySetter setter,
                      PropertyGetter getter) {
    detail::registerProperty(detail::PropertyDefinition{
        std::move(key),
        [className = std::move(className)](const foundation::Object& object) {
            return isKindOfClass(object, className);
        },
        std::move(setter), std::move(getter)});
}

bool isClassRegistered(std::string_view name) {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    return all.classes.find(name) != all.classes.end();
}

// The factory runs unlocked, so a constructor that registers something or makes further objects by
// name does not deadlock.
std::shared_ptr<foundation::Object> makeObject(std::string_view className) {
    ObjectFactory factory;
    {
        auto& all = registry();
        std::lock_guard lock(all.mutex);
        const auto found = all.classes.find(className);
        if (found == all.classes.end()) return nullptr;
        factory = found->second.make;
    }
    return factory();
}

namespace detail {

// Earlier definitions of the same key are not removed, just hidden from objects the new one
// applies to.
void registerProperty(PropertyDefinition definition) {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    all.properties.push_back(std::move(definition));
}

}  // namespace detail

KeyValueResult setValueForKey(foundation::Object& object, std::string_view key,
                              const foundation::Value& value) {
    // The newest applicable definition decides alone. If it has no setter the answer is noSuchKey,
    // even when an older definition of the key has one.
    const auto found = findProperty(object, key);
    if (!found || !found->setter) return KeyValueResult::noSuchKey;
    return found->setter(object, value) ? KeyValueResult::set : KeyValueResult::invalidValue;
}

std::string setterSelector(std::string_view key) {
    std::string selector = "set";
    selector += key;
    // Index 3 is the first character after "set": "alphaValue" gives "setalphaValue", whose 'a'
    // becomes 'A', then "setAlphaValue:". Other first characters stay as they are, so "_x" gives
    // "set_x:", and an empty key gives "set:".
    if (!key.empty() && key[0] >= 'a' && key[0] <= 'z') selector[3] = static_cast<char>(key[0] - 'a' + 'A');
    return selector + ":";
}

bool respondsToPropertySelector(const foundation::Object& object, std::string_view selector) {
    // A getter's selector is the key itself, so the selector is first looked up as a key. A
    // definition without a getter does not count.
    if (const auto getter = findProperty(object, selector); getter && getter->getter) return true;
    if (!selector.starts_with("set") || !selector.ends_with(':')) return false;
    // Compares against the selector built from each key instead of turning the selector back into
    // a key, which would be ambiguous: "title" and "Title" both give "setTitle:". Definitions
    // without a setter are skipped here, and the predicate is fit to run under the lock because
    // setterSelector() does not use the registry.
    const auto setter = findProperty(object, [selector](const Property& property) {
        return property.setter && setterSelector(property.key) == selector;
    });
    return setter.has_value();
}

std::optional<foundation::Value> valueForKey(const foundation::Object& object,
                                             std::string_view key) {
    // As with setting, just the newest applicable definition is consulted; one without a getter
    // hides any older readable one.
    const auto found = findProperty(object, key);
    if (!found || !found->getter) return std::nullopt;
    return found->getter(object);
}

}  // namespace platform::appkit
