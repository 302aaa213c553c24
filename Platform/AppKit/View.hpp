#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/Color.hpp"
#include "Platform/AppKit/Geometry.hpp"
#include "Platform/AppKit/Responder.hpp"

namespace platform::appkit {

class ViewController;
class Window;

// The backing layer of a layer-backed view.
struct Layer {
    std::optional<Color> backgroundColor;
    double cornerRadius = 0;
};

class View;

// One change made through a view's animator. Headless, an animation ends at
// once: the view holds the new value right away, and the change is recorded
// (AnimationCapture) with the duration it would have taken.
struct AnimationRecord {
    const View* view = nullptr;  // identity only
    std::string key;             // "alphaValue", "hidden", "frame"
    double from = 0;
    double to = 0;
    double duration = 0;
};

// The current animation settings. Changes made through an animator take the
// duration of the innermost group running, else the default of 0.25 s.
class AnimationContext {
  public:
    static constexpr double defaultDuration = 0.25;

    static double currentDuration();
    // Runs `changes` with `duration` as the current duration.
    template <class F>
    static void runAnimationGroup(double duration, F&& changes) {
        Group group(duration);
        changes();
    }

  private:
    class Group {
      public:
        explicit Group(double duration);
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

      private:
        double previous_;
    };
};

// Records the changes made through animators while it lives. Main thread.
class AnimationCapture {
  public:
    AnimationCapture();
    ~AnimationCapture();
    AnimationCapture(const AnimationCapture&) = delete;
    AnimationCapture& operator=(const AnimationCapture&) = delete;

    const std::vector<AnimationRecord>& records() const { return records_; }
    void clear() { records_.clear(); }

  private:
    friend class ViewAnimator;
    std::vector<AnimationRecord> records_;
};

// A view's animator: sets the view's animatable values as an animation would.
class ViewAnimator {
  public:
    explicit ViewAnimator(std::shared_ptr<View> view) : view_(std::move(view)) {}

    void setAlphaValue(double alpha);
    void setHidden(bool hidden);

  private:
    void record(std::string key, double from, double to) const;

    std::shared_ptr<View> view_;
};

// A rectangle of the window's content: it draws nothing itself here, but
// holds subviews, visibility, transparency and a backing layer. What a
// program sets never comes back as an event; only the user's simulated
// gestures (the controls' user... methods) emit events.
class View : public Responder {
  public:
    View() = default;
    ~View() override;

    std::string_view className() const override { return "NSView"; }

    // The name the storyboard gave the view ("" for none).
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    Rect frame() const { return frame_; }
    void setFrame(Rect frame);

    // --- The hierarchy

    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds `view` on top of the others, taking it from its old superview.
    void addSubview(std::shared_ptr<View> view);
    void removeFromSuperview();
    // Whether `view` is this view or lies below it.
    bool isDescendantOf(const View& view) const;
    // The window the view is in, if any.
    std::shared_ptr<Window> window() const { return window_.lock(); }
    // The view controller whose view this is, if any.
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

    // Its view controller, else its superview.
    std::shared_ptr<Responder> nextResponder() const override;

    // --- Look

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Hidden itself, by an ancestor, or by the grid row it sits in.
    bool isHiddenOrHasHiddenAncestor() const;
    // Whether a user can see the view now: in a window on screen (for a tab's
    // view, its tab is the selected one) and hidden by nothing.
    bool isShownToUser() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha) { alpha_ = alpha; }

    bool wantsLayer() const { return layer_ != nullptr; }
    // Making a view layer-backed gives it a layer; the layer goes with it.
    void setWantsLayer(bool wantsLayer);
    // The backing layer (null when the view is not layer-backed).
    Layer* layer() const { return layer_.get(); }

    ViewAnimator animator() { return ViewAnimator(std::static_pointer_cast<View>(shared_from_this())); }

    // --- Layout

    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool needsLayout) { needsLayout_ = needsLayout; }
    // Lays out this view and its subviews that need it.
    void layoutSubtreeIfNeeded();
    // How many times this view was laid out.
    int layoutCount() const { return layoutCount_; }

  protected:
    // Whether this view hides `subview` by a means of its own (a grid hides
    // the views of a hidden row).
    virtual bool hidesSubview(const View& subview) const;
    virtual void layout() {}

  private:
    friend class ViewController;
    friend class Window;

    // Moves this subtree into `window` (or out of every window): the view
    // controllers of the subtree are told that their views appear or
    // disappear.
    void moveToWindow(const std::shared_ptr<Window>& window);
    void collectSubtree(std::vector<std::shared_ptr<View>>& views);

    std::string identifier_;
    Rect frame_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<Window> window_;
    std::weak_ptr<ViewController> controller_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::unique_ptr<Layer> layer_;
    bool needsLayout_ = true;
    int layoutCount_ = 0;
};

}  // namespace platform::appkit
