#include "Extension/Source/Dependencies/TagsClient.hpp"

#include <utility>

#include "Extension/Source/Models/ServiceAnswers.hpp"
#include "Extension/Source/Networking/Endpoint.hpp"
#include "Extension/Source/Networking/RequestAuthorizer.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Concurrency/URLTransfer.hpp"
#include "Platform/Foundation/JSON.hpp"

namespace zavro {

namespace pf = platform::foundation;
using platform::concurrency::awaitData;

namespace {

using TagTitles = std::optional<std::vector<std::string>>;

// Sends the search and reads the titles. A request that cannot be built, a
// failed transfer and a body that is no JSON give none; the status is not
// looked at. As for every client of the service, a body whose top level is
// neither an object nor an array ("5", "null") is no JSON.
asio::awaitable<TagTitles> liveFetchTags(std::string query) {
    const HTTPRequest request = LessonTags(std::move(query)).httpRequest().authorized();
    pf::JSONValue answer;
    try {
        const auto urlRequest = makeURLRequest(request);
        const auto [body, response] = co_await awaitData(pf::URLSession::shared(), urlRequest);
        answer = answerJSON(body);
    } catch (const platform::concurrency::CancellationError&) {
        throw;
    } catch (const pf::Error&) {
        co_return std::nullopt;
    }
    co_return decodeTagTitles(answer);
}

}  // namespace

TagsClient TagsClient::liveValue() {
    return TagsClient{&liveFetchTags};
}

}  // namespace zavro
