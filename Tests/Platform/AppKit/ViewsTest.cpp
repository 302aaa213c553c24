#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/GridView.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/AppKit/ViewController.hpp"
#include "Platform/AppKit/ViewPicture.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Tests/Platform/AppKit/ShownWindow.hpp"

namespace {

using namespace platform::appkit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes its life-cycle calls into a shared journal, prefixed with its name.
class JournalController : public ViewController {
  public:
    JournalController(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {
        addAction("ping:", [this](platform::foundation::Object*) { note("ping"); });
    }

    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear() override { note("viewWillAppear"); }
    void viewDidAppear() override { note("viewDidAppear"); }
    void viewWillDisappear() override { note("viewWillDisappear"); }
    void viewDidDisappear() override { note("viewDidDisappear"); }

  private:
    void note(const std::string& event) { journal_.push_back(name_ + " " + event); }

    std::string name_;
    std::vector<std::string>& journal_;
};

TEST(ViewController, LoadsItsViewOnceAndHearsEachAppearanceInAWindow) {
    std::vector<std::string> journal;
    auto root = std::make_shared<JournalController>("root", journal);
    auto child = std::make_shared<JournalController>("child", journal);
    EXPECT_FALSE(root->isViewLoaded());

    root->view()->addSubview(child->view());
    root->view();
    EXPECT_THAT(journal, ElementsAre("root viewDidLoad", "child viewDidLoad"));
    journal.clear();

    Popover popover;
    popover.setContentViewController(root);
    popover.show();
    popover.show();  // already shown: nothing
    popover.close();
    popover.show();
    EXPECT_THAT(journal,
                ElementsAre("root viewWillAppear", "child viewWillAppear", "root viewDidAppear",
                            "child viewDidAppear", "root viewWillDisappear",
                            "child viewWillDisappear", "root viewDidDisappear",
                            "child viewDidDisappear", "root viewWillAppear",
                            "child viewWillAppear", "root viewDidAppear", "child viewDidAppear"));
    EXPECT_EQ(child->view()->window(), popover.window());

    // A view that leaves the window disappears on its own.
    journal.clear();
    child->view()->removeFromSuperview();
    EXPECT_THAT(journal, ElementsAre("child viewWillDisappear", "child viewDidDisappear"));
    EXPECT_EQ(child->view()->window(), nullptr);
}

TEST(Responder, AnActionClimbsFromAViewThroughControllersToTheWindowsController) {
    std::vector<std::string> journal;
    auto root = std::make_shared<JournalController>("root", journal);
    auto plain = std::make_shared<ViewController>();
    auto middle = std::make_shared<View>();
    root->view()->addSubview(middle);
    middle->addSubview(plain->view());
    auto button = std::make_shared<Button>();
    plain->view()->addSubview(button);

    // button -> plain's view -> plain -> middle -> root's view -> root
    EXPECT_EQ(button->nextResponder(), plain->view());
    EXPECT_EQ(plain->view()->nextResponder(), plain);
    EXPECT_EQ(plain->nextResponder(), middle);
    EXPECT_EQ(middle->nextResponder(), root->view());
    EXPECT_EQ(root->view()->nextResponder(), root);
    EXPECT_EQ(root->nextResponder(), nullptr);

    EXPECT_TRUE(plain->tryToPerform("ping:"));
    EXPECT_FALSE(plain->tryToPerform("pong:"));
    EXPECT_FALSE(plain->performAction("ping:"));  // only its own actions
    EXPECT_THAT(journal, ElementsAre("root viewDidLoad", "root ping"));

    // In a window, the root controller passes on to the window.
    auto window = std::make_shared<Window>();
    window->setContentViewController(root);
    window->orderFront();
    EXPECT_EQ(root->nextResponder(), window);

    // A nil-targeted action goes along the chain from the control; a target
    // gets it directly.
    journal.clear();
    button->setAction("ping:");
    EXPECT_TRUE(button->userClick());
    auto other = std::make_shared<JournalController>("other", journal);
    button->setTarget(other);
    EXPECT_TRUE(button->userClick());
    EXPECT_THAT(journal, ElementsAre("root ping", "other ping"));
}

TEST(View, AnimatorAppliesAtOnceAndRecordsWithTheCurrentDuration) {
    auto view = std::make_shared<View>();
    AnimationCapture capture;
    view->animator().setAlphaValue(0);
    AnimationContext::runAnimationGroup(1.5, [&] { view->animator().setAlphaValue(0.5); });
    EXPECT_EQ(view->alphaValue(), 0.5);
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0].view, view.get());
    EXPECT_EQ(capture.records()[0].key, "alphaValue");
    EXPECT_EQ(capture.records()[0].from, 1);
    EXPECT_EQ(capture.records()[0].to, 0);
    EXPECT_EQ(capture.records()[0].duration, AnimationContext::defaultDuration);
    EXPECT_EQ(capture.records()[1].duration, 1.5);
    // Plain setters are no animation.
    view->setAlphaValue(1);
    EXPECT_EQ(capture.records().size(), 2u);

