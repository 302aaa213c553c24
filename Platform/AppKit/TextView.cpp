/*
 * Turns the user's gestures on a text view into edits of its own field editor. Typing, pasting and
 * deleting go through edit(), which claims the keystrokes with takeUserInput(), changes the text,
 * posts the change notification and then sends the new text to textValues() subscribers.
 * setString() writes the editor directly, so it reaches neither.
 */
#include "Platform/AppKit/TextView.hpp"

#include <utility>

#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::appkit {

void TextView::setString(std::string text) {
    editor_.text_ = std::move(text);
    editor_.selection_ = Range{utf16Length(editor_.text_), 0};
}

// The stream holds the view weakly, so a subscription doesn't keep it alive; once the view is gone
// there is no current text to give.
streams::Stream<std::string> TextView::textValues() const {
    const auto weakSelf = std::weak_ptr<const Responder>(weak_from_this());
    return detail::textStream(
        [weakSelf]() -> std::optional<std::string> {
            const auto self = std::static_pointer_cast<const TextView>(weakSelf.lock());
            if (!self) return std::nullopt;
            return self->string();
        },
        edits_);
}

bool TextView::takeUserInput() {
    if (!editable_ || !isShownToUser()) return false;
    // The view takes the keystrokes: a field being edited in its window ends
    // its session first, and what that posts may change this view too.
    const auto window = this->window();
    if (!window->makeFirstResponder(shared_from_this())) return false;
    // Checked again because observers of the ended session may have hidden this view or made it
    // read-only.
    return editable_ && isShownToUser();
}

bool TextView::edit(Range range, std::string_view replacement) {
    if (!takeUserInput()) return false;
    // An observer may drop the last outside reference to the view; this one keeps edits_ valid
    // until the send below.
    const auto keepAlive = weak_from_this().lock();
    editor_.replace(range, replacement);
    streams::NotificationCenter::defaultCenter().post(std::string(textDidChangeNotification),
                                                      dynamic_cast<const void*>(this));
    edits_.send(editor_.string());
    return true;
}

bool TextView::userType(std::string_view text) {
    if (!takeUserInput()) return false;
    for (const auto character : foundation::graphemeClusters(text)) {
        // The selection is read afresh for each character, since observers run between edits. If
        // one stops the view taking input, typing ends with false and the earlier characters stay.
        if (!edit(editor_.selectedRange(), character)) return false;
    }
    return true;
}

bool TextView::userPaste(std::string_view text) {
    return edit(editor_.selectedRange(), text);
}

bool TextView::userDeleteBackward() {
    // Claimed before the range is computed, as ending another field's session may change this
    // text.
    if (!takeUserInput()) return false;
    const Range range = editor_.rangeForDeleteBackward();
    // Nothing to delete still counts as a gesture taken, but posts nothing.
    if (range.length == 0) return true;
    return edit(range, "");
}

}  // namespace platform::appkit
