// The unimplemented clients that the feature tests start from: every
// operation that a test did not override fails the test calling it, naming
// the client and the operation, and gives no answer.
#include <gtest/gtest.h>

#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/PasteboardClient.hpp"
#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/ClientTasks.hpp"
#include "Tests/Support/UnimplementedClients.hpp"

namespace zavro {
namespace {

using platform::concurrency::CancellationError;
using platform::store::DependencyContext;
using platform::store::DependencyValues;
using testing::awaitOperation;

DependencyValues unimplementedContext() {
    DependencyValues values = DependencyValues::current();
    values.setContext(DependencyContext::test);
    testing::setUnimplementedClients(values);
    return values;
}

TEST(UnimplementedClients, AnOperationTheTestDidNotOverrideReportsItsNameAndThrows) {
    const auto values = unimplementedContext();
    const auto service = values.get<ZavroClientKey>();
    const auto importer = values.get<ImportClientKey>();
    const auto safari = values.get<SafariClientKey>();
    const auto tags = values.get<TagsClientKey>();
    const auto pasteboard = values.get<PasteboardClientKey>();
    const auto url = *platform::foundation::URL::parse("https://www.zavro.com/");

    struct Case {
        std::string name;
        std::function<void()> call;
    };
    const std::vector<Case> cases{
        {"ZavroClient.login", [&] { awaitOperation([&] { return service.login("ana", "pw"); }); }},
        {"ZavroClient.fetchLanguages",
         [&] { awaitOperation([&] { return service.fetchLanguages(std::nullopt); }); }},
        {"ZavroClient.fetchCourses",
         [&] { awaitOperation([&] { return service.fetchCourses("de", std::nullopt, "t"); }); }},
        {"ZavroClient.checkLatestVersion",
         [&] { awaitOperation([&] { return service.checkLatestVersion(); }); }},
        {"ImportClient.importLesson",
         [&] {
             awaitOperation([&] {
                 return importer.importLesson(LessonImport::emptyLesson(), ImportAction::safari,
                                              std::nullopt);
             });
         }},
        {"SafariClient.openURL", [&] { awaitOperation([&] { return safari.openURL(url); }); }},
        {"SafariClient.dispatchMessageToActivePage",
         [&] { awaitOperation([&] { return safari.dispatchMessageToActivePage(); }); }},
        {"SafariClient.getActivePageProperties",
         [&] { awaitOperation([&] { return safari.getActivePageProperties(); }); }},
        {"TagsClient.fetchTags", [&] { awaitOperation([&] { return tags.fetchTags("a"); }); }},
        {"PasteboardClient.copyURL",
         [&] { awaitOperation([&] { return pasteboard.copyURL(url); }); }},
    };
    for (const auto& c : cases) {
        std::vector<std::string> issues;
        platform::concurrency::ScopedIssueReporter reporter(
            [&](const std::string& message, const std::source_location&) {
                issues.push_back(message);
            });
        EXPECT_THROW(c.call(), CancellationError) << c.name;
        ASSERT_EQ(issues.size(), 1u) << c.name;
        EXPECT_EQ(issues[0],
                  "Unimplemented: " + c.name + " was called in a test that did not override it");
    }
}

// An unimplemented client is a starting point: what the test overrides
// answers, the rest stays unimplemented.
TEST(UnimplementedClients, AnOverriddenOperationAnswersAsTheTestSays) {
    ZavroClient service = testing::unimplementedZavroClient();
    service.fetchLanguages = [](ZavroClient::Token) -> asio::awaitable<std::vector<std::string>> {
        co_return std::vector<std::string>{"fr"};
    };
    EXPECT_EQ(awaitOperation([&] { return service.fetchLanguages(std::nullopt); }),
              std::vector<std::string>{"fr"});
}

}  // namespace
}  // namespace zavro
