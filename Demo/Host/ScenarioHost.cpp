#include "Demo/Host/ScenarioHost.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Demo/Host/SecretServiceLock.hpp"
#include "Extension/Source/Extension/ExtensionClasses.hpp"
#include "Extension/Source/Extension/PopoverPicture.hpp"
#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Extension/SafariExtensionHandler.hpp"
#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/Pasteboard.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/TextView.hpp"
#include "Platform/AppKit/ViewPicture.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/Value.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Platform/Security/SecretServiceKeychain.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Shared.hpp"

namespace zavro::demo {

namespace appkit = platform::appkit;
namespace concurrency = platform::concurrency;
namespace foundation = platform::foundation;
namespace safari = platform::safari;
namespace store = platform::store;

namespace {

using Clock = std::chrono::steady_clock;

// What the extension's script in a page says when the extension asks it.
struct PageScript {
    safari::Page page;
    std::optional<std::string> selection;
    // The page's subtitle tracks: language code to the URL of its file.
    std::optional<foundation::Value::Map> subtitles;
    // Whether the extension has asked the script since the page loaded; from
    // then on it sends its tracks as soon as it has them.
    bool asked = false;
};

// A failed step: the reason goes into the report.
struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The view of the popover's visible tree with that identifier (a control
// the user can see), else null.
std::shared_ptr<appkit::View> findShown(const std::shared_ptr<appkit::View>& root,
                                        const std::string& identifier) {
    if (!root || root->isHidden()) return nullptr;
    if (root->identifier() == identifier) return root;
    for (const auto& subview : root->subviews()) {
        if (auto found = findShown(subview, identifier)) return found;
    }
    return nullptr;
}

// The text of the page's <title> as the stand-in serves it, else the URL.
// Pages of other hosts are not loaded: the demo reaches no real site.
std::string pageTitle(const StandIn& standIn, const std::string& url) {
    const auto parsed = foundation::URL::parse(url);
    const auto hosts = standIn.hosts().all();
    if (!parsed || !parsed->host() ||
        std::find(hosts.begin(), hosts.end(), *parsed->host()) == hosts.end()) {
        return url;
    }
    try {
        const auto [data, response] = foundation::URLSession::shared().data(url);
        const std::string html(data.begin(), data.end());
        const auto start = html.find("<title>");
        const auto end = html.find("</title>", start);
        if (start != std::string::npos && end != std::string::npos) {
            return html.substr(start + 7, end - start - 7);
        }
    } catch (const std::exception&) {
        // A page that does not load keeps its address as its title.
    }
    return url;
}

// Whether a pop-up button or combo box offers that item.
bool offers(const std::shared_ptr<appkit::View>& view, const std::string& item) {
    if (auto popUp = std::dynamic_pointer_cast<appkit::PopUpButton>(view)) {
        const auto titles = popUp->itemTitles();
        return std::find(titles.begin(), titles.end(), item) != titles.end();
    }
    if (auto comboBox = std::dynamic_pointer_cast<appkit::ComboBox>(view)) {
        return comboBox->indexOfItemWithObjectValue(item) >= 0;
    }
    return true;
}

// The identifiers of the controls the user can see, in the order of the tree.
std::vector<std::string> shownControls(const std::shared_ptr<appkit::View>& root) {
    std::vector<std::string> names;
    if (!root || root->isHidden()) return names;
    const bool isControl = std::dynamic_pointer_cast<appkit::Control>(root) ||
                           std::dynamic_pointer_cast<appkit::TextView>(root);
    if (isControl && !root->identifier().empty()) names.push_back(root->identifier());
    for (const auto& subview : root->subviews()) {
        for (auto& name : shownControls(subview)) names.push_back(std::move(name));
    }
    return names;
}

std::string required(const Step& step, std::size_t index, const char* what) {
    if (step.words.size() <= index) {
        throw StepFailure("\"" + step.verb + "\" needs " + what);
    }
    return step.words[index];
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string text;
    for (const auto& part : texts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// What the step showed of the kind the expectation is about.
std::string seen(const Expectation& expectation, const StepReport& report) {
    const std::string& kind = expectation.kind;
    if (kind == "tab") {
        const std::string shown = report.tab.empty() ? "no tab" : report.tab;
        if (report.tabsShown.empty()) return "the popover shows " + shown;
        return "the popover showed " + joined(report.tabsShown, " -> ") + " and shows " + shown;
    }
    if (kind == "popover") {
        if (report.popover.empty()) return "the popover was never shown";
        return "the popover shows:\n" + report.popover;
    }
    if (kind == "request") {
        if (report.received.empty()) return "the service received nothing";
        std::vector<std::string> requests;
        for (const auto& request : report.received) {
            requests.push_back(request.method + " https://" + request.host + request.target);
        }
        return "the service received " + joined(requests, ", ");
    }
    if (kind == "opened") {
        if (report.openedTabs.empty()) return "Safari opened no tab";
        return "Safari opened " + joined(report.openedTabs, ", ");
    }
    if (report.notes.empty()) return "the step noted nothing";
    return "the step noted: " + joined(report.notes, "; ");
}

bool met(const Expectation& expectation, const StepReport& report) {
    const std::string& kind = expectation.kind;
    const std::string& text = expectation.words.back();
    const auto holds = [&](const std::string& in) { return in.find(text) != std::string::npos; };
    if (kind == "tab") {
        return report.tab == text || std::find(report.tabsShown.begin(), report.tabsShown.end(),
                                               text) != report.tabsShown.end();
    }
    if (kind == "popover") {
        // A text with a quote is a piece of the picture itself, found as
        // written (`PopUp "Spanish"`: the pop-up's chosen item); looked for
        // quoted again too, a control's text that holds those words would
        // pass for it. Any other text is found as the picture quotes it.
        if (text.find('"') != std::string::npos) return holds(report.popover);
        const std::string quoted = appkit::quotedText(text);
        return report.popover.find(quoted.substr(1, quoted.size() - 2)) != std::string::npos;
    }
    if (kind == "request") {
        return std::any_of(report.received.begin(), report.received.end(), [&](const auto& request) {
            return request.method == expectation.words.front() &&
                   holds("https://" + request.host + request.target);
        });
    }
    if (kind == "opened") return std::any_of(report.openedTabs.begin(), report.openedTabs.end(), holds);
    return std::any_of(report.notes.begin(), report.notes.end(), holds);
}

// How long what a step is expected to show may take after the step settled.
constexpr std::chrono::milliseconds expectationBound{5000};

// "" when the step showed what the expectation asks for, else what was
// expected and what was seen.
std::string unmet(const Expectation& expectation, const StepReport& report) {
    if (met(expectation, report)) return "";
    std::string expected = expectation.kind;
    for (const auto& word : expectation.words) expected += " " + appkit::quotedText(word);
    return "line " + std::to_string(expectation.line) + ": expected " + expected + ", but " +
           seen(expectation, report);
}

// The stand-in's options with another user, who signs in with that token.
StandInOptions withOtherUser(std::string token) {
    StandInOptions options;
    options.otherUserToken = std::move(token);
    return options;
}

}  // namespace

struct ScenarioHost::State {
    explicit State(HostOptions options)
        : options(std::move(options)), token(this->options.token.value_or(foundation::UUID().uuidString())) {}

    HostOptions options;
    std::string token;
    std::string otherUserToken = foundation::UUID().uuidString();
    StandIn standIn{token, withOtherUser(otherUserToken)};
    testing::ScopedLoopbackHosts hosts = standIn.mapHosts();
    safari::SimulatedSafari safari;
    safari::ScopedSafari scopedSafari{safari};
    safari::Window window = safari.openWindow();
    std::vector<PageScript> scripts;
    std::optional<safari::Page> frontPage;
    std::size_t answeredMessages = 0;
    std::size_t reportedTabs = 0;
    std::size_t reportedValidations = 0;
    std::vector<safari::CallReceipt> calls;
    std::vector<std::string> notes;
    std::optional<std::string> pasteboard;

    PageScript* script(const safari::Page& page) {
        for (auto& script : scripts) {
            if (script.page == page) return &script;
        }
        return nullptr;
    }

    // The page scripts answer the extension's "message" with what they have.
    std::size_t answerPageScripts() {
        const auto messages = safari.dispatchedMessages();
        std::size_t answered = 0;
        for (; answeredMessages < messages.size(); ++answeredMessages, ++answered) {
            const auto& message = messages[answeredMessages];
            if (message.name != "message") continue;
            PageScript* found = script(message.page);
            if (found == nullptr) continue;
            found->asked = true;
            if (found->selection) {
                notes.push_back("The page's script sent got_selection");
                calls.push_back(safari.sendMessageFromPage(
                    message.page, "got_selection",
                    safari::UserInfo{{"selection", *found->selection}}));
            }
            if (found->subtitles) sendSubtitles(*found);
        }
        return answered;
    }

    void sendSubtitles(const PageScript& script) {
        notes.push_back("The page's script sent got_subtitles");
        calls.push_back(safari.sendMessageFromPage(
            script.page, "got_subtitles",
            safari::UserInfo{{"subtitles", foundation::Value::Map{{"tracks", *script.subtitles}}}}));
    }

    bool callsDone() const {
        for (const auto& call : calls) {
            if (!call.isDone()) return false;
        }
        return true;
    }

    // Runs the main loop, the page scripts and Safari until nothing has
    // happened for a while (or, with effects still waiting, a while longer),
    // and `done` holds. False when the bound ran out first.
    bool settle(const std::function<bool()>& done = [] { return true; },
                std::optional<std::chrono::milliseconds> bound = std::nullopt) {
        const auto deadline = Clock::now() + bound.value_or(options.stepBound);
        auto lastActivity = Clock::now();
        std::size_t requests = standIn.received().size();
        while (Clock::now() < deadline) {
            std::size_t activity = concurrency::drainMain();
            activity += answerPageScripts();
            safari.waitUntilIdle(std::chrono::milliseconds(2));
            activity += concurrency::drainMain();
            const std::size_t nowReceived = standIn.received().size();
            if (nowReceived != requests) {
                requests = nowReceived;
                ++activity;
            }
            // A request under way (on the transfer loop, or blocking work on
            // the background pool) is activity too:
            // effects run off the main thread, so a slow answer leaves the
            // main loop idle meanwhile.
            if (activity > 0 || !callsDone() || concurrency::blockingWorkInFlight() > 0)
                lastActivity = Clock::now();
            const auto quiet = Clock::now() - lastActivity;
            const bool effectsDone = rootStore().runningEffectCount() == 0;
            // A request to the service is under way while an effect runs;
            // an effect that only waits to retry is left to itself, once
            // quiet outlasts the longest wait of the popover's work.
            if (done() && ((effectsDone && quiet > std::chrono::milliseconds(150)) ||
                           quiet > AppFeature::longestWorkWait + std::chrono::milliseconds(500))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return false;
    }

    safari::Tab newestOpenedTab() const {
        const auto opened = safari.openedTabs();
        if (opened.empty()) throw StepFailure("Safari opened no tab");
        return opened.back().tab;
    }

    safari::Page show(const safari::Tab& tab, const std::string& url, const std::string& title) {
        const auto parsed = foundation::URL::parse(url);
        if (!parsed) throw StepFailure("not a URL: " + url);
        auto page = safari.loadPage(tab, safari::PageProperties{title, *parsed});
        scripts.push_back(PageScript{page, std::nullopt, std::nullopt, false});
        frontPage = page;
        return page;
    }

    std::shared_ptr<appkit::View> control(const std::string& identifier) {
        const auto popover = safari.popoverController();
        if (!popover || !safari.isPopoverShown()) throw StepFailure("the popover is not open");
        auto view = findShown(popover->view(), identifier);
        if (!view) {
            std::string names;
            for (const auto& name : shownControls(popover->view())) names += (names.empty() ? "" : ", ") + name;
            throw StepFailure("the popover shows no \"" + identifier + "\"; it shows " +
                              (names.empty() ? "no controls" : names));
        }
        return view;
    }

    template <class T>
    std::shared_ptr<T> control(const std::string& identifier, const char* kind) {
        auto typed = std::dynamic_pointer_cast<T>(control(identifier));
        if (!typed) throw StepFailure("\"" + identifier + "\" is no " + kind);
        return typed;
    }

    void act(bool tookEffect, const std::string& identifier) {
        if (!tookEffect) throw StepFailure("\"" + identifier + "\" did not take the gesture");
    }

    void perform(const Step& step);

    std::shared_ptr<appkit::TabView> tabView() {
        const auto popover = safari.popoverController();
        if (!popover || !popover->isViewLoaded()) return nullptr;
        return std::dynamic_pointer_cast<appkit::TabView>(findShown(popover->view(), "tabView"));
    }

    std::string selectedTab() {
        const auto tabs = tabView();
        return tabs && tabs->selectedTabViewItem() ? tabs->selectedTabViewItem()->label() : "";
    }

    std::optional<std::string> copiedText() const {
        auto& pasteboard = appkit::Pasteboard::general();
        auto copied = pasteboard.stringForType(appkit::pasteboardTypeURL);
        return copied ? copied : pasteboard.stringForType(appkit::pasteboardTypeString);
    }

    // The report of the step so far (`report` holds the step and its
    // failure), without marking what it shows as reported.
    StepReport collect(const StepReport& report, const appkit::AnimationCapture& fades) {
        StepReport collected = report;
        collected.tabsShown = tabsFadedIn(fades.records());
        collected.tab = selectedTab();
        const auto popover = safari.popoverController();
        collected.popover = popover ? zavro::popoverPicture(*popover) : "";
        collected.popoverShown = safari.isPopoverShown();
        collected.received = standIn.received();
        const auto opened = safari.openedTabs();
        for (std::size_t i = reportedTabs; i < opened.size(); ++i) {
            collected.openedTabs.push_back(opened[i].url.absoluteString() +
                                           (opened[i].makeActiveIfPossible ? " (active)" : ""));
        }
        collected.notes = notes;
        if (const auto copied = copiedText(); copied != pasteboard) {
            collected.notes.push_back("The pasteboard holds " + appkit::quotedText(copied.value_or("")));
        }
        return collected;
    }

    // The labels of the popover's tabs whose views faded in, in order.
    std::vector<std::string> tabsFadedIn(const std::vector<appkit::AnimationRecord>& records) {
        std::vector<std::string> labels;
        const auto tabs = tabView();
        if (!tabs) return labels;
        for (const auto& record : records) {
            if (record.key != "alphaValue" || record.to != 1.0) continue;
            for (const auto& item : tabs->tabViewItems()) {
                if (item->view().get() == record.view) labels.push_back(item->label());
            }
        }
        return labels;
    }
};

void ScenarioHost::State::perform(const Step& step) {
    const std::string& verb = step.verb;
    if (verb == "open") {
        const std::string url = required(step, 0, "a URL");
        const std::string title = step.words.size() > 1 ? step.words[1] : pageTitle(standIn, url);
        if (safari.isPopoverShown()) {
            // The popover is transient: it closes when the user turns to the
            // tabs, as a click on the toolbar button would close it.
            calls.push_back(safari.clickToolbarItem(window));
            settle([this] { return callsDone() && !safari.isPopoverShown(); });
            notes.push_back("The popover closed");
        }
        show(safari.addTab(window, true), url, title);
        settle();
    } else if (verb == "selection") {
        if (!frontPage) throw StepFailure("no page is open");
        script(*frontPage)->selection = required(step, 0, "the selected text");
    } else if (verb == "subtitles") {
        if (!frontPage) throw StepFailure("no page is open");
        if (step.words.empty() || step.words.size() % 2 != 0) {
            throw StepFailure("\"subtitles\" needs a language code and a URL for each track");
        }
        foundation::Value::Map tracks;
        for (std::size_t i = 0; i < step.words.size(); i += 2) {
            tracks[step.words[i]] = step.words[i + 1];
        }
        PageScript& page = *script(*frontPage);
        page.subtitles = std::move(tracks);
        // A script the extension has asked already reports tracks that come
        // late, or the same ones again, at once.
        if (page.asked) {
            sendSubtitles(page);
            settle([this] { return callsDone(); });
        }
    } else if (verb == "toolbar") {
        if (const auto missing = missingControllerClasses(); !missing.empty()) {
            throw StepFailure("the popover cannot be built: the extension has no " + missing.front());
        }
        calls.push_back(safari.clickToolbarItem(window));
        if (!settle([this] { return callsDone() && safari.isPopoverShown(); })) {
            throw StepFailure("the popover did not open");
        }
        const auto tabView = std::dynamic_pointer_cast<appkit::TabView>(
            findShown(safari.popoverController()->view(), "tabView"));
        if (tabView && tabView->selectedTabViewItem()) {
            notes.push_back("The popover opened on " + tabView->selectedTabViewItem()->label());
        }
    } else if (verb == "validate") {
        // A version check under way decides the badge: its answer is awaited
        // (on a busy machine it can take longer than the quiet spell).
        settle([] { return rootStore().state().latestVersionLoadState.get() !=
                           AppFeature::LoadingState::loading; });
        calls.push_back(safari.validateToolbarItem(window));
        settle([this] { return callsDone(); });
        const auto validations = safari.toolbarValidations();
        if (validations.size() == reportedValidations) throw StepFailure("no validation answer");
        reportedValidations = validations.size();
        notes.push_back("Toolbar button " +
                        std::string(validations.back().enabled ? "enabled" : "disabled") +
                        ", badge " + appkit::quotedText(validations.back().badgeText));
    } else if (verb == "click") {
        const std::string id = required(step, 0, "a control");
        act(control<appkit::Button>(id, "button")->userClick(), id);
        settle([] { return !rootStore().state().importRoot.flow.importedLessonURL->isLoading(); });
    } else if (verb == "choose") {
        const std::string id = required(step, 0, "a control");
        const std::string item = required(step, 1, "an item");
        // The items may still be loading (on a busy machine for longer than
        // the quiet spell): they are awaited within the step's bound.
        settle([&] { return offers(control(id), item); });
        auto view = control(id);
        if (auto popUp = std::dynamic_pointer_cast<appkit::PopUpButton>(view)) {
            const auto titles = popUp->itemTitles();
            const auto found = std::find(titles.begin(), titles.end(), item);
            if (found == titles.end()) throw StepFailure("\"" + id + "\" offers no \"" + item + "\"");
            act(popUp->userClick(), id);
            act(popUp->userSelectItem(found - titles.begin()), id);
        } else if (auto comboBox = std::dynamic_pointer_cast<appkit::ComboBox>(view)) {
            act(comboBox->userOpenPopUpList(), id);
            const long index = comboBox->indexOfItemWithObjectValue(item);
            if (index < 0) throw StepFailure("\"" + id + "\" offers no \"" + item + "\"");
            act(comboBox->userPickItem(index), id);
        } else {
            throw StepFailure("\"" + id + "\" has no items");
        }
        settle();
    } else if (verb == "type") {
        const std::string id = required(step, 0, "a control");
        const std::string text = required(step, 1, "a text");
        auto view = control(id);
        if (auto field = std::dynamic_pointer_cast<appkit::TextField>(view)) {
            // Select all, then type over it.
            act(field->userBeginEditing(), id);
            if (auto* editor = field->currentEditor()) {
                editor->setSelectedRange({0, editor->string().size()});
                if (!editor->string().empty()) act(field->userDeleteBackward(), id);
            }
            act(field->userType(text), id);
            act(field->userEndEditing(), id);
        } else if (auto textView = std::dynamic_pointer_cast<appkit::TextView>(view)) {
            textView->setSelectedRange({0, textView->string().size()});
            if (!textView->string().empty()) act(textView->userDeleteBackward(), id);
            act(textView->userType(text), id);
        } else {
            throw StepFailure("\"" + id + "\" takes no text");
        }
        settle();
    } else if (verb == "tag") {
        const std::string text = required(step, 0, "a tag");
        auto field = control<appkit::TokenField>("tagsField", "token field");
        act(field->userBeginEditing(), "tagsField");
        act(field->userType(text), "tagsField");
        settle();
        act(field->userEndEditing(), "tagsField");
        settle();
    } else if (verb == "sign-in") {
        const bool otherUser = !step.words.empty() && step.words.front() == "other";
        if (step.words.size() > (otherUser ? 1u : 0u)) {
            throw StepFailure("\"sign-in\" takes nothing, or \"other\" for the other user");
        }
        const safari::Tab tab = newestOpenedTab();
        const auto url = safari.openedTabs().back().url.absoluteString();
        const safari::Page page = show(tab, url, pageTitle(standIn, url));
        notes.push_back(std::string("The service's page signed ") +
                        (otherUser ? "the other user" : "the user") +
                        " in; its script sent got_api_token");
        calls.push_back(safari.sendMessageFromPage(
            page, "got_api_token",
            safari::UserInfo{{"token", otherUser ? otherUserToken : token}}));
        settle([this] { return callsDone(); });
    } else if (verb == "follow") {
        const safari::Tab tab = newestOpenedTab();
        const auto url = safari.openedTabs().back().url.absoluteString();
        show(tab, url, pageTitle(standIn, url));
        settle();
    } else if (verb == "publish") {
        standIn.setPublishedVersion(required(step, 0, "a version"));
    } else if (verb == "wait-for") {
        const std::filesystem::path file = required(step, 0, "a file");
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        std::error_code ignored;
        while (!std::filesystem::exists(file, ignored)) {
            if (Clock::now() > deadline) throw StepFailure("no file " + file.string() + " appeared");
            concurrency::drainMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        notes.push_back("The file " + file.filename().string() + " appeared");
        settle();
    } else if (verb == "lock-keychain") {
        if (!options.secretServiceKeychain) {
            throw StepFailure("\"lock-keychain\" needs the Secret Service keychain (--secret-service)");
        }
        if (const std::string problem = lockSecretServiceCollection(); !problem.empty()) {
            throw StepFailure("the keychain did not lock: " + problem);
        }
        notes.push_back("The keychain locked");
    } else {
        throw StepFailure("unknown step \"" + verb + "\"");
    }
}

ScenarioHost::ScenarioHost(HostOptions options) {
    // The settings and the token stay with this run: an in-memory keychain,
    // or the Secret Service of a private bus when asked for, and the user
    // defaults of the process's HOME (the program gives it a temporary one).
    // The root store is made here, so that it holds them.
    std::shared_ptr<platform::security::Keychain> keychain;
    if (options.keychain) {
        keychain = options.keychain;
    } else if (options.secretServiceKeychain) {
        keychain = std::make_shared<platform::security::SecretServiceKeychain>();
    } else {
        keychain = std::make_shared<platform::security::InMemoryKeychain>();
    }
    auto registry =
        std::make_shared<store::SharedRegistry>(foundation::UserDefaults::standard(), keychain);
    store::withDependencies(
        [&](store::DependencyValues& values) { values.set<store::SharedRegistryKey>(registry); },
        [] { (void)rootStore(); });

    state_ = std::make_unique<State>(options);
    registerExtensionClasses();
    state_->safari.setPrincipalClass(
        [] { return std::make_shared<SafariExtensionHandler>(); });
}

ScenarioHost::~ScenarioHost() = default;

StepReport ScenarioHost::run(const Step& step) {
    auto& state = *state_;
    StepReport report;
    report.step = step;
    state.notes.clear();
    state.standIn.clearReceived();
    // The popover cross-fades into each tab it shows: the fades tell the
    // tabs shown during the step, also those that came and went at once.
    appkit::AnimationCapture fades;
    try {
        state.perform(step);
    } catch (const StepFailure& failure) {
        report.failure = "line " + std::to_string(step.line) + ": " + failure.what();
        state.settle();
    }
    // What the step showed. What is expected of it may come a little later
    // than the step settled (a tab Safari opens, a request): it is awaited
    // for a while before the expectation counts as unmet.
    const auto collect = [&] { return state.collect(report, fades); };
    StepReport collected = collect();
    const auto allMet = [&](const StepReport& shown) {
        return std::all_of(step.expectations.begin(), step.expectations.end(),
                           [&](const Expectation& expectation) { return met(expectation, shown); });
    };
    if (collected.ok() && !allMet(collected)) {
        state.settle([&] { return allMet(collect()); }, expectationBound);
        collected = collect();
    }
    report = std::move(collected);
    state.reportedTabs += report.openedTabs.size();
    state.pasteboard = state.copiedText();
    for (const auto& expectation : step.expectations) {
        if (!report.ok()) break;
        report.failure = unmet(expectation, report);
    }
    return report;
}

std::vector<StepReport> ScenarioHost::run(const Scenario& scenario,
                                          const std::function<void(const StepReport&)>& each) {
    std::vector<StepReport> reports;
    for (const auto& step : scenario.steps) {
        reports.push_back(run(step));
        if (each) each(reports.back());
        if (!reports.back().ok()) break;
    }
    return reports;
}

StandIn& ScenarioHost::standIn() { return state_->standIn; }

safari::SimulatedSafari& ScenarioHost::safari() { return state_->safari; }

std::string ScenarioHost::popoverPicture() const {
    const auto popover = state_->safari.popoverController();
    return popover ? zavro::popoverPicture(*popover) : "";
}

std::shared_ptr<appkit::View> ScenarioHost::shownControl(const std::string& identifier) {
    return state_->control(identifier);
}

std::vector<std::string> ScenarioHost::missingControllerClasses() {
    registerExtensionClasses();
    std::vector<std::string> missing;
    for (const char* name : {"SafariExtensionViewController", "LoginViewController",
                             "ImportLessonViewController", "ImportingViewController",
                             "ImportSuccessfulViewController", "ImportFailedViewController"}) {
        if (!appkit::isClassRegistered(name)) missing.emplace_back(name);
    }
    return missing;
}

bool ScenarioHost::holdsToken(std::string_view text) const {
    return text.find(state_->token) != std::string_view::npos ||
           text.find(state_->otherUserToken) != std::string_view::npos;
}

std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls (U+0080 to U+009F) drive some terminals as well.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7f || c1) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, c1 ? "\\u%04X" : "\\x%02X",
                          c1 ? static_cast<unsigned char>(text[++i]) : byte);
            out += escaped;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t indentOf(const std::string& line) { return std::min(line.find_first_not_of(' '), line.size()); }

std::string trimmed(const std::string& line) { return line.substr(indentOf(line)); }

// The lines of the popover's picture to print after a step: none when it did
// not change; its changed lines, each under the lines that hold it, when it
// shows the same tab in the same rows; else the whole picture.
std::vector<std::string> popoverChanges(const std::string& before, const std::string& after) {
    if (after == before) return {};
    const auto old = linesOf(before);
    const auto now = linesOf(after);
    // The second line names the tab ("TabView tab 1 ..."); rows keep their
    // places while the tab stays.
    if (old.size() != now.size() || now.size() < 2 || old[1] != now[1]) return now;
    std::vector<std::string> lines;
    std::vector<bool> printed(now.size(), false);
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] == old[i]) continue;
        // The lines that hold it: each nearer line above with less indent,
        // below the popover's and the tab's lines and the tab's own view,
        // which stay as they were.
        std::vector<std::size_t> holders;
        std::size_t indent = indentOf(now[i]);
        for (std::size_t j = i; j-- > 3 && indent > 0;) {
            if (indentOf(now[j]) < indent) {
                holders.push_back(j);
                indent = indentOf(now[j]);
            }
        }
        for (auto j = holders.rbegin(); j != holders.rend(); ++j) {
            if (!printed[*j]) lines.push_back(now[*j]);
            printed[*j] = true;
        }
        lines.push_back(now[i]);
        printed[i] = true;
    }
    return lines;
}

}  // namespace

