#pragma once

// The popover's lesson form: a thin view over the import form feature. Every
// gesture of the user becomes an action of the form's store, and render()
// writes the whole form state back into the controls whenever a value it
// read changes. What render() writes never comes back as an action.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Extension/Source/Features/Import/ImportLessonFeature.hpp"
#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/GridView.hpp"
#include "Platform/AppKit/PathControl.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/TextView.hpp"
#include "Platform/AppKit/ViewController.hpp"
#include "Platform/Store/Store.hpp"
#include "Platform/Streams/SubscriptionBag.hpp"

namespace zavro {

class ImportLessonViewController : public platform::appkit::ViewController,
                                   public platform::appkit::TokenFieldDelegate {
  public:
    using FormStore = platform::store::Store<ImportLessonFeature::State, ImportLessonFeature::Action>;

    static constexpr std::string_view subtitlesTitlePlaceholder =
        "Play video first to add title. Or type here.";
    static constexpr std::string_view titlePlaceholder = "lesson title";
    // How long the tags field waits after a keystroke before it asks for
    // completions.
    static constexpr double tagsCompletionDelay = 0.25;

    // The form of the root store (which is created on first use).
    ImportLessonViewController();
    // The form of another store.
    explicit ImportLessonViewController(FormStore store);

    std::string_view className() const override { return "ImportLessonViewController"; }

    void viewDidLoad() override;
    void viewWillAppear() override;

    // The tag completions: the last search's results when `substring` extends
    // the query they answer (compared character by character, canonically
    // equivalent texts alike), none otherwise; nothing is preselected.
    std::optional<std::vector<std::string>> tokenFieldCompletionsForSubstring(
        platform::appkit::TokenField& tokenField, const std::string& substring, long tokenIndex,
        long* selectedIndex) override;

    // The outlets, connected by the storyboard.
    std::weak_ptr<platform::appkit::TextField> titleTextField;
    std::weak_ptr<platform::appkit::TextField> urlTextField;
    std::weak_ptr<platform::appkit::TextView> textView;
    std::weak_ptr<platform::appkit::PopUpButton> languageButton;
    std::weak_ptr<platform::appkit::ComboBox> coursePicker;
    std::weak_ptr<platform::appkit::PopUpButton> levelButton;
    std::weak_ptr<platform::appkit::PopUpButton> sourceButton;
    std::weak_ptr<platform::appkit::TokenField> tagsField;
    std::weak_ptr<platform::appkit::PathControl> pathControl;
    std::weak_ptr<platform::appkit::Button> importButton;
    std::weak_ptr<platform::appkit::Button> logOutButton;
    std::weak_ptr<platform::appkit::GridRow> textViewRow;
    std::weak_ptr<platform::appkit::GridRow> urlTextFieldRow;
    std::weak_ptr<platform::appkit::GridRow> fileChooserRow;
    std::weak_ptr<platform::appkit::GridRow> upgradeRow;
    std::weak_ptr<platform::appkit::Button> openAfterImportButton;
    std::weak_ptr<platform::appkit::Button> upgradeButton;
    std::weak_ptr<platform::appkit::Button> versionButton;

  private:
    // What one of the three text controls last showed: the text the user
    // last typed into it or the text render() last left in it. An edit is
    // passed on only when it differs, so an edit that merely repeats the
    // text (or the stream's first value) sends nothing, while typing back a
    // text that render() replaced does.
    struct ShownText {
        std::string text;
        bool seeded = false;
    };

    std::weak_ptr<ImportLessonViewController> weakSelf();
    void bind();
    // Subscribes a text stream whose new texts (narrowed as above) go to the
    // store as `makeAction(text)`.
    template <class MakeAction>
    void bindText(const platform::streams::Stream<std::string>& texts,
                  ShownText ImportLessonViewController::*shown, MakeAction makeAction);
    void tagsDidChange();
    void render();

    FormStore store_;
    platform::streams::SubscriptionBag subscriptions_;
    ShownText shownTitle_;
    ShownText shownURL_;
    ShownText shownText_;
};

}  // namespace zavro
