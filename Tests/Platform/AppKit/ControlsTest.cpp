#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/PathControl.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/TextView.hpp"
#include "Platform/Streams/NotificationCenter.hpp"
#include "Platform/Streams/SubscriptionBag.hpp"

namespace {

using namespace platform::appkit;
using platform::foundation::URL;
using platform::foundation::Value;
using platform::streams::NotificationCenter;
using platform::streams::SubscriptionBag;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Everything a control emits, in order: its action events, its text stream
// (after the value at subscription) and the editing notifications about it.
class Recorder {
  public:
    std::vector<std::string> events;

    void listen(const std::shared_ptr<Control>& control, const void* object) {
        bag_.insert(control->actionEvents().subscribe([this](const ActionEvent&) {
            events.push_back("action");
        }));
        for (const auto name : {controlTextDidBeginEditingNotification,
                                controlTextDidChangeNotification,
                                controlTextDidEndEditingNotification}) {
            bag_.insert(NotificationCenter::defaultCenter().observe(
                std::string(name), object, [this](const platform::streams::Notification& n) {
                    events.push_back(n.name.substr(std::string("NSControlText").size()));
                }));
        }
    }
    template <class Field>
    void listenToText(const std::shared_ptr<Field>& field) {
        bag_.insert(field->textValues().skipFirst().subscribe(
            [this](const std::string& text) { events.push_back("text " + text); }));
    }

  private:
    SubscriptionBag bag_;
};

TEST(TextField, TypingPostsBeginOnceThenChangesAndEndsWhileCodeEmitsNothing) {
    auto field = std::make_shared<TextField>();
    field->setStringValue("ab");
    Recorder recorder;
    recorder.listen(field, field.get());
    recorder.listenToText(field);
    std::vector<std::string> initial;
    auto first = field->textValues().subscribe([&](const std::string& t) { initial.push_back(t); });
    EXPECT_THAT(initial, ElementsAre("ab"));

    field->setStringValue("set by code");
    field->setPlaceholderString("lesson title");
    EXPECT_THAT(recorder.events, IsEmpty());

    EXPECT_EQ(field->currentEditor(), nullptr);
    EXPECT_TRUE(field->userBeginEditing());
    ASSERT_NE(field->currentEditor(), nullptr);
    EXPECT_THAT(recorder.events, IsEmpty());  // nothing until the first change
    EXPECT_TRUE(field->userType("!é"));
    EXPECT_TRUE(field->userDeleteBackward());
    EXPECT_TRUE(field->userEndEditing());
    EXPECT_EQ(field->currentEditor(), nullptr);
    EXPECT_EQ(field->stringValue(), "set by code!");
    EXPECT_THAT(recorder.events,
                ElementsAre("DidBeginEditingNotification", "DidChangeNotification",
                            "text set by code!", "DidChangeNotification", "text set by code!é",
                            "DidChangeNotification", "text set by code!",
                            "DidEndEditingNotification"));

    // A session without changes posts nothing; Return fires the action.
    recorder.events.clear();
    field->userBeginEditing();
    field->userEndEditing();
    EXPECT_TRUE(field->userPressReturn());
    EXPECT_THAT(recorder.events, ElementsAre("action"));
}

TEST(TextField, OnlyAnEditableEnabledShownFieldTakesGestures) {
    auto field = std::make_shared<TextField>();
    Recorder recorder;
    recorder.listen(field, field.get());
    field->setEnabled(false);
    EXPECT_FALSE(field->userType("a"));
    field->setEnabled(true);
    field->setHidden(true);
    EXPECT_FALSE(field->userType("a"));
    field->setHidden(false);
    field->setEditable(false);
    EXPECT_FALSE(field->userPaste("a"));
    EXPECT_THAT(recorder.events, IsEmpty());
    EXPECT_EQ(field->stringValue(), "");
}

TEST(TextField, TheFieldEditorCountsTheCaretInUTF16Units) {
    auto field = std::make_shared<TextField>();
    field->setStringValue("a😀");
    field->userBeginEditing();
    EXPECT_EQ(field->currentEditor()->selectedRange(), (Range{3, 0}));
    field->currentEditor()->setSelectedRange(Range{1, 0});
    EXPECT_EQ(field->currentEditor()->stringBeforeSelection(), "a");
    field->userType("b");
    EXPECT_EQ(field->stringValue(), "ab😀");
    field->currentEditor()->setSelectedRange(Range{0, 99});
    EXPECT_EQ(field->currentEditor()->selectedRange(), (Range{0, 4}));
    field->userPaste("x");
    EXPECT_EQ(field->stringValue(), "x");
}

TEST(ComboBox, PickingFiresTheActionTypingClearsTheSelectionAndPerformClickOpensTheList) {
    auto combo = std::make_shared<ComboBox>();
    combo->addItemsWithObjectValues({"Course A", "Course B"});
    combo->selectItemAtIndex(1);
    EXPECT_EQ(combo->stringValue(), "Course B");
    Recorder recorder;
    recorder.listen(combo, combo.get());
    recorder.listenToText(combo);

    combo->performClick(nullptr);
    EXPECT_TRUE(combo->isPopUpListOpen());
    EXPECT_TRUE(combo->userPickItem(0));
    EXPECT_FALSE(combo->isPopUpListOpen());
    EXPECT_EQ(combo->indexOfSelectedItem(), 0);
    EXPECT_EQ(combo->stringValue(), "Course A");
    EXPECT_THAT(recorder.events, ElementsAre("action"));

    recorder.events.clear();
    combo->userType("!");
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    EXPECT_THAT(recorder.events, ElementsAre("DidBeginEditingNotification",
                                             "DidChangeNotification", "text Course A!"));
    combo->selectItemWithObjectValue("Course C");
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    combo->removeAllItems();
    EXPECT_EQ(combo->numberOfItems(), 0);
    EXPECT_THROW(combo->itemObjectValueAtIndex(0), std::out_of_range);
}

class Completions : public TokenFieldDelegate {
  public:
    struct Call {
        std::string substring;
        long tokenIndex;
    };
    std::vector<Call> calls;

