#include "Extension/Source/Dependencies/ZavroClient.hpp"

#include <utility>

#include "Extension/Source/Models/ServiceAnswers.hpp"
#include "Extension/Source/Networking/Endpoint.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Concurrency/URLTransfer.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace zavro {

namespace pf = platform::foundation;
using platform::concurrency::awaitData;

namespace {

// The answer's body as JSON, the request sent with the user's token when the
// caller gives one (the empty one too). The status is not read: an answer of
// any status is read the same way.
asio::awaitable<pf::JSONValue> performReadingJSON(HTTPRequest request,
                                                  std::optional<std::string> token) {
    const auto urlRequest = makeURLRequest(token ? request.authorized(*token) : request);
    const auto answer = co_await awaitData(pf::URLSession::shared(), urlRequest);
    co_return answerJSON(answer.first);
}

asio::awaitable<std::string> liveLogin(std::string username, std::string password) {
    const Login endpoint(username, password);
    HTTPRequest request = endpoint.httpRequest();
    request.body = endpoint.body();
    std::optional<std::string> noToken;
    const auto answer = co_await performReadingJSON(std::move(request), std::move(noToken));
    auto token = answer["token"].string();
    if (!token) throw APIError::invalidResponse();
    co_return std::move(*token);
}

asio::awaitable<std::vector<std::string>> liveFetchLanguages(ZavroClient::Token token) {
    HTTPRequest request = Languages().httpRequest();
    const auto answer = co_await performReadingJSON(std::move(request), std::move(token));
    auto codes = decodeLanguages(answer);
    if (!codes) throw APIError::invalidResponse();
    co_return std::move(*codes);
}

asio::awaitable<std::vector<LessonImport::Course>> liveFetchCourses(std::string language,
                                                                std::optional<std::string> query,
                                                                ZavroClient::Token token) {
    const MyCourses endpoint(language, query);
    HTTPRequest request = endpoint.httpRequest();
    request.query = endpoint.queryParameters();
    const auto answer = co_await performReadingJSON(std::move(request), std::move(token));
    auto courses = decodeCourses(answer);
    if (!courses) throw APIError::invalidResponse();
    co_return std::move(*courses);
}

// An error page must not pass for a version (it would light the update
// badge): only a successful answer whose text is a version counts.
asio::awaitable<std::string> liveCheckLatestVersion() {
    const HTTPRequest request = CheckVersion().httpRequest();
    const auto urlRequest = makeURLRequest(request);
    const auto [body, response] = co_await awaitData(pf::URLSession::shared(), urlRequest);
    if (!isSuccess(response)) throw APIError::invalidResponse();
    auto version = decodeLatestVersion(body);
    if (!version) throw APIError::invalidResponse();
    co_return std::move(*version);
}

}  // namespace

// Each operation awaits its transfer on the URL session's transfer loop: the
// calling task holds no thread meanwhile.
ZavroClient ZavroClient::live() {
    return ZavroClient{
        .login = &liveLogin,
        .fetchLanguages = &liveFetchLanguages,
        .fetchCourses = &liveFetchCourses,
        .checkLatestVersion = &liveCheckLatestVersion,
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
