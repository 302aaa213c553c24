/*
 * Runs the live client of the web service against an HTTP server on loopback, and checks the fixed
 * answers that the client gives in a test context. The fixture points the service's host names at
 * that server, so a test first scripts the reply for a path, then runs a client call to its end,
 * then looks at the requests the server recorded. Recorded requests add up over a test, so the
 * helper for a single request fits tests that made exactly one call. Failures are told apart by
 * exception type: APIError for an unusable answer, JSONError for a body that is not JSON,
 * NetworkError for a refused language, URLError for a transfer cut off.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Networking/NetworkError.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/ClientTasks.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/PathSegments.hpp"

namespace zavro {

// Failures print a course as its id and title.
inline void PrintTo(const LessonImport::Course& course, std::ostream* os) {
    *os << "(" << (course.id ? std::to_string(*course.id) : "no id") << ", " << course.title << ")";
}

namespace {

using platform::foundation::JSONError;
using platform::foundation::LogCapture;
using platform::foundation::URLError;
using platform::store::DependencyContext;
using platform::store::DependencyValues;
using testing::awaitOperation;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScopedLoopbackHosts;
using Course = LessonImport::Course;
using Codes = std::vector<std::string>;

// These three paths are compared with the whole request target further down, so a query string
// added to one of these requests would fail its test.
constexpr auto loginPath = "/api/v2/api-token-auth/";
constexpr auto languagesPath = "/api/v2/contexts/";
constexpr auto versionPath = "/media/extension/safari/version.txt";
// Never printed: a failing check says that the header differs, not how.
const std::string secretToken = "0f1e2d3c4b5a-never-shown";

// The query of a request target as name/value pairs (escapes kept).
std::map<std::string, std::string> queryItems(const RecordedRequest& request) {
    // "page=1&sort=recentUsed" becomes {page: 1, sort: recentUsed}. Assigning through the map
    // means that a repeated name keeps its last value.
    std::map<std::string, std::string> items;
    std::string query = request.query();
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string item = query.substr(0, end);
        // Without a '=' this is npos: the whole item then serves as the name, and the value is
        // empty.
        const auto equals = item.find('=');
        items[item.substr(0, equals)] = equals == std::string::npos ? "" : item.substr(equals + 1);
        // The last pair has no '&' behind it, and emptying the query ends the loop. Without this
        // test npos + 1 would wrap to 0 and the same text would be read again for ever.
        query = end == std::string::npos ? "" : query.substr(end + 1);
    }
    return items;
}

// The service on loopback under its real web host name.
class ZavroClientLive : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: the host mapping needs the server
    // at its construction, and the server outlives the mapping.
    LoopbackServer service;
    ScopedLoopbackHosts hosts{service};
    ZavroClient client = ZavroClient::live();

    // Each of these wrappers waits for the operation, so the lambda may capture the parameters by
    // reference. A failure of the operation leaves the wrapper as an exception, which lets the
    // tests use EXPECT_THROW on it.
    std::string login(std::string username, std::string password) {
        return awaitOperation([&] { return client.login(username, password); });
    }
    Codes fetchLanguages(std::optional<std::string> token) {
        return awaitOperation([&] { return client.fetchLanguages(token); });
    }
    std::vector<Course> fetchCourses(std::string language, std::optional<std::string> query,
                                     std::optional<std::string> token) {
        return awaitOperation([&] { return client.fetchCourses(language, query, token); });
    }
    std::string checkLatestVersion() {
        return awaitOperation([&] { return client.checkLatestVersion(); });
    }

    // A wrong count is recorded without ending the test. With no request at all an empty one is
    // returned, so the caller's checks fail in the ordinary way instead of reading the front of an
    // empty vector.
    RecordedRequest onlyRequest() const {
        const auto requests = service.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }
};

TEST_F(ZavroClientLive, LoginPostsTheCredentialsAsJSONWithoutATokenAndGivesTheTokenUnchanged) {
    service.on(loginPath, Reply::json(R"({"token": "  abc DEF\u00e9 ", "user": 5})"));

    EXPECT_EQ(login("ana@example.com", "pa ss\"word"), "  abc DEF\xc3\xa9 ");

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, loginPath);
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    // Just the beginning is checked, because a parameter such as a charset may follow the media
    // type.
    EXPECT_THAT(request.header("Content-Type").value_or(""),
                ::testing::StartsWith("application/json"));
    // Parsed before it is compared, so neither the order of the keys nor the way the quote is
    // escaped matters.
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body, (nlohmann::json{{"username", "ana@example.com"}, {"password", "pa ss\"word"}}));
}

TEST_F(ZavroClientLive,
       LoginFailsWithInvalidResponseWithoutATextTokenAndWithTheReadersErrorOnNoJSON) {
    // A number, a null, a missing key and an array instead of an object all count as an answer
    // without a token. Each round replaces the reply set for the same path.
    for (const auto* answer : {R"({"token": 12345})", R"({"token": null})", R"({})", R"([])"}) {
        service.on(loginPath, Reply::json(answer));
        EXPECT_THROW(login("a", "b"), APIError) << answer;
    }
    // The error expected here is the reader's about the HTML body, not one about the status 502.
    service.on(loginPath, Reply::text("<html>Bad Gateway</html>", 502));
    EXPECT_THROW(login("a", "b"), JSONError);
}

TEST_F(ZavroClientLive, FetchLanguagesKeepsTheTextCodesInTheAnswersOrder) {
    // Two of the five entries survive. A missing code, a number as code and a code outside
    // "language" each drop their own entry and leave the rest of the list usable.
    service.on(languagesPath, Reply::json(R"({"results": [
        {"language": {"code": "de", "title": "German"}},
        {"language": {"title": "No code"}},
        {"language": {"code": 5}},
        {"code": "it"},
        {"language": {"code": "fr"}}
    ]})"));

    EXPECT_EQ(fetchLanguages(secretToken), (Codes{"de", "fr"}));

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, languagesPath);
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both sides, token
    // included, when it fails.
    EXPECT_TRUE(request.header("Authorization") == "Token " + secretToken)
        << "the Authorization header is not \"Token \" and the token";
}

TEST_F(ZavroClientLive, AnAbsentTokenSendsNoAuthorizationAndAnEmptyOneSendsTheBareScheme) {
    service.on(languagesPath, Reply::json(R"({"results": []})"));

    EXPECT_EQ(fetchLanguages(std::nullopt), Codes{});
    EXPECT_EQ(fetchLanguages(""), Codes{});

    const auto requests = service.requests();
    // An ASSERT, since the checks below index both elements and would read past the end of a
    // shorter vector.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    // The field's value is "Token " on the wire; the server's reader drops
    // the trailing space, as HTTP allows.
    EXPECT_EQ(requests[1].header("Authorization"), "Token");
}

TEST_F(ZavroClientLive, AnErrorStatusWithAResultsArrayIsReadLikeASuccess) {
    // The status does not decide for the lists: as long as the body has a results array, its codes
    // are returned.
    for (const int status : {401, 500}) {
        service.on(languagesPath,
                   Reply::json(R"({"results": [{"language": {"code": "es"}}]})", status));
        EXPECT_EQ(fetchLanguages(secretToken), Codes{"es"}) << status;
    }
}

TEST_F(ZavroClientLive,
       ListsFailWithInvalidResponseWithoutAResultsArrayAndWithTheReadersErrorOnNoJSON) {
    const std::string coursesPath = "/api/v3/es/collections/my/";
    // isList expects an empty result, isJSON alone expects APIError, and neither expects the
    // reader's JSONError. Every answer is served on both list paths, so languages and courses are
    // held to the same rule.
    struct Case {
        const char* answer;
        bool isJSON;
        bool isList;
    };
    for (const Case& c :
         {Case{R"({})", true, false}, Case{R"({"results": {}})", true, false},
          Case{R"({"results": "none"})", true, false}, Case{R"({"results": []})", true, true},
          Case{"results: []", false, false}}) {
        service.on(languagesPath, Reply::json(c.answer));
        service.on(coursesPath, Reply::json(c.answer));
        if (c.isList) {
            EXPECT_EQ(fetchLanguages(std::nullopt), Codes{}) << c.answer;
            EXPECT_EQ(fetchCourses("es", std::nullopt, std::nullopt), std::vector<Course>{})
                << c.answer;
        } else if (c.isJSON) {
            EXPECT_THROW(fetchLanguages(std::nullopt), APIError) << c.answer;
            EXPECT_THROW(fetchCourses("es", std::nullopt, std::nullopt), APIError) << c.answer;
        } else {
            EXPECT_THROW(fetchLanguages(std::nullopt), JSONError) << c.answer;
            EXPECT_THROW(fetchCourses("es", std::nullopt, std::nullopt), JSONError) << c.answer;
        }
    }
}

TEST_F(ZavroClientLive, FetchCoursesTakesTheIdThenThePkAndNeedsATextTitle) {
    // "A" has no id, so its pk 7 counts. "B" has neither and is dropped. An id of 0 is a real id
    // and beats pk 9. The text "12" is no number, so "D" falls back to pk 4. The entries with no
    // title or a numeric one are dropped.
    service.on("/api/v3/es/collections/my/", Reply::json(R"({"results": [
        {"pk": 7, "title": "A"},
        {"id": 3},
        {"title": "B"},
        {"id": 0, "pk": 9, "title": "C"},
        {"id": "12", "pk": 4, "title": "D"},
        {"id": 8, "title": 8}
    ]})"));

    EXPECT_EQ(fetchCourses("es", std::nullopt, secretToken),
              (std::vector<Course>{{7, "A"}, {0, "C"}, {4, "D"}}));

    const auto request = onlyRequest();
    EXPECT_EQ(request.path(), "/api/v3/es/collections/my/");
    EXPECT_TRUE(request.header("Authorization") == "Token " + secretToken)
        << "the Authorization header is not \"Token \" and the token";
    // The whole map is compared, so a further parameter, such as a search that nobody asked for,
    // fails the test, while the order of the parameters is free.
    EXPECT_EQ(queryItems(request),
              (std::map<std::string, std::string>{
                  {"page", "1"}, {"page_size", "50"}, {"sort", "recentUsed"}}));
}

TEST_F(ZavroClientLive, FetchCoursesSearchesForAQueryThatIsNotBlank) {
    service.on("/api/v3/fr/collections/my/", Reply::json(R"({"results": []})"));

    // The query is trimmed before it is sent, so " grammar\n" searches for "grammar". The second
    // call trims to nothing and must behave like a call without a query.
    fetchCourses("fr", " grammar\n", std::nullopt);
    fetchCourses("fr", " \t\n", std::nullopt);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(queryItems(requests[0]),
              (std::map<std::string, std::string>{{"page", "1"},
                                                  {"page_size", "50"},
                                                  {"sort", "recentUsed"},
                                                  {"search_criteria", "contains"},
                                                  {"search", "grammar"}}));
    EXPECT_EQ(queryItems(requests[1]).count("search"), 0u);
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

// Only a plain code goes into the courses' path; anything a server could read
// as another path is refused before anything is sent.
TEST_F(ZavroClientLive, TheCoursesLanguageIsAPlainPathSegmentOrNothingIsSent) {
    // Answers on whatever path is asked. A language that wrongly got through would thus be
    // recorded and succeed, and so show up in the checks below.
    service.otherwise([](const RecordedRequest&) { return Reply::json(R"({"results": []})"); });

    const auto plain = test::plainPathSegments();
    for (const auto& language : plain) {
        fetchCourses(language, std::nullopt, secretToken);
        ASSERT_FALSE(service.requests().empty());
        EXPECT_EQ(service.requests().back().path(), "/api/v3/" + language + "/collections/my/");
    }
    for (const auto& language : test::refusedPathSegments()) {
        try {
            fetchCourses(language, std::nullopt, secretToken);
            // Reached when the call did not throw. The loop goes on, so one run names every
            // language that slipped through.
            ADD_FAILURE() << "courses fetched for " << language;
        } catch (const NetworkError& error) {
            EXPECT_EQ(error, NetworkError::invalidPathSegment()) << language;
        }
    }
    // One request for each plain language and none beyond: this shows that the refused ones failed
    // before anything was sent.
    EXPECT_EQ(service.requests().size(), plain.size());
}

TEST_F(ZavroClientLive, CheckLatestVersionTrimsTheVersionFile) {
    service.on(versionPath, Reply::text("  1.4.2\n"));

    EXPECT_EQ(checkLatestVersion(), "1.4.2");

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, versionPath);
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
}

// An error page or any text that is no version must not light the update
// badge.
TEST_F(ZavroClientLive, CheckLatestVersionFailsWithInvalidResponseOnAnythingButAVersion) {
    struct Case {
        std::string body;
        int status;
    };
    // The rows fail for different reasons: nothing is left after trimming, the bytes are not valid
    // UTF-8, the status is 301, 404 or 500 although the text is a version, or the text breaks the
    // form of numbers joined by single dots with an optional "-" part and then an optional "+"
    // part. A line break inside the text is not trimmed away, so two versions are none.
    const std::vector<Case> cases = {
        {" \n\t \n", 200},     {"", 200},
        {"1.4.2\xff", 200},    {"\xc3\x28", 200},
        {"1.4.2", 404},        {"1.4.2", 500},
        {"1.4.2", 301},        {"<html>Not Found</html>", 200},
        {"<html>", 200},       {"v1.4.2", 200},       {"1.4.2-", 200},
        {"1..2", 200},         {"1.4.", 200},
        {".4", 200},           {"1.4.2 beta", 200},
        {"1.4.2-beta_1", 200}, {"1.4.2-be ta", 200},
        {"-beta", 200},        {"1.4.2\n1.5.0", 200},
        {"\xd9\xa1.\xd9\xa2", 200},
        // Identifiers that are empty, or of other characters.
        {"1.4.2+", 200},       {"1.4.2-rc.", 200},    {"1.4.2-.rc", 200},
        {"1.4.2-rc..1", 200},  {"1.4.2+b..5", 200},   {"1.4.2-+7", 200},
        {"1.4.2+7+8", 200},    {"1.4.2+build_5", 200}, {"1.4.2-rc+", 200},
        {"1.4.2+7-rc.é", 200},
    };
    for (const auto& c : cases) {
        service.on(versionPath, Reply::text(c.body, c.status));
        EXPECT_THROW(checkLatestVersion(), APIError) << '"' << c.body << "\" " << c.status;
    }
    // The count of numbers is free, from "2" to "2024.1.0.7". A hyphen may stand inside an
    // identifier: "1.0.1--x" has the identifier "-x", and in "1.0.1+7-rc" the hyphen belongs to
    // the part after the "+".
    for (const auto* version :
         {"2", "2.0", "12", "1.4", "10.0.12", "2024.1.0.7", "1.0.1-beta", "1.0.1+build.7",
          "3.0-RC.2", "1.4.2-rc+7", "1.0.1-rc-1", "1.0.1+build-5", "1.1.0-x.y-z",
          "1.0.1-rc.1+build.5", "1.0.1--x", "1.0.1+7-rc"}) {
        service.on(versionPath, Reply::text(version, 200));
        EXPECT_EQ(checkLatestVersion(), version);
    }
}

// A version file that never ends, whether it comes at once or a byte at a
// time, fails the check (which the root feature then asks again) instead of
// holding it for good.
TEST_F(ZavroClientLive, AVersionFileThatNeverEndsFailsTheCheck) {
    // Gives the code of the URLError, or nullopt if the check succeeds. Another kind of exception
    // passes through and fails the test.
    const auto failure = [&]() -> std::optional<URLError::Code> {
        try {
            checkLatestVersion();
        } catch (const URLError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    {
        // The session's bound on size, set lower than its 64 MiB: reading
        // those takes half a minute under ThreadSanitizer on a busy machine.
        platform::foundation::URLSessionConfiguration small =
            platform::foundation::URLSessionConfiguration::defaultConfiguration();
        // 4 << 20 is 4194304 bytes, which sixteen of the 256 KiB pieces served below fill.
        small.maximumBodySize = std::size_t(4) << 20;
        // The override lasts until the end of this block, so it is gone before `quick` takes its
        // defaults.
        const platform::foundation::URLSessionConfiguration::ScopedTemplate scope(small);
        service.on(versionPath, Reply::endlessly(std::string(std::size_t(256) << 10, '1')));
        EXPECT_EQ(failure(), URLError::Code::dataLengthExceedsMaximum) << "endless";
    }

    platform::foundation::URLSessionConfiguration quick =
        platform::foundation::URLSessionConfiguration::defaultConfiguration();
    // The reply's 1000 bytes at 100 ms each would take about 100 s. Data keeps arriving, so it has
    // to be the limit on the whole transfer, 1.5 s here, that ends it.
    quick.timeoutIntervalForResource = std::chrono::milliseconds(1500);
    const platform::foundation::URLSessionConfiguration::ScopedTemplate scope(quick);
    service.on(versionPath,
               Reply::trickle(std::vector<std::string>(1000, "1"), std::chrono::milliseconds(100)));
    EXPECT_EQ(failure(), URLError::Code::timedOut) << "a byte at a time";
}

TEST_F(ZavroClientLive, TheTokenStaysOutOfTheLogAndOfEveryErrorsDescription) {
    // Created before the first request, so that the lines logged by all three failures are
    // captured.
    LogCapture log;
    std::vector<std::string> descriptions;
    // Adds two texts for each failure. Catching the common base class lets the one lambda serve
    // the three kinds of error below.
    const auto describeFailure = [&] {
        try {
            fetchLanguages(secretToken);
            ADD_FAILURE() << "no failure";
        } catch (const platform::foundation::Error& error) {
            descriptions.push_back(error.localizedDescription());
            descriptions.push_back(error.what());
        }
    };

    service.on(languagesPath, Reply::json(R"({"results": {}})"));
    describeFailure();  // APIError
    // The body repeats the token, so an error that quoted the text it could not read would give it
    // away.
    service.on(languagesPath, Reply::text("Token " + secretToken, 401));
    describeFailure();  // the reader's error about a body that holds the token
    {
        // For this block the host leads to a port on which nothing listens, so the request fails
        // before there is an answer.
        ScopedLoopbackHosts nowhere({{"www.zavro.com", testing::unusedLoopbackPort()}});
        describeFailure();  // the transfer's error
    }

    // Three failures with two texts each. Without this count the loops below would pass on an
    // empty list.
    ASSERT_EQ(descriptions.size(), 6u);
    for (const auto& text : descriptions) {
        EXPECT_EQ(text.find(secretToken), std::string::npos) << "a description holds the token";
    }
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(secretToken), std::string::npos) << "a log line holds the token";
    }
}

TEST_F(ZavroClientLive, AnswersWithTheLiveValueInPreviews) {
    service.on(versionPath, Reply::text("3.0.1"));
    DependencyValues values = DependencyValues::current();
    values.setContext(DependencyContext::preview);
    const auto preview = values.get<ZavroClientKey>();

    EXPECT_EQ(awaitOperation([&] { return preview.checkLatestVersion(); }), "3.0.1");
    // The recorded request shows that the preview's client really asked the server and did not
    // answer with a fixed value.
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST(ZavroClientTestValue, AnswersAtOnceWithFixedValuesWhateverTheArguments) {
    DependencyValues values = DependencyValues::current();
    values.setContext(DependencyContext::test);
    const auto client = values.get<ZavroClientKey>();

    // No server: a request would fail.
    for (const auto& [username, password] :
         std::vector<std::pair<std::string, std::string>>{{"", ""}, {"ana", "secret"}}) {
        const auto token = awaitOperation([&] { return client.login(username, password); });
        // The length pins the constant itself, since the comparison with testToken would hold
        // whatever that contained.
        EXPECT_EQ(token.size(), 10u);
        EXPECT_EQ(token, ZavroClient::testToken);
    }
    EXPECT_EQ(awaitOperation([&] { return client.fetchLanguages(std::nullopt); }),
              (Codes{"en", "es"}));
    for (const auto& query : {std::optional<std::string>(), std::optional<std::string>("x")}) {
        EXPECT_EQ(awaitOperation([&] { return client.fetchCourses("de", query, "t"); }),
                  (std::vector<Course>{{1, "Test Course"}}));
    }
    const auto version = awaitOperation([&] { return client.checkLatestVersion(); });
    // The length is all that is fixed about this version; its text is left open.
    EXPECT_EQ(version.size(), 12u);
}

}  // namespace
}  // namespace zavro