    std::optional<std::vector<std::string>> tokenFieldCompletionsForSubstring(
        TokenField&, const std::string& substring, long tokenIndex, long* selected) override {
        calls.push_back({substring, tokenIndex});
        *selected = -1;
        return std::vector<std::string>{substring + "ful", substring + "less"};
    }
};

TEST(TokenField, TypedTextBecomesATokenAtACommaOrTheEndAndShowsInTheValueMeanwhile) {
    auto field = std::make_shared<TokenField>();
    field->setObjectValue(Value::List{"news", "spanish"});
    Recorder recorder;
    recorder.listen(field, field.get());

    field->userBeginEditing();
    const std::string mark(TokenField::objectReplacementCharacter);
    EXPECT_EQ(field->currentEditor()->string(), mark + mark);
    field->userType("au");
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "au"}));
    EXPECT_EQ(field->currentEditor()->stringBeforeSelection(), mark + mark + "au");

    auto completions = std::make_shared<Completions>();
    field->setDelegate(completions);
    EXPECT_EQ(field->userWaitsForCompletions(), (std::vector<std::string>{"auful", "auless"}));
    EXPECT_EQ(field->selectedCompletionIndex(), -1);
    ASSERT_EQ(completions->calls.size(), 1u);
    EXPECT_EQ(completions->calls[0].substring, "au");
    EXPECT_EQ(completions->calls[0].tokenIndex, 2);
    EXPECT_TRUE(field->userChooseCompletion(1));
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "auless"}));

    field->userType(", b ,");
    EXPECT_EQ(field->currentEditor()->string(), mark + mark + mark + mark);
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "auless", "b"}));
    // Deleting backward takes a whole token.
    field->userDeleteBackward();
    field->userType("tail ");
    field->userEndEditing();
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "auless", "tail"}));
    EXPECT_EQ(field->stringValue(), "news, spanish, auless, tail");

    std::vector<std::string> notifications;
    for (const auto& event : recorder.events) {
        if (event != "DidChangeNotification") notifications.push_back(event);
    }
    EXPECT_THAT(notifications,
                ElementsAre("DidBeginEditingNotification", "DidEndEditingNotification"));

    field->setObjectValue(Value(3));
    EXPECT_EQ(field->objectValue(), Value(Value::List{}));
}

TEST(Button, ACheckBoxMovesItsStateBeforeTheActionAndOnlyWhenUsable) {
    auto box = std::make_shared<Button>();
    box->setButtonType(ButtonType::switchButton);
    std::vector<ControlState> seen;
    auto subscription = box->actionEvents().subscribe(
        [&](const ActionEvent& event) { seen.push_back(static_cast<Button*>(event.sender)->state()); });
    box->userClick();
    box->userClick();
    box->setAllowsMixedState(true);
    box->userClick();
    box->userClick();
    box->userClick();
    EXPECT_THAT(seen, ElementsAre(ControlState::on, ControlState::off, ControlState::on,
                                  ControlState::mixed, ControlState::off));

    seen.clear();
    box->setState(ControlState::on);  // code: no event
    box->setEnabled(false);
    EXPECT_FALSE(box->userClick());
    box->performClick(nullptr);
    EXPECT_THAT(seen, IsEmpty());
    box->setEnabled(true);
    box->setHidden(true);
    EXPECT_FALSE(box->userClick());
    box->performClick(nullptr);  // from code, also while hidden
    EXPECT_THAT(seen, ElementsAre(ControlState::mixed));
}

