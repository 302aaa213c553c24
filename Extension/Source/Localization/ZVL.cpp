#include "Extension/Source/Localization/ZVL.hpp"

#include <atomic>
#include <mutex>
#include <type_traits>
#include <utility>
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

// ---- The root properties: one once-token and one object cell each. Once the
// cell is filled, a read only loads it.
#define ZVL_AREA(Class, property)                                                 \
    Class& ZVL::property() {                                                      \
        static std::once_flag once;                                               \
        static std::atomic<Class*> object{nullptr};                               \
        if (Class* made = object.load(std::memory_order_acquire)) return *made;   \
        std::call_once(once, [] {                                                 \
            object.store(new Class(RuntimeInit{}), std::memory_order_release);    \
        });                                                                       \
        return *object.load(std::memory_order_acquire);                           \
    }
#include "Extension/Source/Localization/AreaTablePass.inc"

namespace {

struct RootProperty {
    std::string_view name;
    const SubCatalog& (*object)();
    const CatalogClass& (*objectClass)();
};

// The root properties by name, in their declared order.
#define ZVL_AREA(Class, property) \
    {#property, []() -> const SubCatalog& { return ZVL::property(); }, &Class::catalogClass},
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

foundation::NameIndex rootPropertyIndex() {
    std::vector<std::string_view> names;
    for (const auto& property : rootProperties) names.push_back(property.name);
    return foundation::NameIndex(std::move(names));
}

constexpr std::string_view pathSelector = "localizedStringWithPath:";
constexpr std::string_view titleSelector = "titleWithLanguage:";

// The class `ZVL` in the runtime.
class RootClassObject final : public CatalogObject {
public:
    RootClassObject() : index_(rootPropertyIndex()) {
        for (const auto& property : rootProperties) classes_.push_back(&property.objectClass());
    }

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

    // The root property of that name, or null.
    const RootProperty* rootProperty(std::string_view name) const {
        const auto at = index_.find(name);
        return at == foundation::NameIndex::npos ? nullptr : &rootProperties[at];
    }

    // The position of the root property of that name, or npos; and the class
    // of the object of the property at a position.
    std::size_t rootPropertyAt(std::string_view name) const { return index_.find(name); }
    const CatalogClass& classAt(std::size_t position) const { return *classes_[position]; }

private:
    foundation::NameIndex index_;              // the root properties' names
    std::vector<const CatalogClass*> classes_;  // their objects' classes, in their order
};

// The first "." of a path: paths are short, and a loop here beats a call.
std::size_t findDot(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '.') return i;
    }
    return std::string_view::npos;
}

[[gnu::always_inline]] inline const RootClassObject& rootClassObject() {
    static const RootClassObject object;
    return object;
}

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

const CatalogObject& ZVL::classObject() { return rootClassObject(); }

std::optional<std::string> ZVL::localizedString(const std::optional<std::string_view>& path) {
    if (!path) return std::nullopt;
    // The walk by names from the class `ZVL` reads only names that the
    // catalog declares (never a name every object answers, nor an operation
    // that takes arguments): on `ZVL` a root property, which leads to its
    // area's shared object (created on first use); on that object an entry,
    // which leads to its text. A text answers no names, and the walk answers
    // only when it ends at a text. Each name is one find in its index.
    const auto& root = rootClassObject();
    const auto dot = findDot(*path);
    const auto at = root.rootPropertyAt(path->substr(0, dot));
    if (at == foundation::NameIndex::npos) return std::nullopt;
    const SubCatalog& area = rootProperties[at].object();
    if (dot == std::string_view::npos) return std::nullopt;  // an object, not a text

    // No entry name holds a ".", so a rest that names an entry is the last
    // name of the path; only a rest that names none is looked at again.
    const auto& areaClass = root.classAt(at);
    const auto rest = path->substr(dot + 1);
    if (const auto* entry = areaClass.entry(rest)) return entry->answer(area);
    const auto nextDot = findDot(rest);
    if (nextDot == std::string_view::npos) return std::nullopt;
    if (const auto* entry = areaClass.entry(rest.substr(0, nextDot))) {
        entry->answer(area);  // read as the walk reads it, then a name after the text
    }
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
