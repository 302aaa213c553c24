#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/AppKit/Geometry.hpp"
#include "Platform/AppKit/Responder.hpp"
#include "Platform/AppKit/View.hpp"

namespace platform::appkit {

class Storyboard;

// Manages one view: loads it once, on first use (loadView, then
// viewDidLoad), and hears each time it appears in a window and leaves it
// again (viewWillAppear, viewDidAppear, viewWillDisappear,
// viewDidDisappear). A storyboard makes view controllers by class name,
// connects their outlets by name and gives them the view of their scene.
class ViewController : public Responder {
  public:
    ViewController() = default;

    std::string_view className() const override { return "NSViewController"; }

    // The view, loaded on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    // Makes `view` this controller's view (without viewDidLoad).
    void setView(std::shared_ptr<View> view);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size size) { preferredContentSize_ = size; }

    // Its view's superview, unless set explicitly.
    std::shared_ptr<Responder> nextResponder() const override;

    // --- The life cycle. An override runs the base class's first.

    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    // --- Outlets

    enum class OutletConnection { connected, noSuchOutlet, wrongClass };
    // Points the outlet `name` at `object` (held weakly, as outlets are).
    OutletConnection connectOutlet(std::string_view name,
                                   const std::shared_ptr<foundation::Object>& object);
    bool hasOutlet(std::string_view name) const { return outlets_.contains(name); }

    // --- What the storyboard that made the controller sets

    std::shared_ptr<const Storyboard> storyboard() const { return storyboard_; }
    void setStoryboard(std::shared_ptr<const Storyboard> storyboard) {
        storyboard_ = std::move(storyboard);
    }
    // Builds the view when it is first needed (instead of an empty view).
    void setViewLoader(std::function<std::shared_ptr<View>(ViewController&)> loader) {
        viewLoader_ = std::move(loader);
    }

  protected:
    // Makes the view: the view loader's, else an empty view.
    virtual void loadView();

    // Declares the outlet `name`, kept in `slot`. A subclass declares its
    // outlets in its constructor; `slot` must live as long as the controller.
    template <class T>
    void addOutlet(std::string name, std::weak_ptr<T>& slot) {
        outlets_.insert_or_assign(
            std::move(name), [&slot](const std::shared_ptr<foundation::Object>& object) {
                auto typed = std::dynamic_pointer_cast<T>(object);
                if (object && !typed) return false;
                slot = typed;
                return true;
            });
    }

  private:
    friend class View;

    std::shared_ptr<View> view_;
    std::string title_;
    Size preferredContentSize_;
    std::shared_ptr<const Storyboard> storyboard_;
    std::function<std::shared_ptr<View>(ViewController&)> viewLoader_;
    std::map<std::string, std::function<bool(const std::shared_ptr<foundation::Object>&)>,
             std::less<>>
        outlets_;
};

}  // namespace platform::appkit
