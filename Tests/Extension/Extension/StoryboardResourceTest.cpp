#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Extension/Source/Extension/ExtensionClasses.hpp"
#include "Extension/Source/Extension/PopoverPicture.hpp"
#include "Extension/Source/Extensions/LocalizedKeyList.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/Storyboard.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/ViewPicture.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Extension/Extension/TabStandIns.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace storyboard_resource_test {

namespace appkit = platform::appkit;
using platform::foundation::Bundle;
using platform::foundation::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zavro::test::StandInController;

constexpr const char* kStoryboardName = "ExtensionViewControllers";

// The popover's own controller, as the storyboard sees it: its tab view.
class PopoverStandIn : public appkit::ViewController {
  public:
    std::weak_ptr<appkit::TabView> tabView;
    PopoverStandIn() { addOutlet("tabView", tabView); }
    std::string_view className() const override { return "SafariExtensionViewController"; }
};

class ExtensionStoryboard : public ::testing::Test {
  protected:
    ExtensionStoryboard() {
        zavro::registerExtensionClasses();
        zavro::test::registerTabStandIns();
        appkit::registerClass<PopoverStandIn>("SafariExtensionViewController");
    }

    static std::shared_ptr<PopoverStandIn> load(const Bundle& bundle) {
        auto popover = std::dynamic_pointer_cast<PopoverStandIn>(
            appkit::Storyboard::named(kStoryboardName, bundle)->instantiateInitialController());
        if (popover) popover->view();
        return popover;
    }

    template <class Controller>
    static std::shared_ptr<Controller> tab(const PopoverStandIn& popover, long index) {
        auto controller = std::dynamic_pointer_cast<Controller>(
            popover.tabView.lock()->tabViewItemAtIndex(index)->viewController());
        if (controller) controller->view();
        return controller;
    }
};

TEST_F(ExtensionStoryboard, HoldsThePopoverWithItsFiveTabsInOrderAndConnectsEveryOutlet) {
    const auto popover = load(*Bundle::main());
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->view()->frame().size, (appkit::Size{320, 240}));
    const auto tabView = popover->tabView.lock();
    ASSERT_TRUE(tabView);
    std::vector<std::string> classes;
    for (const auto& item : tabView->tabViewItems()) {
        classes.emplace_back(item->viewController()->className());
    }
    EXPECT_THAT(classes, ElementsAre("LoginViewController", "ImportLessonViewController",
                                     "ImportingViewController", "ImportSuccessfulViewController",
                                     "ImportFailedViewController"));

    const auto form = tab<zavro::test::FormStandIn>(*popover, 1);
    ASSERT_TRUE(form);
    const bool all = form->titleTextField.lock() && form->urlTextField.lock() &&
                     form->textView.lock() && form->languageButton.lock() &&
                     form->coursePicker.lock() && form->levelButton.lock() &&
                     form->sourceButton.lock() && form->tagsField.lock() &&
                     form->pathControl.lock() && form->importButton.lock() &&
                     form->logOutButton.lock() && form->textViewRow.lock() &&
                     form->urlTextFieldRow.lock() && form->fileChooserRow.lock() &&
                     form->upgradeRow.lock() && form->openAfterImportButton.lock() &&
                     form->upgradeButton.lock() && form->versionButton.lock();
    EXPECT_TRUE(all);
    // The rows the form shows and hides are rows of one grid; the upgrade row
    // has the two cells that the form merges.
    const auto grid = form->textViewRow.lock()->gridView();
    EXPECT_EQ(form->urlTextFieldRow.lock()->gridView(), grid);
    EXPECT_EQ(form->fileChooserRow.lock()->gridView(), grid);
    EXPECT_EQ(form->upgradeRow.lock()->gridView(), grid);
    EXPECT_GE(form->upgradeRow.lock()->numberOfCells(), 2);
    EXPECT_EQ(form->openAfterImportButton.lock()->buttonType(), appkit::ButtonType::switchButton);

    EXPECT_TRUE(tab<zavro::test::LoginStandIn>(*popover, 0)->loginButton.lock());
    EXPECT_TRUE(tab<zavro::test::ImportingStandIn>(*popover, 2)->progressIndicator.lock());
    EXPECT_TRUE(tab<zavro::test::FailedStandIn>(*popover, 4)->errorMessage.lock());
}

