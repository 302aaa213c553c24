#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/URLSession.hpp"
#include "Tests/Support/TestCertificates.hpp"

namespace zavro::testing {

// One request as the server received it.
struct RecordedRequest {
    struct Part {
        std::string name;
        std::string filename;
        std::string contentType;
        std::string content;
    };

    std::string method;
    std::string target;  // the raw request target: path and query, escapes kept
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;         // the raw body (empty when the parts were parsed)
    std::vector<Part> parts;  // a multipart form's parts, when the server parses them

    std::string path() const;   // the target before "?"
    std::string query() const;  // the target after "?", "" without one
    std::optional<std::string> header(std::string_view name) const;
};

// What the server answers.
struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool stalls = false;                   // answers nothing until the server stops
    std::vector<std::string> pieces;       // a chunked body sent piece by piece...
    std::chrono::milliseconds interval{};  // ...one piece after each interval
    bool endless = false;                  // ...starting again after the last, for ever
    std::optional<std::size_t> length;     // ...with this Content-Length instead of chunked

    static Reply text(std::string body, int status = 200);
    static Reply json(std::string body, int status = 200);
    static Reply redirect(std::string location, int status = 302);
    static Reply stall();
    static Reply trickle(std::vector<std::string> pieces, std::chrono::milliseconds interval);
    // `piece` again and again until the client goes; declaring `length`
    // bytes, when given.
    static Reply endlessly(std::string piece, std::optional<std::size_t> length = std::nullopt);

    Reply& header(std::string name, std::string value);
};

// An HTTPS server on an ephemeral loopback port with a certificate for the
// given host names. It records every request and answers from its script:
// a reply or a handler per path (the raw path, without the query); other
// paths get the fallback handler's answer, or 404 without one.
class LoopbackServer {
  public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    explicit LoopbackServer(
        std::vector<std::string> hostNames = {"www.zavro.com"},
        const TestCertificateAuthority& authority = TestCertificateAuthority::shared());
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const;
    const std::vector<std::string>& hostNames() const;
    // "https://" + the first host name + pathAndQuery.
    std::string url(std::string_view pathAndQuery) const;

    void on(const std::string& path, Reply reply);
    void on(const std::string& path, Handler handler);
    // Answers every path that has no reply or handler of its own (instead
    // of 404).
    void otherwise(Handler handler);
    // Multipart form bodies are taken apart by cpp-httplib's parser into
    // `RecordedRequest::parts` instead of being kept raw.
    void setParsesMultipartForms(bool parses);

    // Until released, connections are accepted but left untouched: no TLS
    // handshake, no request read. A client that gives up meanwhile leaves no
    // request behind; the others go on once released (or when the server
    // stops).
    void holdConnections();
    void releaseConnections();

    std::vector<RecordedRequest> requests() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// While it lives, every URL session made (and the shared one) reaches the
// mapped host names' port 443 on loopback and trusts the shared test
// authority besides the system's. Inside another one, its own mappings win.
class ScopedLoopbackHosts {
  public:
    // Every host name of each server goes to that server.
    ScopedLoopbackHosts(
        std::initializer_list<std::reference_wrapper<const LoopbackServer>> servers);
    // Host names to loopback ports.
    explicit ScopedLoopbackHosts(const std::vector<std::pair<std::string, int>>& hostPorts);

  private:
    platform::foundation::URLSessionConfiguration::ScopedTemplate scope_;
};

// A loopback port on which nothing listens.
int unusedLoopbackPort();

// A loopback port whose connections the kernel completes and nobody reads or
// answers: a server that never answers, which also tells whether any
// connection reached it at all.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    // How many connections have reached the port so far. They are taken off
    // the queue and held open, unanswered, until the listener goes.
    std::size_t connectionsReached();

  private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

}  // namespace zavro::testing
