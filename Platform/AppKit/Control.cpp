#include "Platform/AppKit/Control.hpp"

#include <algorithm>
#include <vector>

#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::appkit {

namespace {

// The UTF-16 offsets at which the user-perceived characters of `text` begin,
// and its length last.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    for (const auto character : foundation::graphemeClusters(text)) {
        boundaries.push_back(boundaries.back() + utf16Length(character));
    }
    return boundaries;
}

}  // namespace

void FieldEditor::setSelectedRange(Range range) {
    // A click lands between characters, never inside one (between the two
    // halves of a surrogate pair, or a letter and its accent): the selection
    // grows to the characters that it touches.
    const auto boundaries = characterBoundaries(text_);
    const std::size_t length = boundaries.back();
    const std::size_t from = std::min(range.location, length);
    const std::size_t to = from + std::min(range.length, length - from);
    const std::size_t start = *(std::upper_bound(boundaries.begin(), boundaries.end(), from) - 1);
    // A caret inside a character goes before it.
    const std::size_t end =
        to == from ? start : *std::lower_bound(boundaries.begin(), boundaries.end(), to);
    selection_ = Range{start, end - start};
}

std::string FieldEditor::stringBeforeSelection() const {
    return text_.substr(0, utf8OffsetOfUTF16(text_, selection_.location));
}

Range FieldEditor::rangeForDeleteBackward() const {
    if (selection_.length > 0 || selection_.location == 0) return selection_;
    // The character that ends at or contains the caret's left side.
    const auto boundaries = characterBoundaries(text_);
    const auto after = std::lower_bound(boundaries.begin(), boundaries.end(), selection_.location);
    if (after == boundaries.begin() || after == boundaries.end()) return Range{selection_.location, 0};
    const std::size_t start = *(after - 1);
    return Range{start, *after - start};
}

void FieldEditor::replace(Range range, std::string_view text) {
    const std::size_t from = utf8OffsetOfUTF16(text_, range.location);
    const std::size_t to = utf8OffsetOfUTF16(text_, range.end());
    text_.replace(from, to - from, text);
    // The caret follows the new text, at the end of the character in which
    // the new text ends (it may join the character after it).
    const auto boundaries = characterBoundaries(text_);
    const std::size_t caret = std::min(range.location + utf16Length(text), boundaries.back());
    selection_ = Range{*std::lower_bound(boundaries.begin(), boundaries.end(), caret), 0};
}

namespace detail {

streams::Stream<std::string> textStream(std::function<std::optional<std::string>()> current,
                                        const streams::Subject<std::string>& edits) {
    return streams::Stream<std::string>(
        [current = std::move(current), edits](streams::Stream<std::string>::Handler handler) {
            if (const auto text = current()) handler(*text);
            return edits.stream().subscribe(std::move(handler));
        });
}

}  // namespace detail

void Control::sendAction() {
    // The action may release the control's owner.
    const auto keepAlive = weak_from_this().lock();
    actionEvents_.send(ActionEvent{this});
    if (action_.empty()) return;
    if (const auto target = target_.lock()) {
        target->performAction(action_, this);
    } else {
        tryToPerform(action_, this);
    }
}

void Control::endEditingInWindow() {
    const auto keepAlive = weak_from_this().lock();
    if (const auto window = this->window()) window->makeFirstResponder(nullptr);
}

void Control::postNotification(std::string_view name) const {
    streams::NotificationCenter::defaultCenter().post(std::string(name),
                                                      dynamic_cast<const void*>(this));
}

}  // namespace platform::appkit
