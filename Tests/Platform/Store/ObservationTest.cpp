// Change tracking of state fields and the observation routine of views.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Store/Store.hpp"

namespace platform::store {
namespace {

using concurrency::drainMain;

// A small stand-in for a load state: every failure equals every other,
// whatever its error, so that a failure replacing a failure tells nobody.
struct Load {
    enum class Kind { preparing, loading, loaded, failed };
    Kind kind = Kind::preparing;
    std::string value;
    std::string error;

    static Load loaded(std::string value) { return {Kind::loaded, std::move(value), {}}; }
    static Load failed(std::string error) { return {Kind::failed, {}, std::move(error)}; }

    friend bool operator==(const Load& a, const Load& b) {
        if (a.kind != b.kind) {
            return false;
        }
        return a.kind != Kind::loaded || a.value == b.value;
    }
};

struct Form {
    Tracked<std::string> title;
    Tracked<std::string> language;
    Tracked<std::vector<std::string>> tags;
    Tracked<bool> showsDetails = false;
    Tracked<std::string> details;
    Tracked<Load> outcome;

    // Derived members track through the fields they read.
    bool canImport() const { return !title->empty() && !language->empty(); }
    std::string failureMessage() const {
        return outcome->kind == Load::Kind::failed ? outcome->error : "";
    }