TEST_F(ExtensionStoryboard, ButtonsOfTheShownTabSendTheirActionsToTheirTabsController) {
    const auto popover = load(*Bundle::main());
    appkit::Popover shown;
    shown.setContentViewController(popover);
    shown.show();
    const auto tabView = popover->tabView.lock();
    StandInController::received().clear();
    const auto button = [&](long tabIndex, const std::string& title) {
        for (const auto& view : tab<StandInController>(*popover, tabIndex)->view()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<appkit::Button>(view);
                found && found->title() == title) {
                return found;
            }
        }
        return std::shared_ptr<appkit::Button>();
    };
    const auto clickOnTab = [&](long tabIndex, const std::string& title) {
        tabView->selectTabViewItemAtIndex(tabIndex);
        return button(tabIndex, title)->userClick();
    };
    EXPECT_TRUE(clickOnTab(0, "Log In"));
    EXPECT_TRUE(clickOnTab(3, "Open Lesson"));
    EXPECT_TRUE(clickOnTab(3, "Copy Link"));
    EXPECT_TRUE(clickOnTab(4, "Ok"));
    EXPECT_THAT(StandInController::received(),
                ElementsAre("LoginViewController tryLogin:", "ImportSuccessfulViewController openLesson:",
                            "ImportSuccessfulViewController copyURL:",
                            "ImportFailedViewController okClicked:"));

    // The buttons of the tabs not shown, and every button once the popover
    // is closed, are out of the user's reach; the popover has no tab bar.
    StandInController::received().clear();
    EXPECT_FALSE(button(0, "Log In")->userClick());
    EXPECT_FALSE(button(3, "Open Lesson")->userClick());
    EXPECT_FALSE(tabView->hasTabs());
    EXPECT_FALSE(tabView->userSelectTab(0));
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), 4);
    shown.close();
    EXPECT_FALSE(button(4, "Ok")->userClick());
    EXPECT_THAT(StandInController::received(), ElementsAre());
}

TEST_F(ExtensionStoryboard, TheKeyListPropertiesAreVisibleByTheirSelectors) {
    const auto button = std::make_shared<appkit::Button>();
    const auto field = std::make_shared<appkit::TextField>();
    for (const auto& property : zavro::keyListTextProperties) {
        const bool onButton = property.controlClass == "NSButton";
        const auto& control = onButton ? static_cast<appkit::Control&>(*button) : *field;
        const auto& other = onButton ? static_cast<appkit::Control&>(*field) : *button;
        EXPECT_TRUE(control.respondsToSelector(property.setterSelector)) << property.name;
        EXPECT_TRUE(control.respondsToSelector(property.name)) << property.name;
        EXPECT_FALSE(other.respondsToSelector(property.setterSelector)) << property.name;
    }
    EXPECT_TRUE(std::make_shared<appkit::TokenField>()->respondsToSelector("setZvl_stringValue:"));
}

// The two localization protocols: interfaces of one readable and settable
// property each, which only a class can adopt (no value type: a copy of one
// through the interface cannot be made).
static_assert(std::is_abstract_v<zavro::ZVLocalizable> &&
              std::has_virtual_destructor_v<zavro::ZVLocalizable> &&
              !std::is_copy_constructible_v<zavro::ZVLocalizable>);
static_assert(std::is_abstract_v<zavro::ZVLocalizablePlaceholder> &&
              std::has_virtual_destructor_v<zavro::ZVLocalizablePlaceholder> &&
              !std::is_copy_constructible_v<zavro::ZVLocalizablePlaceholder>);

