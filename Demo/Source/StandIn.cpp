#include "Demo/Source/StandIn.hpp"

#include <openssl/crypto.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "Demo/Source/Html.hpp"
#include "Demo/Source/VideoSite.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro::demo {

namespace pf = platform::foundation;
using testing::RecordedRequest;
using testing::Reply;

namespace {

constexpr std::string_view importSuffix = "/lessons/import/";

// Whether the header's value is "Token <token>", compared in constant time.
bool carries(const std::string& value, const std::string& token) {
    const std::string expected = "Token " + token;
    return value.size() == expected.size() &&
           CRYPTO_memcmp(value.data(), expected.data(), expected.size()) == 0;
}

std::string hostWithoutPort(std::string host) {
    // "[::1]:443" keeps its brackets; "www.zavro.com:443" loses the port.
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        host.erase(colon);
    }
    return pf::asciiLowercased(host);
}

std::string replacingAll(std::string text, std::string_view target, std::string_view by) {
    if (target.empty()) return text;
    for (auto at = text.find(target); at != std::string::npos;
         at = text.find(target, at + by.size())) {
        text.replace(at, target.size(), by);
    }
    return text;
}

ReceivedRequest record(const RecordedRequest& raw, const std::string& token,
                       const std::optional<std::string>& otherUserToken) {
    ReceivedRequest request;
    request.host = hostWithoutPort(raw.header("Host").value_or(""));
    request.method = raw.method;
    request.target = raw.target;
    for (const auto& [name, value] : raw.headers) {
        if (!pf::equalsIgnoringASCIICase(name, "Authorization")) {
            request.headers.emplace_back(name, value);
        }
    }
    if (const auto value = raw.header("Authorization")) {
        request.otherUser = otherUserToken && carries(*value, *otherUserToken);
        request.authorization = request.otherUser || carries(*value, token)
                                    ? ReceivedRequest::Authorization::expectedToken
                                    : ReceivedRequest::Authorization::otherValue;
    }
    request.body = raw.body;
    for (const auto& part : raw.parts) {
        request.fields.push_back({part.name, part.filename, part.contentType, part.content});
    }
    return request;
}

bool isImport(const ReceivedRequest& request) {
    const std::string path = request.path();
    return request.method == "POST" && path.starts_with("/api/v3/") && path.ends_with(importSuffix);
}

}  // namespace

HostNames HostNames::current() {
    return HostNames{webHost(), forumHost(), youTubeWebHost(), youTubeShortLinkHost()};
}

std::vector<std::string> HostNames::all() const {
    return {web, forum, youTubeWeb, youTubeShortLink};
}

struct StandIn::State {
    std::string token;
    StandInOptions options;
    mutable std::mutex mutex;
    Service service;
    std::vector<ReceivedRequest> received;
    std::size_t sequence = 0;
    std::map<std::pair<std::string, std::string>, Reply> answers;  // by host and path
    std::function<void(const ReceivedRequest&)> observer;

    State(std::string givenToken, StandInOptions given)
        : token(std::move(givenToken)),
          options(std::move(given)),
          service(options.fixtures, options.hosts.web, token, options.account,
                  options.publishedVersion.value_or(ZAVRO_VERSION)) {}

    Reply route(const ReceivedRequest& request) {
        const HostNames& hosts = options.hosts;
        if (const auto found = answers.find({request.host, request.path()});
            found != answers.end()) {
            return found->second;
        }
        if (pf::equalsIgnoringASCIICase(request.host, hosts.web)) return service.answer(request);
        if (pf::equalsIgnoringASCIICase(request.host, hosts.youTubeWeb)) {
            return answerVideoSite(options.fixtures, hosts.youTubeWeb, request);
        }
        if (pf::equalsIgnoringASCIICase(request.host, hosts.forum)) return answerForum(request);
        if (pf::equalsIgnoringASCIICase(request.host, hosts.youTubeShortLink)) {
            return answerShortLink(hosts.youTubeWeb, request);
        }
        return htmlReply(htmlPage("Misdirected Request", "<h1>Misdirected Request</h1>"), 421);
    }

