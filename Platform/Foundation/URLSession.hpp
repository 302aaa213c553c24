#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Foundation/ScopedOverride.hpp"
#include "Platform/Foundation/URLRequest.hpp"

namespace platform::foundation {

// A transfer that failed before an answer was read. The description is the
// platform's text for the code; it never holds a header value or a body.
class URLError : public Error {
  public:
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
        cannotDecodeContentData = -1016,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
    };

    // `host` names the server in the certificate message; other codes ignore it.
    explicit URLError(Code code, std::string host = {}) : code_(code), host_(std::move(host)) {}

    Code code() const { return code_; }
    std::string localizedDescription() const override;

    friend bool operator==(const URLError& a, const URLError& b) { return a.code_ == b.code_; }

  private:
    Code code_;
    std::string host_;
};

// The answer of an HTTP server: status, header fields (looked up without
// regard to case; repeated fields joined with ", ") and the URL it came from
// after redirects.
class HTTPURLResponse {
  public:
    HTTPURLResponse(std::string url, int statusCode,
                    std::vector<std::pair<std::string, std::string>> headerFields)
        : url_(std::move(url)), statusCode_(statusCode), headerFields_(std::move(headerFields)) {}

    const std::string& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    const std::vector<std::pair<std::string, std::string>>& allHeaderFields() const {
        return headerFields_;
    }
    std::optional<std::string> value(std::string_view headerField) const;
    // The character set its Content-Type names (`charsetParameter`), or none.
    std::optional<std::string> textEncodingName() const;

    // URL and status only: header values (cookies among them) stay out of logs.
    std::string description() const;

  private:
    std::string url_;
    int statusCode_;
    std::vector<std::pair<std::string, std::string>> headerFields_;
};

// The value of the "charset" parameter of a Content-Type field's value, as
// servers write it: the parameter's name in any case, blanks around the
// parameters and their "=", the value a token or a quoted string, other
// parameters before or after it. None without one, or when it is empty.
std::optional<std::string> charsetParameter(std::string_view contentType);

// How a session behaves. Every configuration starts as a copy of a
// process-wide template, so a test can point every session, also the ones
// that clients make for themselves, at its loopback servers.
class URLSessionConfiguration {
  public:
    // host:port is reached at address:addressPort instead (curl's connect-to).
    struct ConnectTo {
        std::string host;
        int port;
        std::string address;
        int addressPort;
    };

    static URLSessionConfiguration defaultConfiguration();
    static URLSessionConfiguration ephemeral();

    bool isEphemeral() const { return ephemeral_; }

    // How long a transfer may go without progress, for requests that bring no
    // time-out of their own.
    std::chrono::milliseconds timeoutIntervalForRequest = std::chrono::seconds(60);
    // How long a transfer may take in all, however steadily its bytes move:
    // an answer that never ends must not hold its caller for good.
    std::chrono::milliseconds timeoutIntervalForResource = std::chrono::minutes(5);
    // The largest answer body kept in memory; a longer one fails the
    // transfer with `URLError::Code::dataLengthExceedsMaximum`.
    std::size_t maximumBodySize = std::size_t(64) << 20;
    std::vector<ConnectTo> connectTo;
    // One or more certificate authorities (PEM) trusted by this session in
    // addition to the system's.
    std::string additionalTrustedCertificates;

    // Replaces the template while it lives; the one it replaced comes back
    // afterwards. `URLSession::shared()` follows the template at every request.
    class ScopedTemplate {
      public:
        explicit ScopedTemplate(URLSessionConfiguration configuration);

      private:
        ScopedOverride<std::shared_ptr<const URLSessionConfiguration>> override_;
    };

  private:
    bool ephemeral_ = false;
};

// How a transfer ended: the body and the answer (whatever its status), or the
// error it failed with.
using DataTaskOutcome = std::variant<std::pair<Data, HTTPURLResponse>, URLError>;

// A transfer under way. Copies refer to the same transfer.
class URLSessionDataTask {
  public:
    URLSessionDataTask() = default;

    // Ends the transfer at once with `URLError::Code::cancelled`, unless it
    // has ended already; one that has not started never starts. Any thread.
    void cancel() const;

    // The transfer's own record, kept by the transfer loop.
    struct Job;

  private:
    friend class URLSession;
    explicit URLSessionDataTask(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    std::shared_ptr<Job> job_;
};

// A URL session over libcurl. One transfer loop, on a thread of its own,
// drives every transfer of every session: a caller waiting for an answer
// holds no thread of the loop, and any number of threads may use one session
// at the same time. Peer and host names are always verified, only http and
// https are spoken (also after a redirect), redirects are followed and never
// carry the Authorization header to another host, and a transfer fails with
// `URLError::Code::timedOut` after the request's time-out passes without
// progress or the session's resource time-out passes in all. An answer body
// longer than the session's maximum fails the transfer. At exit the loop
// stops: transfers under way end as cancelled, and later ones fail at once.
class URLSession {
  public:
    explicit URLSession(URLSessionConfiguration configuration);
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The process's shared session; lives until the process ends.
    static URLSession& shared();

    URLSessionConfiguration configuration() const;

    // Starts the request on the transfer loop; `completion` runs once, on the
    // loop's thread (at once on the caller's when the loop has stopped), and
    // must not block.
    URLSessionDataTask dataTask(const URLRequest& request,
                                std::function<void(DataTaskOutcome)> completion);

    // Sends the request and waits for it; gives the body and the answer,
    // whatever its status. Throws URLError. Made as the blocking work of a
    // task (concurrency::runBlocking), it stops as soon as the task is
    // cancelled, with `URLError::Code::cancelled` (Cancellation.hpp).
    std::pair<Data, HTTPURLResponse> data(const URLRequest& request);
    // A GET of the absolute URL with the session's time-out.
    std::pair<Data, HTTPURLResponse> data(std::string_view url);

    // How many transfers of any session are under way.
    static std::size_t transfersInFlight();

    // Stops the transfer loop, as at exit: every transfer under way ends as
    // cancelled, and later ones fail at once. Idempotent.
    static void stopTransfers();

  private:
    URLSession();  // the shared session, which follows the template
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::foundation