    EXPECT_EQ(view->layer(), nullptr);
    view->setWantsLayer(true);
    ASSERT_NE(view->layer(), nullptr);
    view->layer()->backgroundColor = Color::systemRed().withAlphaComponent(0.125);
    view->layer()->cornerRadius = 4;
    EXPECT_EQ(view->layer()->backgroundColor->name, "systemRed");
    EXPECT_EQ(view->layer()->backgroundColor->alpha, 0.125);
}

class RecordingTabDelegate : public TabViewDelegate {
  public:
    std::vector<std::string> events;
    bool allow = true;

    bool tabViewShouldSelectTabViewItem(TabView&, TabViewItem& item) override {
        events.push_back("should " + item.label());
        return allow;
    }
    void tabViewWillSelectTabViewItem(TabView& tabView, TabViewItem* item) override {
        events.push_back("will " + item->label() + " from " +
                         tabView.selectedTabViewItem()->label());
    }
    void tabViewDidSelectTabViewItem(TabView& tabView, TabViewItem* item) override {
        events.push_back("did " + item->label() + " showing " +
                         (tabView.subviews().front() == item->view() ? "it" : "another"));
    }
};

TEST(TabView, SelectingSwapsTheItemViewsAndTellsTheDelegateAndTheControllers) {
    std::vector<std::string> journal;
    auto tabView = std::make_shared<TabView>();
    for (const char* name : {"one", "two"}) {
        auto item = std::make_shared<TabViewItem>();
        item->setLabel(name);
        item->setViewController(std::make_shared<JournalController>(name, journal));
        tabView->addTabViewItem(item);
    }
    // The first item is selected, and its view loaded and shown.
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), 0);
    EXPECT_THAT(journal, ElementsAre("one viewDidLoad"));
    auto window = std::make_shared<Window>();
    window->setContentView(tabView);
    window->orderFront();

    auto delegate = std::make_shared<RecordingTabDelegate>();
    tabView->setDelegate(delegate);
    journal.clear();
    tabView->selectTabViewItemAtIndex(1);
    tabView->selectTabViewItemAtIndex(1);  // already selected: nothing
    EXPECT_THAT(delegate->events, ElementsAre("should two", "will two from one", "did two showing it"));
    EXPECT_THAT(journal, ElementsAre("one viewWillDisappear", "one viewDidDisappear",
                                     "two viewDidLoad", "two viewWillAppear", "two viewDidAppear"));
    EXPECT_EQ(tabView->subviews().size(), 1u);

    delegate->allow = false;
    EXPECT_TRUE(tabView->userSelectTab(0));
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), 1);
    EXPECT_THROW(tabView->selectTabViewItemAtIndex(5), std::out_of_range);
}

