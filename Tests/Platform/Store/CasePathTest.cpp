#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "Platform/Store/CasePath.hpp"

namespace platform::store {
namespace {

// A leaf action with a nested Delegate, as a feature writes it when it reports
// to its parent: the action type derives from the variant so that it can nest.
struct FormCases {
    struct titleChanged {
        std::string title;
        bool operator==(const titleChanged&) const = default;
    };
    struct logOutRequested {
        bool operator==(const logOutRequested&) const = default;
    };
    using Delegate = std::variant<logOutRequested>;
    struct delegate {
        Delegate value;
        bool operator==(const delegate&) const = default;
    };
};
struct FormAction : std::variant<FormCases::titleChanged, FormCases::delegate> {
    using variant::variant;
    using titleChanged = FormCases::titleChanged;
    using delegate = FormCases::delegate;
    using Delegate = FormCases::Delegate;
};

struct form {
    FormAction action;
    bool operator==(const form&) const = default;
};
struct appDidLoad {
    bool operator==(const appDidLoad&) const = default;
};
using RootAction = std::variant<form, appDidLoad>;

TEST(CasePath, ExtractsACaseOrNothing) {
    const FormAction action = FormAction::titleChanged{"Hello"};
    ASSERT_NE(extract<FormAction::titleChanged>(action), nullptr);
    EXPECT_EQ(extract<FormAction::titleChanged>(action)->title, "Hello");
    EXPECT_EQ(extract<FormAction::delegate>(action), nullptr);
    EXPECT_TRUE(is<FormAction::titleChanged>(action));
}

TEST(CasePath, FollowsNestedCasePathsDownToADelegate) {
    const RootAction logOut = form{FormAction::delegate{FormCases::logOutRequested{}}};
    const auto* delegate = extract(logOut, &form::action, &FormAction::delegate::value);
    ASSERT_NE(delegate, nullptr);
    EXPECT_TRUE(std::holds_alternative<FormCases::logOutRequested>(*delegate));

    const RootAction title = form{FormAction::titleChanged{"x"}};
    EXPECT_EQ(extract(title, &form::action, &FormAction::delegate::value), nullptr);
    EXPECT_EQ(extract(RootAction(appDidLoad{}), &form::action, &FormAction::delegate::value),
              nullptr);
}

TEST(CasePath, EmbedsAChildActionThroughItsCase) {
    const RootAction embedded =
        embed<RootAction>(&form::action, FormAction(FormAction::titleChanged{"T"}));
    EXPECT_EQ(embedded, RootAction(form{FormAction::titleChanged{"T"}}));
    const FormAction direct = embed<FormAction>(FormAction::titleChanged{"T"});
    EXPECT_EQ(direct, FormAction(FormAction::titleChanged{"T"}));
}

}  // namespace
}  // namespace platform::store
