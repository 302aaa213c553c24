/*
 * Runs the editing sessions of text fields, with combo boxes and token fields built on top. A
 * session lasts as long as editor_ exists: userBeginEditing creates it, user edits pass through
 * replaceInEditor, and endEditing destroys it. TokenField changes the steps in between through
 * hooks such as acceptedInput, editorWillReplace and takeValueFromEditor. Its editor text holds
 * one mark per token, while the tokens' own text waits in editorTokens_ in the same order.
 * Notifications run observers in the middle of an edit, and these may end the session. Ranges
 * count UTF-16 units, but strings are searched and cut by UTF-8 bytes.
 */
#include "Platform/AppKit/TextField.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Platform/AppKit/Window.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::appkit {

namespace {

constexpr std::string_view kTokenMark = TokenField::objectReplacementCharacter;

std::size_t countTokenMarks(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(kTokenMark); at != std::string_view::npos;
         at = text.find(kTokenMark, at + kTokenMark.size())) {
        ++count;
    }
    return count;
}

// The field editor's text between `from` and `to` (UTF-16 units).
std::string_view editorSlice(const std::string& text, std::size_t from, std::size_t to) {
    // The result points into the given text, so it must be used or copied before the editor
    // changes.
    const std::size_t begin = utf8OffsetOfUTF16(text, from);
    const std::size_t end = utf8OffsetOfUTF16(text, to);
    return std::string_view(text).substr(begin, end - begin);
}

std::string joinTokens(const std::vector<std::string>& tokens) {
    std::string joined;
    for (const auto& token : tokens) {
        if (!joined.empty()) joined += ", ";
        joined += token;
    }
    return joined;
}

}  // namespace

// --- TextField

TextField::~TextField() = default;

// A value set during a session also replaces the editor's text and puts the caret at its end. This
// path posts no notification and sends nothing to edits_, unlike a user's edit.
void TextField::setStringValue(std::string value) {
    stringValue_ = std::move(value);
    if (editor_) {
        editor_->text_ = editorTextForValue();
        editor_->selection_ = Range{utf16Length(editor_->text_), 0};
    }
}

void TextField::setPlaceholderString(std::string placeholder) {
    placeholder_ = AttributedString(std::move(placeholder));
}

void TextField::setPlaceholderAttributedString(AttributedString placeholder) {
    placeholder_ = std::move(placeholder);
}

streams::Stream<std::string> TextField::textValues() const {
    // The stream holds the field weakly, so a subscriber does not keep it alive; once the field is
    // gone the closure yields nothing.
    const auto weakSelf = std::weak_ptr<const Responder>(weak_from_this());
    return detail::textStream(
        [weakSelf]() -> std::optional<std::string> {
            const auto self = std::static_pointer_cast<const TextField>(weakSelf.lock());
            if (!self) return std::nullopt;
            return self->stringValue();
        },
        edits_);
}

std::string TextField::acceptedInput(std::string_view text) const {
    std::string accepted;
    accepted.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        if (const auto decoded = foundation::decodeScalar(text, offset)) {
            accepted.append(text.substr(offset, decoded->length));
            offset += decoded->length;
        } else {
            // A byte that starts no valid character becomes U+FFFD and only that byte is skipped,
            // so decoding resumes at the next one: 'a', 0xFF, 'b' gives 'a', U+FFFD, 'b'.
            foundation::appendUTF8(accepted, U'\uFFFD');
            ++offset;
        }
    }
    return accepted;
}

bool TextField::userBeginEditing() {
    if (!editable_ || !acceptsUserInput()) return false;
    if (editor_) return true;
    const auto self = std::static_pointer_cast<TextField>(shared_from_this());
    const auto window = this->window();
    // The window's session with another field ends first; what it posts may
    // change anything, this field included.
    if (!window->makeFirstResponder(self)) return false;
    // The conditions are tested a second time because ending the other session may have disabled
    // this field or moved the focus. If the field still has the focus but can't edit, it gives it
    // up, so that it isn't left first responder without an editor.
    if (!editable_ || !acceptsUserInput() || window->firstResponder() != self) {
        if (window->firstResponder() == self) window->makeFirstResponder(nullptr);
        return false;
    }
    editor_ = std::make_unique<FieldEditor>();
    editor_->text_ = editorTextForValue();
    editor_->selection_ = Range{utf16Length(editor_->text_), 0};
    sessionChanged_ = false;
    return true;
}

bool TextField::resignFirstResponder() {
    // When endEditing itself gives up the focus, editor_ is already null here, which stops the two
    // from calling each other again.
    if (editor_) endEditing(false);
    return true;
}

