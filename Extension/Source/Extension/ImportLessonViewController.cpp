#include "Extension/Source/Extension/ImportLessonViewController.hpp"

#include <algorithm>
#include <utility>

#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Extensions/TokenFieldAdditions.hpp"
#include "Extension/Source/Models/LatestVersion.hpp"
#include "Extension/Source/Models/SupportedTypes.hpp"
#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Color.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Store/Observation.hpp"
#include "Platform/Streams/NotificationCenter.hpp"

namespace zavro {

namespace appkit = platform::appkit;
namespace foundation = platform::foundation;
namespace streams = platform::streams;
using Form = ImportLessonFeature;

namespace {

ImportLessonViewController::FormStore rootFormStore() {
    return rootStore()
        .scope(&AppFeature::State::importRoot, &AppFeature::importRoot::action)
        .scope(&ImportRootFeature::State::form, &ImportRootFeature::form::action);
}

// The form's file URL: none for no text or a text that is no URL.
std::optional<foundation::URL> fileURL(const std::string& fileContent) {
    if (fileContent.empty()) return std::nullopt;
    return foundation::URL::parse(fileContent);
}

bool sameURL(const std::optional<foundation::URL>& a, const std::optional<foundation::URL>& b) {
    if (!a || !b) return !a && !b;
    return a->absoluteString() == b->absoluteString();
}

const void* notificationObject(const appkit::Control& control) {
    return dynamic_cast<const void*>(&control);
}

// Whether `text` starts with `prefix`, compared character by character: both
// in the same canonical form ("e" + U+0301 is "é"), cut into user-perceived
// characters, so that a prefix never ends inside a character.
bool startsWithCharacters(std::string_view text, std::string_view prefix) {
    const std::string composedText = foundation::precomposedWithCanonicalMapping(text);
    const std::string composedPrefix = foundation::precomposedWithCanonicalMapping(prefix);
    const auto characters = foundation::graphemeClusters(composedText);
    const auto prefixCharacters = foundation::graphemeClusters(composedPrefix);
    return prefixCharacters.size() <= characters.size() &&
           std::equal(prefixCharacters.begin(), prefixCharacters.end(), characters.begin());
}

}  // namespace

ImportLessonViewController::ImportLessonViewController()
    : ImportLessonViewController(rootFormStore()) {}

ImportLessonViewController::ImportLessonViewController(FormStore store) : store_(std::move(store)) {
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

std::weak_ptr<ImportLessonViewController> ImportLessonViewController::weakSelf() {
    return std::static_pointer_cast<ImportLessonViewController>(shared_from_this());
}

void ImportLessonViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The saved level and course are in the state before the first render.
    store_.send(Form::viewDidLoad{});
    platform::store::observe(weakSelf(), [](ImportLessonViewController& self) { self.render(); });
    bind();
}

void ImportLessonViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    store_.send(Form::viewWillAppear{});
}

template <class MakeAction>
void ImportLessonViewController::bindText(const streams::Stream<std::string>& texts,
                                          ShownText ImportLessonViewController::*shown,
                                          MakeAction makeAction) {
    subscriptions_.insert(texts.subscribe(
        weakSelf(), [shown, makeAction](ImportLessonViewController& self, const std::string& text) {
            ShownText& last = self.*shown;
            // The first value is what the control holds at subscription.
            const bool first = !last.seeded;
            last.seeded = true;
            if (first) {
                last.text = text;
                return;
            }
            if (text == last.text) return;
            last.text = text;
            self.store_.send(makeAction(text));
        }));
}

