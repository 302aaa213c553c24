#include "Extension/Source/Dependencies/ZavroClient.hpp"

#include <utility>

#include "Extension/Source/Models/ServiceAnswers.hpp"
#include "Extension/Source/Networking/Endpoint.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace zavro {

namespace pf = platform::foundation;
using platform::concurrency::runBlocking;

namespace {

// The answer's body as JSON, the request sent with the user's token when the
// caller gives one (the empty one too). The status is not read: an answer of
// any status is read the same way.
pf::JSONValue performReadingJSON(const HTTPRequest& request,
                                 const std::optional<std::string>& token) {
    const auto urlRequest = makeURLRequest(token ? request.authorized(*token) : request);
    return getJSON(urlRequest, pf::URLSession::shared());
}

std::string loginNow(const std::string& username, const std::string& password) {
    const Login endpoint(username, password);
    HTTPRequest request = endpoint.httpRequest();
    request.body = endpoint.body();
    const auto answer = performReadingJSON(request, std::nullopt);
    auto token = answer["token"].string();
    if (!token) throw APIError::invalidResponse();
    return std::move(*token);
}

std::vector<std::string> fetchLanguagesNow(const std::optional<std::string>& token) {
    auto codes = decodeLanguages(performReadingJSON(Languages().httpRequest(), token));
    if (!codes) throw APIError::invalidResponse();
    return std::move(*codes);
}

std::vector<LessonImport::Course> fetchCoursesNow(const std::string& language,
                                                  const std::optional<std::string>& query,
                                                  const std::optional<std::string>& token) {
    const MyCourses endpoint(language, query);
    HTTPRequest request = endpoint.httpRequest();
    request.query = endpoint.queryParameters();
    auto courses = decodeCourses(performReadingJSON(request, token));
    if (!courses) throw APIError::invalidResponse();
    return std::move(*courses);
}

// An error page must not pass for a version (it would light the update
// badge): only a successful answer whose text is a version counts.
std::string checkLatestVersionNow() {
    const auto [body, response] =
        execute(makeURLRequest(CheckVersion().httpRequest()), pf::URLSession::shared());
    if (!isSuccess(response)) throw APIError::invalidResponse();
    auto version = decodeLatestVersion(body);
    if (!version) throw APIError::invalidResponse();
    return std::move(*version);
}

}  // namespace

// Each operation runs its transfer on the background pool, so the calling
// task's thread (the main thread) never blocks.
ZavroClient ZavroClient::live() {
    return ZavroClient{
        .login = [](std::string username, std::string password) -> asio::awaitable<std::string> {
            auto work = [username = std::move(username), password = std::move(password)] {
                return loginNow(username, password);
            };
            co_return co_await runBlocking(work);
        },
        .fetchLanguages = [](Token token) -> asio::awaitable<std::vector<std::string>> {
            auto work = [token = std::move(token)] { return fetchLanguagesNow(token); };
            co_return co_await runBlocking(work);
        },
        .fetchCourses = [](std::string language, std::optional<std::string> query,
                           Token token) -> asio::awaitable<std::vector<LessonImport::Course>> {
            auto work = [language = std::move(language), query = std::move(query),
                         token = std::move(token)] {
                return fetchCoursesNow(language, query, token);
            };
            co_return co_await runBlocking(work);
        },
        .checkLatestVersion = []() -> asio::awaitable<std::string> {
            auto work = [] { return checkLatestVersionNow(); };
            co_return co_await runBlocking(work);
        },
    };
}

ZavroClient ZavroClient::test() {
    return ZavroClient{
        .login = [](std::string, std::string) -> asio::awaitable<std::string> {
            co_return std::string(testToken);
        },
        .fetchLanguages = [](Token) -> asio::awaitable<std::vector<std::string>> {
            co_return std::vector<std::string>{"en", "es"};
        },
        .fetchCourses = [](std::string, std::optional<std::string>,
                           Token) -> asio::awaitable<std::vector<LessonImport::Course>> {
            co_return std::vector<LessonImport::Course>{LessonImport::Course{1, "Test Course"}};
        },
        .checkLatestVersion = []() -> asio::awaitable<std::string> {
            co_return std::string(testVersion);
        },
    };
}

}  // namespace zavro
