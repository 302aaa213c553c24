#include "Extension/Source/Localization/SubCatalog.hpp"

#include <optional>

#include "Platform/Foundation/Bundle.hpp"

namespace zavro {

namespace foundation = platform::foundation;

const EntryInfo* CatalogClass::entry(std::string_view name) const {
    for (const auto& info : entries_) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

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

std::string lookupEntry(const EntryText& text) {
    return foundation::localizedString(text.key, std::nullopt, *foundation::Bundle::main(),
                                       text.englishDefault, text.comment);
}

}  // namespace zavro
