#pragma once

// The text catalog: the root `ZVL` and one class per area, generated from the
// area tables (see AreaTable.hpp for their format).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Extension/Source/Localization/AreaTable.hpp"
#include "Extension/Source/Localization/SubCatalog.hpp"

namespace zavro {

// ---- Every area class, declared.
#define ZVL_AREA(Class, property) class Class;
#define ZVL_AREA_WITHOUT_PROPERTY(Class) class Class;
#include "Extension/Source/Localization/AreaTablePass.inc"

// The root of the catalog. Everything it offers is a class operation, also
// reachable by name through classObject(); any thread may call any of it.
class ZVL final : public SubCatalog {
public:
    ZVL();
    explicit ZVL(RuntimeInit);
    ~ZVL() override;

    static const CatalogClass& catalogClass();
    const CatalogClass& objectClass() const override { return catalogClass(); }

    // The root properties, in their declared order: each answers its area's
    // one shared object, created through the runtime on first use under the
    // property's own once-token (other first readers wait for it) and never
    // released.
#define ZVL_AREA(Class, property) static Class& property();
#include "Extension/Source/Localization/AreaTablePass.inc"

    // The text that a path of names leads to: a root property and an entry
    // name of its area ("streak.repair_it"), matched exactly. Entry names
    // count, never keys. Nothing for an absent path or any other path (runtime
    // name "localizedStringWithPath:").
    static std::optional<std::string> localizedString(const std::optional<std::string_view>& path);

    // The display name of a language code: the code's text in the strings
    // table when it differs from the code, else the name in the main bundle's
    // first preferred localization, else in "en-US", else the code itself
    // (runtime name "titleWithLanguage:").
    static std::string title(std::string_view language);

    // The class `ZVL` itself as a runtime object: it answers the root
    // properties by name (valueForKey) and performs the two lookups by their
    // runtime names (perform).
    static const CatalogObject& classObject();
};

// The catalog classes, the root first, then the areas in the order of the
// area list; and one of them by its name (nothing for an unknown name).
std::vector<const CatalogClass*> catalogClasses();
const CatalogClass* catalogClassNamed(std::string_view name);

// ---- The area classes. Entries are operations without arguments that answer
// one text each; the class's table of the same entries serves calls by name.
#define ZVL_DECLARE_AREA_CLASS(Class)                                              \
    class Class final : public ::zavro::SubCatalog {                               \
    public:                                                                        \
        Class();                                                                   \
        explicit Class(::zavro::RuntimeInit);                                      \
        ~Class() override;                                                         \
        static const ::zavro::CatalogClass& catalogClass();                        \
        const ::zavro::CatalogClass& objectClass() const override { return catalogClass(); }
#define ZVL_AREA(Class, property) ZVL_DECLARE_AREA_CLASS(Class)
#define ZVL_AREA_WITHOUT_PROPERTY(Class) ZVL_DECLARE_AREA_CLASS(Class)
#define ZVL_TEXT(name, key, value, comment)                                    \
    static constexpr ::zavro::EntryText zvl_text_##name{key, value, comment};  \
    std::string name() const { return ::zavro::lookupEntry(zvl_text_##name); }
#define ZVL_COMPOSED(name, base, suffix) \
    std::string name() const { return base() + suffix; }
#define ZVL_SHARED_ALIAS(name, property, target) \
    std::string name() const { return ::zavro::ZVL::property().target(); }
#define ZVL_NEW_ALIAS(name, TargetClass, target)             \
    std::string name() const {                               \
        const TargetClass object{::zavro::RuntimeInit{}};    \
        return object.target();                              \
    }
#define ZVL_END_AREA(Class) };
#include "Extension/Source/Localization/AreaTablePass.inc"
#undef ZVL_DECLARE_AREA_CLASS

}  // namespace zavro
