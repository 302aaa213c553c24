/*
 * Copies a lesson URL through the client that the dependency container hands out in the test
 * context, then checks that the general pasteboard has changed and holds nothing but that URL's
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Extension/Source/Dependencies/PasteboardClient.hpp"
#include "Platform/AppKit/Pasteboard.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/ClientTasks.hpp"

namespace zavro {
namespace {

using platform::appkit::Pasteboard;
using platform::appkit::pasteboardTypeString;
using platform::appkit::pasteboardTypeURL;
using platform::foundation::URL;
using testing::awaitOperation;

// The key answers with the live value in tests too: the copy reaches the
// process's general pasteboard.
TEST(PasteboardClient, CopyURLLeavesOnlyTheURLTextUnderTheURLType) {
    auto& pasteboard = Pasteboard::general();
    pasteboard.setString("copied earlier", pasteboardTypeString);
    pasteboard.setString("https://old.test/", pasteboardTypeURL);
    // Read after both seeding writes, so those two cannot account for the increase checked at the
    // end.
    const long before = pasteboard.changeCount();

    platform::store::DependencyValues values = platform::store::DependencyValues::current();
    values.setContext(platform::store::DependencyContext::test);
    const auto client = values.get<PasteboardClientKey>();
    const URL lesson = *URL::parse("https://www.zavro.com/lesson/es/42/?from=safari#top");
    awaitOperation([&] { return client.copyURL(lesson); });

    // The whole list is compared: the plain string type seeded above must be gone, not merely left
    // with outdated text.
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(pasteboardTypeURL)});
    EXPECT_EQ(pasteboard.stringForType(pasteboardTypeURL), lesson.absoluteString());
    EXPECT_EQ(pasteboard.stringForType(pasteboardTypeString), std::nullopt);
    EXPECT_GT(pasteboard.changeCount(), before);
}

}  // namespace
}  // namespace zavro
