#include "Platform/AppKit/Responder.hpp"

#include <utility>

#include "Platform/AppKit/Runtime.hpp"

namespace platform::appkit {

std::shared_ptr<Responder> Responder::nextResponder() const {
    return next_.lock();
}

void Responder::setNextResponder(std::weak_ptr<Responder> next) {
    next_ = std::move(next);
}

bool Responder::respondsToSelector(std::string_view selector) const {
    return actions_.contains(selector) || Object::respondsToSelector(selector) ||
           respondsToPropertySelector(*this, selector);
}

bool Responder::performAction(std::string_view selector, foundation::Object* sender) {
    const auto found = actions_.find(selector);
    if (found == actions_.end()) return false;
    // A copy: the action may replace itself, or release this responder's owner.
    const auto keepAlive = weak_from_this().lock();
    const ActionHandler handler = found->second;
    handler(sender);
    return true;
}

bool Responder::tryToPerform(std::string_view selector, foundation::Object* sender) {
    std::shared_ptr<Responder> current = weak_from_this().lock();
    Responder* responder = this;
    while (responder != nullptr) {
        if (responder->performAction(selector, sender)) return true;
        current = responder->nextResponder();
        responder = current.get();
    }
    return false;
}

void Responder::addAction(std::string selector, ActionHandler handler) {
    actions_.insert_or_assign(std::move(selector), std::move(handler));
}

}  // namespace platform::appkit
