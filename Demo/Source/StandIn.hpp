#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Demo/Source/Fixtures.hpp"
#include "Demo/Source/Recording.hpp"
#include "Demo/Source/Service.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace zavro::demo {

// The host names the stand-in answers for, by their real names.
struct HostNames {
    std::string web;               // the service's API and pages
    std::string forum;             // the service's forum
    std::string youTubeWeb;        // watch pages, the player interface, captions
    std::string youTubeShortLink;  // short links, redirected to watch pages

    // The request layer's host settings as they are now.
    static HostNames current();
    std::vector<std::string> all() const;
};

struct StandInOptions {
    // The name and password the sign-in call accepts; none: every sign-in
    // is refused.
    std::optional<Account> account;
    // The text of the published version file; none: the running build's
    // version, so that no update is announced.
    std::optional<std::string> publishedVersion;
    Fixtures fixtures = Fixtures::demo();
    HostNames hosts = HostNames::current();
    // The API token of another user, whom the service answers with the
    // fixtures' otherUserLanguages; none: the service knows one user.
    std::optional<std::string> otherUserToken;
};

// A stand-in of the service and of the video site for local runs and
// end-to-end tests: one HTTPS server on a loopback port whose certificate,
// from the test certificate authority, names the real hosts. A program
// reaches it through `mapHosts()` (in process), or through curl's
// connect-to and the authority's certificate (any process). It answers from
// the fixtures, keeps what imports make, and records every request.
//
//     StandIn standIn(token);
//     const auto hosts = standIn.mapHosts();
//     ... run the clients ...
//     for (const auto& request : standIn.received()) std::cout << describe(request);
class StandIn {
  public:
    // `token` is the API token the service accepts ("Authorization: Token
    // <token>"); the stand-in has no token of its own.
    explicit StandIn(std::string token, StandInOptions options = {});
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // --- Reaching it

    const HostNames& hosts() const;
    int port() const;
    // Every host name with the loopback port.
    std::vector<std::pair<std::string, int>> hostPorts() const;
    // While the result lives, every URL session of this process reaches the
    // hosts on the stand-in and trusts the test authority (and only those
    // sessions do).
    [[nodiscard]] testing::ScopedLoopbackHosts mapHosts() const;
    // The certificate (PEM) of the authority that issued the server's
    // certificate, for programs in other processes.
    std::string authorityPEM() const;

    std::string webURL(std::string_view pathAndQuery) const;
    std::string watchURL(std::string_view videoId) const;
    std::string shortLinkURL(std::string_view videoId) const;
    std::string captionsHelpArticleURL() const;

    const Fixtures& fixtures() const;

    // --- What it received, in the order of arrival

    std::vector<ReceivedRequest> received() const;
    std::vector<ReceivedRequest> received(std::string_view host) const;
    // The requests that reached the lesson import call.
    std::vector<ReceivedRequest> imports() const;
    std::optional<ReceivedRequest> lastImport() const;
    void clearReceived();
    // Called on the server's thread with each request once it is answered.
    void onReceived(std::function<void(const ReceivedRequest&)> observer);

    // --- What it holds and answers

    std::vector<Lesson> lessons() const;
    std::vector<Course> courses() const;
    std::vector<Tag> tags() const;
    void setPublishedVersion(std::string version);
    // Answers every request to this host and path (without the query) with
    // the reply, instead of the usual answer; the request is recorded as
    // usual.
    void answer(std::string host, std::string path, testing::Reply reply);
    void removeAnswers();

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<testing::LoopbackServer> server_;
};

}  // namespace zavro::demo
