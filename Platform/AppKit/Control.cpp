#include "Platform/AppKit/Control.hpp"

#include <algorithm>

#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::appkit {

void FieldEditor::setSelectedRange(Range range) {
    const std::size_t length = utf16Length(text_);
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    selection_ = range;
}

std::string FieldEditor::stringBeforeSelection() const {
    return text_.substr(0, utf8OffsetOfUTF16(text_, selection_.location));
}

Range FieldEditor::rangeForDeleteBackward() const {
    if (selection_.length > 0 || selection_.location == 0) return selection_;
    const std::string before = stringBeforeSelection();
    const auto characters = foundation::graphemeClusters(before);
    const std::size_t last = characters.empty() ? 0 : utf16Length(characters.back());
    return Range{selection_.location - last, last};
}

void FieldEditor::replace(Range range, std::string_view text) {
    const std::size_t from = utf8OffsetOfUTF16(text_, range.location);
    const std::size_t to = utf8OffsetOfUTF16(text_, range.end());
    text_.replace(from, to - from, text);
    selection_ = Range{range.location + utf16Length(text), 0};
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

void Control::postNotification(std::string_view name) const {
    streams::NotificationCenter::defaultCenter().post(std::string(name),
                                                      dynamic_cast<const void*>(this));
}

}  // namespace platform::appkit
