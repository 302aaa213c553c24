/*
 * Loads a controller's view on first request, places the controller in the responder chain and
 * connects outlets. An override of loadView() has to leave a view set through setView(), or view()
 * ends in a fatal error.
 */
#include "Platform/AppKit/ViewController.hpp"

#include <string>

#include "Platform/AppKit/Window.hpp"
#include "Platform/Foundation/FatalError.hpp"

namespace platform::appkit {

std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) {
            foundation::fatalError(std::string(className()) + " loaded no view");
        }
        // Runs once view_ is set, so an override can call view() without loading again.
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    setView(viewLoader_ ? viewLoader_(*this) : std::make_shared<View>());
}

void ViewController::setView(std::shared_ptr<View> view) {
    // The old view must forget this controller, or its responder chain would still lead here.
    if (view_) view_->controller_.reset();
    view_ = std::move(view);
    if (view_) view_->controller_ = std::static_pointer_cast<ViewController>(shared_from_this());
}

// Never answers with its own view: that view's next responder is this controller, so the chain
// would loop.
std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (const auto explicitNext = explicitNextResponder()) return explicitNext;
    if (!view_) return nullptr;
    if (const auto superview = view_->superview()) return superview;
    if (const auto window = view_->window(); window && window->contentView() == view_) {
        return window;
    }
    return nullptr;
}

ViewController::OutletConnection ViewController::connectOutlet(
    std::string_view name, const std::shared_ptr<foundation::Object>& object) {
    const auto found = outlets_.find(name);
    if (found == outlets_.end()) return OutletConnection::noSuchOutlet;
    // A null object connects and clears the outlet; one of the wrong class leaves the slot as it
    // was.
    return found->second(object) ? OutletConnection::connected : OutletConnection::wrongClass;
}

}  // namespace platform::appkit
