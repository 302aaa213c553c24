// The import flow with the live import client against the service on
// loopback: the lesson language comes from the page (a subtitle track's key
// becomes it), so it must never steer the authorized import to another path.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Extension/Source/Networking/NetworkError.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Shared.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"
#include "Tests/Support/TestStore.hpp"

namespace zavro {
namespace {

using Flow = ImportFlowFeature;
using Outcome = Loadable<platform::foundation::URL>;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScopedLoopbackHosts;
using testing::ScopedSessionSource;

constexpr auto answer =
    R"({"contentId": 42, "lessonURL": "https://www.zavro.com/lesson/42/", "url": "u"})";

class ImportFlowPath : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::store::DependencyValues::setProcessContext(
            platform::store::DependencyContext::test);
        service.setParsesMultipartForms(true);
        service.otherwise([](const RecordedRequest&) { return Reply::json(answer, 201); });
    }

    // Imports a lesson of the page with the language as the flow holds it;
    // the flow must end with `expected` (a failure's error is not compared).
    // The failure the user would see, if any.
    std::optional<ImportFailurePresentation> importWithLanguage(const std::string& language,
                                                                const Outcome& expected) {
        testing::TestStore<Flow> store(
            [language] {
                Flow::State state;
                state.language = language;
                return state;
            },
            [](platform::store::DependencyValues& values) {
                values.set<platform::store::SharedRegistryKey>(
                    platform::store::SharedRegistry::temporary());
                values.set<ImportClientKey>(ImportClient::liveValue());
            });
        store.setReceiveTimeout(std::chrono::seconds(20));
        const LessonImport lesson(ImportSource::url, "", "https://news.test/article", "", "de",
                                  std::nullopt, "Un artículo", std::nullopt,
                                  {std::nullopt, LessonImport::quickImportsCourseTitle});
        store.send(Flow::importRequested{lesson},
                   [](Flow::State& s) { s.importedLessonURL = Outcome::loading{}; });
        store.receive<Flow::_lessonImported>(
            [&](Flow::State& s) { s.importedLessonURL = expected; });
        return store.state().importFailurePresentation();
    }

    ScopedSessionSource session{ScopedSessionSource::signedIn("flow-path-token")};
    LoopbackServer service{{"www.zavro.com"}};
    ScopedLoopbackHosts hosts{service};
};

TEST_F(ImportFlowPath, AHostileLanguageFailsTheImportWithoutReachingTheService) {
    const Outcome failed = Outcome::failed{makeSharedError(NetworkError::invalidPathSegment())};
    for (const std::string language : {"../../user/delete", "..;x", "a/b"}) {
        const auto shown = importWithLanguage(language, failed);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->message, NetworkError::invalidPathSegment().localizedDescription());
    }
    EXPECT_TRUE(service.requests().empty()) << service.requests().front().target;
}

TEST_F(ImportFlowPath, RealLanguagesImportToTheirUsualPath) {
    for (const std::string language : {"pt-BR", "zh_Hant"}) {
        const Outcome loaded = Outcome::loaded{*platform::foundation::URL::parse(
            "https://www.zavro.com/lesson/42/")};
        EXPECT_EQ(importWithLanguage(language, loaded), std::nullopt) << language;
        ASSERT_FALSE(service.requests().empty());
        EXPECT_EQ(service.requests().back().target, "/api/v3/" + language + "/lessons/import/");
    }
}

}  // namespace
}  // namespace zavro
