#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Control.hpp"
#include "Platform/Foundation/Value.hpp"
#include "Platform/Streams/Stream.hpp"

namespace platform::appkit {

// A text field: a label, or an editable field the user types into.
//
// The user edits through a field editor (currentEditor()), which exists from
// the moment editing begins until it ends. The first change of an editing
// session posts controlTextDidBeginEditingNotification (before the change),
// every change posts controlTextDidChangeNotification and emits the new text
// on textValues(), and the end of a session that had changes posts
// controlTextDidEndEditingNotification. Return ends editing and fires the
// action. Setting values from code posts and emits nothing.
//
// While it is being edited the field is its window's first responder: a
// window edits one field at a time, and the session ends (posting as above)
// when the user begins to edit another field, clicks a button, or the field
// leaves the window.
class TextField : public Control {
  public:
    TextField() = default;
    ~TextField() override;

    std::string_view className() const override { return "NSTextField"; }

    const std::string& stringValue() const { return stringValue_; }
    // Also what the field editor shows while the user edits.
    void setStringValue(std::string value);

    // The plain text of the placeholder.
    std::string placeholderString() const { return placeholder_.string(); }
    void setPlaceholderString(std::string placeholder);
    const AttributedString& placeholderAttributedString() const { return placeholder_; }
    void setPlaceholderAttributedString(AttributedString placeholder);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isAutomaticTextCompletionEnabled() const { return automaticTextCompletion_; }
    void setAutomaticTextCompletionEnabled(bool enabled) { automaticTextCompletion_ = enabled; }
    // Whether ending an editing session that changed the text fires the
    // action (off: only Return does).
    bool sendsActionOnEndEditing() const { return sendsActionOnEndEditing_; }
    void setSendsActionOnEndEditing(bool sends) { sendsActionOnEndEditing_ = sends; }

    // The field's text: the current text when subscribed, then the text after
    // each edit by the user.
    streams::Stream<std::string> textValues() const;

    FieldEditor* currentEditor() const override { return editor_.get(); }

    // Ends the editing session, if one runs, as leaving the field does.
    bool resignFirstResponder() override;

    // --- The user's gestures. Each answers whether it took effect: only an
    // --- editable field that accepts the user's input (acceptsUserInput())
    // --- takes one; any other does nothing and answers false.

    // Clicks into the field: editing begins, with the caret at the end;
    // nothing is posted until the first change.
    bool userBeginEditing();
    // Types `text`, one edit per user-perceived character.
    virtual bool userType(std::string_view text);
    // Pastes `text` as one edit. False also when the field refuses every
    // character of it.
    bool userPaste(std::string_view text);
    // Deletes the selection, or the character before the caret.
    bool userDeleteBackward();
    // Leaves the field (Tab, a click elsewhere).
    bool userEndEditing();
    // Presses Return: editing ends and the action fires.
    bool userPressReturn();

  protected:
    // What the field takes of a text that the user types or pastes: Unicode
    // text, each byte that is not well-formed UTF-8 read as U+FFFD (as text
    // from outside arrives), less what a field refuses.
    virtual std::string acceptedInput(std::string_view text) const;
    // What the field editor shows when editing begins.
    virtual std::string editorTextForValue() const { return stringValue_; }
    // Reads the field's value from the field editor after each change.
    virtual void takeValueFromEditor(const FieldEditor& editor) { stringValue_ = editor.string(); }
    // Just before the field editor replaces `range` of its text.
    virtual void editorWillReplace(const FieldEditor& /*editor*/, Range /*range*/,
                                   std::string_view /*replacement*/) {}
    // After the user's edit has been applied and posted.
    virtual void userDidEdit() {}
    // When editing ends, before the field editor goes.
    virtual void editingWillEnd(const FieldEditor& /*editor*/) {}

    // One edit by the user: replaces `range` of the field editor's text.
    bool replaceInEditor(Range range, std::string_view replacement);
    // Sets the text without touching the field editor.
    void storeStringValue(std::string value) { stringValue_ = std::move(value); }

  private:
    bool endEditing(bool pressedReturn);

    std::string stringValue_;
    AttributedString placeholder_;
    bool editable_ = true;
    bool automaticTextCompletion_ = true;
    bool sendsActionOnEndEditing_ = false;
    std::unique_ptr<FieldEditor> editor_;
    bool sessionChanged_ = false;
    streams::Subject<std::string> edits_;
};

// A text field with a list of items to pick from. The user picks an item from
// the pop-up list (which fires the action) or types a text of their own (which
// clears the selection). Indexes are -1 for none.
class ComboBox : public TextField {
  public:
    std::string_view className() const override { return "NSComboBox"; }

