#include "Platform/Foundation/URLSession.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "Platform/Foundation/Cancellation.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URL.hpp"

namespace platform::foundation {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long kMaximumRedirects = 16;
constexpr std::size_t kIdleConnectionsKept = 8;

void initializeCurl() {
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialized != CURLE_OK) throw URLError(URLError::Code::unknown);
}

// --- The template every configuration starts from.

Overridable<std::shared_ptr<const URLSessionConfiguration>>& templateSlot() {
    static Overridable<std::shared_ptr<const URLSessionConfiguration>> slot(
        std::make_shared<const URLSessionConfiguration>());
    return slot;
}

// --- Small helpers over libcurl.

struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
    void append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        list = grown;
    }
};

template <typename T>
void setOption(CURL* easy, CURLoption option, T value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
        // An option that cannot be set (verification, protocols) must never
        // let the transfer go ahead without it.
        throw URLError(URLError::Code::unknown);
    }
}

// A URL parsed by curl's own parser, as the transfer will read it.
class ParsedURL {
  public:
    explicit ParsedURL(const std::string& text) : handle_(curl_url()) {
        if (handle_ == nullptr) throw std::bad_alloc();
        valid_ = curl_url_set(handle_, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    }
    ParsedURL(const ParsedURL&) = delete;
    ParsedURL& operator=(const ParsedURL&) = delete;
    ~ParsedURL() { curl_url_cleanup(handle_); }

    bool valid() const { return valid_; }
    std::string part(CURLUPart which) const {
        char* text = nullptr;
        if (!valid_ || curl_url_get(handle_, which, &text, 0) != CURLUE_OK) return {};
        std::string result(text);
        curl_free(text);
        return result;
    }

  private:
    CURLU* handle_;
    bool valid_ = false;
};

// RFC 9110 token: what a method or a header name may hold.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// A value holding CR, LF or NUL would end the header line and start another.
bool isFieldValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

void addHeaderField(std::vector<std::pair<std::string, std::string>>& fields, std::string_view name,
                    std::string_view value) {
    for (auto& [n, v] : fields) {
        if (equalsIgnoringASCIICase(n, name)) {
            v.append(", ");
            v.append(value);
            return;
        }
    }
    fields.emplace_back(std::string(name), std::string(value));
}

// The system's certificate bundle, read once.
const std::string& systemCertificateBundle() {
    static const std::string bundle = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info == nullptr || info->cainfo == nullptr) return std::string();
        std::ifstream file(info->cainfo, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bundle;
}

// The authorities a session trusts as PEM: the system's and its own, so that
// the system's stay trusted.
std::string trustedBundle(const std::string& additionalCertificates) {
    return systemCertificateBundle() + "\n" + additionalCertificates;
}

// The authorities a session trusts (the system's and its own), parsed once
// per distinct set and thread and kept for that thread's connections: reading
// the system's bundle of well over a hundred certificates for each new
// connection cost more than the rest of a request. A thread has stores of its
// own because OpenSSL completes some fields of a certificate lazily while it
// verifies a chain, unguarded. A connection's TLS context holds its own
// reference to the store it was given.
struct TrustedStore {
    X509_STORE* store = nullptr;
    // Unique in the process, never 0.
    std::uint64_t id = 0;
};

TrustedStore trustedStore(const std::string& additionalCertificates) {
    struct Stores {
        std::map<std::string, TrustedStore, std::less<>> bySet;
        Stores() = default;
        Stores(const Stores&) = delete;
        Stores& operator=(const Stores&) = delete;
        ~Stores() {
            for (const auto& entry : bySet) X509_STORE_free(entry.second.store);
        }
    };
    thread_local Stores stores;
    if (const auto found = stores.bySet.find(additionalCertificates); found != stores.bySet.end())
        return found->second;

    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return {};
    const std::string bundle = trustedBundle(additionalCertificates);
    BIO* input = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
    STACK_OF(X509_INFO)* items =
        input == nullptr ? nullptr : PEM_X509_INFO_read_bio(input, nullptr, nullptr, nullptr);
    int certificates = 0;
    bool failed = items == nullptr;
    for (int i = 0; !failed && i < sk_X509_INFO_num(items); ++i) {
        const X509_INFO* item = sk_X509_INFO_value(items, i);
        if (item->x509 != nullptr) {
            failed = X509_STORE_add_cert(store, item->x509) != 1;
            ++certificates;
        }
        if (!failed && item->crl != nullptr) failed = X509_STORE_add_crl(store, item->crl) != 1;
    }
    if (items != nullptr) sk_X509_INFO_pop_free(items, X509_INFO_free);
    if (input != nullptr) BIO_free(input);
    if (failed || certificates == 0) {
        X509_STORE_free(store);
        return {};
    }
    // What curl sets on the stores it fills itself: the trusted issuers are
    // tried first, and a trusted intermediate ends a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    static std::atomic<std::uint64_t> lastID{0};
    const TrustedStore trusted{store, ++lastID};
    stores.bySet.emplace(additionalCertificates, trusted);
    return trusted;
}

// Hands a new connection's TLS context the thread's store.
CURLcode useTrustedStore(CURL*, void* context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// Whether curl hands its TLS contexts to the application as OpenSSL's.
bool curlUsesOpenSSL() {
    static const bool openSSL = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info != nullptr && info->ssl_version != nullptr &&
               std::string_view(info->ssl_version).starts_with("OpenSSL/");
    }();
    return openSSL;
}

URLError errorFor(CURLcode code, const std::string& host) {
    using Code = URLError::Code;
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLError(Code::unsupportedURL);
        case CURLE_URL_MALFORMAT:
            return URLError(Code::badURL);
        case CURLE_COULDNT_RESOLVE_HOST:
            return URLError(Code::cannotFindHost);
        case CURLE_COULDNT_CONNECT:
            return URLError(Code::cannotConnectToHost);
        case CURLE_OPERATION_TIMEDOUT:
            return URLError(Code::timedOut);
        case CURLE_TOO_MANY_REDIRECTS:
            return URLError(Code::httpTooManyRedirects);
        case CURLE_PEER_FAILED_VERIFICATION:
            return URLError(Code::serverCertificateUntrusted, host);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return URLError(Code::secureConnectionFailed);
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return URLError(Code::networkConnectionLost);
        case CURLE_WEIRD_SERVER_REPLY:
            return URLError(Code::badServerResponse);
        case CURLE_BAD_CONTENT_ENCODING:
            return URLError(Code::cannotDecodeContentData);
        default:
            return URLError(Code::unknown);
    }
}

