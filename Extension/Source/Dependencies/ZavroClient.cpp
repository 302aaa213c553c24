#include "Extension/Source/Dependencies/ZavroClient.hpp"

#include <utility>

#include "Extension/Source/Networking/Endpoint.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/Text.hpp"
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

// The value under "results", which must be an array.
std::vector<pf::JSONValue> results(const pf::JSONValue& answer) {
    auto elements = answer["results"].array();
    if (!elements) throw APIError::invalidResponse();
    return std::move(*elements);
}

// Digit runs joined by single dots, at least two runs: "1.4", "1.4.2".
bool isDottedVersion(std::string_view text) {
    std::size_t runs = 0;
    std::size_t runLength = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            ++runLength;
        } else if (c == '.' && runLength > 0) {
            ++runs;
            runLength = 0;
        } else {
            return false;
        }
    }
    if (runLength == 0) return false;
    return runs + 1 >= 2;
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
    const auto answer = performReadingJSON(Languages().httpRequest(), token);
    std::vector<std::string> codes;
    for (const auto& element : results(answer)) {
        if (auto code = element["language"]["code"].string()) codes.push_back(std::move(*code));
    }
    return codes;
}

std::vector<LessonImport::Course> fetchCoursesNow(const std::string& language,
                                                  const std::optional<std::string>& query,
                                                  const std::optional<std::string>& token) {
    const MyCourses endpoint(language, query);
    HTTPRequest request = endpoint.httpRequest();
    request.query = endpoint.queryParameters();
    const auto answer = performReadingJSON(request, token);
    std::vector<LessonImport::Course> courses;
    for (const auto& element : results(answer)) {
        auto id = element["id"].integer();
        if (!id) id = element["pk"].integer();
        auto title = element["title"].string();
        if (!id || !title) continue;
        courses.push_back(LessonImport::Course{id, std::move(*title)});
    }
    return courses;
}

// An error page must not pass for a version (it would light the update
// badge): only a successful answer whose text is a version counts.
std::string checkLatestVersionNow() {
    const auto [body, response] =
        execute(makeURLRequest(CheckVersion().httpRequest()), pf::URLSession::shared());
    if (!isSuccess(response)) throw APIError::invalidResponse();
    const std::string text = pf::stringFromData(body);
    if (!pf::isValidUTF8(text)) throw APIError::invalidResponse();
    std::string version = pf::trimmingWhitespaceAndNewlines(text);
    if (!isDottedVersion(version)) throw APIError::invalidResponse();
    return version;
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