    bool operator==(const Form&) const = default;
};

// What a view would be: the owner of an observation, counting its runs.
struct View {
    int runs = 0;
    std::vector<std::string> seen;
};

// Observes `read` for a new view and returns the view.
template <class Read>
std::shared_ptr<View> observed(Read read) {
    auto view = std::make_shared<View>();
    observe(view, [read](View& self) {
        ++self.runs;
        self.seen.push_back(read());
    });
    return view;
}

TEST(Observation, RunsAtOnceThenOnceAfterChangesToWhatItRead) {
    Form form;
    auto view = observed([&form] { return form.title.get(); });
    EXPECT_EQ(view->runs, 1);

    form.title = "Lesson";
    form.title = "Lesson two";
    EXPECT_EQ(view->runs, 1) << "the run waits until the writer has returned";
    drainMain();
    EXPECT_EQ(view->runs, 2) << "two changes before the run make one run";
    EXPECT_EQ(view->seen.back(), "Lesson two");

    drainMain();
    EXPECT_EQ(view->runs, 2);
}

TEST(Observation, IgnoresEqualWritesAndFieldsItDidNotRead) {
    Form form;
    form.title = "Same";
    auto view = observed([&form] { return form.title.get(); });

    form.title = "Same";
    form.language = "fr";
    form.details = "more";
    form.tags.modify([](auto& tags) { tags.push_back("news"); });
    form.title.modify([](std::string&) {});
    drainMain();
    EXPECT_EQ(view->runs, 1);
}

TEST(Observation, AFailureReplacingAFailureTellsNobodyButIsStored) {
    Form form;
    form.outcome = Load::failed("timed out");
    auto view = observed([&form] { return form.failureMessage(); });

    form.outcome = Load::failed("offline");
    drainMain();
    EXPECT_EQ(view->runs, 1);
    EXPECT_EQ(form.failureMessage(), "offline");

    form.outcome = Load::loaded("https://example.com/lesson/1");
    form.outcome = Load::loaded("https://example.com/lesson/1");
    drainMain();
    EXPECT_EQ(view->runs, 2);
    form.outcome = Load::loaded("https://example.com/lesson/2");
    drainMain();
    EXPECT_EQ(view->runs, 3);
}

TEST(Observation, StopsWhenItsOwnerIsGone) {
    Form form;
    int runs = 0;
    {
        auto owner = std::make_shared<int>(0);
        observe(owner, [&form, &runs](int&) {
            ++runs;
            (void)form.title.get();
        });
        form.title = "one";
        drainMain();
        EXPECT_EQ(runs, 2);
    }
    form.title = "two";
    drainMain();
    EXPECT_EQ(runs, 2);

    // A change that is pending when the owner goes does not run either.
    auto owner = std::make_shared<int>(0);
    observe(owner, [&form, &runs](int&) {
        ++runs;
        (void)form.title.get();
    });
    form.title = "three";
    owner.reset();
    drainMain();
    EXPECT_EQ(runs, 3);
}

TEST(Observation, AReadInOneBranchIsTrackedOnlyWhileTheBranchRuns) {
    Form form;
    auto view = observed([&form] { return form.showsDetails ? form.details.get() : "-"; });

    form.details = "hidden";
    drainMain();
    EXPECT_EQ(view->runs, 1) << "details were not read";

    form.showsDetails = true;
    drainMain();
    EXPECT_EQ(view->runs, 2);
    form.details = "shown";
    drainMain();
    EXPECT_EQ(view->runs, 3);
    EXPECT_EQ(view->seen.back(), "shown");

    form.showsDetails = false;
    drainMain();
    EXPECT_EQ(view->runs, 4);
    form.details = "hidden again";
    drainMain();
    EXPECT_EQ(view->runs, 4) << "the latest run did not read details";
}

TEST(Observation, DerivedMembersTrackThroughTheirFields) {
    Form form;
    auto view = observed([&form] { return std::string(form.canImport() ? "yes" : "no"); });
    form.title = "Lesson";
    drainMain();
    EXPECT_EQ(view->runs, 2);
    form.language = "fr";
    drainMain();
    EXPECT_EQ(view->runs, 3);
    EXPECT_EQ(view->seen.back(), "yes");
}

TEST(Observation, AWholeChildStateAssignedNotifiesOnlyWhatDiffers) {
    struct Parent {
        Form form;
        Tracked<int> other = 0;
    };
    Parent parent;
    parent.form.title = "Lesson";
    auto view = observed([&parent] { return parent.form.title.get(); });

    Form same;
    same.title = "Lesson";
    parent.form = same;
    Form otherTags = same;
    otherTags.tags = std::vector<std::string>{"news"};
    parent.form = otherTags;
    drainMain();
    EXPECT_EQ(view->runs, 1) << "the title the view read stayed the same";
    EXPECT_EQ(parent.form.tags.get(), std::vector<std::string>{"news"});

    parent.form = Form();
    drainMain();
    EXPECT_EQ(view->runs, 2);
    EXPECT_EQ(view->seen.back(), "");
}

TEST(Observation, AChangeMadeByTheClosureItselfRunsItAgainAfterIt) {
    Tracked<bool> dismiss = true;
    auto owner = std::make_shared<int>(0);
    std::vector<bool> seen;
    observe(owner, [&](int&) {
        seen.push_back(dismiss.get());
        if (dismiss.get()) {
            dismiss = false;  // like a view that reports back what it did
            EXPECT_EQ(seen.size(), 1u) << "no run inside the write";
        }
    });
    drainMain();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// A screen with a form child, driven through a store the way a view is.
struct Screen {
    struct State {
        Form form;
        Tracked<int> visits = 0;
        bool operator==(const State&) const = default;
    };
    struct titleChanged {
        std::string title;
        bool operator==(const titleChanged&) const = default;
    };
    struct languageChosen {
        std::string language;
        bool operator==(const languageChosen&) const = default;
    };
    struct visited {
        bool operator==(const visited&) const = default;
    };
    using FormAction = std::variant<titleChanged, languageChosen, visited>;
    struct form {
        FormAction action;
        bool operator==(const form&) const = default;
    };
    struct visitsReset {
        int visits;
        bool operator==(const visitsReset&) const = default;
    };
    using Action = std::variant<form, visitsReset>;

    Effect<Action> reduce(State& state, const Action& action) const {
        std::visit(Overloaded{
                       [&](const form& child) {
                           std::visit(Overloaded{
                                          [&](const titleChanged& changed) {
                                              state.form.title = changed.title;
                                          },
                                          [&](const languageChosen& chosen) {
                                              state.form.language = chosen.language;
                                          },
                                          [&](const visited&) {
                                              // The update reads what no view asked for.
                                              state.visits = state.visits +
                                                             (state.form.language->empty() ? 1 : 2);
                                          },
                                      },
                                      child.action);
                       },
                       [&](const visitsReset& reset) { state.visits = reset.visits; },
                   },
                   action);
        return Effect<Action>::none();
    }
};

class FormView : public std::enable_shared_from_this<FormView> {
  public:
    explicit FormView(Store<Form, Screen::FormAction> store) : store_(std::move(store)) {}

    void start() {
        observe(weak_from_this(), [](FormView& view) { view.render(); });
    }

    Store<Form, Screen::FormAction>& store() { return store_; }
    std::vector<std::string> rendered;

  private:
    void render() {
        const Form& state = store_.state();
        rendered.push_back(state.title.get() + (state.canImport() ? " (ready)" : ""));
        if (state.title.get() == "visit") {
            store_.send(Screen::visited{});
        }
    }

    Store<Form, Screen::FormAction> store_;
};

TEST(Observation, AViewReadsThroughAChildStoreAndRendersAgainForWhatItRead) {
    Store<Screen::State, Screen::Action> root(Screen::State{}, Screen{});
    auto view = std::make_shared<FormView>(root.scope(&Screen::State::form, &Screen::form::action));
    view->start();
    EXPECT_EQ(view->rendered, std::vector<std::string>{""});

    view->store().send(Screen::titleChanged{"Lesson"});
    drainMain();
    EXPECT_EQ(view->rendered, (std::vector<std::string>{"", "Lesson"}));

    view->store().send(Screen::titleChanged{"Lesson"});
    drainMain();
    EXPECT_EQ(view->rendered.size(), 2u) << "the same title again";

    // A render that sends an action: the update's own reads (the language)
    // are not the view's, so a later language change leaves it alone.
    view->store().send(Screen::titleChanged{"visit"});
    drainMain();
    EXPECT_EQ(view->rendered.size(), 3u);
    EXPECT_EQ(root.state().visits.get(), 1);
    root.send(Screen::visitsReset{10});
    drainMain();
    EXPECT_EQ(view->rendered.size(), 3u);

    // The language is read by canImport() (a derived member), so it counts.
    view->store().send(Screen::languageChosen{"fr"});
    drainMain();
    EXPECT_EQ(view->rendered.back(), "visit (ready)");
    EXPECT_EQ(root.state().visits.get(), 12) << "the render sent the action again";
}

}  // namespace
}  // namespace platform::store