std::string describe(const StepReport& report) { return describe(report, std::string()); }

std::string describe(const StepReport& report, const std::string& popoverBefore) {
    std::ostringstream out;
    out << "== " << printable(report.step.text) << "\n";
    if (!report.failure.empty()) {
        const auto lines = linesOf(report.failure);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out << (i == 0 ? "!! " : "!!   ") << printable(lines[i]) << "\n";
        }
    }
    for (const auto& note : report.notes) out << "-- " << printable(note) << "\n";
    if (!report.tabsShown.empty()) {
        out << "-- The popover showed";
        for (std::size_t i = 0; i < report.tabsShown.size(); ++i) {
            out << (i == 0 ? " " : " -> ") << report.tabsShown[i];
        }
        out << "\n";
    }
    // A failure prints what it expected from the popover in its own text.
    std::vector<std::string> popover;
    if (!report.ok()) {
        popover = linesOf(report.popover);
    } else if (report.popoverShown) {
        popover = popoverChanges(popoverBefore, report.popover);
    }
    const bool failureShowsPopover = report.failure.find("the popover shows:\n") != std::string::npos;
    if (!failureShowsPopover) {
        for (const auto& line : popover) out << "   | " << printable(line) << "\n";
    }
    // A request in two lines at most: what it was, its answer and its
    // Authorization; then its body or fields.
    for (const auto& request : report.received) {
        const auto lines = linesOf(zavro::demo::describe(request));
        if (lines.empty()) continue;
        out << "   > " << printable(lines[0]);
        if (lines.size() > 1) out << ", " << printable(trimmed(lines[1]));
        out << "\n";
        std::string rest;
        for (std::size_t i = 2; i < lines.size(); ++i) rest += (rest.empty() ? "" : "; ") + trimmed(lines[i]);
        if (!rest.empty()) out << "     " << printable(rest) << "\n";
    }
    for (const auto& tab : report.openedTabs) out << "   + Safari opened " << printable(tab) << "\n";
    return out.str();
}

}  // namespace zavro::demo
