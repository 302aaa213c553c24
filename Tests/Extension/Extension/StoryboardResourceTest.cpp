#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Extension/Source/Extension/ExtensionClasses.hpp"
#include "Extension/Source/Extension/PopoverPicture.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/Storyboard.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/ViewPicture.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Extension/Extension/TabStandIns.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

namespace {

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

TEST_F(ExtensionStoryboard, ButtonsSendTheirActionsToTheirTabsController) {
    const auto popover = load(*Bundle::main());
    StandInController::received().clear();
    const auto clickTitled = [](appkit::View& root, const std::string& title) {
        for (const auto& view : root.subviews()) {
            if (auto button = std::dynamic_pointer_cast<appkit::Button>(view);
                button && button->title() == title) {
                return button->userClick();
            }
        }
        return false;
    };
    EXPECT_TRUE(clickTitled(*tab<StandInController>(*popover, 0)->view(), "Log In"));
    const auto success = tab<StandInController>(*popover, 3);
    EXPECT_TRUE(clickTitled(*success->view(), "Open Lesson"));
    EXPECT_TRUE(clickTitled(*success->view(), "Copy Link"));
    EXPECT_TRUE(clickTitled(*tab<StandInController>(*popover, 4)->view(), "Ok"));
    EXPECT_THAT(StandInController::received(),
                ElementsAre("LoginViewController tryLogin:", "ImportSuccessfulViewController openLesson:",
                            "ImportSuccessfulViewController copyURL:",
                            "ImportFailedViewController okClicked:"));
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

}  // namespace
