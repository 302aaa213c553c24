#pragma once

#include <memory>
#include <string_view>

#include "Platform/AppKit/Geometry.hpp"
#include "Platform/AppKit/Responder.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/AppKit/ViewController.hpp"

namespace platform::appkit {

// A window: the place where views appear. Its content view, and everything
// below it, is in the window while the window is on screen; views that enter
// it appear (their view controllers hear viewWillAppear and viewDidAppear)
// and views that leave it disappear.
//
// A window has one first responder, the responder that takes the user's
// keystrokes. A text field that the user edits is it for as long as the
// editing session lasts, so only one field of a window is ever being edited:
// beginning to edit another (or clicking a button) ends the session first,
// and so does the field leaving the window.
class Window : public Responder {
  public:
    Window() = default;
    ~Window() override;

    std::string_view className() const override { return "NSWindow"; }

    std::shared_ptr<View> contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<View> view);
    std::shared_ptr<ViewController> contentViewController() const { return controller_; }
    // Makes the controller's view (loading it) the content view.
    void setContentViewController(std::shared_ptr<ViewController> controller);

    bool isVisible() const { return visible_; }
    // Puts the window on screen: its content appears.
    void orderFront();
    // Takes the window off screen: its content disappears.
    void close();

    // The responder that takes the user's keystrokes, if any.
    std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
    // Makes `responder` (null: none) the first responder. The current one is
    // asked to resign first (a field ends its editing session, posting what it
    // posts); false when it refuses.
    bool makeFirstResponder(const std::shared_ptr<Responder>& responder);

  private:
    std::shared_ptr<Window> self() { return std::static_pointer_cast<Window>(shared_from_this()); }

    std::shared_ptr<View> contentView_;
    std::shared_ptr<ViewController> controller_;
    std::weak_ptr<Responder> firstResponder_;
    bool visible_ = false;
};

// A popover: a small window that shows one view controller, sized by the
// controller's preferred content size.
class Popover {
  public:
    Popover();

    std::shared_ptr<ViewController> contentViewController() const { return controller_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);
    Size contentSize() const;

    bool isShown() const { return window_->isVisible(); }
    // Opens the popover: the controller's view loads if it has not yet, and
    // appears.
    void show();
    // Closes it: the view disappears. Nothing happens when it is not shown.
    void close();
    const std::shared_ptr<Window>& window() const { return window_; }

  private:
    std::shared_ptr<ViewController> controller_;
    std::shared_ptr<Window> window_;
};

}  // namespace platform::appkit