// What one transfer collects. Callbacks run on the transferring thread.
struct Transfer {
    Data body;
    std::vector<std::pair<std::string, std::string>> headers;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;

    void progressed() { lastProgress = Clock::now(); }

    static size_t onBody(char* bytes, size_t size, size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const size_t length = size * count;
        transfer->body.insert(transfer->body.end(), reinterpret_cast<std::uint8_t*>(bytes),
                              reinterpret_cast<std::uint8_t*>(bytes) + length);
        transfer->progressed();
        return length;
    }

    static size_t onHeader(char* bytes, size_t size, size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const size_t length = size * count;
        transfer->progressed();
        std::string_view line(bytes, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new answer (after a redirect or an interim answer) replaces
            // the fields of the one before.
            transfer->headers.clear();
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!transfer->headers.empty()) {
                auto& value = transfer->headers.back().second;
                value.append(" ");
                value.append(trimmed(line));
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            addHeaderField(transfer->headers, trimmed(line.substr(0, colon)),
                           trimmed(line.substr(colon + 1)));
        }
        return length;
    }

    static int onProgress(void* context, curl_off_t, curl_off_t downloadedNow, curl_off_t,
                          curl_off_t uploadedNow) {
        auto* transfer = static_cast<Transfer*>(context);
        if (downloadedNow != transfer->downloaded || uploadedNow != transfer->uploaded) {
            transfer->downloaded = downloadedNow;
            transfer->uploaded = uploadedNow;
            transfer->progressed();
        }
        return 0;
    }
};

