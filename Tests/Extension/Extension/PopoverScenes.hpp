#pragma once

// Loads one tab of the popover's storyboard with its controller made over a
// store of the test's own, and shows it in a popover, so that a test drives
// the real scene (its controls, outlets and actions) against a test store as
// a user does: its appearance runs, and the user's gestures reach only what
// the open popover shows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Extension/Source/Extension/ExtensionClasses.hpp"
#include "Platform/AppKit/Responder.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/Storyboard.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Platform/Foundation/Bundle.hpp"

namespace zavro::testing {

// The controller of scene `sceneID`, its class `className` made by `make`
// in place of the extension's own registration.
template <class Controller, class Make>
std::shared_ptr<Controller> instantiateScene(std::string_view sceneID, std::string className,
                                             Make make) {
    registerExtensionClasses();
    platform::appkit::registerClass(
        std::move(className),
        [make]() -> std::shared_ptr<platform::foundation::Object> { return make(); },
        [](const platform::foundation::Object& object) {
            return dynamic_cast<const Controller*>(&object) != nullptr;
        });
    const auto storyboard = platform::appkit::Storyboard::named(
        "ExtensionViewControllers", *platform::foundation::Bundle::main());
    auto controller =
        std::dynamic_pointer_cast<Controller>(storyboard->instantiateController(sceneID));
    EXPECT_NE(controller, nullptr) << "scene " << sceneID;
    return controller;
}

// Stands where the popover's controller stands in the responder chain and
// counts the requests to close the popover that climb up to it.
class PopoverCloser : public platform::appkit::Responder {
  public:
    PopoverCloser() {
        addAction("dismissExtensionPopover", [this](platform::foundation::Object*) {
            ++closes;
            if (onClose) onClose();
        });
    }
    std::string_view className() const override { return "PopoverCloser"; }

    int closes = 0;
    std::function<void()> onClose;
};

// A popover that shows one tab's controller, under a stand-in of the
// popover's own controller in the responder chain.
struct PopoverHost {
    std::shared_ptr<PopoverCloser> closer = std::make_shared<PopoverCloser>();
    platform::appkit::Popover popover;

    // Opens the popover on `controller`: its view loads if it has not yet,
    // and appears.
    void show(const std::shared_ptr<platform::appkit::ViewController>& controller) {
        controller->setNextResponder(closer);
        popover.setContentViewController(controller);
        popover.show();
    }
    // Closes it and opens it again: one more appearance.
    void reopen() {
        popover.close();
        popover.show();
    }
};

}  // namespace zavro::testing
