#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/GridView.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/Storyboard.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

namespace {

using namespace platform::appkit;
using platform::foundation::Value;
using ::testing::ElementsAre;

class HostController : public ViewController {
  public:
    std::weak_ptr<TabView> tabs;
    HostController() { addOutlet("tabs", tabs); }
    std::string_view className() const override { return "HostController"; }
};

class FormController : public ViewController {
  public:
    std::weak_ptr<Button> okButton;
    std::weak_ptr<TextField> nameField;
    std::weak_ptr<GridRow> extraRow;
    std::vector<std::string> actions;

    FormController() {
        addOutlet("okButton", okButton);
        addOutlet("nameField", nameField);
        addOutlet("extraRow", extraRow);
        addAction("okClicked:", [this](platform::foundation::Object* sender) {
            actions.push_back(std::string("ok from ") + (sender ? std::string(sender->className()) : ""));
        });
    }
    std::string_view className() const override { return "FormController"; }
};

// A property added to AppKit's buttons from outside, as a program adds its own.
void registerShoutTitle() {
    registerProperty<Button>(
        "shout_title",
        [](Button& button, const Value& value) {
            const auto* text = value.getIf<std::string>();
            if (!text) return false;
            std::string upper = *text;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            button.setTitle(upper);
            return true;
        },
        [](const Button&) { return Value(""); });
}

constexpr const char* kStoryboard = R"({
  // The host shows two tabs, each a scene of its own.
  "initialController": "host",
  "scenes": [
    { "id": "host", "class": "HostController", "properties": {"title": "Host"},
      "outlets": {"tabs": "tabView"},
      "view": { "class": "NSView", "frame": [0, 0, 320, 240],
                "subviews": [ { "class": "NSTabView", "id": "tabView",
                                "tabs": [ {"label": "Form", "scene": "form"},
                                          {"label": "Other", "scene": "other"} ] } ] } },
    { "id": "form", "class": "FormController",
      "outlets": {"okButton": "ok", "nameField": "name", "extraRow": "extra"},
      "view": { "class": "NSGridView", "rows": [
          { "cells": [ { "class": "NSTextField", "id": "name",
                         "properties": {"placeholderString": "Name", "editable": true} },
                       { "class": "NSButton", "id": "ok", "action": "okClicked:",
                         "properties": {"shout_title": "ok", "enabled": true} } ] },
          { "id": "extra", "hidden": true, "cells": [ null, { "class": "NSProgressIndicator" } ] } ] } },
    { "id": "other", "class": "UnknownController" }
  ]
})";

TEST(Storyboard, MakesScenesByClassNameWithOutletsActionsAndPropertiesByKey) {
    registerClass<HostController>("HostController");
    registerClass<FormController>("FormController");
    registerShoutTitle();
    platform::foundation::LogCapture log;
    const auto storyboard = Storyboard::fromText("Test", kStoryboard);
    EXPECT_EQ(storyboard->initialSceneID(), "host");

    const auto host = std::dynamic_pointer_cast<HostController>(storyboard->instantiateInitialController());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->title(), "Host");
    EXPECT_FALSE(host->isViewLoaded());
    EXPECT_EQ(host->storyboard(), storyboard);

    EXPECT_EQ(host->view()->frame().size, (Size{320, 240}));
    const auto tabs = host->tabs.lock();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->numberOfTabViewItems(), 2);
    EXPECT_EQ(tabs->tabViewItemAtIndex(1)->label(), "Other");
    // The unknown class is logged and stands in as a plain view controller.
    EXPECT_EQ(tabs->tabViewItemAtIndex(1)->viewController()->className(), "NSViewController");
    EXPECT_THAT(log.lines(), ElementsAre("Unknown class UnknownController in storyboard Test, "
                                         "using NSViewController"));

    // The first tab is shown, so its scene's view is loaded and wired.
    const auto form = std::dynamic_pointer_cast<FormController>(tabs->tabViewItemAtIndex(0)->viewController());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isViewLoaded());
    const auto ok = form->okButton.lock();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->title(), "OK");
    EXPECT_EQ(valueForKey(*ok, "shout_title"), Value(""));
    EXPECT_EQ(form->nameField.lock()->placeholderString(), "Name");
    EXPECT_TRUE(form->extraRow.lock()->isHidden());
    // Only in a window on screen can the user click.
    EXPECT_FALSE(ok->userClick());
    const auto window = std::make_shared<Window>();
    window->setContentViewController(host);
    window->orderFront();
    EXPECT_TRUE(ok->userClick());
    EXPECT_THAT(form->actions, ElementsAre("ok from NSButton"));

    // Each instantiation is new.
    EXPECT_NE(storyboard->instantiateInitialController(), host);
}

