#pragma once

// A window on screen whose content view holds the views under test, so that
// they are where a user can reach them.

#include <memory>

#include "Platform/AppKit/View.hpp"
#include "Platform/AppKit/Window.hpp"

namespace platform::appkit::testing {

struct ShownWindow {
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<View> content = std::make_shared<View>();

    ShownWindow() {
        window->setContentView(content);
        window->orderFront();
    }

    // Puts `view` into the window.
    template <class V>
    std::shared_ptr<V> add(std::shared_ptr<V> view) {
        content->addSubview(view);
        return view;
    }
    // A new view of class V in the window.
    template <class V>
    std::shared_ptr<V> make() {
        return add(std::make_shared<V>());
    }
};

}  // namespace platform::appkit::testing