    Reply serve(const RecordedRequest& raw) {
        ReceivedRequest request = record(raw, token, options.otherUserToken);
        std::function<void(const ReceivedRequest&)> notify;
        Reply reply;
        {
            std::lock_guard lock(mutex);
            reply = route(request);
            request.sequence = ++sequence;
            request.status = reply.status;
            for (const auto& [name, value] : reply.headers) {
                if (pf::equalsIgnoringASCIICase(name, "Content-Type")) {
                    request.answerContentType = value;
                }
            }
            request.answerBody = replacingAll(reply.body, token, "<token>");
            if (options.otherUserToken) {
                request.answerBody =
                    replacingAll(request.answerBody, *options.otherUserToken, "<token>");
            }
            received.push_back(request);
            notify = observer;
        }
        if (notify) notify(request);
        return reply;
    }
};

StandIn::StandIn(std::string token, StandInOptions options) {
    if (token.empty()) throw std::invalid_argument("stand-in: a token is required");
    state_ = std::make_unique<State>(std::move(token), std::move(options));
    server_ = std::make_unique<testing::LoopbackServer>(state_->options.hosts.all());
    server_->setParsesMultipartForms(true);
    server_->otherwise(
        [state = state_.get()](const RecordedRequest& raw) { return state->serve(raw); });
}

// The server stops (and its threads end) before the state goes.
StandIn::~StandIn() {
    server_.reset();
}

const HostNames& StandIn::hosts() const {
    return state_->options.hosts;
}

int StandIn::port() const {
    return server_->port();
}

std::vector<std::pair<std::string, int>> StandIn::hostPorts() const {
    std::vector<std::pair<std::string, int>> hostPorts;
    for (const auto& host : hosts().all()) hostPorts.emplace_back(host, port());
    return hostPorts;
}

testing::ScopedLoopbackHosts StandIn::mapHosts() const {
    return testing::ScopedLoopbackHosts(hostPorts());
}

std::string StandIn::authorityPEM() const {
    return testing::TestCertificateAuthority::shared().certificatePEM();
}

std::string StandIn::webURL(std::string_view pathAndQuery) const {
    return "https://" + hosts().web + std::string(pathAndQuery);
}

std::string StandIn::watchURL(std::string_view videoId) const {
    return "https://" + hosts().youTubeWeb + "/watch?v=" + std::string(videoId);
}

std::string StandIn::shortLinkURL(std::string_view videoId) const {
    return "https://" + hosts().youTubeShortLink + "/" + std::string(videoId);
}

std::string StandIn::captionsHelpArticleURL() const {
    return "https://" + hosts().forum + std::string(captionsHelpArticlePath);
}

const Fixtures& StandIn::fixtures() const {
    return state_->options.fixtures;
}

std::vector<ReceivedRequest> StandIn::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::vector<ReceivedRequest> StandIn::received(std::string_view host) const {
    std::vector<ReceivedRequest> requests;
    for (auto& request : received()) {
        if (pf::equalsIgnoringASCIICase(request.host, host)) requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<ReceivedRequest> StandIn::imports() const {
    std::vector<ReceivedRequest> requests;
    for (auto& request : received(hosts().web)) {
        if (isImport(request)) requests.push_back(std::move(request));
    }
    return requests;
}

std::optional<ReceivedRequest> StandIn::lastImport() const {
    auto requests = imports();
    if (requests.empty()) return std::nullopt;
    return std::move(requests.back());
}

void StandIn::clearReceived() {
    std::lock_guard lock(state_->mutex);
    state_->received.clear();
}

void StandIn::onReceived(std::function<void(const ReceivedRequest&)> observer) {
    std::lock_guard lock(state_->mutex);
    state_->observer = std::move(observer);
}

std::vector<Lesson> StandIn::lessons() const {
    std::lock_guard lock(state_->mutex);
    return state_->service.lessons();
}

std::vector<Course> StandIn::courses() const {
    std::lock_guard lock(state_->mutex);
    return state_->service.courses();
}

std::vector<Tag> StandIn::tags() const {
    std::lock_guard lock(state_->mutex);
    return state_->service.tags();
}

void StandIn::setPublishedVersion(std::string version) {
    std::lock_guard lock(state_->mutex);
    state_->service.setPublishedVersion(std::move(version));
}

void StandIn::answer(std::string host, std::string path, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->answers[{pf::asciiLowercased(host), std::move(path)}] = std::move(reply);
}

void StandIn::removeAnswers() {
    std::lock_guard lock(state_->mutex);
    state_->answers.clear();
}

}  // namespace zavro::demo
