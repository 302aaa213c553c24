#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Demo/Host/Scenario.hpp"
#include "Demo/Source/Recording.hpp"
#include "Demo/Source/StandIn.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/SafariServices/SimulatedSafari.hpp"
#include "Platform/Security/Keychain.hpp"

namespace zavro::demo {

// What one step did, as the demo prints it.
struct StepReport {
    Step step;
    // The labels of the popover's tabs that the step brought up, in order
    // ("Login", "Lesson", "Importing", "Imported", "Failed").
    std::vector<std::string> tabsShown;
    // The tab the popover shows at the end of the step ("" before it loads).
    std::string tab;
    // The popover's text picture after the step ("" while it was never shown).
    std::string popover;
    // Whether the popover is open at the end of the step.
    bool popoverShown = false;
    // The requests the service stand-in received during the step.
    std::vector<ReceivedRequest> received;
    // The tabs Safari opened for the extension during the step, by URL.
    std::vector<std::string> openedTabs;
    // Other things worth saying: the toolbar badge, what the page's script sent.
    std::vector<std::string> notes;
    // Why the step could not be done, or what it should have shown and did
    // not ("" when it was done and showed everything expected). It starts
    // with the line of the scenario it is about.
    std::string failure;

    bool ok() const { return failure.empty(); }
};

struct HostOptions {
    // Keep the token in the Secret Service of the session bus instead of an
    // in-memory keychain. Only for a private bus (scripts/demo.sh starts one).
    bool secretServiceKeychain = false;
    // Keep the token in this keychain instead (a test's, which it may hold
    // an earlier launch's item in, or tell not to answer).
    std::shared_ptr<platform::security::Keychain> keychain = nullptr;
    // How long one step may take to settle.
    std::chrono::milliseconds stepBound{20000};
    // The user's API token: the one the service accepts and its page sends
    // at sign-in. A new one for each run when none is given; runs given the
    // same one are the same user.
    std::optional<std::string> token = std::nullopt;
};

// Plays Safari with the extension loaded, against the stand-in of the service
// and the video site, and carries out a scenario's steps as a user, a page's
// script and the service would. One per process (the extension's root store
// and popover are one per process); main thread only.
//
// The verbs:
//   open <url> [<title>]      a new active tab shows the page (the popover,
//                             when open, closes)
//   selection <text>          the front page's script reports this selection
//   subtitles <code> <url>... the front page's script reports these subtitle
//                             tracks (a language code and its file's URL each):
//                             when the extension asks it, or at once when it
//                             has asked it since the page loaded
//   toolbar                   the user clicks the extension's toolbar button
//   validate                  Safari validates the button (the badge is noted)
//   click <control>           the user clicks a button of the popover
//   choose <control> <item>   the user picks an item of a pop-up or combo box
//   type <control> <text>     the user replaces a field's text with <text>
//   tag <text>                the user types a tag into the tags field
//   sign-in [other]           the newest opened tab shows the service's page,
//                             whose script sends the user's API token (with
//                             "other": that of another user, whose languages
//                             are English and Portuguese)
//   follow                    the newest opened tab shows its page
//   publish <version>         the service publishes a new extension version
//   lock-keychain             the user's keychain locks (a screen lock would do
//                             it): the Secret Service is asked to lock its
//                             default collection (with the Secret Service
//                             keychain only)
//   wait-for <file>           the launch waits, its main loop running, until
//                             the file exists (another launch over the same
//                             settings, or a test, makes it), for 5 minutes
//                             at most
// A control is named by its identifier in the popover's storyboard.
class ScenarioHost {
  public:
    explicit ScenarioHost(HostOptions options = {});
    ~ScenarioHost();
    ScenarioHost(const ScenarioHost&) = delete;
    ScenarioHost& operator=(const ScenarioHost&) = delete;

    // Does the step, then checks its expectations.
    StepReport run(const Step& step);
    // Runs the steps in order, handing each report to `each` as it is done;
    // stops at the first step that fails or misses an expectation.
    std::vector<StepReport> run(const Scenario& scenario,
                                const std::function<void(const StepReport&)>& each = {});

    StandIn& standIn();
    platform::safari::SimulatedSafari& safari();
    std::string popoverPicture() const;
    // The popover's control of that identifier, where a user can reach it;
    // throws std::runtime_error when the popover does not show it. For a
    // gesture whose end a test does not wait for, as a step does.
    std::shared_ptr<platform::appkit::View> shownControl(const std::string& identifier);
    // The popover's controller classes that the extension does not provide
    // (the storyboard cannot be loaded while one is missing).
    static std::vector<std::string> missingControllerClasses();
    // Whether `text` holds an API token of this run, the user's or the other
    // user's (which are never shown).
    bool holdsToken(std::string_view text) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A step's report as the demo prints it: a heading with the step, then the
// popover, what the service received (never the token), the tabs opened and
// the notes. Given the popover as it was last printed, the popover is printed
// only where it changed: whole when it shows another tab, else its changed
// lines under the rows that hold them; a closed popover, which the user does
// not see, is not printed; a failed step prints it whole.
// The step's own text is escaped for the terminal.
std::string describe(const StepReport& report);
std::string describe(const StepReport& report, const std::string& popoverBefore);

// The text with its control characters written as \xNN (line feeds too), so
// that a scenario's text cannot drive the terminal.
std::string printable(std::string_view text);

}  // namespace zavro::demo