// Carries out one user edit, opening a session if there is none. The begin notification goes out
// once per session, before its first change; the change notification and the stream follow when
// the new value is in place, so observers read the updated string.
bool TextField::replaceInEditor(Range range, std::string_view replacement) {
    if (!userBeginEditing()) return false;
    const auto keepAlive = weak_from_this().lock();
    if (!sessionChanged_) {
        sessionChanged_ = true;
        postNotification(controlTextDidBeginEditingNotification);
        // An observer may have ended the editing meanwhile.
        if (!editor_) return false;
    }
    // This must come before the text changes: TokenField finds the affected tokens by counting
    // marks in the old text.
    editorWillReplace(*editor_, range, replacement);
    editor_->replace(range, replacement);
    takeValueFromEditor(*editor_);
    userDidEdit();
    postNotification(controlTextDidChangeNotification);
    edits_.send(stringValue_);
    return true;
}

bool TextField::userType(std::string_view text) {
    if (!userBeginEditing()) return false;
    const std::string accepted = acceptedInput(text);
    if (accepted.empty() && !text.empty()) return false;
    // Each grapheme cluster is an edit of its own, so typing "abc" posts three change
    // notifications. The selection is read afresh each time because the previous edit moved it,
    // and typing stops if an observer ended the session.
    for (const auto character : foundation::graphemeClusters(accepted)) {
        if (!editor_ || !replaceInEditor(editor_->selectedRange(), character)) return false;
    }
    return true;
}

bool TextField::userPaste(std::string_view text) {
    if (!userBeginEditing()) return false;
    const std::string accepted = acceptedInput(text);
    if (accepted.empty() && !text.empty()) return false;
    // A paste is a single edit whatever its length. Pasting an empty string still replaces the
    // selection, and so deletes it.
    return replaceInEditor(editor_->selectedRange(), accepted);
}

bool TextField::userDeleteBackward() {
    if (!userBeginEditing()) return false;
    const Range range = editor_->rangeForDeleteBackward();
    // With nothing to delete the key still counts as handled, but the session isn't marked as
    // changed and nothing is posted.
    if (range.length == 0) return true;
    return replaceInEditor(range, "");
}

bool TextField::userEndEditing() {
    return endEditing(false);
}

bool TextField::userPressReturn() {
    // Return on an idle field opens a session just to close it, so the action is sent even then.
    if (!userBeginEditing()) return false;
    return endEditing(true);
}

bool TextField::endEditing(bool pressedReturn) {
    if (!editor_) return false;
    const auto keepAlive = weak_from_this().lock();
    // The hook needs the editor's last text, so it runs before the editor is destroyed. The
    // changed flag is likewise saved before it is reset.
    editingWillEnd(*editor_);
    const bool changed = sessionChanged_;
    editor_.reset();
    sessionChanged_ = false;
    if (const auto window = this->window(); window && window->firstResponder().get() == this) {
        window->makeFirstResponder(nullptr);
    }
    if (changed) postNotification(controlTextDidEndEditingNotification);
    // Return sends the action even if nothing was edited; any other ending needs both a change and
    // sendsActionOnEndEditing_.
    if (pressedReturn || (changed && sendsActionOnEndEditing_)) sendAction();
    return true;
}

// --- ComboBox

const std::string& ComboBox::itemObjectValueAtIndex(long index) const {
    if (index < 0 || index >= numberOfItems()) throw std::out_of_range("combo box item index");
    return items_[static_cast<std::size_t>(index)];
}

void ComboBox::addItemWithObjectValue(std::string value) {
    items_.push_back(std::move(value));
}

void ComboBox::addItemsWithObjectValues(const std::vector<std::string>& values) {
    items_.insert(items_.end(), values.begin(), values.end());
}

void ComboBox::removeAllItems() {
    items_.clear();
    selected_ = -1;
}

long ComboBox::indexOfItemWithObjectValue(std::string_view value) const {
    // With duplicates the first match wins.
    const auto found = std::find(items_.begin(), items_.end(), value);
    return found == items_.end() ? -1 : static_cast<long>(found - items_.begin());
}

void ComboBox::selectItemAtIndex(long index) {
    // A negative index clears the selection but leaves the text as it is. An index past the end
    // throws in the lookup below, before text or selection change.
    if (index < 0) {
        selected_ = -1;
        return;
    }
    setStringValue(itemObjectValueAtIndex(index));
    selected_ = index;
}

void ComboBox::selectItemWithObjectValue(std::string_view value) {
    // A value not in the list gives -1, which deselects.
    selectItemAtIndex(indexOfItemWithObjectValue(value));
}

void ComboBox::deselectItemAtIndex(long index) {
    if (index == selected_) selected_ = -1;
}

void ComboBox::performClick(foundation::Object* /*sender*/) {
    if (isEnabled()) listOpen_ = true;
}

bool ComboBox::userOpenPopUpList() {
    if (!acceptsUserInput()) return false;
    listOpen_ = true;
    return true;
}

