#include "Extension/Source/Extension/ExtensionClasses.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "Extension/Source/Extension/ImportLessonViewController.hpp"
#include "Extension/Source/Extension/ImportOutcomeViewControllers.hpp"
#include "Extension/Source/Extension/LoginViewController.hpp"
#include "Extension/Source/Extension/SafariExtensionViewController.hpp"
#include "Extension/Source/Extensions/LocalizedKeyList.hpp"
#include "Platform/AppKit/Runtime.hpp"

namespace zavro {

namespace appkit = platform::appkit;
using platform::foundation::Object;
using platform::foundation::Value;

namespace {

// Each property writes the localized key list into the control's own text
// property and reads back as "": it stores nothing of its own.
void registerKeyListTextProperties() {
    for (const KeyListTextProperty& property : keyListTextProperties) {
        appkit::registerProperty(
            std::string(property.controlClass), std::string(property.name),
            [target = property.targetProperty](Object& control, const Value& value) {
                std::optional<std::string> keyList;
                if (const auto* text = value.getIf<std::string>()) {
                    keyList = *text;
                } else if (!value.isNull()) {
                    return false;
                }
                return appkit::setValueForKey(control, target, Value(keyListPropertyText(keyList))) ==
                       appkit::KeyValueResult::set;
            },
            [](const Object&) { return Value(keyListPropertyValue()); });
    }
}

// The popover's tabs. Their stores derive from the root store, which the
// first of them creates.
void registerTabControllers() {
    appkit::registerClass<LoginViewController>("LoginViewController");
    appkit::registerClass<ImportLessonViewController>("ImportLessonViewController");
    appkit::registerClass<ImportingViewController>("ImportingViewController");
    appkit::registerClass<ImportSuccessfulViewController>("ImportSuccessfulViewController");
    appkit::registerClass<ImportFailedViewController>("ImportFailedViewController");
}

}  // namespace

void registerExtensionClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerKeyListTextProperties();
        appkit::registerClass<SafariExtensionViewController>("SafariExtensionViewController");
        registerTabControllers();
    });
}

}  // namespace zavro
