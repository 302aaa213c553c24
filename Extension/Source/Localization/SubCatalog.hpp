#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Extension/Source/Localization/AreaTable.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/NameIndex.hpp"
#include "Platform/Foundation/Object.hpp"

namespace zavro {

// Selects the initializer reached through the runtime (allocation by class and
// `init`), as against the one the system's own code calls.
struct RuntimeInit {
    explicit RuntimeInit() = default;
};

class SubCatalog;

// A catalog class as the runtime knows it: its name, its root property (empty
// for none), its entries in order, and counts of the objects it has made and
// released.
class CatalogClass {
public:
    using Factory = std::unique_ptr<SubCatalog> (*)();

    struct Lifecycle {
        std::size_t inits = 0;        // made by the system's own code
        std::size_t objectInits = 0;  // made through the runtime
        std::size_t deallocs = 0;     // released
    };

    CatalogClass(std::string_view name, std::string_view rootProperty,
                 std::span<const EntryInfo> entries, Factory factory);

    CatalogClass(const CatalogClass&) = delete;
    CatalogClass& operator=(const CatalogClass&) = delete;

    std::string_view name() const { return name_; }
    std::string_view rootProperty() const { return rootProperty_; }
    std::span<const EntryInfo> entries() const { return entries_; }

    // The entry of that runtime name, or null: one find in the class's name
    // index, wherever the entry stands.
    const EntryInfo* entry(std::string_view name) const {
        const auto at = index_.find(name);
        return at == platform::foundation::NameIndex::npos ? nullptr : &entries_[at];
    }

    // A new object of the class, made through the runtime.
    std::unique_ptr<SubCatalog> makeObject() const { return factory_(); }

    Lifecycle lifecycle() const {
        return {inits_.load(), objectInits_.load(), deallocs_.load()};
    }

private:
    friend void subCatalogInit(const CatalogClass&);
    friend void subCatalogObjectInit(const CatalogClass&);
    friend void subCatalogDealloc(const CatalogClass&);

    std::string_view name_;
    std::string_view rootProperty_;
    std::span<const EntryInfo> entries_;
    platform::foundation::NameIndex index_;  // the entries' runtime names
    Factory factory_;
    mutable std::atomic<std::size_t> inits_{0};
    mutable std::atomic<std::size_t> objectInits_{0};
    mutable std::atomic<std::size_t> deallocs_{0};
};

// The creation and release shared by every catalog class: each class's
// initializers and destructor only pass their class here. Beyond the base
// object's own construction and destruction they only count.
void subCatalogInit(const CatalogClass& cls);        // the initializer of the system's own code
void subCatalogObjectInit(const CatalogClass& cls);  // the initializer reached through the runtime
void subCatalogDealloc(const CatalogClass& cls);     // release

// An object of the catalog in the by-name runtime. Besides what it answers, it
// knows which names the catalog itself declares on it (entries, root
// properties), as against the names every object answers.
class CatalogObject : public platform::foundation::Object {
public:
    virtual bool declares(std::string_view name) const = 0;
};

// The base of the root `ZVL` and of every area class. It holds no state: any
// two objects of a class answer every entry alike. By name, an object answers
// its class's entries besides the base object's own names.
class SubCatalog : public CatalogObject {
public:
    ~SubCatalog() override = default;
    SubCatalog(const SubCatalog&) = delete;
    SubCatalog& operator=(const SubCatalog&) = delete;

    virtual const CatalogClass& objectClass() const = 0;

    std::string_view className() const override { return objectClass().name(); }
    bool respondsToSelector(std::string_view selector) const override;
    platform::foundation::ObjectValue valueForKey(std::string_view key) const override;
    bool declares(std::string_view name) const override;

protected:
    SubCatalog() = default;
};

// The one operation of every plain entry: the key's text in the main bundle's
// default strings table, else the English default. Never formatted. This is
// localizedString(key, no table, *Bundle::main(), default, comment) on the
// path that takes no lock; the comment is for translators only.
inline std::string lookupEntry(const EntryText& text) {
    return platform::foundation::localizedStringInMainBundle(text.key, text.englishDefault);
}

}  // namespace zavro