bool ComboBox::userPickItem(long index) {
    // Bounds are tested here so that a bad pick returns false rather than throwing from
    // selectItemAtIndex.
    if (!acceptsUserInput() || index < 0 || index >= numberOfItems()) return false;
    selectItemAtIndex(index);
    listOpen_ = false;
    sendAction();
    return true;
}

// --- TokenField

foundation::Value TokenField::objectValue() const {
    // Outside a session the value is the finished tokens; during one it is tokens and loose typed
    // text, mixed in the order they appear.
    if (!currentEditor()) return foundation::Value::List(tokens_.begin(), tokens_.end());
    return editingValue_;
}

void TokenField::setObjectValue(const foundation::Value& value) {
    // Strings in a list are kept and its other elements skipped; a value that is neither list nor
    // string leaves the field empty.
    tokens_.clear();
    if (const auto* list = value.getIf<foundation::Value::List>()) {
        for (const auto& element : *list) {
            if (const auto* text = element.getIf<std::string>()) tokens_.push_back(*text);
        }
    } else if (const auto* text = value.getIf<std::string>()) {
        tokens_.push_back(*text);
    }
    // The session's copies are replaced along with tokens_, so updateStringValue gives the same
    // string whether or not an editor is open.
    editorTokens_ = tokens_;
    editingValue_ = foundation::Value::List(tokens_.begin(), tokens_.end());
    updateStringValue();
    // What the field editor shows follows (setStringValue rebuilds it).
    setStringValue(stringValue());
}

std::string TokenField::editorTextForValue() const {
    std::string text;
    for (std::size_t i = 0; i < editorTokens_.size(); ++i) text += kTokenMark;
    return text;
}

std::string TokenField::acceptedInput(std::string_view text) const {
    // Only the field makes tokens: an object replacement character of the
    // user's text (pasted from a document with attachments) would read as a
    // token that is not there, so the field refuses it.
    // Well-formed first: removing a whole character then joins no bytes
    // into a new one.
    std::string accepted = TextField::acceptedInput(text);
    // The search resumes at the same offset, since erasing moves the following text there; this
    // also catches adjacent marks.
    for (auto at = accepted.find(kTokenMark); at != std::string::npos; at = accepted.find(kTokenMark, at)) {
        accepted.erase(at, kTokenMark.size());
    }
    return accepted;
}

void TokenField::editorWillReplace(const FieldEditor& editor, Range range,
                                   std::string_view /*replacement*/) {
    const std::string& text = editor.string();
    // Every mark of the field editor is one of the tokens, in order; the
    // bounds only guard that.
    const std::size_t count = editorTokens_.size();
    // Marks before the range give the index of the first token touched, marks inside it the number
    // to remove. With tokens [X, Y], text mark-"ab"-mark and range {1, 3}, before is 1 and inside
    // is 1: Y goes, and any inserting tokens take its place after X.
    const std::size_t before = std::min(countTokenMarks(editorSlice(text, 0, range.location)), count);
    const std::size_t inside =
        std::min(countTokenMarks(editorSlice(text, range.location, range.end())), count - before);
    const auto first = editorTokens_.begin() + static_cast<long>(before);
    editorTokens_.erase(first, first + static_cast<long>(inside));
    editorTokens_.insert(editorTokens_.begin() + static_cast<long>(before),
                         insertingTokens_.begin(), insertingTokens_.end());
    // Emptied so that the next plain edit doesn't insert the same tokens again.
    insertingTokens_.clear();
}

void TokenField::takeValueFromEditor(const FieldEditor& editor) {
    foundation::Value::List value;
    std::size_t token = 0;
    std::string_view text = editor.string();
    // Cuts the text at each mark, taking typed stretches as they are and the next token for each
    // mark. Text "ab"-mark-"c" with tokens [X] gives ["ab", "X", "c"]. A mark at the very start
    // adds no empty string before its token.
    while (!text.empty()) {
        const std::size_t mark = text.find(kTokenMark);
        if (mark != 0) {
            value.emplace_back(std::string(text.substr(0, mark)));
            if (mark == std::string_view::npos) break;
        }
        if (token < editorTokens_.size()) value.emplace_back(editorTokens_[token++]);
        text.remove_prefix(mark + kTokenMark.size());
    }
    editingValue_ = std::move(value);
    updateStringValue();
}

void TokenField::updateStringValue() {
    if (!currentEditor()) {
        storeStringValue(joinTokens(tokens_));
        return;
    }
    std::vector<std::string> elements;
    for (const auto& element : editingValue_) {
        if (const auto* text = element.getIf<std::string>()) elements.push_back(*text);
    }
    // Calling setStringValue here would rebuild the editor from its marks alone and lose the text
    // being typed.
    storeStringValue(joinTokens(elements));
}