    long numberOfItems() const { return static_cast<long>(items_.size()); }
    const std::vector<std::string>& objectValues() const { return items_; }
    // Throws std::out_of_range for an index beyond the items.
    const std::string& itemObjectValueAtIndex(long index) const;
    void addItemWithObjectValue(std::string value);
    void addItemsWithObjectValues(const std::vector<std::string>& values);
    void removeAllItems();
    long indexOfItemWithObjectValue(std::string_view value) const;

    long indexOfSelectedItem() const { return selected_; }
    // Selects the item and shows its text; -1 deselects.
    void selectItemAtIndex(long index);
    // Selects the first item equal to `value`; deselects when there is none.
    void selectItemWithObjectValue(std::string_view value);
    void deselectItemAtIndex(long index);

    // Opens the pop-up list, as a click on the arrow does. Nothing fires.
    void performClick(foundation::Object* sender);
    bool isPopUpListOpen() const { return listOpen_; }

    // --- The user's gestures

    // Clicks the arrow: the list opens.
    bool userOpenPopUpList();
    // Picks an item from the list: it is selected and shown, the list closes
    // and the action fires.
    bool userPickItem(long index);

  protected:
    void userDidEdit() override { selected_ = -1; }

  private:
    std::vector<std::string> items_;
    long selected_ = -1;
    bool listOpen_ = false;
};

class TokenField;

// Offers completions for the token being typed.
class TokenFieldDelegate {
  public:
    virtual ~TokenFieldDelegate() = default;

    // The completions for `substring` (the token typed so far) at token
    // `tokenIndex`; none offers none. `selectedIndex` points at the index of
    // the completion to preselect (0 on entry, -1 for none).
    virtual std::optional<std::vector<std::string>> tokenFieldCompletionsForSubstring(
        TokenField& tokenField, const std::string& substring, long tokenIndex,
        long* selectedIndex) = 0;
};

// A field of tokens. While the user edits, the field editor shows each token
// as one object replacement character (U+FFFC) and the text being typed as
// it is (the field refuses that character in what the user types, pastes or
// completes, so that every one in the field editor is a token); a tokenizing character (",") or the end of editing turns the typed
// text into a token. The object value is the list of strings: the tokens
// and, while the user types, each stretch of typed text as an element of its
// own in its place.
class TokenField : public TextField {
  public:
    static constexpr std::string_view objectReplacementCharacter = "\xEF\xBF\xBC";

    std::string_view className() const override { return "NSTokenField"; }

    // A list of strings (see above).
    foundation::Value objectValue() const;
    // A list sets the tokens to its string elements, a string sets one token,
    // anything else leaves no token. Also what the field editor shows.
    void setObjectValue(const foundation::Value& value);

    double completionDelay() const { return completionDelay_; }
    void setCompletionDelay(double seconds) { completionDelay_ = seconds; }
    const std::string& tokenizingCharacters() const { return tokenizingCharacters_; }
    void setTokenizingCharacters(std::string characters) {
        tokenizingCharacters_ = std::move(characters);
    }

    std::shared_ptr<TokenFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TokenFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    // The completions on offer and the preselected one (-1 for none).
    const std::optional<std::vector<std::string>>& completions() const { return completions_; }
    long selectedCompletionIndex() const { return selectedCompletion_; }

    // --- The user's gestures

    // Typing a tokenizing character turns the text typed before it into a
    // token, as one edit.
    bool userType(std::string_view text) override;
    // The completion delay has passed while typing: the delegate is asked
    // for completions of the text typed since the last token.
    std::optional<std::vector<std::string>> userWaitsForCompletions();
    // Chooses a completion: it replaces the text typed since the last token.
    bool userChooseCompletion(std::size_t index);

  protected:
    std::string acceptedInput(std::string_view text) const override;
    std::string editorTextForValue() const override;
    void takeValueFromEditor(const FieldEditor& editor) override;
    void editorWillReplace(const FieldEditor& editor, Range range,
                           std::string_view replacement) override;
    void editingWillEnd(const FieldEditor& editor) override;

  private:
    // The range of typed text (no token) that ends at the caret.
    Range typedRangeBeforeCaret(const FieldEditor& editor) const;
    void updateStringValue();

    std::vector<std::string> tokens_;        // when not editing
    std::vector<std::string> editorTokens_;  // the tokens in the field editor, in order
    std::vector<std::string> insertingTokens_;
    foundation::Value::List editingValue_;
    double completionDelay_ = 0;
    std::string tokenizingCharacters_ = ",";
    std::weak_ptr<TokenFieldDelegate> delegate_;
    std::optional<std::vector<std::string>> completions_;
    long selectedCompletion_ = -1;
};

}  // namespace platform::appkit