TEST(LocalizationProtocols, EachHoldsOneReadableAndSettableProperty) {
    class Adopter : public zavro::ZVLocalizable, public zavro::ZVLocalizablePlaceholder {
      public:
        std::string localizationKey() const override { return key_; }
        void setLocalizationKey(std::string keyList) override { key_ = std::move(keyList); }
        std::string placeholderLocalizationKey() const override { return placeholder_; }
        void setPlaceholderLocalizationKey(std::string keyList) override {
            placeholder_ = std::move(keyList);
        }

      private:
        std::string key_;
        std::string placeholder_;
    };
    Adopter adopter;
    zavro::ZVLocalizable& localizable = adopter;
    zavro::ZVLocalizablePlaceholder& placeholder = adopter;
    localizable.setLocalizationKey("imports.title%%:");
    placeholder.setPlaceholderLocalizationKey("imports.lesson_title");
    EXPECT_EQ(localizable.localizationKey(), "imports.title%%:");
    EXPECT_EQ(placeholder.placeholderLocalizationKey(), "imports.lesson_title");
}

TEST_F(ExtensionStoryboard, StaticTextsComeFromTheStringsTableThroughTheKeyLists) {
    const auto popover = load(*Bundle::main());
    EXPECT_EQ(zavro::popoverPicture(*popover),
              "Popover \"\" 0x0 closed\n"
              "TabView tab 0 \"Login\"\n"
              "  Label \"Sign in to Zavro in Safari to import lessons.\"\n"
              "  Button \"Log In\"\n");
    EXPECT_THAT(appkit::viewPicture(*tab<StandInController>(*popover, 1)->view()),
                HasSubstr("Label \"Title:\""));

    // Another table: the texts follow it, and a key it lacks stands as
    // written.
    zavro::test::TemporaryBundle bundle;
    std::filesystem::copy_file(Bundle::main()->resourcePath() / "ExtensionViewControllers.storyboard",
                               bundle.path() / "ExtensionViewControllers.storyboard");
    bundle.writeStrings("en", zavro::test::stringsEntry("imports.title", "Name") +
                                  zavro::test::stringsEntry("extension.log_in", "Sign in"));
    const platform::foundation::ScopedMainBundle scoped(bundle.path());
    const auto changed = load(*Bundle::main());
    EXPECT_THAT(appkit::viewPicture(*tab<StandInController>(*changed, 1)->view()),
                HasSubstr("Label \"Name:\""));
    EXPECT_EQ(zavro::popoverPicture(*changed),
              "Popover \"\" 0x0 closed\n"
              "TabView tab 0 \"Login\"\n"
              "  Label \"extension.login_message\"\n"
              "  Button \"Sign in\"\n");
}

TEST_F(ExtensionStoryboard, KeyListPropertiesWriteTheControlsTextAndReadBackEmpty) {
    auto field = std::make_shared<appkit::ComboBox>();
    EXPECT_EQ(appkit::setValueForKey(*field, "zvl_stringValue", Value("zavro.course%%:")),
              appkit::KeyValueResult::set);
    EXPECT_EQ(appkit::setValueForKey(*field, "zvl_placeholderString", Value()),
              appkit::KeyValueResult::set);
    EXPECT_EQ(field->stringValue(), "Course:");
    EXPECT_EQ(field->placeholderString(), "");
    EXPECT_EQ(appkit::valueForKey(*field, "zvl_stringValue"), Value(""));

    auto plain = std::make_shared<appkit::Button>();
    EXPECT_EQ(appkit::setValueForKey(*plain, "zvl_title", Value("ui.log_out")),
              appkit::KeyValueResult::set);
    EXPECT_EQ(plain->title(), "Log Out");
    EXPECT_EQ(appkit::valueForKey(*plain, "zvl_title"), Value(""));
    EXPECT_EQ(appkit::setValueForKey(*plain, "zvl_title", Value(3)),
              appkit::KeyValueResult::invalidValue);
    EXPECT_EQ(appkit::setValueForKey(*plain, "zvl_stringValue", Value("x")),
              appkit::KeyValueResult::noSuchKey);
}

}  // namespace storyboard_resource_test
