#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Streams/NotificationCenter.hpp"
#include "Platform/Streams/Stream.hpp"
#include "Platform/Streams/SubscriptionBag.hpp"

namespace {

using namespace platform::streams;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Texts = std::vector<std::string>;

// A text field's contents as a stream: the current text at subscription time,
// then the text after each edit by the user.
struct TextField {
    std::string text;
    Subject<std::string> edits;

    void type(std::string newText) {
        text = std::move(newText);
        edits.send(text);
    }
    Stream<std::string> textStream() {
        return Stream<std::string>([this](Stream<std::string>::Handler handler) {
            handler(text);
            return edits.stream().subscribe(std::move(handler));
        });
    }
};

TEST(Streams, SkipFirstThenDistinctDropsTheInitialTextAndRepeats) {
    struct Case {
        const char* name;
        Texts typed;
        Texts expected;
    };
    const Case cases[] = {
        {"nothing typed", {}, {}},
        {"repeats collapse", {"a", "a", "ab", "ab", "a"}, {"a", "ab", "a"}},
        // The initial text is skipped, not remembered: typing it again is a change.
        {"initial text typed again", {"Draft", "Draft"}, {"Draft"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextField field{"Draft", {}};
        Texts received;
        const Cancellable subscription = field.textStream().skipFirst().distinct().subscribe(
            [&](const std::string& text) { received.push_back(text); });
        for (const std::string& text : c.typed) field.type(text);
        EXPECT_EQ(received, c.expected);
    }
}

TEST(Streams, OperatorStateBelongsToEachSubscription) {
    TextField field{"Draft", {}};
    const Stream<std::string> narrowed = field.textStream().skipFirst().distinct();
    Texts first;
    Texts second;
    const Cancellable a = narrowed.subscribe([&](const std::string& text) { first.push_back(text); });
    field.type("x");
    const Cancellable b = narrowed.subscribe([&](const std::string& text) { second.push_back(text); });
    field.type("x");
    field.type("y");
    EXPECT_THAT(first, ElementsAre("x", "y"));
    EXPECT_THAT(second, ElementsAre("x", "y"));  // its own skip took "x" at subscription
}

TEST(Streams, MapTurnsEachValue) {
    Subject<std::optional<std::string>> contents;
    Texts received;
    const Cancellable subscription =
        contents.stream()
            .map([](const std::optional<std::string>& text) { return text.value_or(""); })
            .subscribe([&](const std::string& text) { received.push_back(text); });
    contents.send(std::string("a"));
    contents.send(std::nullopt);
    EXPECT_THAT(received, ElementsAre("a", ""));
}

TEST(Streams, ABagsDestructionEndsEverySubscription) {
    NotificationCenter center;
    Subject<int> clicks;
    TextField field{"", {}};
    int heard = 0;
    {
        SubscriptionBag bag;
        bag.insert(clicks.stream().subscribe([&](int) { ++heard; }));
        bag.insert(clicks.stream().distinct().subscribe([&](int) { ++heard; }));
        bag.insert(field.textStream().skipFirst().subscribe([&](const std::string&) { ++heard; }));
        bag.insert(center.observe("changed", nullptr, [&](const Notification&) { ++heard; }));
        bag.insert(center.notifications("changed").subscribe([&](const Notification&) { ++heard; }));
        clicks.send(1);
        field.type("a");
        center.post("changed");
        EXPECT_EQ(heard, 5);
        EXPECT_EQ(clicks.subscriberCount(), 2u);
    }
    clicks.send(2);
    field.type("b");
    center.post("changed");
    EXPECT_EQ(heard, 5);
    EXPECT_EQ(clicks.subscriberCount(), 0u);
    EXPECT_EQ(field.edits.subscriberCount(), 0u);
}

TEST(Streams, AHandlerWithAWeakOwnerIsNotCalledOnceTheOwnerIsGone) {
    struct Controller {
        Texts titles;
    };
    Subject<std::string> titles;
    auto controller = std::make_shared<Controller>();
    const Cancellable subscription = titles.stream().subscribe(
        std::weak_ptr<Controller>(controller),
        [](Controller& self, const std::string& title) { self.titles.push_back(title); });

    titles.send("first");
    EXPECT_THAT(controller->titles, ElementsAre("first"));

    std::weak_ptr<Controller> watch = controller;
    controller.reset();
    EXPECT_TRUE(watch.expired()) << "the subscription must not keep its owner alive";
    titles.send("second");  // would touch freed memory if the owner were held by a raw pointer
}

TEST(Streams, HandlersMayCancelAndSubscribeWhileADeliveryRuns) {
    Subject<int> source;
    std::vector<std::string> calls;
    Cancellable second;
    Cancellable late;
    Cancellable first = source.stream().subscribe([&](int value) {
        calls.push_back("first " + std::to_string(value));
        second.cancel();
        if (!late.isActive()) {
            late = source.stream().subscribe([&](int v) { calls.push_back("late " + std::to_string(v)); });
        }
    });
    second = source.stream().subscribe([&](int value) { calls.push_back("second " + std::to_string(value)); });
    Cancellable self;
    self = source.stream().subscribe([&](int value) {
        calls.push_back("self " + std::to_string(value));
        self.cancel();
    });

    source.send(1);
    source.send(2);
    EXPECT_THAT(calls, ElementsAre("first 1", "self 1", "first 2", "late 2"));
}

TEST(Streams, SubscriptionsOutlivingTheirSourceEndQuietly) {
    Cancellable fromSubject;
    Cancellable fromCenter;
    {
        Subject<int> source;
        NotificationCenter center;
        fromSubject = source.stream().subscribe([](int) {});
        fromCenter = center.observe("n", nullptr, [](const Notification&) {});
    }
    fromSubject.cancel();
    fromCenter.cancel();
    EXPECT_FALSE(fromSubject.isActive());
}

TEST(NotificationCenter, ObserversHearTheirNameAndObject) {
    NotificationCenter center;
    const int comboBox = 0;
    const int tokenField = 0;
    Texts heard;
    auto recorder = [&heard](std::string label) {
        return [&heard, label](const Notification& n) {
            heard.push_back(label + ":" + n.name + (n.object == nullptr ? "" : "@object"));
        };
    };
    SubscriptionBag bag;
    bag.insert(center.observe("didBegin", &comboBox, recorder("combo")));
    bag.insert(center.observe("didBegin", nullptr, recorder("any")));
    bag.insert(center.notifications("didEnd", &tokenField).subscribe(recorder("tokens")));

    center.post("didBegin", &comboBox);
    center.post("didBegin", &tokenField);
    center.post("didBegin");
    center.post("didEnd", &comboBox);
    center.post(Notification{"didEnd", &tokenField});
    center.post("other", &comboBox);
    EXPECT_THAT(heard, ElementsAre("combo:didBegin@object", "any:didBegin@object", "any:didBegin@object",
                                   "any:didBegin", "tokens:didEnd@object"));

    heard.clear();
    bag.cancelAll();
    center.post("didBegin", &comboBox);
    EXPECT_THAT(heard, IsEmpty());
}

TEST(NotificationCenter, TheDefaultCenterIsOneForTheProcess) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int heard = 0;
    const Cancellable observation =
        NotificationCenter::defaultCenter().observe("ping", nullptr, [&](const Notification&) { ++heard; });
    NotificationCenter::defaultCenter().post("ping");
    EXPECT_EQ(heard, 1);
}

}  // namespace
