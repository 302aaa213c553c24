#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Foundation/Object.hpp"

namespace platform::appkit {

// An object of the responder chain: views, view controllers and windows. A
// responder answers action messages by selector ("openLesson:") and passes
// what it does not answer on to its next responder. A view's next responder
// is its view controller when it has one, else its superview; a view
// controller's is its view's superview (unless one is set explicitly).
//
// Views, view controllers and everything else of AppKit belong to the main
// thread: make, read, change and drive them there only. Responders are made
// with std::make_shared: the hierarchy, outlets and delegates refer to them
// through shared and weak pointers.
class Responder : public foundation::Object, public std::enable_shared_from_this<Responder> {
  public:
    using ActionHandler = std::function<void(foundation::Object* sender)>;

    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    virtual std::shared_ptr<Responder> nextResponder() const;
    // Overrides the next responder (none: back to the default).
    void setNextResponder(std::weak_ptr<Responder> next);

    // The base object's selectors, the actions this responder answers and the
    // accessors of the properties registered for its class (Runtime.hpp).
    bool respondsToSelector(std::string_view selector) const override;
    // Performs the action if this responder answers it.
    bool performAction(std::string_view selector, foundation::Object* sender = nullptr);
    // Performs the action on the first responder of the chain, starting here,
    // that answers it; false when none does.
    bool tryToPerform(std::string_view selector, foundation::Object* sender = nullptr);

    // Asked by its window before another responder takes the user's
    // keystrokes: a control being edited ends its editing session here. False
    // keeps it the first responder.
    virtual bool resignFirstResponder() { return true; }

  protected:
    Responder() = default;

    // Makes the responder answer `selector`. A subclass adds its actions in
    // its constructor; a later addition replaces an earlier one (as an
    // override does).
    void addAction(std::string selector, ActionHandler handler);

    // The next responder set explicitly, if any.
    std::shared_ptr<Responder> explicitNextResponder() const { return next_.lock(); }

  private:
    std::map<std::string, ActionHandler, std::less<>> actions_;
    std::weak_ptr<Responder> next_;
};

}  // namespace platform::appkit
