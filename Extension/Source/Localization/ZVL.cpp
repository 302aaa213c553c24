#include "Extension/Source/Localization/ZVL.hpp"

#include <mutex>
#include <type_traits>
#include <variant>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Locale.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

template <class Class>
struct AreaRows;

}  // namespace

// ---- Each area's by-name table, its class, its initializers and release.
#define ZVL_DEFINE_AREA_ROWS(Class, property)                     \
    namespace {                                                   \
    template <>                                                   \
    struct AreaRows<Class> {                                      \
        using Self = Class;                                       \
        static constexpr std::string_view rootProperty = property; \
        static constexpr EntryInfo rows[] = {
#define ZVL_AREA(Class, property) ZVL_DEFINE_AREA_ROWS(Class, #property)
#define ZVL_AREA_WITHOUT_PROPERTY(Class) ZVL_DEFINE_AREA_ROWS(Class, "")
#define ZVL_TEXT(name, key, value, comment)                                                  \
    {area_table::runtimeName(#name), EntryKind::plain, &Self::zvl_text_##name, {}, {}, {}, \
     &area_table::answer<&Self::name>},
#define ZVL_COMPOSED(name, base, suffix)                                                        \
    {area_table::runtimeName(#name), EntryKind::composed, &Self::zvl_text_##base, suffix, {}, {}, \
     &area_table::answer<&Self::name>},
#define ZVL_SHARED_ALIAS(name, property, target)                                        \
    {area_table::runtimeName(#name), EntryKind::sharedAlias,                            \
     &std::remove_reference_t<decltype(ZVL::property())>::zvl_text_##target, {}, #property, \
     area_table::runtimeName(#target), &area_table::answer<&Self::name>},
#define ZVL_NEW_ALIAS(name, TargetClass, target)                                            \
    {area_table::runtimeName(#name), EntryKind::newAlias, &TargetClass::zvl_text_##target, {}, \
     #TargetClass, area_table::runtimeName(#target), &area_table::answer<&Self::name>},
#define ZVL_END_AREA(Class)                                                                   \
    };                                                                                        \
    };                                                                                        \
    }                                                                                         \
    const CatalogClass& Class::catalogClass() {                                               \
        static const CatalogClass cls(#Class, AreaRows<Class>::rootProperty,                  \
                                      AreaRows<Class>::rows, []() -> std::unique_ptr<SubCatalog> { \
                                          return std::make_unique<Class>(RuntimeInit{});      \
                                      });                                                     \
        return cls;                                                                           \
    }                                                                                         \
    Class::Class() { subCatalogInit(catalogClass()); }                                        \
    Class::Class(RuntimeInit) { subCatalogObjectInit(catalogClass()); }                       \
    Class::~Class() { subCatalogDealloc(catalogClass()); }
#include "Extension/Source/Localization/AreaTablePass.inc"
#undef ZVL_DEFINE_AREA_ROWS

// ---- The root properties: one once-token and one object cell each.
#define ZVL_AREA(Class, property)                                       \
    Class& ZVL::property() {                                            \
        static std::once_flag once;                                     \
        static Class* object = nullptr;                                 \
        std::call_once(once, [] { object = new Class(RuntimeInit{}); }); \
        return *object;                                                 \
    }
#include "Extension/Source/Localization/AreaTablePass.inc"

namespace {

struct RootProperty {
    std::string_view name;
    const SubCatalog& (*object)();
};

// The root properties by name, in their declared order.
#define ZVL_AREA(Class, property) \
    {#property, []() -> const SubCatalog& { return ZVL::property(); }},
constexpr RootProperty rootProperties[] = {
#include "Extension/Source/Localization/AreaTablePass.inc"
};

// The catalog classes, the root first.
#define ZVL_AREA(Class, property) &Class::catalogClass,
#define ZVL_AREA_WITHOUT_PROPERTY(Class) &Class::catalogClass,
constexpr const CatalogClass& (*classAccessors[])() = {
    &ZVL::catalogClass,
#include "Extension/Source/Localization/AreaTablePass.inc"
};

const RootProperty* rootProperty(std::string_view name) {
    for (const auto& property : rootProperties) {
        if (property.name == name) return &property;
    }
    return nullptr;
}

constexpr std::string_view pathSelector = "localizedStringWithPath:";
constexpr std::string_view titleSelector = "titleWithLanguage:";

// The class `ZVL` in the runtime.
class RootClassObject final : public CatalogObject {
public:
    std::string_view className() const override { return "ZVL"; }

    bool respondsToSelector(std::string_view selector) const override {
        return declares(selector) || selector == pathSelector || selector == titleSelector ||
               selector == "alloc" || selector == "new" || Object::respondsToSelector(selector);
    }

    foundation::ObjectValue valueForKey(std::string_view key) const override {
        if (const auto* property = rootProperty(key)) return &property->object();
        return Object::valueForKey(key);
    }

    foundation::ObjectValue perform(std::string_view selector,
                                    const foundation::ObjectValue& argument) const override {
        const auto* text = std::get_if<std::string>(&argument);
        if (selector == pathSelector) {
            if (auto answer = ZVL::localizedString(text ? std::optional<std::string_view>(*text)
                                                        : std::nullopt)) {
                return std::move(*answer);
            }
            return std::monostate{};
        }
        if (selector == titleSelector) return ZVL::title(text ? std::string_view(*text) : "");
        return Object::perform(selector, argument);
    }

    bool declares(std::string_view name) const override { return rootProperty(name) != nullptr; }
};

}  // namespace

const CatalogClass& ZVL::catalogClass() {
    static const CatalogClass cls("ZVL", "", {}, []() -> std::unique_ptr<SubCatalog> {
        return std::make_unique<ZVL>(RuntimeInit{});
    });
    return cls;
}

ZVL::ZVL() { subCatalogInit(catalogClass()); }
ZVL::ZVL(RuntimeInit) { subCatalogObjectInit(catalogClass()); }
ZVL::~ZVL() { subCatalogDealloc(catalogClass()); }

const CatalogObject& ZVL::classObject() {
    static const RootClassObject object;
    return object;
}

std::optional<std::string> ZVL::localizedString(std::optional<std::string_view> path) {
    if (!path) return std::nullopt;
    foundation::ObjectValue current = &classObject();
    std::string_view rest = *path;
    for (;;) {
        const auto dot = rest.find('.');
        const auto component = rest.substr(0, dot);
        const auto* const* object = std::get_if<const foundation::Object*>(&current);
        if (object == nullptr || *object == nullptr) return std::nullopt;
        // Only names the catalog declares are read: never a name that every
        // object answers, nor an operation that takes arguments.
        const auto* catalogObject = dynamic_cast<const CatalogObject*>(*object);
        if (catalogObject == nullptr || !catalogObject->respondsToSelector(component) ||
            !catalogObject->declares(component)) {
            return std::nullopt;
        }
        current = catalogObject->valueForKey(component);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (auto* text = std::get_if<std::string>(&current)) return std::move(*text);
    return std::nullopt;
}

std::string ZVL::title(std::string_view language) {
    const auto bundle = foundation::Bundle::main();
    auto text = foundation::localizedString(language, std::nullopt, *bundle, "", "");
    if (text != language) return text;
    const auto& preferred = bundle->preferredLocalizations();
    if (!preferred.empty()) {
        if (auto name = foundation::Locale(preferred.front()).localizedStringForLanguageCode(language)) {
            return std::move(*name);
        }
    }
    if (auto name = foundation::Locale("en-US").localizedStringForLanguageCode(language)) {
        return std::move(*name);
    }
    return std::string(language);
}

std::vector<const CatalogClass*> catalogClasses() {
    std::vector<const CatalogClass*> classes;
    for (const auto accessor : classAccessors) classes.push_back(&accessor());
    return classes;
}

const CatalogClass* catalogClassNamed(std::string_view name) {
    for (const auto accessor : classAccessors) {
        if (accessor().name() == name) return &accessor();
    }
    return nullptr;
}

}  // namespace zavro