void ImportLessonViewController::bind() {
    const auto self = weakSelf();
    auto& center = streams::NotificationCenter::defaultCenter();
    const auto events = [](const auto& control) { return control.lock()->actionEvents(); };

    bindText(titleTextField.lock()->textValues(), &ImportLessonViewController::shownTitle_,
             [](const std::string& text) { return Form::titleChanged{text}; });
    bindText(urlTextField.lock()->textValues(), &ImportLessonViewController::shownURL_,
             [](const std::string& text) { return Form::urlChanged{text}; });
    bindText(textView.lock()->textValues(), &ImportLessonViewController::shownText_,
             [](const std::string& text) { return Form::textContentChanged{text}; });

    subscriptions_.insert(events(languageButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            const auto button = vc.languageButton.lock();
            vc.store_.send(Form::languageSelected{static_cast<int>(button->indexOfSelectedItem())});
        }));

    const auto course = coursePicker.lock();
    subscriptions_.insert(
        events(coursePicker)
            .subscribe(self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
                const auto picker = vc.coursePicker.lock();
                vc.store_.send(Form::courseSelected{static_cast<int>(picker->indexOfSelectedItem())});
            }));
    // What render() writes comes without a field editor, so only the user's
    // typing passes.
    subscriptions_.insert(course->textValues().subscribe(
        self, [](ImportLessonViewController& vc, const std::string&) {
            const auto picker = vc.coursePicker.lock();
            if (!picker || !picker->currentEditor()) return;
            vc.store_.send(Form::courseTextChanged{picker->stringValue()});
        }));
    subscriptions_.insert(
        center
            .notifications(std::string(appkit::controlTextDidBeginEditingNotification),
                           notificationObject(*course))
            .subscribe(self, [](ImportLessonViewController& vc, const streams::Notification&) {
                const auto picker = vc.coursePicker.lock();
                if (!picker) return;
                vc.store_.send(Form::courseEditingBegan{picker->stringValue()});
                picker->performClick(&vc);
            }));
    subscriptions_.insert(
        center
            .notifications(std::string(appkit::controlTextDidEndEditingNotification),
                           notificationObject(*course))
            .subscribe(self, [](ImportLessonViewController& vc, const streams::Notification&) {
                vc.store_.send(Form::courseEditingEnded{});
            }));

    subscriptions_.insert(events(levelButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            const auto button = vc.levelButton.lock();
            vc.store_.send(Form::levelSelected{static_cast<int>(button->indexOfSelectedItem())});
        }));
    subscriptions_.insert(events(sourceButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            const auto button = vc.sourceButton.lock();
            vc.store_.send(Form::sourceSelected{static_cast<int>(button->indexOfSelectedItem())});
        }));
    subscriptions_.insert(events(pathControl).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            const auto control = vc.pathControl.lock();
            if (!control || !control->url()) return;
            vc.store_.send(Form::filePathChanged{control->url()->absoluteString()});
        }));
    subscriptions_.insert(events(openAfterImportButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            const auto button = vc.openAfterImportButton.lock();
            vc.store_.send(
                Form::autoOpenLessonToggled{button->state() == appkit::ControlState::on});
        }));
    subscriptions_.insert(events(importButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            vc.store_.send(Form::importButtonTapped{});
        }));
    subscriptions_.insert(events(logOutButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            vc.store_.send(Form::logOutButtonTapped{});
        }));

    const auto tags = tagsField.lock();
    tags->setDelegate(std::dynamic_pointer_cast<appkit::TokenFieldDelegate>(shared_from_this()));
    tags->setCompletionDelay(tagsCompletionDelay);
    tags->setAutomaticTextCompletionEnabled(false);
    subscriptions_.insert(
        center
            .notifications(std::string(appkit::controlTextDidChangeNotification),
                           notificationObject(*tags))
            .subscribe(self, [](ImportLessonViewController& vc, const streams::Notification&) {
                vc.tagsDidChange();
            }));

    subscriptions_.insert(events(upgradeButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            vc.store_.send(Form::upgradeButtonTapped{});
        }));
    upgradeRow.lock()->mergeCellsInRange(appkit::Range{0, 2});
    subscriptions_.insert(events(versionButton).subscribe(
        self, [](ImportLessonViewController& vc, const appkit::ActionEvent&) {
            vc.store_.send(Form::versionButtonTapped{});
        }));
}

void ImportLessonViewController::tagsDidChange() {
    const auto tags = tagsField.lock();
    if (!tags) return;
    // The search first, for the token being typed; then all tokens.
    store_.send(Form::tagsQueryChanged{currentToken(*tags)});
    store_.send(Form::tagsChanged{stringList(tags->objectValue())});
}

std::optional<std::vector<std::string>> ImportLessonViewController::tokenFieldCompletionsForSubstring(
    appkit::TokenField& /*tokenField*/, const std::string& substring, long /*tokenIndex*/,
    long* selectedIndex) {
    if (selectedIndex) *selectedIndex = -1;
    const auto& state = store_.state();
    // The results answer the query; a longer text that starts with it gets
    // them unfiltered, as typed-ahead text narrows nothing the service sent.
    if (!startsWithCharacters(substring, state.tagsQuery.get())) return std::nullopt;
    return state.tagsResults.get();
}