TEST(Runtime, PropertiesAreVisibleByTheSelectorsOfTheirAccessors) {
    registerShoutTitle();
    const auto button = std::make_shared<Button>();
    const auto field = std::make_shared<TextField>();
    EXPECT_EQ(setterSelector("shout_title"), "setShout_title:");
    EXPECT_EQ(setterSelector("title"), "setTitle:");
    for (const char* selector : {"shout_title", "setShout_title:", "title", "setTitle:",
                                 "setHidden:", "hidden", "setWantsLayer:"}) {
        EXPECT_TRUE(button->respondsToSelector(selector)) << selector;
    }
    // No getter registered, another class's property, or not a selector of it.
    for (const char* selector : {"wantsLayer", "setStringValue:", "setShout_title", "Shout_title:",
                                 "setshout_title:"}) {
        EXPECT_FALSE(button->respondsToSelector(selector)) << selector;
    }
    EXPECT_FALSE(field->respondsToSelector("setShout_title:"));
    EXPECT_TRUE(field->respondsToSelector("setPlaceholderString:"));
}

TEST(Storyboard, IsReadFromTheBundlesResources) {
    zavro::test::TemporaryBundle bundle;
    std::ofstream(bundle.path() / "Small.storyboard")
        << R"({"scenes": [{"id": "only", "class": "NSViewController"}]})";
    const auto storyboard = Storyboard::named("Small", platform::foundation::Bundle(bundle.path()));
    EXPECT_EQ(storyboard->instantiateInitialController(), nullptr);
    EXPECT_EQ(storyboard->instantiateController("only")->view()->subviews().size(), 0u);
}

using StoryboardDeathTest = ::testing::Test;

TEST(StoryboardDeathTest, ABrokenStoryboardStopsTheProcessNamingTheFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    registerClass<FormController>("FormController");
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{", "Storyboard \"Bad\": not readable"},
        {R"({"scenes": [{"id": "a", "class": "X"}, {"id": "a", "class": "Y"}]})",
         "two scenes are named \"a\""},
        {R"({"initialController": "b", "scenes": []})", "the initial controller names no scene"},
        {R"({"scenes": [{"id": "a", "class": "X", "outlets": {"o": "nothing"}}]})",
         "outlet \"o\" of scene \"a\" names no object of the scene"},
        {R"({"scenes": [{"id": "a", "class": "X", "view": {"class": "NSView", "colour": 1}}]})",
         "unknown member \"colour\""},
        {R"({"scenes": [{"id": "a", "class": "X", "view": {"class": "NSTabView",
             "tabs": [{"scene": "gone"}]}}]})",
         "shows scene \"gone\", which is not there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DEATH(Storyboard::fromText("Bad", c.text), c.message);
    }

    const Case loading[] = {
        {R"({"scenes": [{"id": "a", "class": "FormController",
             "view": {"class": "NSView", "id": "v"}, "outlets": {"missing": "v"}}]})",
         "FormController is not key value coding-compliant for the key missing"},
        {R"({"scenes": [{"id": "a", "class": "FormController",
             "view": {"class": "NSView", "id": "v"}, "outlets": {"okButton": "v"}}]})",
         "outlet okButton of FormController cannot hold a NSView"},
        {R"({"scenes": [{"id": "a", "class": "FormController",
             "view": {"class": "NSButton", "properties": {"zvl_title": "x"}}}]})",
         "NSButton is not key value coding-compliant for the key zvl_title"},
        {R"({"scenes": [{"id": "a", "class": "FormController",
             "view": {"class": "NSButton", "properties": {"hidden": "no"}}}]})",
         "the value of hidden does not suit a NSButton"},
        {R"({"scenes": [{"id": "a", "class": "FormController",
             "view": {"class": "NSView", "action": "okClicked:"}}]})",
         "a NSView has no action"},
    };
    for (const Case& c : loading) {
        SCOPED_TRACE(c.text);
        const auto storyboard = Storyboard::fromText("Bad", c.text);
        EXPECT_DEATH(storyboard->instantiateController("a")->view(), c.message);
    }
    EXPECT_DEATH(Storyboard::fromText("Bad", R"({"scenes": []})")->instantiateController("x"),
                 "there is no scene \"x\"");
}

}  // namespace
