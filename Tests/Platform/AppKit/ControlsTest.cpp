/*
 * Drives AppKit-style controls through user gestures and through calls from code, and checks what
 * each emits: action events, text streams and editing notifications. Most tests put a control in a
 * shown window, subscribe, act, and compare the collected events in order. The recurring rule is
 * that user edits and choices emit while setters called from code stay silent. Further tests run a
 * table of gestures against places out of the user's reach, follow the one editing session a
 * window can have, and check carets and tokens counted in UTF-16 units.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/PathControl.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/TextView.hpp"
#include "Platform/Streams/NotificationCenter.hpp"
#include "Platform/Streams/SubscriptionBag.hpp"
#include "Tests/Platform/AppKit/ShownWindow.hpp"

namespace {

using namespace platform::appkit;
using platform::foundation::URL;
using platform::foundation::Value;
using platform::streams::NotificationCenter;
using platform::streams::SubscriptionBag;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::appkit::testing::ShownWindow;

// Everything a control emits, in order: its action events, its text stream
// (after the value at subscription) and the editing notifications about it.
class Recorder {
  public:
    // One list for everything this recorder listens to, so the order between two controls can be
    // checked as well.
    std::vector<std::string> events;

    // Only notifications posted about object are recorded. The callbacks hold this, so a recorder
    // has to stay where it is once it listens.
    void listen(const std::shared_ptr<Control>& control, const void* object) {
        bag_.insert(control->actionEvents().subscribe([this](const ActionEvent&) {
            events.push_back("action");
        }));
        for (const auto name : {controlTextDidBeginEditingNotification,
                                controlTextDidChangeNotification,
                                controlTextDidEndEditingNotification}) {
            bag_.insert(NotificationCenter::defaultCenter().observe(
                std::string(name), object, [this](const platform::streams::Notification& n) {
                    // Cuts the common prefix, so that "NSControlTextDidChangeNotification" is
                    // recorded as "DidChangeNotification".
                    events.push_back(n.name.substr(std::string("NSControlText").size()));
                }));
        }
    }
    // A template, so that any control with a textValues stream can be passed.
    template <class Field>
    void listenToText(const std::shared_ptr<Field>& field) {
        bag_.insert(field->textValues().skipFirst().subscribe(
            [this](const std::string& text) { events.push_back("text " + text); }));
    }

  private:
    // Declared after events and so destroyed before it; the callbacks kept here write to that
    // list.
    SubscriptionBag bag_;
};

TEST(TextField, TypingPostsBeginOnceThenChangesAndEndsWhileCodeEmitsNothing) {
    ShownWindow screen;
    auto field = screen.make<TextField>();
    field->setStringValue("ab");
    Recorder recorder;
    recorder.listen(field, field.get());
    recorder.listenToText(field);
    std::vector<std::string> initial;
    // This subscription does not skip the first value, and so shows that the stream starts with
    // the current text.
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
    // "!é" counts as two changes, one for each character, and the deletion is the third. At each
    // change the notification comes before the new text in the stream, and the begin notification
    // waits for the first change.
    EXPECT_THAT(recorder.events,
                ElementsAre("DidBeginEditingNotification", "DidChangeNotification",
                            "text set by code!", "DidChangeNotification", "text set by code!é",
                            "DidChangeNotification", "text set by code!",
                            "DidEndEditingNotification"));

    // A session without changes posts nothing; Return fires the action.
    recorder.events.clear();
    field->userBeginEditing();
    field->userEndEditing();
    // The session is already over here; Return still fires the action and posts no editing
    // notification.
    EXPECT_TRUE(field->userPressReturn());
    EXPECT_THAT(recorder.events, ElementsAre("action"));
}

// One obstacle at a time: the field is enabled and shown again before the next step, so that each
// refusal has a single cause.
TEST(TextField, OnlyAnEditableEnabledShownFieldTakesGestures) {
    ShownWindow screen;
    auto field = screen.make<TextField>();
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
    ShownWindow screen;
    auto field = screen.make<TextField>();
    field->setStringValue("a😀");
    field->userBeginEditing();
    // "a" is one unit and the emoji two, so editing begins with the caret at 3, behind the whole
    // text.
    EXPECT_EQ(field->currentEditor()->selectedRange(), (Range{3, 0}));
    field->currentEditor()->setSelectedRange(Range{1, 0});
    EXPECT_EQ(field->currentEditor()->stringBeforeSelection(), "a");
    field->userType("b");
    EXPECT_EQ(field->stringValue(), "ab😀");
    // "ab😀" has 4 units, so a length of 99 is cut to 4 instead of being refused. The paste then
    // replaces everything selected.
    field->currentEditor()->setSelectedRange(Range{0, 99});
    EXPECT_EQ(field->currentEditor()->selectedRange(), (Range{0, 4}));
    field->userPaste("x");
    EXPECT_EQ(field->stringValue(), "x");
}

TEST(ComboBox, PickingFiresTheActionTypingClearsTheSelectionAndPerformClickOpensTheList) {
    ShownWindow screen;
    auto combo = screen.make<ComboBox>();
    combo->addItemsWithObjectValues({"Course A", "Course B"});
    // Selected before the recorder listens; what it records comes from the steps after this one.
    combo->selectItemAtIndex(1);
    EXPECT_EQ(combo->stringValue(), "Course B");
    Recorder recorder;
    recorder.listen(combo, combo.get());
    recorder.listenToText(combo);

    // Opening the list from code fires no action; the single one recorded below belongs to the
    // pick.
    combo->performClick(nullptr);
    EXPECT_TRUE(combo->isPopUpListOpen());
    EXPECT_TRUE(combo->userPickItem(0));
    EXPECT_FALSE(combo->isPopUpListOpen());
    EXPECT_EQ(combo->indexOfSelectedItem(), 0);
    EXPECT_EQ(combo->stringValue(), "Course A");
    // The pick changed the text from "Course B" to "Course A", yet it is no edit: neither a
    // notification nor a text value comes with the action.
    EXPECT_THAT(recorder.events, ElementsAre("action"));

    recorder.events.clear();
    // Typing starts the session by itself and appends at the end. "Course A!" is no longer the
    // picked item, so the selection goes to -1.
    combo->userType("!");
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    EXPECT_THAT(recorder.events, ElementsAre("DidBeginEditingNotification",
                                             "DidChangeNotification", "text Course A!"));
    // A value that is not in the list selects nothing and does not throw, whereas reading an item
    // at an index out of range does.
    combo->selectItemWithObjectValue("Course C");
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    combo->removeAllItems();
    EXPECT_EQ(combo->numberOfItems(), 0);
    EXPECT_THROW(combo->itemObjectValueAtIndex(0), std::out_of_range);
}

// Notes each request and answers with two completions made from the typed part, so a test can see
// both what was asked and what was chosen.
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
    ShownWindow screen;
    auto field = screen.make<TokenField>();
    field->setObjectValue(Value::List{"news", "spanish"});
    Recorder recorder;
    recorder.listen(field, field.get());

    field->userBeginEditing();
    const std::string mark(TokenField::objectReplacementCharacter);
    // In the editor a token is a single replacement character, whatever its length; the two tokens
    // read as two marks.
    EXPECT_EQ(field->currentEditor()->string(), mark + mark);
    field->userType("au");
    // Text that is not yet a token already counts as the last element of the object value.
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "au"}));
    EXPECT_EQ(field->currentEditor()->stringBeforeSelection(), mark + mark + "au");

    auto completions = std::make_shared<Completions>();
    field->setDelegate(completions);
    EXPECT_EQ(field->userWaitsForCompletions(), (std::vector<std::string>{"auful", "auless"}));
    // The delegate wrote -1 through its pointer, so no completion is selected beforehand.
    EXPECT_EQ(field->selectedCompletionIndex(), -1);
    ASSERT_EQ(completions->calls.size(), 1u);
    EXPECT_EQ(completions->calls[0].substring, "au");
    // Two tokens stand before the typed text, which makes it number 2, counted from 0.
    EXPECT_EQ(completions->calls[0].tokenIndex, 2);
    EXPECT_TRUE(field->userChooseCompletion(1));
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "auless"}));

    // The leading comma adds no empty token, and the spaces around "b" are dropped: four marks for
    // news, spanish, auless and b.
    field->userType(", b ,");
    EXPECT_EQ(field->currentEditor()->string(), mark + mark + mark + mark);
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "auless", "b"}));
    // Deleting backward takes a whole token.
    field->userDeleteBackward();
    // The deletion took "b". Ending the session turns the remaining text into a token, without its
    // trailing space.
    field->userType("tail ");
    field->userEndEditing();
    EXPECT_EQ(field->objectValue(), Value(Value::List{"news", "spanish", "auless", "tail"}));
    EXPECT_EQ(field->stringValue(), "news, spanish, auless, tail");

    std::vector<std::string> notifications;
    // Changes are left out of the comparison; what must hold is a single begin and a single end
    // for the whole session.
    for (const auto& event : recorder.events) {
        if (event != "DidChangeNotification") notifications.push_back(event);
    }
    EXPECT_THAT(notifications,
                ElementsAre("DidBeginEditingNotification", "DidEndEditingNotification"));

    // A value that is not a list leaves the field without tokens.
    field->setObjectValue(Value(3));
    EXPECT_EQ(field->objectValue(), Value(Value::List{}));
}

// The handler reads the state from the sender while the action fires, so seen holds the state
// after each click. The cast relies on the subscribed control being a Button.
TEST(Button, ACheckBoxMovesItsStateBeforeTheActionAndOnlyWhenUsable) {
    ShownWindow screen;
    auto box = screen.make<Button>();
    box->setButtonType(ButtonType::switchButton);
    std::vector<ControlState> seen;
    auto subscription = box->actionEvents().subscribe(
        [&](const ActionEvent& event) { seen.push_back(static_cast<Button*>(event.sender)->state()); });
    // Two clicks go on and off. With the mixed state allowed, three more go on, mixed, off.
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
    // performClick ignores that a button is hidden, as shown below, but not that it is disabled.
    box->performClick(nullptr);
    EXPECT_THAT(seen, IsEmpty());
    box->setEnabled(true);
    box->setHidden(true);
    EXPECT_FALSE(box->userClick());
    box->performClick(nullptr);  // from code, also while hidden
    // Code had set the state to on and mixed is still allowed, so the one click that counted moved
    // it to mixed.
    EXPECT_THAT(seen, ElementsAre(ControlState::mixed));
}

TEST(Button, AnAttributedTitleKeepsItsLinkRanges) {
    // No gesture is made here, so the button needs no window.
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
    // The first part has 21 characters and a line feed, so the link, set at {0, 19} in its own
    // string, moves to 22 when appended.
    EXPECT_EQ(links[0].first, (Range{22, 19}));
    EXPECT_EQ(links[0].second.absoluteString(), "https://forum.zavro.com/t/captions");
    ASSERT_EQ(button->attributedTitle().runs().size(), 2u);
    EXPECT_FALSE(button->attributedTitle().runs()[0].attributes.link);

    AttributedString red("ab😀c");
    TextAttributes colour;
    colour.foregroundColor = Color::systemRed();
    // "ab😀c" has 1 + 1 + 2 + 1 = 5 units. Units 1 to 3 are "b😀", which splits the text into the
    // runs "a", "b😀" and "c".
    red.addAttributes(colour, Range{1, 3});
    ASSERT_EQ(red.runs().size(), 3u);
    EXPECT_EQ(red.runs()[1].text, "b😀");
    // The range would end at 6, beyond the 5 units. Attributes do not cut a range short as the
    // field editor does with a selection; they throw.
    EXPECT_THROW(red.addAttributes({}, Range{4, 2}), std::out_of_range);
}

TEST(PopUpButton, KeepsASelectionWhileItHasItemsAndFiresOnlyForTheUsersChoice) {
    ShownWindow screen;
    auto popUp = screen.make<PopUpButton>();
    std::vector<long> chosen;
    auto subscription = popUp->actionEvents().subscribe([&](const ActionEvent&) {
        // Reads the index during the action, so chosen also proves that the selection moves before
        // the action fires.
        chosen.push_back(popUp->indexOfSelectedItem());
    });
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    popUp->addItemsWithTitles({"Beginner 1", "Beginner 2", "Intermediate 1"});
    // Adding items to an empty button selects the first, without an action.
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
    // Everything up to here was done by code: adding, selecting and changing the menu.
    EXPECT_THAT(chosen, IsEmpty());

    popUp->userClick();
    EXPECT_TRUE(popUp->isMenuOpen());
    EXPECT_THAT(chosen, IsEmpty());
    // "German" is selected already, yet choosing it again fires the action. Index 2 lies beyond
    // the two items and does nothing, which leaves 1 and 0 in chosen.
    EXPECT_TRUE(popUp->userSelectItem(1));
    EXPECT_TRUE(popUp->userSelectItem(0));
    EXPECT_FALSE(popUp->userSelectItem(2));
    EXPECT_THAT(chosen, ElementsAre(1, 0));
    popUp->removeAllItems();
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
}

TEST(PathControl, TheUserMayChooseOnlyAllowedTypes) {
    ShownWindow screen;
    auto path = screen.make<PathControl>();
    path->setAllowedTypes({"md", "pdf"});
    int actions = 0;
    auto subscription = path->actionEvents().subscribe([&](const ActionEvent&) { ++actions; });
    EXPECT_FALSE(path->userChooseFile(URL::fileURL("/tmp/song.mp3")));
    // The extension is compared without regard to case, so "PDF" passes for "pdf"; the URL keeps
    // the spelling of the file.
    EXPECT_TRUE(path->userChooseFile(URL::fileURL("/tmp/Notes.PDF")));
    EXPECT_EQ(path->url()->absoluteString(), "file:///tmp/Notes.PDF");
    // Clearing the URL from code is no choice by the user, so the count stays at 1.
    path->setURL(std::nullopt);
    EXPECT_EQ(actions, 1);
}

TEST(TextView, UserEditsEmitAndPostWhileCodeDoesNot) {
    ShownWindow screen;
    auto view = screen.make<TextView>();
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
    // The empty text is the value at subscription. "Hola" alone is missing because code set it;
    // the three edits by the user follow, a paste counting as one.
    EXPECT_THAT(texts, ElementsAre("", "Hola!", "Hola! mundo", "Hola! mund"));
    EXPECT_EQ(posted, 3);
    view->setEditable(false);
    EXPECT_FALSE(view->userType("x"));
}

// --- Reach: only a control that a user can reach takes a gesture

// Where a control may sit out of the user's reach; `place` puts it there.
struct Placement {
    const char* name;
    // What a gesture must return for a control put there.
    bool reachable;
    // Gets a view that is in no window yet and does all the placing itself.
    std::function<void(ShownWindow&, const std::shared_ptr<View>&)> place;
};

// Built once, at the first call. Each place other than the first has one obstacle, so a wrong
// answer points to its cause.
const std::vector<Placement>& placements() {
    static const std::vector<Placement> all = {
        {"in a shown window", true, [](ShownWindow& screen, const auto& view) { screen.add(view); }},
        {"in no window", false, [](ShownWindow&, const auto&) {}},
        {"in a closed window", false,
         [](ShownWindow& screen, const auto& view) {
             screen.add(view);
             screen.window->close();
         }},
        {"hidden", false,
         [](ShownWindow& screen, const auto& view) {
             screen.add(view);
             view->setHidden(true);
         }},
        {"in a hidden view", false,
         [](ShownWindow& screen, const auto& view) {
             // Only the enclosing view is hidden; the flag of the view itself stays as it was, so
             // reach has to take the parents into account.
             auto box = screen.make<View>();
             box->addSubview(view);
             box->setHidden(true);
         }},
        {"disabled", false,
         [](ShownWindow& screen, const auto& view) {
             screen.add(view);
             // A view that is no Control cannot be disabled, so it stays reachable here; the test
             // passes over such pairs.
             if (auto control = std::dynamic_pointer_cast<Control>(view)) control->setEnabled(false);
         }},
        {"on a tab that is not selected", false,
         [](ShownWindow& screen, const auto& view) {
             auto tabs = screen.make<TabView>();
             // The empty view comes first and its tab is the selected one, which leaves the tested
             // view on the second, unselected tab.
             for (const auto& shown : {std::make_shared<View>(), view}) {
                 auto item = std::make_shared<TabViewItem>();
                 item->setView(shown);
                 tabs->addTabViewItem(item);
             }
         }},
    };
    return all;
}

// Hides the control's type so that gestures on different classes fit in one table. make gives a
// new control each time, and act says whether the gesture took effect.
struct Gesture {
    const char* name;
    std::function<std::shared_ptr<View>()> make;
    std::function<bool(View&)> act;
};

// Wraps a gesture on a V. The cast in act throws for another type, so act has to get a view that
// came from the same entry's make.
template <class V>
Gesture gesture(const char* name, std::function<bool(V&)> act,
                std::function<void(V&)> prepare = {}) {
    return Gesture{name,
                   [prepare] {
                       auto view = std::make_shared<V>();
                       // prepare is optional; an empty function must not be called.
                       if (prepare) prepare(*view);
                       return view;
                   },
                   [act](View& view) { return act(dynamic_cast<V&>(view)); }};
}

TEST(Reach, AGestureActsOnlyOnAControlThatAUserCanReachAndSaysWhetherItDid) {
    // Generic lambda, so the place where it is used has to name the function type for the
    // template.
    const auto items = [](auto& control) { control.addItemsWithObjectValues({"A", "B"}); };
    const auto titles = [](PopUpButton& popUp) { popUp.addItemsWithTitles({"A", "B"}); };
    const auto twoTabs = [](TabView& tabs) {
        for (int i = 0; i < 2; ++i) tabs.addTabViewItem(std::make_shared<TabViewItem>());
    };
    // Each gesture must be able to succeed on a reachable control, or the first place would fail.
    // Item 1 and tab 1 therefore need the two entries that prepare adds.
    const std::vector<Gesture> gestures = {
        gesture<Button>("click", [](Button& b) { return b.userClick(); }),
        gesture<PopUpButton>("choose an item", [](PopUpButton& p) { return p.userSelectItem(1); },
                             titles),
        gesture<ComboBox>("open the list", [](ComboBox& c) { return c.userOpenPopUpList(); }),
        gesture<ComboBox>("pick an item", [](ComboBox& c) { return c.userPickItem(1); },
                          std::function<void(ComboBox&)>(items)),
        gesture<TextField>("begin editing", [](TextField& f) { return f.userBeginEditing(); }),
        gesture<TextField>("type", [](TextField& f) { return f.userType("a"); }),
        gesture<TextField>("paste", [](TextField& f) { return f.userPaste("a"); }),
        gesture<TextField>("press Return", [](TextField& f) { return f.userPressReturn(); }),
        gesture<TokenField>("type a tag", [](TokenField& f) { return f.userType("a,"); }),
        gesture<PathControl>("choose a file",
                             [](PathControl& p) { return p.userChooseFile(URL::fileURL("/a.md")); }),
        gesture<TextView>("type text", [](TextView& t) { return t.userType("a"); }),
        gesture<TabView>("click a tab", [](TabView& t) { return t.userSelectTab(1); }, twoTabs),
    };
    for (const auto& placement : placements()) {
        for (const auto& g : gestures) {
            // A new window and a new control for each pair, so that no session, selection or event
            // carries over.
            ShownWindow screen;
            const auto view = g.make();
            const auto control = std::dynamic_pointer_cast<Control>(view);
            if (!control && std::string(placement.name) == "disabled") continue;
            int actions = 0;
            SubscriptionBag bag;
            if (control) {
                // Subscribed before the view is placed, so an action fired by the placing itself
                // would be counted too.
                bag.insert(control->actionEvents().subscribe([&](const ActionEvent&) { ++actions; }));
            }
            placement.place(screen, view);
            const bool tookEffect = g.act(*view);
            EXPECT_EQ(tookEffect, placement.reachable) << g.name << " " << placement.name;
            // Returning false is not enough: the gesture must also leave no trace, neither an
            // action nor text nor an open editor. For reachable controls the actions are not
            // compared, since typing, for example, fires none.
            if (!placement.reachable) {
                EXPECT_EQ(actions, 0) << g.name << " " << placement.name;
                if (const auto field = std::dynamic_pointer_cast<TextField>(view)) {
                    EXPECT_EQ(field->stringValue(), "") << g.name << " " << placement.name;
                    EXPECT_EQ(field->currentEditor(), nullptr) << g.name << " " << placement.name;
                }
            }
        }
    }
}

TEST(Reach, ATablessTabViewTakesNoTabClicks) {
    ShownWindow screen;
    auto tabs = screen.make<TabView>();
    for (int i = 0; i < 2; ++i) tabs->addTabViewItem(std::make_shared<TabViewItem>());
    // The two tabs stay, with the first selected, but there is nothing left to click; only the
    // user's way is closed.
    tabs->setTabViewType(TabViewType::noTabsNoBorder);
    EXPECT_FALSE(tabs->hasTabs());
    EXPECT_FALSE(tabs->userSelectTab(1));
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
    tabs->selectTabViewItemAtIndex(1);  // the program still chooses
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 1);
}

// --- One field editor per window

TEST(FieldEditor, BeginningToEditAnotherFieldEndsTheSessionWithItsNotification) {
    ShownWindow screen;
    auto course = screen.make<ComboBox>();
    auto title = screen.make<TextField>();
    // One recorder for each field, so that the same notification names can be told apart.
    Recorder courseEvents;
    courseEvents.listen(course, course.get());
    Recorder titleEvents;
    titleEvents.listen(title, title.get());

    ASSERT_TRUE(course->userType("R"));
    EXPECT_EQ(screen.window->firstResponder(), course);
    // Typing in the second field begins its session, and that ends the first one: its editor goes
    // away and its end is posted.
    ASSERT_TRUE(title->userType("T"));
    EXPECT_EQ(course->currentEditor(), nullptr);
    EXPECT_NE(title->currentEditor(), nullptr);
    EXPECT_EQ(screen.window->firstResponder(), title);
    EXPECT_THAT(courseEvents.events,
                ElementsAre("DidBeginEditingNotification", "DidChangeNotification",
                            "DidEndEditingNotification"));
    EXPECT_THAT(titleEvents.events,
                ElementsAre("DidBeginEditingNotification", "DidChangeNotification"));

    // A session without a change ends without a word.
    courseEvents.events.clear();
    ASSERT_TRUE(course->userBeginEditing());
    ASSERT_TRUE(title->userBeginEditing());
    EXPECT_EQ(course->currentEditor(), nullptr);
    EXPECT_THAT(courseEvents.events, IsEmpty());
    // This list was not emptied, so it still holds the first two entries. The end came when course
    // began to edit, since title had been changed; the new session of title has posted nothing.
    EXPECT_THAT(titleEvents.events, ElementsAre("DidBeginEditingNotification",
                                                "DidChangeNotification",
                                                "DidEndEditingNotification"));
}

// One recorder listens to field and button, so the list shows that the end of editing comes before
// the action.
TEST(FieldEditor, AClickATextViewOrLeavingTheWindowEndsTheSession) {
    ShownWindow screen;
    auto field = screen.make<TextField>();
    auto button = screen.make<Button>();
    auto text = screen.make<TextView>();
    Recorder events;
    events.listen(field, field.get());
    events.listen(button, button.get());

    // The session ends before the button's action.
    field->userType("a");
    ASSERT_TRUE(button->userClick());
    EXPECT_EQ(field->currentEditor(), nullptr);
    // A clicked button does not become first responder itself, whereas the text view below does.
    EXPECT_EQ(screen.window->firstResponder(), nullptr);
    EXPECT_THAT(events.events, ElementsAre("DidBeginEditingNotification", "DidChangeNotification",
                                           "DidEndEditingNotification", "action"));

    field->userType("b");
    ASSERT_TRUE(text->userType("x"));
    EXPECT_EQ(field->currentEditor(), nullptr);
    EXPECT_EQ(screen.window->firstResponder(), text);

    field->userType("c");
    screen.window->close();
    EXPECT_EQ(field->currentEditor(), nullptr);
    // Each session began with the caret at the end, and closing the window kept the typed text, so
    // the three letters stand in order.
    EXPECT_EQ(field->stringValue(), "abc");
    // A closed window takes no typing, so it is shown again before the last way to end a session:
    // removing the field.
    screen.window->orderFront();
    field->userType("d");
    field->removeFromSuperview();
    EXPECT_EQ(field->currentEditor(), nullptr);
    EXPECT_EQ(screen.window->firstResponder(), nullptr);
}

// --- The caret

TEST(FieldEditor, TheSelectionStaysOnCharacterBoundaries) {
    // A click at a UTF-16 position, the selection it must leave, and the text after one Delete
    // from there.
    struct Case {
        std::string text;
        Range clicked;
        Range selected;         // where the click leaves the selection
        std::string afterDelete;  // the text after Delete there
    };
    // Three bytes and two UTF-16 units that a user sees as one character.
    const std::string combining = "e\xCC\x81";  // e + U+0301
    // A caret inside a character moves back to its start: {2, 0} in "a😀b" becomes {1, 0}, and
    // Delete takes "a". A selection grows to whole characters: {2, 1} becomes {1, 2}. Positions
    // past the end are cut to it: {7, 3} in "ab" becomes {2, 0}.
    for (const Case& c : {
             Case{"a😀b", {2, 0}, {1, 0}, "😀b"},
             Case{"a😀b", {2, 1}, {1, 2}, "ab"},
             Case{"a😀b", {0, 2}, {0, 3}, "b"},
             Case{"a😀", {3, 0}, {3, 0}, "a"},
             Case{"a😀", {1, 99}, {1, 2}, "a"},
             Case{combining + "x", {1, 0}, {0, 0}, combining + "x"},
             Case{combining + "x", {2, 0}, {2, 0}, "x"},
             Case{"ab", {7, 3}, {2, 0}, "a"},
         }) {
        ShownWindow screen;
        auto field = screen.make<TextField>();
        field->setStringValue(c.text);
        ASSERT_TRUE(field->userBeginEditing());
        field->currentEditor()->setSelectedRange(c.clicked);
        EXPECT_EQ(field->currentEditor()->selectedRange(), c.selected) << c.text;
        // True also with the caret at 0, where there is nothing to delete and the text stays the
        // same.
        ASSERT_TRUE(field->userDeleteBackward()) << c.text;
        EXPECT_EQ(field->stringValue(), c.afterDelete) << c.text;
        // The caret must follow the shorter text: from 3 in "a😀" it has to come down to 1 or less.
        EXPECT_LE(field->currentEditor()->selectedRange().location, utf16Length(c.afterDelete))
            << c.text;
    }
}

// --- The token field and the object replacement character

TEST(TokenField, TheObjectReplacementCharacterOfTheUserNeverPassesForAToken) {
    const std::string mark(TokenField::objectReplacementCharacter);
    // U+FFFD, which stands in for bytes that are not UTF-8. It is a different character from the
    // mark, U+FFFC, and counts as plain text.
    const std::string fffd = "\xEF\xBF\xBD";
    using Strings = std::vector<std::string>;
    struct Case {
        const char* gesture;
        // Each token is one unit wide: 0 is before "a", 1 between the two and 2 after "b".
        std::size_t caret;       // in the field editor of the tokens "a" and "b"
        std::string input;
        // False when nothing is left of the input once the marks are removed. A comma that is left
        // counts as taken, though it adds no token.
        bool takes;
        Strings value;           // the object value after the gesture
        // Tells text from tokens: Delete after typing "xy" leaves "x", while after the completion
        // "t" it removes the whole token.
        Strings afterDelete;     // after Delete
    };
    const std::vector<Case> cases = {
        {"type", 0, mark, false, {"a", "b"}, {"a", "b"}},
        {"type", 1, mark, false, {"a", "b"}, {"b"}},
        {"type", 2, "x" + mark + "y", true, {"a", "b", "xy"}, {"a", "b", "x"}},
        {"type", 1, mark + ",", true, {"a", "b"}, {"b"}},
        // Bytes that are no UTF-8 are replacement characters, so removing the
        // mark between them joins nothing into a new one.
        {"type", 2, "\xEF\xBF" + mark + "\xBC", true, {"a", "b", fffd + fffd + fffd},
         {"a", "b", fffd + fffd}},
        {"paste", 0, mark, false, {"a", "b"}, {"a", "b"}},
        {"paste", 1, "x" + mark + "y", true, {"a", "xy", "b"}, {"a", "x", "b"}},
        {"paste", 2, mark + mark, false, {"a", "b"}, {"a"}},
        {"complete", 0, "t" + mark, true, {"t", "a", "b"}, {"a", "b"}},
        {"complete", 1, mark, false, {"a", "q", "b"}, {"a", "b"}},
        {"complete", 2, mark + "t", true, {"a", "b", "t"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.gesture) + " at " + std::to_string(c.caret);
        ShownWindow screen;
        auto field = screen.make<TokenField>();
        field->setObjectValue(Value::List{"a", "b"});
        ASSERT_TRUE(field->userBeginEditing());
        // Set after editing began, because the caret belongs to the editor, which exists only
        // during a session.
        field->currentEditor()->setSelectedRange(Range{c.caret, 0});
        bool took = false;
        if (std::string(c.gesture) == "type") {
            took = field->userType(c.input);
        } else if (std::string(c.gesture) == "paste") {
            took = field->userPaste(c.input);
        } else {
            // The user types "q" and takes the completion offered.
            class Offers : public TokenFieldDelegate {
              public:
                explicit Offers(std::string completion) : completion_(std::move(completion)) {}
                std::optional<std::vector<std::string>> tokenFieldCompletionsForSubstring(
                    TokenField&, const std::string&, long, long*) override {
                    // Offers the same completion whatever was typed, so the mark in it reaches the
                    // field through the delegate and not the keyboard.
                    return std::vector<std::string>{completion_};
                }

              private:
                std::string completion_;
            };
            auto offers = std::make_shared<Offers>(c.input);
            field->setDelegate(offers);
            ASSERT_TRUE(field->userType("q")) << label;
            // A completion can only be chosen from an offer, so the wait has to come first. If the
            // choice is refused, the typed "q" stays, as the case at caret 1 expects.
            ASSERT_TRUE(field->userWaitsForCompletions()) << label;
            took = field->userChooseCompletion(0);
        }
        EXPECT_EQ(took, c.takes) << label;
        // Read while the session is still open, so text that is not yet a token is included.
        EXPECT_EQ(field->objectValue(), Value(Value::List(c.value.begin(), c.value.end()))) << label;
        // Shows what really stands before the caret: a mark left in the text would be deleted in
        // place of the neighbouring token or letter.
        ASSERT_TRUE(field->userDeleteBackward()) << label;
        ASSERT_TRUE(field->userEndEditing()) << label;
        EXPECT_EQ(field->objectValue(),
                  Value(Value::List(c.afterDelete.begin(), c.afterDelete.end())))
            << label;
    }
}

}  // namespace
