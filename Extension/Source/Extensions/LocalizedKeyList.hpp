#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zavro {

// A key list: keys of the main bundle's strings table joined by "%%". Each
// piece is looked up (a piece without entry stands as written, so literal text
// can sit between keys) and the results are joined with nothing between them.
// "a%%b" is two pieces, "a%%" is "a" and the empty piece, which adds nothing.
std::string localizedKeyList(std::string_view keyList);

// The storyboard's localization properties of buttons and text fields. The
// storyboard sets them by name with a key list; the setter puts the key list's
// localized text into the control's own text property, and the getter always
// answers "" (the property stores nothing).
struct KeyListTextProperty {
    std::string_view controlClass;    // the control class that has the property
    std::string_view name;            // the property, which is also the getter's name
    std::string_view setterSelector;  // the setter's name
    std::string_view targetProperty;  // the control's property the setter writes
};

inline constexpr std::array<KeyListTextProperty, 3> keyListTextProperties = {{
    {"NSButton", "zvl_title", "setZvl_title:", "title"},
    {"NSTextField", "zvl_placeholderString", "setZvl_placeholderString:", "placeholderString"},
    {"NSTextField", "zvl_stringValue", "setZvl_stringValue:", "stringValue"},
}};

// The property named so on the control class, or null.
const KeyListTextProperty* keyListTextProperty(std::string_view controlClass,
                                               std::string_view name);

// What a setter writes into the control: the localized key list, an absent
// value counting as the empty text.
std::string keyListPropertyText(const std::optional<std::string>& keyList);

// What every getter answers.
inline std::string keyListPropertyValue() {
    return {};
}

// A class whose text is given by a key list. For classes only (an interface
// that a class implements, never a value); no class adopts it.
class ZVLocalizable {
  public:
    virtual ~ZVLocalizable() = default;

    virtual std::string localizationKey() const = 0;
    virtual void setLocalizationKey(std::string keyList) = 0;

  protected:
    ZVLocalizable() = default;
    ZVLocalizable(const ZVLocalizable&) = default;
    ZVLocalizable& operator=(const ZVLocalizable&) = default;
};

// A class whose placeholder is given by a key list. For classes only; no
// class adopts it.
class ZVLocalizablePlaceholder {
  public:
    virtual ~ZVLocalizablePlaceholder() = default;

    virtual std::string placeholderLocalizationKey() const = 0;
    virtual void setPlaceholderLocalizationKey(std::string keyList) = 0;

  protected:
    ZVLocalizablePlaceholder() = default;
    ZVLocalizablePlaceholder(const ZVLocalizablePlaceholder&) = default;
    ZVLocalizablePlaceholder& operator=(const ZVLocalizablePlaceholder&) = default;
};

}  // namespace zavro
