#include "Extension/Source/Dependencies/TagsClient.hpp"

#include <utility>

#include "Extension/Source/Models/ServiceAnswers.hpp"
#include "Extension/Source/Networking/Endpoint.hpp"
#include "Extension/Source/Networking/RequestAuthorizer.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Foundation/JSON.hpp"

namespace zavro {

namespace pf = platform::foundation;
using platform::concurrency::runBlocking;

namespace {

using TagTitles = std::optional<std::vector<std::string>>;

// Sends the search and reads the titles; blocking. A request that cannot be
// built, a failed transfer and a body that is no JSON give none; the status
// is not looked at. As for every client of the service, a body whose top
// level is neither an object nor an array ("5", "null") is no JSON.
TagTitles searchTags(const HTTPRequest& request) {
    pf::JSONValue answer;
    try {
        answer = getJSON(makeURLRequest(request), pf::URLSession::shared());
    } catch (const pf::Error&) {
        return std::nullopt;
    }
    return decodeTagTitles(answer);
}

asio::awaitable<TagTitles> liveFetchTags(std::string query) {
    const HTTPRequest request = LessonTags(std::move(query)).httpRequest().authorized();
    const auto search = [request] { return searchTags(request); };
    TagTitles titles = co_await runBlocking(search);
    co_return titles;
}

}  // namespace

TagsClient TagsClient::liveValue() {
    return TagsClient{&liveFetchTags};
}

}  // namespace zavro