TEST(GridView, AHiddenRowHidesTheViewsOfItsCellsAndMergingChecksTheRange) {
    platform::appkit::testing::ShownWindow screen;
    auto grid = screen.make<GridView>();
    auto label = std::make_shared<View>();
    auto button = std::make_shared<Button>();
    const auto row = grid->addRowWithViews({label, button});
    grid->addRowWithViews({nullptr});
    EXPECT_EQ(grid->numberOfRows(), 2);
    EXPECT_EQ(grid->numberOfColumns(), 2);
    EXPECT_EQ(grid->rowOfView(*button), row);
    EXPECT_EQ(row->contentViewOfCell(0), label);

    EXPECT_TRUE(button->acceptsUserInput());
    row->setHidden(true);
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isHiddenOrHasHiddenAncestor());
    EXPECT_FALSE(button->userClick());

    row->mergeCellsInRange(Range{0, 2});
    EXPECT_THAT(row->mergedRanges(), ElementsAre(Range{0, 2}));
    EXPECT_THROW(row->mergeCellsInRange(Range{1, 2}), std::out_of_range);
    EXPECT_THROW(grid->rowAtIndex(2), std::out_of_range);
}

TEST(View, LayoutRunsOnlyWhereNeeded) {
    auto parent = std::make_shared<View>();
    auto child = std::make_shared<View>();
    parent->addSubview(child);
    parent->layoutSubtreeIfNeeded();
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(parent->layoutCount(), 1);
    EXPECT_EQ(child->layoutCount(), 1);
    child->setHidden(true);
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(child->layoutCount(), 2);
    EXPECT_FALSE(parent->needsLayout());
    EXPECT_THAT(std::make_shared<View>()->subviews(), IsEmpty());
}

TEST(ViewPicture, ShowsWhatTheControlsShowAndOnlyTheSelectedTab) {
    auto tabs = std::make_shared<TabView>();
    auto first = std::make_shared<TabViewItem>();
    first->setLabel("Form");
    auto grid = std::make_shared<GridView>();
    first->setView(grid);
    auto second = std::make_shared<TabViewItem>();
    second->setLabel("Other");
    second->setView(std::make_shared<Button>());
    tabs->addTabViewItem(first);
    tabs->addTabViewItem(second);

    auto label = std::make_shared<TextField>();
    label->setEditable(false);
    label->setStringValue("Title:");
    auto title = std::make_shared<TextField>();
    AttributedString placeholder("Play \"video\"");
    TextAttributes red;
    red.foregroundColor = Color::systemRed();
    placeholder.addAttributes(red, Range{0, placeholder.length()});
    title->setPlaceholderAttributedString(placeholder);
    grid->addRowWithViews({label, title})->setIdentifier("titleRow");
    // A field with text hides its placeholder; a combo box being edited says so.
    auto filled = std::make_shared<TextField>();
    filled->setPlaceholderString("lesson title");
    filled->setStringValue("Der Artikel");
    auto course = std::make_shared<ComboBox>();
    course->addItemWithObjectValue("News");
    grid->addRowWithViews({filled, course});
    auto check = std::make_shared<Button>();
    check->setButtonType(ButtonType::switchButton);
    check->setTitle("Open\nafter");
    check->setState(ControlState::on);
    check->setEnabled(false);
    auto upgrade = std::make_shared<Button>();
    upgrade->setTitle("Upgrade");
    upgrade->setWantsLayer(true);
    upgrade->layer()->backgroundColor = Color::systemRed().withAlphaComponent(0.125);
    upgrade->layer()->cornerRadius = 4;
    auto row = grid->addRowWithViews({check, upgrade});
    row->setHidden(true);
    // A hidden view shows nothing of what it holds.
    auto box = std::make_shared<View>();
    box->addSubview(std::make_shared<Button>());
    box->setHidden(true);
    grid->addRowWithViews({box});

    platform::appkit::testing::ShownWindow screen;
    screen.add(tabs);
    ASSERT_TRUE(course->userType("!"));
    EXPECT_EQ(viewPicture(*tabs),
              "TabView tab 0 \"Form\"\n"
              "  Grid\n"
              "    row titleRow\n"
              "      Label \"Title:\"\n"
              "      TextField \"\" placeholder \"Play \\\"video\\\"\" in systemRed\n"
              "    row 1\n"
              "      TextField \"Der Artikel\"\n"
              "      ComboBox \"!\" of [\"News\"] selected -1 editing\n"
              "    row 2 hidden\n"
              "    row 3\n"
              "      View hidden\n");
}

}  // namespace
