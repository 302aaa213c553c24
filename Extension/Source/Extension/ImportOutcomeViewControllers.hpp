#pragma once

// The popover's tabs after the import button: importing, import successful
// and import failed. The success and failure tabs act on the import flow.

#include <memory>
#include <string_view>

#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Extension/Source/Models/ImportFailurePresentation.hpp"
#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/PathControl.hpp"
#include "Platform/AppKit/ViewController.hpp"
#include "Platform/Store/Store.hpp"
#include "Platform/Streams/SubscriptionBag.hpp"

namespace zavro {

using FlowStore = platform::store::Store<ImportFlowFeature::State, ImportFlowFeature::Action>;

// The import flow of the root store (which is created on first use).
FlowStore rootFlowStore();

// The failure button's title: the message, directly followed by the link
// title carrying the link when the presentation has both (the message brings
// its own line breaks); else the message alone.
platform::appkit::AttributedString failureTitle(const ImportFailurePresentation& presentation);

// The spinner shown while an import runs.
class ImportingViewController : public platform::appkit::ViewController {
  public:
    ImportingViewController();

    std::string_view className() const override { return "ImportingViewController"; }

    // Starts the spinner each time the tab appears.
    void viewWillAppear() override;

    std::weak_ptr<platform::appkit::ProgressIndicator> progressIndicator;
};

// The new lesson: open it or copy its link; and, when the user chose to
// open lessons by themselves, the popover closes once the flow asks for it.
class ImportSuccessfulViewController : public platform::appkit::ViewController {
  public:
    ImportSuccessfulViewController();
    explicit ImportSuccessfulViewController(FlowStore store);

    std::string_view className() const override { return "ImportSuccessfulViewController"; }

    void viewDidLoad() override;
    void viewDidAppear() override;

    // The buttons' actions "openLesson:" and "copyURL:": each closes the
    // popover first.
    void openLesson();
    void copyURL();

  private:
    FlowStore store_;
};

// The failure: its message, and for a video without captions a link to the
// help article, in one button that opens the link when clicked.
class ImportFailedViewController : public platform::appkit::ViewController {
  public:
    ImportFailedViewController();
    explicit ImportFailedViewController(FlowStore store);

    std::string_view className() const override { return "ImportFailedViewController"; }

    void viewDidLoad() override;
    // Shows the failure as it is now; the tab does not follow later changes.
    void viewWillAppear() override;

    // The action "okClicked:": back to the form.
    void okClicked();

    std::weak_ptr<platform::appkit::Button> errorMessage;

  private:
    void showFailure();

    platform::streams::SubscriptionBag subscriptions_;
    FlowStore store_;
};

}  // namespace zavro
