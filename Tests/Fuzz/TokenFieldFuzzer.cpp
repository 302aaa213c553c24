// Random edit scripts on the tags field and a text field of one window:
// typing, pasting, deleting, clicks anywhere in the text, completions,
// tokens set by code, and moving between the two fields.
//
// After every step: the token field's value holds one element per token of
// its field editor and one per stretch of typed text (no edit ever puts a
// token into the field editor that the field does not have); the
// selections lie within the text; at most one field of the window is being
// edited, and it is the window's first responder; reading the typed token
// stays within the value.

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Extensions/TokenFieldAdditions.hpp"
#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace appkit = platform::appkit;
namespace pf = platform::foundation;
using zavro::fuzz::printable;

const std::string kMark(appkit::TokenField::objectReplacementCharacter);

// Pieces that meet the field's edge cases: its token mark, its tokenizing
// character, white space, a combining accent, a surrogate pair, CR LF and
// bytes that are no UTF-8.
std::string piece(FuzzedDataProvider& provider) {
    static const char* const pieces[] = {
        "\xEF\xBF\xBC", ",", " ", "a", "e", "\xCC\x81", "\xC3\xA9", "\xF0\x9F\x98\x80",
        "\r\n", "\xE2\x82", "\xFF", "news"};
    if (provider.ConsumeBool()) {
        return pieces[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(pieces) - 1)];
    }
    return provider.ConsumeRandomLengthString(6);
}

std::string text(FuzzedDataProvider& provider) {
    std::string result;
    const int count = provider.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) result += piece(provider);
    return result;
}

class Completions : public appkit::TokenFieldDelegate {
  public:
    std::vector<std::string> offered;
    std::optional<std::vector<std::string>> tokenFieldCompletionsForSubstring(
        appkit::TokenField&, const std::string&, long, long* selected) override {
        if (selected) *selected = -1;
        return offered;
    }
};

std::size_t countMarks(std::string_view text) {
    std::size_t count = 0;
    for (auto at = text.find(kMark); at != std::string_view::npos; at = text.find(kMark, at + kMark.size())) {
        ++count;
    }
    return count;
}

// Stretches of the text between marks that are not empty.
std::size_t countStretches(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const auto mark = text.find(kMark);
        if (mark != 0) ++count;
        if (mark == std::string_view::npos) break;
        text.remove_prefix(mark + kMark.size());
    }
    return count;
}

void checkEditor(const appkit::FieldEditor& editor, const std::string& detail) {
    const std::size_t length = appkit::utf16Length(editor.string());
    const appkit::Range selection = editor.selectedRange();
    FUZZ_CHECK(selection.location <= length, detail);
    FUZZ_CHECK(selection.length <= length - selection.location, detail);
}

void check(const appkit::Window& window, const appkit::TokenField& tags,
           const appkit::TextField& title, const std::string& script) {
    const std::string detail = script + " | editor " +
                               printable(tags.currentEditor() ? tags.currentEditor()->string() : "");
    FUZZ_CHECK(!(tags.currentEditor() && title.currentEditor()), detail);
    if (const auto* editor = tags.currentEditor()) {
        FUZZ_CHECK(window.firstResponder().get() == &tags, detail);
        checkEditor(*editor, detail);
        const pf::Value objectValue = tags.objectValue();
        const auto* value = objectValue.getIf<pf::Value::List>();
        FUZZ_CHECK(value != nullptr, detail);
        FUZZ_CHECK(value->size() == countMarks(editor->string()) + countStretches(editor->string()),
                   detail);
        // The typed token is read by position: it must stay in bounds.
        (void)zavro::currentToken(tags);
    } else {
        FUZZ_CHECK(zavro::currentTokenIndex(tags) == 0, detail);
    }
    if (const auto* editor = title.currentEditor()) {
        FUZZ_CHECK(window.firstResponder().get() == &title, detail);
        checkEditor(*editor, detail);
        FUZZ_CHECK(editor->string() == title.stringValue(), detail);
    }
    if (!tags.currentEditor() && !title.currentEditor()) {
        FUZZ_CHECK(window.firstResponder() == nullptr, detail);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    auto window = std::make_shared<appkit::Window>();
    auto content = std::make_shared<appkit::View>();
    auto tags = std::make_shared<appkit::TokenField>();
    auto title = std::make_shared<appkit::TextField>();
    auto completions = std::make_shared<Completions>();
    content->addSubview(tags);
    content->addSubview(title);
    window->setContentView(content);
    window->orderFront();
    tags->setDelegate(completions);

    std::string script;
    for (int step = 0; step < 64 && provider.remaining_bytes() > 0; ++step) {
        appkit::TextField& field = provider.ConsumeBool() ? static_cast<appkit::TextField&>(*tags)
                                                          : *title;
        const std::string name = &field == tags.get() ? "tags" : "title";
        switch (provider.ConsumeIntegralInRange(0, 9)) {
            case 0: {
                const std::string typed = text(provider);
                script += name + " type " + printable(typed) + "; ";
                field.userType(typed);
                break;
            }
            case 1: {
                const std::string pasted = text(provider);
                script += name + " paste " + printable(pasted) + "; ";
                field.userPaste(pasted);
                break;
            }
            case 2:
                script += name + " delete; ";
                field.userDeleteBackward();
                break;
            case 3: {
                const auto location = provider.ConsumeIntegralInRange<std::size_t>(0, 40);
                const auto length = provider.ConsumeIntegralInRange<std::size_t>(0, 40);
                script += name + " click " + std::to_string(location) + "+" +
                          std::to_string(length) + "; ";
                if (auto* editor = field.currentEditor()) {
                    editor->setSelectedRange(appkit::Range{location, length});
                }
                break;
            }
            case 4:
                script += name + " begin; ";
                field.userBeginEditing();
                break;
            case 5:
                script += name + " end; ";
                field.userEndEditing();
                break;
            case 6: {
                completions->offered.clear();
                const int count = provider.ConsumeIntegralInRange(0, 3);
                for (int i = 0; i < count; ++i) completions->offered.push_back(text(provider));
                const auto chosen = provider.ConsumeIntegralInRange<std::size_t>(0, 3);
                script += "complete " + std::to_string(chosen) + "; ";
                tags->userWaitsForCompletions();
                tags->userChooseCompletion(chosen);
                break;
            }
            case 7: {
                pf::Value::List tokens;
                const int count = provider.ConsumeIntegralInRange(0, 3);
                for (int i = 0; i < count; ++i) tokens.emplace_back(text(provider));
                script += "set tokens; ";
                tags->setObjectValue(tokens);
                break;
            }
            case 8:
                script += name + " return; ";
                field.userPressReturn();
                break;
            default:
                script += "set title; ";
                title->setStringValue(text(provider));
                break;
        }
        check(*window, *tags, *title, script);
    }
    window->close();
    FUZZ_CHECK(!tags->currentEditor() && !title->currentEditor(), script);
    return 0;
}