// An easy handle with the multi handle that drives it. The multi handle
// keeps the connection cache, so a pooled pair reuses its connections.
struct Connection {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    // The id of the store its connections were verified with (0: curl's
    // own). curl cannot tell two stores apart when it looks for a connection
    // to reuse, so a pair serves one store only.
    std::uint64_t trust = 0;

    Connection() {
        if (multi == nullptr || easy == nullptr) {
            release();
            throw std::bad_alloc();
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { release(); }

  private:
    void release() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

class Attached {
  public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
            throw URLError(URLError::Code::unknown);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }

  private:
    CURLM* multi_;
    CURL* easy_;
};

// `trusted`: the store for the session's authorities, when it has some of its
// own and the store could be made.
std::pair<Data, HTTPURLResponse> perform(Connection& connection, const URLRequest& request,
                                         const URLSessionConfiguration& configuration,
                                         const TrustedStore& trusted) {
    using Code = URLError::Code;

    const ParsedURL url(request.url());
    if (!url.valid()) throw URLError(Code::badURL);
    if (!isWebScheme(url.part(CURLUPART_SCHEME))) throw URLError(Code::unsupportedURL);

    const std::string& method = request.httpMethod();
    if (!isToken(method)) throw URLError(Code::unknown);

    CURL* easy = connection.easy;
    curl_easy_reset(easy);
    Transfer transfer;

    setOption(easy, CURLOPT_URL, request.url().c_str());
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(easy, CURLOPT_MAXREDIRS, kMaximumRedirects);
    setOption(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Verbose output would print the request's headers, the token among them.
    setOption(easy, CURLOPT_VERBOSE, 0L);
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_ACCEPT_ENCODING, "");

    // Method and body. A POST that is redirected with 301, 302 or 303 goes
    // on as a GET, as browsers do; other methods keep method and body.
    const std::optional<Data>& body = request.httpBody();
    bool sendsBody = false;
    if (method == "GET") {
        setOption(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        setOption(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST") {
            setOption(easy, CURLOPT_POST, 1L);
        } else {
            setOption(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            setOption(easy, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
        }
        if (body.has_value() || method == "POST") {
            static const char kNoBytes[] = "";
            const bool hasBytes = body.has_value() && !body->empty();
            setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(hasBytes ? body->size() : 0));
            setOption(easy, CURLOPT_POSTFIELDS,
                      hasBytes ? reinterpret_cast<const char*>(body->data()) : kNoBytes);
            sendsBody = true;
        }
    }

    HeaderList headers;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (!isToken(name) || !isFieldValue(value)) throw URLError(Code::unknown);
        // "Name;" is curl's way of sending a header with an empty value.
        headers.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // curl would add a form content type and "Expect: 100-continue" of its
    // own; the server sees only what the request holds.
    if (sendsBody && !request.value("Content-Type")) headers.append("Content-Type:");
    if (!request.value("Expect")) headers.append("Expect:");
    setOption(easy, CURLOPT_HTTPHEADER, headers.list);

    HeaderList connectTo;
    std::string directHosts;
    for (const auto& mapping : configuration.connectTo) {
        connectTo.append(mapping.host + ":" + std::to_string(mapping.port) + ":" + mapping.address +
                         ":" + std::to_string(mapping.addressPort));
        directHosts += (directHosts.empty() ? "" : ",") + mapping.host;
    }
    if (connectTo.list != nullptr) {
        setOption(easy, CURLOPT_CONNECT_TO, connectTo.list);
        // A mapped host is reached directly, never through a proxy.
        setOption(easy, CURLOPT_NOPROXY, directHosts.c_str());
    }

    std::string bundle;
    curl_blob trustedBlob{};
    if (trusted.store != nullptr) {
        // curl reads no bundle of its own; the connection gets the store.
        setOption(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        setOption(easy, CURLOPT_SSL_CTX_FUNCTION, &useTrustedStore);
        setOption(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(trusted.store));
    } else if (!configuration.additionalTrustedCertificates.empty()) {
        bundle = trustedBundle(configuration.additionalTrustedCertificates);
        trustedBlob.data = bundle.data();
        trustedBlob.len = bundle.size();
        trustedBlob.flags = CURL_BLOB_COPY;
        setOption(easy, CURLOPT_CAINFO_BLOB, &trustedBlob);
    }

    setOption(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    setOption(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    setOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    setOption(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    setOption(easy, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    setOption(easy, CURLOPT_NOPROGRESS, 0L);

    // The time-out is an idle time-out: the transfer fails once it has gone
    // that long without a byte moving, however long it runs in all.
    milliseconds timeout = request.timeoutInterval();
    if (timeout <= milliseconds::zero()) timeout = configuration.timeoutIntervalForRequest;

    // A cancelled task's transfer stops at once: the cancellation wakes the
    // poll below, and the loop leaves before the next byte moves.
    const std::shared_ptr<CancellationFlag>& cancellation = currentCancellation();
    if (cancellation && cancellation->isCancelled()) throw URLError(Code::cancelled);

    bool timedOut = false;
    bool finished = false;
    bool cancelled = false;
    CURLcode result = CURLE_OK;
    {
        Attached attached(connection.multi, easy);
        const CancellationFlag::Registration wake = CancellationFlag::onCancel(
            cancellation, [multi = connection.multi] { curl_multi_wakeup(multi); });
        transfer.progressed();
        for (;;) {
            if (cancellation && cancellation->isCancelled()) {
                cancelled = true;
                break;
            }
            int running = 0;
            if (curl_multi_perform(connection.multi, &running) != CURLM_OK) break;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(connection.multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    finished = true;
                    result = message->data.result;
                }
            }
            if (finished || running == 0) break;
            const auto idle =
                std::chrono::duration_cast<milliseconds>(Clock::now() - transfer.lastProgress);
            if (idle >= timeout) {
                timedOut = true;
                break;
            }
            const auto wait = std::clamp<milliseconds::rep>((timeout - idle).count(), 1, 1000);
            if (curl_multi_poll(connection.multi, nullptr, 0, int(wait), nullptr) != CURLM_OK)
                break;
        }
    }

    // (Removing the handle mid-transfer closed its connection: nothing of
    // the abandoned answer is read by the next request.)
    if (cancelled) throw URLError(Code::cancelled);
    if (timedOut) throw URLError(Code::timedOut);
    if (!finished) throw URLError(Code::unknown);

    char* effectiveURL = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    const std::string finalURL = effectiveURL != nullptr ? effectiveURL : request.url();
    if (result != CURLE_OK) throw errorFor(result, ParsedURL(finalURL).part(CURLUPART_HOST));

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return {std::move(transfer.body),
            HTTPURLResponse(finalURL, int(status), std::move(transfer.headers))};
}

}  // namespace

// --- URLError

std::string URLError::localizedDescription() const {
    switch (code_) {
        case Code::badURL:
            return "bad URL";
        case Code::cancelled:
            return "cancelled";
        case Code::timedOut:
            return "The request timed out.";
        case Code::unsupportedURL:
            return "unsupported URL";
        case Code::cannotFindHost:
            return "A server with the specified hostname could not be found.";
        case Code::cannotConnectToHost:
            return "Could not connect to the server.";
        case Code::networkConnectionLost:
            return "The network connection was lost.";
        case Code::httpTooManyRedirects:
            return "too many HTTP redirects";
        case Code::badServerResponse:
            return "bad server response";
        case Code::cannotDecodeContentData:
            return "cannot decode content data";
        case Code::secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be "
                   "made.";
        case Code::serverCertificateUntrusted:
            return "The certificate for this server is invalid. You might be connecting to a "
                   "server that is "
                   "pretending to be \u201c" +
                   host_ + "\u201d which could put your confidential information at risk.";
        case Code::unknown:
            break;
    }
    return "unknown error";
}

// --- HTTPURLResponse

std::optional<std::string> HTTPURLResponse::value(std::string_view headerField) const {
    for (const auto& [name, value] : headerFields_) {
        if (equalsIgnoringASCIICase(name, headerField)) return value;
    }
    return std::nullopt;
}

std::string HTTPURLResponse::description() const {
    return "<HTTPURLResponse> { URL: " + url_ + " } { Status Code: " + std::to_string(statusCode_) +
           " }";
}

// --- URLSessionConfiguration

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration configuration = *templateSlot().get();
    configuration.ephemeral_ = false;
    return configuration;
}

URLSessionConfiguration URLSessionConfiguration::ephemeral() {
    URLSessionConfiguration configuration = *templateSlot().get();
    configuration.ephemeral_ = true;
    return configuration;
}

URLSessionConfiguration::ScopedTemplate::ScopedTemplate(URLSessionConfiguration configuration)
    : override_(templateSlot(),
                std::make_shared<const URLSessionConfiguration>(std::move(configuration))) {}

// --- URLSession

struct URLSession::Impl {
    // None for the shared session, which reads the template at every request.
    std::optional<URLSessionConfiguration> configuration;
    std::mutex mutex;
    std::vector<std::unique_ptr<Connection>> idle;

    std::unique_ptr<Connection> take(std::uint64_t trust) {
        {
            std::lock_guard lock(mutex);
            for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
                if ((*it)->trust != trust) continue;
                auto connection = std::move(*it);
                idle.erase(std::next(it).base());
                return connection;
            }
        }
        auto connection = std::make_unique<Connection>();
        connection->trust = trust;
        return connection;
    }

    void giveBack(std::unique_ptr<Connection> connection) {
        std::lock_guard lock(mutex);
        if (idle.size() >= kIdleConnectionsKept) idle.erase(idle.begin());
        idle.push_back(std::move(connection));
    }

    std::pair<Data, HTTPURLResponse> send(const URLRequest& request) {
        const URLSessionConfiguration current =
            configuration ? *configuration : URLSessionConfiguration::defaultConfiguration();
        const TrustedStore trusted =
            current.additionalTrustedCertificates.empty() || !curlUsesOpenSSL()
                ? TrustedStore{}
                : trustedStore(current.additionalTrustedCertificates);
        auto connection = take(trusted.id);
        struct GiveBack {
            Impl& impl;
            std::unique_ptr<Connection>& connection;
            ~GiveBack() { impl.giveBack(std::move(connection)); }
        } giveBack{*this, connection};
        return perform(*connection, request, current, trusted);
    }
};

URLSession::URLSession() : impl_(std::make_unique<Impl>()) {
    initializeCurl();
}

URLSession::URLSession(URLSessionConfiguration configuration) : impl_(std::make_unique<Impl>()) {
    initializeCurl();
    impl_->configuration = std::move(configuration);
}

URLSession::~URLSession() = default;

URLSession& URLSession::shared() {
    // Never destroyed: transfers on other threads may still use it while the
    // process exits.
    static URLSession* const session = new URLSession();
    return *session;
}

URLSessionConfiguration URLSession::configuration() const {
    return impl_->configuration ? *impl_->configuration
                                : URLSessionConfiguration::defaultConfiguration();
}

std::pair<Data, HTTPURLResponse> URLSession::data(const URLRequest& request) {
    return impl_->send(request);
}

std::pair<Data, HTTPURLResponse> URLSession::data(std::string_view url) {
    return impl_->send(URLRequest(std::string(url), configuration().timeoutIntervalForRequest));
}

}  // namespace platform::foundation