void ImportLessonViewController::render() {
    const auto& state = store_.state();

    importButton.lock()->setEnabled(state.canImport());

    const auto title = titleTextField.lock();
    if (title->stringValue() != state.title.get()) title->setStringValue(state.title);
    shownTitle_.text = title->stringValue();
    if (state.source.get() == ImportSource::subtitles) {
        appkit::TextAttributes red;
        red.foregroundColor = appkit::Color::systemRed();
        title->setPlaceholderAttributedString(
            appkit::AttributedString(std::string(subtitlesTitlePlaceholder), red));
    } else {
        title->setPlaceholderString(std::string(titlePlaceholder));
    }

    const auto url = urlTextField.lock();
    if (url->stringValue() != state.urlContent.get()) url->setStringValue(state.urlContent);
    shownURL_.text = url->stringValue();

    const auto text = textView.lock();
    if (text->string() != state.textContent.get()) text->setString(state.textContent);
    shownText_.text = text->string();

    const auto tags = tagsField.lock();
    if (stringList(tags->objectValue()) != state.tags.get()) {
        const auto& list = state.tags.get();
        tags->setObjectValue(foundation::Value::List(list.begin(), list.end()));
    }

    const auto language = languageButton.lock();
    const auto options = state.languageOptions();
    std::vector<std::shared_ptr<appkit::MenuItem>> items;
    items.reserve(options.size());
    for (const auto& [code, label] : options) {
        items.push_back(std::make_shared<appkit::MenuItem>(label, "", ""));
    }
    auto menu = language->menu();
    if (!menu) menu = std::make_shared<appkit::Menu>();
    menu->setItems(std::move(items));
    language->setMenu(menu);
    if (const auto selected = state.selectedLanguageOption()) {
        language->selectItemAtIndex(static_cast<long>(*selected));
    }

    const auto course = coursePicker.lock();
    course->removeAllItems();
    // Read in place, not copied: a user may have hundreds of courses, and
    // filling the picker calls nothing that reads them again.
    state.courses.read([&](const std::vector<LessonImport::Course>& courses) {
        for (const auto& listed : courses) course->addItemWithObjectValue(listed.title);
    });
    const std::string& courseTitle = state.course->title;
    course->selectItemWithObjectValue(courseTitle);
    if (course->stringValue() != courseTitle) course->setStringValue(courseTitle);

    const auto level = levelButton.lock();
    level->removeAllItems();
    for (const auto each : Level::allCases) level->addItemWithTitle(Level(each).title());
    level->selectItemAtIndex(state.level->index());

    const auto source = sourceButton.lock();
    source->removeAllItems();
    for (const auto& available : state.availableSources()) source->addItemWithTitle(available.title());
    source->selectItemWithTitle(state.source->title());

    openAfterImportButton.lock()->setState(state.autoOpenLesson.get() ? appkit::ControlState::on
                                                                      : appkit::ControlState::off);

    const auto path = pathControl.lock();
    if (auto file = fileURL(state.fileContent); !sameURL(file, path->url())) {
        path->setURL(std::move(file));
    }

    const ImportSource shown = state.source;
    textViewRow.lock()->setHidden(shown != ImportSource::text);
    urlTextFieldRow.lock()->setHidden(shown != ImportSource::url);
    fileChooserRow.lock()->setHidden(shown != ImportSource::file);

    const auto latest = state.latestVersion.get();
    const auto upgrade = upgradeButton.lock();
    const auto* published = latest.loadedValue();
    upgrade->setTitle("Version " + (published ? published->version : std::string("0.0.0")) +
                      " is available. Click to upgrade.");
    upgrade->setWantsLayer(true);
    if (auto* layer = upgrade->layer()) {
        layer->backgroundColor = appkit::Color::systemRed().withAlphaComponent(0.125);
        layer->cornerRadius = 4;
    }
    upgradeRow.lock()->setHidden(!isUpdateAvailable(latest));

    versionButton.lock()->setTitle("v" + appVersion());

    std::vector<std::string> types;
    for (const auto type : SupportedFileType::allCases) {
        types.emplace_back(SupportedFileType(type).rawValue());
    }
    path->setAllowedTypes(std::move(types));
}

}  // namespace zavro
