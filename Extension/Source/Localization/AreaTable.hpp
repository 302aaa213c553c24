#pragma once

// The area tables of the text catalog.
//
// Every area of the catalog is one data file, Areas/<Area>.def, and the single
// source of its class: the entry operations of the class and its by-name table
// are both generated from it, so a direct call and a call by name can never
// disagree. Areas/Areas.def lists the data files, one #include line per area,
// in the order of the root's properties; an area without a root property comes
// after them. A data file holds nothing but these rows:
//
//   ZVL_AREA(ZVLStreak, streak)
//       Opens the area: its class and the root property (ZVL::streak()) that
//       answers its one shared object.
//   ZVL_AREA_WITHOUT_PROPERTY(ZVLanguageNames)
//       Opens an area that no root property leads to.
//
//   ZVL_TEXT(name, "key", "English default", "comment")
//       A plain entry: the lookup of the key with the default and comment.
//   ZVL_COMPOSED(name, base, " suffix")
//       The lookup of the plain entry `base` of the same area, followed by the
//       suffix, which is never looked up or translated.
//   ZVL_SHARED_ALIAS(name, property, target)
//       Makes sure the root's shared object behind ZVL::property() exists
//       (creating it as the property would) and answers its plain entry
//       `target`.
//   ZVL_NEW_ALIAS(name, TargetClass, target)
//       Creates a temporary TargetClass object through the runtime, answers
//       its plain entry `target` and releases the object.
//
//   ZVL_END_AREA(ZVLStreak)
//       Closes the area.
//
// Rows stand in the order of the class's entries. `name` is the entry's
// method name as a C++ identifier; a name that is a C++ keyword gets a
// trailing underscore (`return_`), which the runtime name drops ("return").
// The strings are C++ literals written exactly as the texts are: \n for a line
// break, \" for a double quote, \\ for a backslash, every other character
// (typographic quotes, double and trailing spaces) as it stands. Keys are
// always written in full, also where they follow "<prefix>.<name>". Alias
// targets and composed bases must be ZVL_TEXT rows, and an alias's target
// area must come before its user in Areas/Areas.def (the compiler says so
// when it does not).
//
// ZVL.hpp (the classes and the root's properties) and ZVL.cpp (the by-name
// tables, the initializers and the root's shared objects) expand the list
// once per generated piece through AreaTablePass.inc.

#include <string>
#include <string_view>

namespace zavro {

class SubCatalog;

// The fixed data of a plain entry's lookup.
struct EntryText {
    std::string_view key;
    std::string_view englishDefault;
    std::string_view comment;
};

enum class EntryKind { plain, composed, sharedAlias, newAlias };

// One row of an area's by-name table.
struct EntryInfo {
    std::string_view name;  // the runtime name
    EntryKind kind;
    // The lookup the entry performs: its own, its base's or its target's.
    const EntryText* text;
    // A composed entry's suffix; empty for every other kind.
    std::string_view suffix;
    // An alias's target: the root property (shared alias) or the class name
    // (new alias) and the entry; empty for the other kinds.
    std::string_view via;
    std::string_view target;
    // Calls the entry on an object of the area's class.
    std::string (*answer)(const SubCatalog&);
};

namespace area_table {

// The runtime name of an entry from its C++ identifier: a trailing
// underscore, which only keywords carry, is dropped.
constexpr std::string_view runtimeName(std::string_view identifier) {
    return identifier.ends_with('_') ? identifier.substr(0, identifier.size() - 1) : identifier;
}

template <class Method>
struct MethodClass;
template <class C>
struct MethodClass<std::string (C::*)() const> {
    using type = C;
};

// Calls an entry operation on an object known only as a sub-catalog.
template <auto Method>
std::string answer(const SubCatalog& object) {
    using Class = typename MethodClass<decltype(Method)>::type;
    return (static_cast<const Class&>(object).*Method)();
}

}  // namespace area_table
}  // namespace zavro
