#pragma once

#include <string>
#include <string_view>

#include "Platform/AppKit/Control.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/Streams/Stream.hpp"

namespace platform::appkit {

// A view of multi-line text that the user edits in place (it is its own
// editor). Each change by the user posts textDidChangeNotification about the
// view and emits the new text on textValues(); setting the text from code
// does neither.
class TextView : public View {
  public:
    std::string_view className() const override { return "NSTextView"; }

    const std::string& string() const { return editor_.string(); }
    // Replaces the text; the caret goes to its end.
    void setString(std::string text);
    Range selectedRange() const { return editor_.selectedRange(); }
    void setSelectedRange(Range range) { editor_.setSelectedRange(range); }

    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    // The text: the current text when subscribed, then the text after each
    // edit by the user.
    streams::Stream<std::string> textValues() const;

    // --- The user's gestures: only an editable view shown to the user takes
    // --- one (it becomes its window's first responder, ending the editing
    // --- of a field); any other does nothing and answers false.

    // Types `text`, one edit per user-perceived character.
    bool userType(std::string_view text);
    // Pastes `text` as one edit.
    bool userPaste(std::string_view text);
    bool userDeleteBackward();

  private:
    // Whether the user can edit the view now; it takes the keystrokes.
    bool takeUserInput();
    bool edit(Range range, std::string_view replacement);

    FieldEditor editor_;
    bool editable_ = true;
    streams::Subject<std::string> edits_;
};

}  // namespace platform::appkit
