/*
 * Keeps the tree of views, with what follows from a view's place in it: its window, next
 * responder, visibility and layout. Parents own their subviews and children point back weakly.
 * Both addSubview() and removeFromSuperview() relink the tree first and then call moveToWindow(),
 * which updates the whole subtree and notifies its view controllers. Animators set values at once
 * and report them to each live AnimationCapture, using a group duration shared by the whole
 * process.
 */
#include "Platform/AppKit/View.hpp"

#include <algorithm>
#include <utility>

#include "Platform/AppKit/ViewController.hpp"
#include "Platform/AppKit/Window.hpp"

namespace platform::appkit {

// --- Animation

namespace {

double& currentGroupDuration() {
    static double duration = AnimationContext::defaultDuration;
    return duration;
}

std::vector<AnimationCapture*>& animationCaptures() {
    static std::vector<AnimationCapture*> captures;
    return captures;
}

}  // namespace

double AnimationContext::currentDuration() {
    return currentGroupDuration();
}

// Saving the outer duration lets groups nest: inside a 1 s group, a 0.1 s group gives 0.1, then 1
// again, and 0.25 once both have ended. The destructor restores it even if the changes throw.
AnimationContext::Group::Group(double duration) : previous_(currentGroupDuration()) {
    currentGroupDuration() = duration;
}

AnimationContext::Group::~Group() {
    currentGroupDuration() = previous_;
}

AnimationCapture::AnimationCapture() {
    animationCaptures().push_back(this);
}

// Captures register by address, so one must leave the list before it dies. Removal by value lets
// captures end in any order.
AnimationCapture::~AnimationCapture() {
    auto& captures = animationCaptures();
    captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

void ViewAnimator::record(std::string key, double from, double to) const {
    for (AnimationCapture* capture : animationCaptures()) {
        capture->records_.push_back(
            AnimationRecord{view_.get(), key, from, to, AnimationContext::currentDuration()});
    }
}

void ViewAnimator::setAlphaValue(double alpha) {
    // Read before the set, or the record would show the new value at both ends. A record is made
    // even when the two are equal.
    const double from = view_->alphaValue();
    view_->setAlphaValue(alpha);
    record("alphaValue", from, alpha);
}

void ViewAnimator::setHidden(bool hidden) {
    const bool from = view_->isHidden();
    view_->setHidden(hidden);
    record("hidden", from ? 1 : 0, hidden ? 1 : 0);
}

// --- View

View::~View() = default;

void View::setFrame(Rect frame) {
    frame_ = frame;
    needsLayout_ = true;
}

// Adding a view again to the same parent moves it to the top. The by-value parameter keeps the
// view alive while its old parent lets go of it.
void View::addSubview(std::shared_ptr<View> view) {
    if (!view || view.get() == this) return;
    const auto oldSuperview = view->superview();
    if (oldSuperview) {
        auto& siblings = oldSuperview->subviews_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    }
    view->superview_ = std::static_pointer_cast<View>(shared_from_this());
    subviews_.push_back(view);
    needsLayout_ = true;
    // Done last, so controllers are notified with the new superview in place. A move within one
    // window skips this and notifies none.
    if (view->window() != window()) view->moveToWindow(window());
}

void View::removeFromSuperview() {
    const auto superview = this->superview();
    if (!superview) return;
    // The superview may hold the last reference.
    const auto self = std::static_pointer_cast<View>(shared_from_this());
    auto& siblings = superview->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    superview_.reset();
    superview->needsLayout_ = true;
    // Unlinking leaves window_ alone, so it still tells whether the subtree has a window to leave.
    if (window()) moveToWindow(nullptr);
}

bool View::isDescendantOf(const View& view) const {
    for (const View* current = this; current != nullptr;) {
        if (current == &view) return true;
        const auto parent = current->superview();
        current = parent.get();
    }
    return false;
}

// The controller comes before the superview and itself answers with that superview, so it sits
// between the two in the chain. The window follows only its content view.
std::shared_ptr<Responder> View::nextResponder() const {
    if (const auto explicitNext = explicitNextResponder()) return explicitNext;
    if (const auto controller = controller_.lock()) return controller;
    if (const auto superview = superview_.lock()) return superview;
    if (const auto window = window_.lock(); window && window->contentView().get() == this) {
        return window;
    }
    return nullptr;
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    needsLayout_ = true;
    // The parent is marked too, since its layout may depend on which subviews are visible.
    if (const auto superview = superview_.lock()) superview->needsLayout_ = true;
}

bool View::isHiddenOrHasHiddenAncestor() const {
    if (hidden_) return true;
    const auto superview = superview_.lock();
    // Each level asks the parent about its direct child, then repeats the test for the parent
    // itself, up to the root.
    return superview && (superview->hidesSubview(*this) || superview->isHiddenOrHasHiddenAncestor());
}

bool View::isShownToUser() const {
    const auto window = window_.lock();
    return window && window->isVisible() && !isHiddenOrHasHiddenAncestor();
}

bool View::hidesSubview(const View& /*subview*/) const {
    return false;
}

void View::setWantsLayer(bool wantsLayer) {
    // An existing layer is kept, so asking twice doesn't lose its colour or corner radius.
    if (wantsLayer && !layer_) layer_ = std::make_unique<Layer>();
    if (!wantsLayer) layer_.reset();
}

void View::layoutSubtreeIfNeeded() {
    if (needsLayout_) {
        layout();
        ++layoutCount_;
        // Cleared after layout(), so a request that layout() makes for this same view doesn't
        // cause another pass.
        needsLayout_ = false;
    }
    // Iterates over a copy, because a subview's layout may add or remove siblings.
    const auto subviews = subviews_;
    for (const auto& subview : subviews) subview->layoutSubtreeIfNeeded();
}

void View::collectSubtree(std::vector<std::shared_ptr<View>>& views) {
    views.push_back(std::static_pointer_cast<View>(shared_from_this()));
    for (const auto& subview : subviews_) subview->collectSubtree(views);
}

// Views and controllers are collected up front and held strongly, so callbacks that change the
// tree neither disturb the loops nor destroy a member midway. Moving from window A to B,
// viewWillDisappear sees A, viewDidDisappear and viewWillAppear see no window, and viewDidAppear
// sees B.
void View::moveToWindow(const std::shared_ptr<Window>& window) {
    const auto oldWindow = window_.lock();
    if (oldWindow == window) return;
    std::vector<std::shared_ptr<View>> views;
    collectSubtree(views);
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (const auto& view : views) {
        if (auto controller = view->controller_.lock()) controllers.push_back(std::move(controller));
    }
    if (oldWindow) {
        // A field of the subtree that is being edited ends its session, as
        // its window's first responder cannot leave the window.
        if (const auto first = std::dynamic_pointer_cast<View>(oldWindow->firstResponder());
            first && first->isDescendantOf(*this)) {
            // Must come before window_ is reset, so that the session ends while the field is still
            // in its window.
            oldWindow->makeFirstResponder(nullptr);
        }
        for (const auto& controller : controllers) controller->viewWillDisappear();
        for (const auto& view : views) view->window_.reset();
        for (const auto& controller : controllers) controller->viewDidDisappear();
    }
    if (window) {
        for (const auto& controller : controllers) controller->viewWillAppear();
        for (const auto& view : views) view->window_ = window;
        for (const auto& controller : controllers) controller->viewDidAppear();
    }
}

}  // namespace platform::appkit
