#include "Extension/Source/Localization/SubCatalog.hpp"

#include <vector>

namespace zavro {

namespace foundation = platform::foundation;

namespace {

std::vector<std::string_view> namesOf(std::span<const EntryInfo> entries) {
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& info : entries) names.push_back(info.name);
    return names;
}

}  // namespace

CatalogClass::CatalogClass(std::string_view name, std::string_view rootProperty,
                           std::span<const EntryInfo> entries, Factory factory)
    : name_(name), rootProperty_(rootProperty), entries_(entries), index_(namesOf(entries)),
      factory_(factory) {}

void subCatalogInit(const CatalogClass& cls) { cls.inits_.fetch_add(1); }

void subCatalogObjectInit(const CatalogClass& cls) { cls.objectInits_.fetch_add(1); }

void subCatalogDealloc(const CatalogClass& cls) { cls.deallocs_.fetch_add(1); }

bool SubCatalog::respondsToSelector(std::string_view selector) const {
    return declares(selector) || Object::respondsToSelector(selector);
}

foundation::ObjectValue SubCatalog::valueForKey(std::string_view key) const {
    if (const auto* info = objectClass().entry(key)) return info->answer(*this);
    return Object::valueForKey(key);
}

bool SubCatalog::declares(std::string_view name) const { return objectClass().entry(name) != nullptr; }

}  // namespace zavro
