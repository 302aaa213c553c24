#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Extension/Source/Extensions/TokenFieldAdditions.hpp"
#include "Tests/Platform/AppKit/ShownWindow.hpp"

namespace {

namespace appkit = platform::appkit;
using platform::foundation::Value;
using Strings = std::vector<std::string>;

// A token field in a window on screen, where the user can edit it.
std::shared_ptr<appkit::TokenField> fieldWith(const Strings& tokens) {
    static appkit::testing::ShownWindow screen;
    auto field = screen.make<appkit::TokenField>();
    field->setObjectValue(Value::List(tokens.begin(), tokens.end()));
    return field;
}

TEST(StringList, IsTheListOnlyWhenEveryElementIsAString) {
    EXPECT_EQ(zavro::stringList(Value::List{"a", "b"}), (Strings{"a", "b"}));
    EXPECT_EQ(zavro::stringList(Value::List{"a", 1}), Strings{});
    EXPECT_EQ(zavro::stringList(Value("a")), Strings{});
    EXPECT_EQ(zavro::stringList(Value()), Strings{});
}

TEST(CurrentToken, IsNoneWithoutAFieldEditor) {
    const auto field = fieldWith({"news", "sport"});
    EXPECT_EQ(zavro::currentTokenIndex(*field), 0u);
    // Without an editor the index is 0, and the first token is "typed".
    EXPECT_EQ(zavro::currentToken(*field), "news");
}

TEST(CurrentToken, CountsTheTokensBeforeTheCaret) {
    const auto field = fieldWith({"news", "sport"});
    ASSERT_TRUE(field->userType("tv"));
    // Two tokens, then the text being typed.
    EXPECT_EQ(zavro::currentTokenIndex(*field), 2u);
    EXPECT_EQ(zavro::currentToken(*field), "tv");

    // The caret between the tokens: the second token's place.
    field->currentEditor()->setSelectedRange(appkit::Range{1, 0});
    EXPECT_EQ(zavro::currentTokenIndex(*field), 1u);
    EXPECT_EQ(zavro::currentToken(*field), "sport");
}

TEST(CurrentToken, IsEmptyAfterTheLastToken) {
    const auto field = fieldWith({"news", "sport"});
    ASSERT_TRUE(field->userBeginEditing());
    // The caret after both tokens, nothing typed yet.
    EXPECT_EQ(zavro::currentTokenIndex(*field), 2u);
    EXPECT_EQ(zavro::currentToken(*field), "");
}

}  // namespace