// Finds the loose text between the last mark and the caret, or the start of the selection. For
// mark-"ab" with the caret at 3, the mark ends at UTF-16 offset 1, so the result is {1, 2}.
Range TokenField::typedRangeBeforeCaret(const FieldEditor& editor) const {
    const std::string before = editor.stringBeforeSelection();
    const std::size_t mark = before.rfind(kTokenMark);
    const std::size_t start = mark == std::string::npos ? 0 : mark + kTokenMark.size();
    const std::size_t from = utf16Length(std::string_view(before).substr(0, start));
    return Range{from, editor.selectedRange().location - from};
}

bool TokenField::userType(std::string_view text) {
    if (!userBeginEditing()) return false;
    const std::string accepted = acceptedInput(text);
    if (accepted.empty() && !text.empty()) return false;
    for (const auto character : foundation::graphemeClusters(accepted)) {
        // The editor is fetched again for each character because an observer of the previous edit
        // may have destroyed it.
        FieldEditor* editor = currentEditor();
        if (!editor) return false;
        // Ordinary characters are inserted as they come. A tokenizing character is never inserted
        // itself: it only closes the text before the caret.
        if (tokenizingCharacters_.find(character) == std::string::npos) {
            if (!replaceInEditor(editor->selectedRange(), character)) return false;
            continue;
        }
        // The text typed before the caret becomes a token, in place of
        // itself and of any selection.
        const Range typed = typedRangeBeforeCaret(*editor);
        const Range range{typed.location, typed.length + editor->selectedRange().length};
        const std::string token = foundation::trimmingWhitespaceAndNewlines(
            editorSlice(editor->string(), typed.location, typed.end()));
        // Blank text makes no token: it is removed together with the selection, and if there is
        // neither, the character has no effect.
        if (token.empty()) {
            if (range.length > 0 && !replaceInEditor(range, "")) return false;
            continue;
        }
        // Handed over to editorWillReplace, which puts the token in the list at the position of
        // the new mark. Typing "ab" and then a tokenizing character in an empty field leaves one
        // mark and the token "ab".
        insertingTokens_ = {token};
        if (!replaceInEditor(range, kTokenMark)) {
            // An edit that stops before editorWillReplace would leave the token waiting, and the
            // next edit would insert it.
            insertingTokens_.clear();
            return false;
        }
    }
    return true;
}

std::optional<std::vector<std::string>> TokenField::userWaitsForCompletions() {
    FieldEditor* editor = currentEditor();
    if (!editor || !acceptsUserInput()) return std::nullopt;
    const Range typed = typedRangeBeforeCaret(*editor);
    const std::string substring(editorSlice(editor->string(), typed.location, typed.end()));
    // Counts only the tokens ahead of the typed text, so after two tokens the index is 2.
    const long tokenIndex =
        static_cast<long>(countTokenMarks(editorSlice(editor->string(), 0, typed.location)));
    long selected = 0;
    // Old completions are dropped first, so none survive when there is no delegate to ask.
    completions_.reset();
    if (const auto delegate = delegate_.lock()) {
        completions_ =
            delegate->tokenFieldCompletionsForSubstring(*this, substring, tokenIndex, &selected);
    }
    selectedCompletion_ = completions_ ? selected : -1;
    return completions_;
}

bool TokenField::userChooseCompletion(std::size_t index) {
    FieldEditor* editor = currentEditor();
    if (!editor || !acceptsUserInput() || !completions_ || index >= completions_->size()) {
        return false;
    }
    // Copied out because the list it belongs to is cleared on the next line.
    const std::string completion = (*completions_)[index];
    completions_.reset();
    selectedCompletion_ = -1;
    // A completion is text like any other the user puts in.
    const std::string accepted = acceptedInput(completion);
    if (accepted.empty() && !completion.empty()) return false;
    // The completion goes in as loose text, not as a token; a tokenizing character or the end of
    // editing turns it into one.
    return replaceInEditor(typedRangeBeforeCaret(*editor), accepted);
}

void TokenField::editingWillEnd(const FieldEditor& editor) {
    // Every stretch of typed text left becomes a token.
    takeValueFromEditor(editor);
    tokens_.clear();
    for (const auto& element : editingValue_) {
        if (const auto* text = element.getIf<std::string>()) {
            auto token = foundation::trimmingWhitespaceAndNewlines(*text);
            // Stretches that are blank after trimming are dropped: a token X followed by " ab "
            // ends as [X, "ab"].
            if (!token.empty()) tokens_.push_back(std::move(token));
        }
    }
    // The next session builds its marks from editorTokens_, so it must match the final tokens.
    editorTokens_ = tokens_;
    editingValue_ = foundation::Value::List(tokens_.begin(), tokens_.end());
    storeStringValue(joinTokens(tokens_));
    completions_.reset();
    selectedCompletion_ = -1;
}

}  // namespace platform::appkit
