#include <gtest/gtest.h>

#include "Extension/Source/Networking/Endpoint.hpp"
#include "Extension/Source/Networking/NetworkError.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Tests/Support/PathSegments.hpp"

namespace pf = platform::foundation;
using pf::Value;
using zavro::HTTPMethod;

namespace {

std::string urlOf(const zavro::Endpoint& endpoint) {
    return zavro::makeURLRequest(endpoint.httpRequest()).url();
}

TEST(Endpoint, EveryCallGoesToTheWebHostOverHTTPS) {
    const zavro::Login login("ann", "pw");
    const zavro::Profile profile;
    const zavro::Languages languages;
    const zavro::MyCourses courses("es");
    const zavro::ImportLesson importLesson("es");
    const zavro::LessonTags tags("");
    const zavro::CheckVersion version;
    const std::tuple<const zavro::Endpoint*, std::string, HTTPMethod> cases[] = {
        {&login, "https://www.zavro.com/api/v2/api-token-auth/", HTTPMethod::POST},
        {&profile, "https://www.zavro.com/api/profile/", HTTPMethod::GET},
        {&languages, "https://www.zavro.com/api/v2/contexts/", HTTPMethod::GET},
        {&courses, "https://www.zavro.com/api/v3/es/collections/my/", HTTPMethod::GET},
        {&importLesson, "https://www.zavro.com/api/v3/es/lessons/import/", HTTPMethod::POST},
        {&tags, "https://www.zavro.com/api/v2/lesson-tags/", HTTPMethod::GET},
        {&version, "https://www.zavro.com/media/extension/safari/version.txt", HTTPMethod::GET},
    };
    for (const auto& [endpoint, url, method] : cases) {
        const auto request = endpoint->httpRequest();
        EXPECT_EQ(urlOf(*endpoint), url);
        EXPECT_EQ(request.method, method) << url;
        EXPECT_TRUE(request.headers.empty()) << url;
        EXPECT_TRUE(request.body->isEmpty()) << url;
    }
}

TEST(Endpoint, WebHostIsASetting) {
    EXPECT_EQ(zavro::webHost(), "www.zavro.com");
    EXPECT_EQ(zavro::forumHost(), "forum.zavro.com");
    zavro::setWebHost("web.test");
    zavro::setForumHost("forum.test");
    zavro::setYouTubeWebHost("video.test");
    zavro::setYouTubeShortLinkHost("vid.test");
    EXPECT_EQ(urlOf(zavro::Languages()), "https://web.test/api/v2/contexts/");
    EXPECT_EQ(zavro::forumHost(), "forum.test");
    zavro::resetServiceHosts();
    EXPECT_EQ(zavro::webHost(), "www.zavro.com");
    EXPECT_EQ(zavro::forumHost(), "forum.zavro.com");
    EXPECT_EQ(zavro::youTubeWebHost(), "www.youtube.com");
    EXPECT_EQ(zavro::youTubeShortLinkHost(), "youtu.be");
}

TEST(Endpoint, LoginCarriesItsBodySeparately) {
    const zavro::Login login("ann", "s3cret");
    const auto request = login.httpRequest();
    EXPECT_EQ(zavro::makeURLRequest(request).httpBody(), std::nullopt);
    EXPECT_EQ(login.parameters(), (zavro::HTTPQuery{{"username", "ann"}, {"password", "s3cret"}}));

    const auto body = login.body();
    EXPECT_EQ(body->additionalHeaders().at("Content-Type"), "application/json; charset=utf-8");
    const auto json = pf::JSONValue::parse(*body->encode());
    EXPECT_EQ(json["username"].string(), "ann");
    EXPECT_EQ(json["password"].string(), "s3cret");
    EXPECT_NE(pf::stringFromData(*body->encode()).find('\n'), std::string::npos);  // pretty-printed
}

TEST(Endpoint, MyCoursesQueryParameters) {
    const zavro::HTTPQuery base{{"page", 1}, {"page_size", 50}, {"sort", "recentUsed"}};
    auto withSearch = base;
    withSearch["search_criteria"] = "contains";
    withSearch["search"] = "travel";
    const std::tuple<std::optional<std::string>, zavro::HTTPQuery> cases[] = {
        {std::nullopt, base},       {"", base}, {"   ", base}, {" \t\n", base},
        {"  travel\n", withSearch},
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(zavro::MyCourses("es", query).queryParameters(), expected)
            << query.value_or("(none)");
    }

    auto request = zavro::MyCourses("es", "a b").httpRequest();
    request.query = zavro::MyCourses("es", " a b ").queryParameters();
    EXPECT_EQ(zavro::makeURLRequest(request).url(),
              "https://www.zavro.com/api/v3/es/collections/my/"
              "?page=1&page_size=50&search=a%20b&search_criteria=contains&sort=recentUsed");
}

TEST(Endpoint, LessonTagsSearchIsInTheQueryNeverInThePath) {
    const std::tuple<std::string, std::string> cases[] = {
        {"", "https://www.zavro.com/api/v2/lesson-tags/"},
        {"ab", "https://www.zavro.com/api/v2/lesson-tags/?q=ab"},
        {"a b&c", "https://www.zavro.com/api/v2/lesson-tags/?q=a%20b%26c"},
        {" x ", "https://www.zavro.com/api/v2/lesson-tags/?q=%20x%20"},  // not trimmed
        {"#?/", "https://www.zavro.com/api/v2/lesson-tags/?q=%23?/"},
    };
    for (const auto& [query, url] : cases) {
        const zavro::LessonTags tags(query);
        EXPECT_EQ(urlOf(tags), url);
        EXPECT_EQ(tags.httpRequest().path(), "/api/v2/lesson-tags/");
    }
    zavro::LessonTags tags("a");
    tags.setQuery("b");
    EXPECT_EQ(urlOf(tags), "https://www.zavro.com/api/v2/lesson-tags/?q=b");
}

TEST(Endpoint, ImportLessonParameters) {
    zavro::ImportLesson importLesson("de");
    EXPECT_TRUE(importLesson.parameters().empty());
    importLesson.setParameters({{"title", "T"}});
    EXPECT_EQ(importLesson.parameters(), (zavro::HTTPQuery{{"title", "T"}}));
    EXPECT_TRUE(
        zavro::makeURLRequest(importLesson.httpRequest()).url().ends_with("/lessons/import/"));
}

// The language of a path comes from outside (a page's subtitle track): only a
// code of ASCII letters, digits, "-" and "_" goes into it, as it is; anything
// else makes no request at all.
TEST(Endpoint, ALanguageIsOnePlainPathSegment) {
    for (const auto& language : zavro::test::plainPathSegments()) {
        EXPECT_EQ(zavro::MyCourses(language).path(), "api/v3/" + language + "/collections/my/");
        EXPECT_EQ(urlOf(zavro::ImportLesson(language)),
                  "https://www.zavro.com/api/v3/" + language + "/lessons/import/");
    }
    const auto refused = [](const zavro::Endpoint& endpoint) {
        try {
            endpoint.httpRequest();
            return false;
        } catch (const zavro::NetworkError& error) {
            return error == zavro::NetworkError::invalidPathSegment();
        }
    };
    for (const auto& language : zavro::test::refusedPathSegments()) {
        EXPECT_TRUE(refused(zavro::MyCourses(language))) << language;
        EXPECT_TRUE(refused(zavro::ImportLesson(language))) << language;
    }
    EXPECT_EQ(zavro::NetworkError::invalidPathSegment().localizedDescription(),
              "The request was not sent: a part of its address was empty, \".\" or \"..\".");
}

}  // namespace
