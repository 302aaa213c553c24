#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/AppKit/Geometry.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/Streams/NotificationCenter.hpp"
#include "Platform/Streams/Stream.hpp"

namespace platform::appkit {

// What editable controls post on the default notification center, about the
// control (the notification's object): the first change of an editing
// session, each change, and the end of a session that had changes.
inline constexpr std::string_view controlTextDidBeginEditingNotification =
    "NSControlTextDidBeginEditingNotification";
inline constexpr std::string_view controlTextDidChangeNotification =
    "NSControlTextDidChangeNotification";
inline constexpr std::string_view controlTextDidEndEditingNotification =
    "NSControlTextDidEndEditingNotification";
// What a text view posts about itself after each change by the user.
inline constexpr std::string_view textDidChangeNotification = "NSTextDidChangeNotification";

enum class TextAlignment { natural, left, center, right, justified };

class Control;

namespace detail {

// A text stream: what `current` reads at subscription (nothing once its
// source is gone), then every text sent into `edits`.
streams::Stream<std::string> textStream(std::function<std::optional<std::string>()> current,
                                        const streams::Subject<std::string>& edits);

}  // namespace detail

// One firing of a control's action.
struct ActionEvent {
    Control* sender = nullptr;
};

// The text editor of a control being edited (its field editor): the text as
// the user sees it while typing and the selection, counted in UTF-16 code
// units (an empty selection is the caret).
class FieldEditor {
  public:
    const std::string& string() const { return text_; }
    Range selectedRange() const { return selection_; }
    // Moves the selection (clamped to the text), as a click would.
    void setSelectedRange(Range range);
    // The text before the selection.
    std::string stringBeforeSelection() const;

  private:
    friend class TextField;
    friend class TokenField;
    friend class TextView;

    // What deleting backward removes: the selection, else the user-perceived
    // character before the caret (empty at the start).
    Range rangeForDeleteBackward() const;
    // Replaces `range` with `text`; the caret follows the new text.
    void replace(Range range, std::string_view text);

    std::string text_;
    Range selection_;
};

// A control: a view the user acts on. Its action fires only through the
// user's gestures (each control's user... methods; performClick: on a button
// too) and sendAction(); what a program sets never fires it. Firing the
// action emits an event on actionEvents() and sends the action message to
// the target, or, without one, along the responder chain from the control.
class Control : public View {
  public:
    std::string_view className() const override { return "NSControl"; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment) { alignment_ = alignment; }

    // --- Target and action

    std::shared_ptr<Responder> target() const { return target_.lock(); }
    void setTarget(std::weak_ptr<Responder> target) { target_ = std::move(target); }
    const std::string& action() const { return action_; }
    void setAction(std::string selector) { action_ = std::move(selector); }

    // One event each time the action fires.
    streams::Stream<ActionEvent> actionEvents() const { return actionEvents_.stream(); }

    // Fires the action: the event, then the action message (when one is set).
    void sendAction();

    // The field editor while the user edits the control, else null.
    virtual FieldEditor* currentEditor() const { return nullptr; }

    // Whether a user can act on the control now: enabled and shown to the
    // user (in a window on screen, on the selected tab, hidden by nothing).
    // Every gesture of the user asks this first and does nothing without it.
    bool acceptsUserInput() const { return enabled_ && isShownToUser(); }

  protected:
    Control() = default;

    // Ends the editing session of the control's window, if one runs, as a
    // click elsewhere does; what it posts may change anything, so a gesture
    // asks acceptsUserInput() again afterwards.
    void endEditingInWindow();

    // Posts `name` about this control (the address of the whole object, as
    // a shared_ptr to its own class gives it) on the default notification
    // center.
    void postNotification(std::string_view name) const;

  private:
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::natural;
    std::weak_ptr<Responder> target_;
    std::string action_;
    streams::Subject<ActionEvent> actionEvents_;
};

}  // namespace platform::appkit