TEST(Button, AnAttributedTitleKeepsItsLinkRanges) {
    auto button = std::make_shared<Button>();
    AttributedString title("Captions are missing.\n");
    AttributedString link("How to add captions", {});
    TextAttributes linked;
    linked.link = URL::parse("https://forum.zavro.com/t/captions");
    link.addAttributes(linked, Range{0, link.length()});
    title.append(link);
    button->setAttributedTitle(title);
    EXPECT_EQ(button->title(), "Captions are missing.\nHow to add captions");
    const auto links = button->attributedTitle().links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].first, (Range{22, 19}));
    EXPECT_EQ(links[0].second.absoluteString(), "https://forum.zavro.com/t/captions");
    ASSERT_EQ(button->attributedTitle().runs().size(), 2u);
    EXPECT_FALSE(button->attributedTitle().runs()[0].attributes.link);

    AttributedString red("ab😀c");
    TextAttributes colour;
    colour.foregroundColor = Color::systemRed();
    red.addAttributes(colour, Range{1, 3});
    ASSERT_EQ(red.runs().size(), 3u);
    EXPECT_EQ(red.runs()[1].text, "b😀");
    EXPECT_THROW(red.addAttributes({}, Range{4, 2}), std::out_of_range);
}

TEST(PopUpButton, KeepsASelectionWhileItHasItemsAndFiresOnlyForTheUsersChoice) {
    auto popUp = std::make_shared<PopUpButton>();
    std::vector<long> chosen;
    auto subscription = popUp->actionEvents().subscribe([&](const ActionEvent&) {
        chosen.push_back(popUp->indexOfSelectedItem());
    });
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    popUp->addItemsWithTitles({"Beginner 1", "Beginner 2", "Intermediate 1"});
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
    popUp->selectItemAtIndex(2);
    EXPECT_EQ(popUp->title(), "Intermediate 1");

    // A new menu without the selected item: the first is selected.
    auto menu = std::make_shared<Menu>();
    menu->setItems({std::make_shared<MenuItem>("English"), std::make_shared<MenuItem>("German")});
    popUp->setMenu(menu);
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
    EXPECT_THAT(popUp->itemTitles(), ElementsAre("English", "German"));
    popUp->selectItemWithTitle("German");
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_THAT(chosen, IsEmpty());

    popUp->userClick();
    EXPECT_TRUE(popUp->isMenuOpen());
    EXPECT_THAT(chosen, IsEmpty());
    EXPECT_TRUE(popUp->userSelectItem(1));
    EXPECT_TRUE(popUp->userSelectItem(0));
    EXPECT_FALSE(popUp->userSelectItem(2));
    EXPECT_THAT(chosen, ElementsAre(1, 0));
    popUp->removeAllItems();
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
}

TEST(PathControl, TheUserMayChooseOnlyAllowedTypes) {
    auto path = std::make_shared<PathControl>();
    path->setAllowedTypes({"md", "pdf"});
    int actions = 0;
    auto subscription = path->actionEvents().subscribe([&](const ActionEvent&) { ++actions; });
    EXPECT_FALSE(path->userChooseFile(URL::fileURL("/tmp/song.mp3")));
    EXPECT_TRUE(path->userChooseFile(URL::fileURL("/tmp/Notes.PDF")));
    EXPECT_EQ(path->url()->absoluteString(), "file:///tmp/Notes.PDF");
    path->setURL(std::nullopt);
    EXPECT_EQ(actions, 1);
}

TEST(TextView, UserEditsEmitAndPostWhileCodeDoesNot) {
    auto view = std::make_shared<TextView>();
    std::vector<std::string> texts;
    int posted = 0;
    auto subscription = view->textValues().subscribe([&](const std::string& t) { texts.push_back(t); });
    auto observation = NotificationCenter::defaultCenter().observe(
        std::string(textDidChangeNotification), view.get(),
        [&](const platform::streams::Notification&) { ++posted; });
    view->setString("Hola");
    view->userType("!");
    view->userPaste(" mundo");
    view->userDeleteBackward();
    EXPECT_THAT(texts, ElementsAre("", "Hola!", "Hola! mundo", "Hola! mund"));
    EXPECT_EQ(posted, 3);
    view->setEditable(false);
    EXPECT_FALSE(view->userType("x"));
}

}  // namespace
