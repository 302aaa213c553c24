#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/AppKit/Pasteboard.hpp"

namespace {

using namespace platform::appkit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Pasteboard, TextRoundTripsPerTypeAndClearingRemovesEveryType) {
    Pasteboard& pasteboard = Pasteboard::general();
    EXPECT_EQ(&pasteboard, &Pasteboard::general());
    EXPECT_THAT(pasteboard.types(), IsEmpty());
    const long before = pasteboard.changeCount();

    EXPECT_EQ(pasteboard.clearContents(), before + 1);
    EXPECT_TRUE(pasteboard.setString("note", pasteboardTypeString));
    EXPECT_TRUE(pasteboard.setString("https://www.zavro.com/old/", pasteboardTypeURL));
    EXPECT_TRUE(pasteboard.setString("https://www.zavro.com/lesson/1/", pasteboardTypeURL));
    EXPECT_EQ(pasteboard.stringForType(pasteboardTypeString), "note");
    EXPECT_EQ(pasteboard.stringForType(pasteboardTypeURL), "https://www.zavro.com/lesson/1/");
    EXPECT_THAT(pasteboard.types(),
                ElementsAre(std::string(pasteboardTypeString), std::string(pasteboardTypeURL)));
    EXPECT_EQ(pasteboard.changeCount(), before + 1);

    EXPECT_EQ(pasteboard.clearContents(), before + 2);
    EXPECT_THAT(pasteboard.types(), IsEmpty());
    EXPECT_EQ(pasteboard.stringForType(pasteboardTypeString), std::nullopt);
    EXPECT_EQ(pasteboard.stringForType(pasteboardTypeURL), std::nullopt);
}

}  // namespace
