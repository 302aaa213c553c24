#pragma once

// Small stand-ins for the popover's tab controllers, registered under their
// class names so that the storyboard can be loaded before (and apart from)
// the real views: each declares the outlets the storyboard connects and
// records the actions it receives.

#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/GridView.hpp"
#include "Platform/AppKit/PathControl.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/TextView.hpp"
#include "Platform/AppKit/ViewController.hpp"

namespace zavro::test {

class StandInController : public platform::appkit::ViewController {
  public:
    // The selectors received, in order, by every stand-in.
    static std::vector<std::string>& received() {
        static std::vector<std::string> all;
        return all;
    }
    // Its appearances, by class.
    static std::vector<std::string>& appearances() {
        static std::vector<std::string> all;
        return all;
    }

    explicit StandInController(std::string name) : name_(std::move(name)) {}
    std::string_view className() const override { return name_; }
    void viewWillAppear() override { appearances().push_back(name_); }

  protected:
    void addRecordedAction(const std::string& selector) {
        addAction(selector, [this, selector](platform::foundation::Object*) {
            received().push_back(name_ + " " + selector);
        });
    }

  private:
    std::string name_;
};

class LoginStandIn : public StandInController {
  public:
    std::weak_ptr<platform::appkit::Button> loginButton;
    LoginStandIn() : StandInController("LoginViewController") {
        addOutlet("loginButton", loginButton);
        addRecordedAction("tryLogin:");
    }
};

class FormStandIn : public StandInController {
  public:
    std::weak_ptr<platform::appkit::TextField> titleTextField, urlTextField;
    std::weak_ptr<platform::appkit::TextView> textView;
    std::weak_ptr<platform::appkit::PopUpButton> languageButton, levelButton, sourceButton;
    std::weak_ptr<platform::appkit::ComboBox> coursePicker;
    std::weak_ptr<platform::appkit::TokenField> tagsField;
    std::weak_ptr<platform::appkit::PathControl> pathControl;
    std::weak_ptr<platform::appkit::Button> importButton, logOutButton, openAfterImportButton,
        upgradeButton, versionButton;
    std::weak_ptr<platform::appkit::GridRow> textViewRow, urlTextFieldRow, fileChooserRow,
        upgradeRow;

    FormStandIn() : StandInController("ImportLessonViewController") {
        addOutlet("titleTextField", titleTextField);
        addOutlet("urlTextField", urlTextField);
        addOutlet("textView", textView);
        addOutlet("languageButton", languageButton);
        addOutlet("coursePicker", coursePicker);
        addOutlet("levelButton", levelButton);
        addOutlet("sourceButton", sourceButton);
        addOutlet("tagsField", tagsField);
        addOutlet("pathControl", pathControl);
        addOutlet("importButton", importButton);
        addOutlet("logOutButton", logOutButton);
        addOutlet("textViewRow", textViewRow);
        addOutlet("urlTextFieldRow", urlTextFieldRow);
        addOutlet("fileChooserRow", fileChooserRow);
        addOutlet("upgradeRow", upgradeRow);
        addOutlet("openAfterImportButton", openAfterImportButton);
        addOutlet("upgradeButton", upgradeButton);
        addOutlet("versionButton", versionButton);
    }
};

class ImportingStandIn : public StandInController {
  public:
    std::weak_ptr<platform::appkit::ProgressIndicator> progressIndicator;
    ImportingStandIn() : StandInController("ImportingViewController") {
        addOutlet("progressIndicator", progressIndicator);
    }
};

class SuccessStandIn : public StandInController {
  public:
    SuccessStandIn() : StandInController("ImportSuccessfulViewController") {
        addRecordedAction("openLesson:");
        addRecordedAction("copyURL:");
    }
};

class FailedStandIn : public StandInController {
  public:
    std::weak_ptr<platform::appkit::Button> errorMessage;
    FailedStandIn() : StandInController("ImportFailedViewController") {
        addOutlet("errorMessage", errorMessage);
        addRecordedAction("okClicked:");
    }
};

inline void registerTabStandIns() {
    using platform::appkit::registerClass;
    registerClass<LoginStandIn>("LoginViewController");
    registerClass<FormStandIn>("ImportLessonViewController");
    registerClass<ImportingStandIn>("ImportingViewController");
    registerClass<SuccessStandIn>("ImportSuccessfulViewController");
    registerClass<FailedStandIn>("ImportFailedViewController");
}

}  // namespace zavro::test
