#include "Platform/AppKit/Window.hpp"

#include <utility>

namespace platform::appkit {

Window::~Window() = default;

void Window::setContentView(std::shared_ptr<View> view) {
    if (view == contentView_) return;
    if (visible_ && contentView_) contentView_->moveToWindow(nullptr);
    contentView_ = std::move(view);
    if (visible_ && contentView_) contentView_->moveToWindow(self());
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
    controller_ = std::move(controller);
    setContentView(controller_ ? controller_->view() : nullptr);
}

void Window::orderFront() {
    if (visible_) return;
    visible_ = true;
    if (contentView_) contentView_->moveToWindow(self());
}

void Window::close() {
    if (!visible_) return;
    visible_ = false;
    if (contentView_) contentView_->moveToWindow(nullptr);
}

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
    const auto current = firstResponder_.lock();
    if (current == responder) return true;
    // Forgotten first: the resigning responder may ask again while it ends.
    firstResponder_.reset();
    if (current && !current->resignFirstResponder()) {
        firstResponder_ = current;
        return false;
    }
    firstResponder_ = responder;
    return true;
}

Popover::Popover() : window_(std::make_shared<Window>()) {}

void Popover::setContentViewController(std::shared_ptr<ViewController> controller) {
    controller_ = std::move(controller);
    if (isShown()) window_->setContentViewController(controller_);
}

Size Popover::contentSize() const {
    return controller_ ? controller_->preferredContentSize() : Size{};
}

void Popover::show() {
    if (isShown()) return;
    window_->setContentViewController(controller_);
    window_->orderFront();
}

void Popover::close() {
    window_->close();
}

}  // namespace platform::appkit
