#include "Platform/Foundation/URLSession.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "Platform/Foundation/Cancellation.hpp"
#include "Platform/Foundation/CryptoLifetime.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URL.hpp"

namespace platform::foundation {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long kMaximumRedirects = 16;
constexpr std::size_t kIdleConnectionsKept = 8;

void initializeCurl() {
    requireCryptoWithoutCleanup();
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialized != CURLE_OK) throw URLError(URLError::Code::unknown);
}

// --- The template every configuration starts from.

// Never destroyed, as nothing that the transfer loop and the tasks use while
// the process exits is.
Overridable<std::shared_ptr<const URLSessionConfiguration>>& templateSlot() {
    static auto* const slot = new Overridable<std::shared_ptr<const URLSessionConfiguration>>(
        std::make_shared<const URLSessionConfiguration>());
    return *slot;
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

// The system's certificate bundle, read once and never destroyed: the
// transfer loop may read it while the process exits.
const std::string& systemCertificateBundle() {
    static const std::string* const bundle = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info == nullptr || info->cainfo == nullptr) return new std::string();
        std::ifstream file(info->cainfo, std::ios::binary);
        return new std::string(std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>());
    }();
    return *bundle;
}

// The authorities a session trusts as PEM: the system's and its own, so that
// the system's stay trusted.
std::string trustedBundle(const std::string& additionalCertificates) {
    return systemCertificateBundle() + "\n" + additionalCertificates;
}

// The authorities a session trusts (the system's and its own), parsed once
// per distinct set and kept for the connections made with it: reading the
// system's bundle of well over a hundred certificates for each new connection
// cost more than the rest of a request. Made and used on the transfer loop's
// thread only, and freed when it ends (OpenSSL completes some fields of a
// certificate lazily while it verifies a chain, unguarded, so a store must
// not be shared across threads). A connection's TLS context holds its own
// reference to the store it was given. None when the store cannot be made.
X509_STORE* trustedStore(const std::string& additionalCertificates) {
    struct Stores {
        std::map<std::string, X509_STORE*, std::less<>> bySet;
        Stores() = default;
        Stores(const Stores&) = delete;
        Stores& operator=(const Stores&) = delete;
        ~Stores() {
            for (const auto& entry : bySet) X509_STORE_free(entry.second);
        }
    };
    thread_local Stores stores;
    if (const auto found = stores.bySet.find(additionalCertificates); found != stores.bySet.end())
        return found->second;

    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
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
        return nullptr;
    }
    // What curl sets on the stores it fills itself: the trusted issuers are
    // tried first, and a trusted intermediate ends a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    stores.bySet.emplace(additionalCertificates, store);
    return store;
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

// What one transfer collects. Callbacks run on the transfer loop's thread.
struct Transfer {
    Data body;
    std::vector<std::pair<std::string, std::string>> headers;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    std::size_t maximumBodySize = 0;
    bool tooLarge = false;

    void progressed() { lastProgress = Clock::now(); }

    static size_t onBody(char* bytes, size_t size, size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const size_t length = size * count;
        if (length > transfer->maximumBodySize - transfer->body.size()) {
            // Anything but `length` makes curl end the transfer.
            transfer->tooLarge = true;
            return 0;
        }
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

}  // namespace

// One transfer from its start to its end. The request and the configuration
// are copies, so the session may go while the transfer runs; everything
// else is touched on the loop's thread only, but for the cancel flag.
struct URLSessionDataTask::Job {
    URLRequest request;
    URLSessionConfiguration configuration;
    std::function<void(DataTaskOutcome)> completion;
    std::atomic<bool> cancelRequested{false};

    CURL* easy = nullptr;
    bool attached = false;
    Transfer transfer;
    HeaderList headers;
    HeaderList connectTo;
    std::string directHosts;
    std::string bundle;
    curl_blob trustedBlob{};
    milliseconds idleLimit{};
    Clock::time_point deadline{};

    Job(URLRequest request, URLSessionConfiguration configuration,
        std::function<void(DataTaskOutcome)> completion)
        : request(std::move(request)),
          configuration(std::move(configuration)),
          completion(std::move(completion)) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        if (easy != nullptr) curl_easy_cleanup(easy);
    }

    // Sets up the easy handle; on the loop's thread, where the trusted stores
    // live. Throws URLError for a request that must not go out.
    void prepare() {
        using Code = URLError::Code;

        const ParsedURL url(request.url());
        if (!url.valid()) throw URLError(Code::badURL);
        if (!isWebScheme(url.part(CURLUPART_SCHEME))) throw URLError(Code::unsupportedURL);

        const std::string& method = request.httpMethod();
        if (!isToken(method)) throw URLError(Code::unknown);

        easy = curl_easy_init();
        if (easy == nullptr) throw std::bad_alloc();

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
        setOption(easy, CURLOPT_PRIVATE, static_cast<void*>(this));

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
                setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          curl_off_t(hasBytes ? body->size() : 0));
                setOption(easy, CURLOPT_POSTFIELDS,
                          hasBytes ? reinterpret_cast<const char*>(body->data()) : kNoBytes);
                sendsBody = true;
            }
        }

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

        for (const auto& mapping : configuration.connectTo) {
            connectTo.append(mapping.host + ":" + std::to_string(mapping.port) + ":" +
                             mapping.address + ":" + std::to_string(mapping.addressPort));
            directHosts += (directHosts.empty() ? "" : ",") + mapping.host;
        }
        if (connectTo.list != nullptr) {
            setOption(easy, CURLOPT_CONNECT_TO, connectTo.list);
            // A mapped host is reached directly, never through a proxy.
            setOption(easy, CURLOPT_NOPROXY, directHosts.c_str());
        }

        trustAuthorities();

        transfer.maximumBodySize = configuration.maximumBodySize;
        // A declared length beyond the maximum fails before the body comes.
        setOption(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(configuration.maximumBodySize));
        setOption(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
        setOption(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        setOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
        setOption(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        setOption(easy, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
        setOption(easy, CURLOPT_NOPROGRESS, 0L);

        // The request's time-out is an idle time-out: the transfer fails once
        // it has gone that long without a byte moving. The resource time-out
        // bounds it in all.
        idleLimit = request.timeoutInterval();
        if (idleLimit <= milliseconds::zero()) idleLimit = configuration.timeoutIntervalForRequest;
        transfer.progressed();
        deadline = Clock::now() + configuration.timeoutIntervalForResource;
    }

    // The session's own authorities, when it has some. A connection is only
    // reused by a transfer whose TLS settings match the ones it was made
    // with, and curl does not look at the store a TLS context was handed:
    // the session's own certificates are also given as the CA blob, which
    // curl does compare, so that a connection kept for one set of
    // authorities never serves another.
    void trustAuthorities() {
        const std::string& additional = configuration.additionalTrustedCertificates;
        if (additional.empty()) return;
        X509_STORE* const trusted = curlUsesOpenSSL() ? trustedStore(additional) : nullptr;
        if (trusted != nullptr) {
            // The blob is read into the context's store, which the callback
            // then replaces with the parsed system and session authorities.
            bundle = additional;
            setOption(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
            setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
            setOption(easy, CURLOPT_SSL_CTX_FUNCTION, &useTrustedStore);
            setOption(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(trusted));
        } else {
            bundle = trustedBundle(additional);
        }
        trustedBlob.data = bundle.data();
        trustedBlob.len = bundle.size();
        trustedBlob.flags = CURL_BLOB_COPY;
        setOption(easy, CURLOPT_CAINFO_BLOB, &trustedBlob);
    }

    // The outcome of a transfer that curl reports done.
    DataTaskOutcome outcome(CURLcode result) {
        if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            return URLError(URLError::Code::dataLengthExceedsMaximum);
        char* effectiveURL = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveURL);
        const std::string finalURL = effectiveURL != nullptr ? effectiveURL : request.url();
        if (result != CURLE_OK) return errorFor(result, ParsedURL(finalURL).part(CURLUPART_HOST));
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return std::pair<Data, HTTPURLResponse>(
            std::move(transfer.body),
            HTTPURLResponse(finalURL, int(status), std::move(transfer.headers)));
    }
};

namespace {

using Job = URLSessionDataTask::Job;

// The one thread that drives every transfer through curl's multi interface.
// Other threads hand it transfers to start and to cancel; it wakes for them,
// for the sockets and for the time-outs, and completes each transfer once.
class TransferLoop {
  public:
    static TransferLoop& shared() {
        // Never destroyed: it is stopped at exit instead, before the TLS
        // library (which curl set up earlier) cleans up behind it.
        static TransferLoop* const loop = [] {
            auto* created = new TransferLoop();
            std::atexit(&URLSession::stopTransfers);
            return created;
        }();
        return *loop;
    }

    // Whether the loop has been made: a query or a stop makes none.
    static bool exists() { return made().load(); }

    // Stops the loop for good; one not yet made is made stopped.
    static void stopForGood() {
        stoppedForGood().store(true);
        if (exists()) shared().stop();
    }

    static std::size_t inFlight() { return inFlightCounter().load(); }

    void add(const std::shared_ptr<Job>& job) {
        inFlightCounter().fetch_add(1);
        {
            std::lock_guard lock(mutex_);
            if (!stopped_) {
                incoming_.push_back(job);
                curl_multi_wakeup(multi_);
                return;
            }
        }
        complete(job, URLError(URLError::Code::cancelled));
    }

    void cancel(const std::shared_ptr<Job>& job) {
        if (job->cancelRequested.exchange(true)) return;
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        cancelled_.push_back(job);
        curl_multi_wakeup(multi_);
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            curl_multi_wakeup(multi_);
        }
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

  private:
    static std::atomic<bool>& made() {
        static std::atomic<bool> flag{false};
        return flag;
    }
    static std::atomic<bool>& stoppedForGood() {
        static std::atomic<bool> flag{false};
        return flag;
    }
    static std::atomic<std::size_t>& inFlightCounter() {
        static std::atomic<std::size_t> counter{0};
        return counter;
    }

    TransferLoop() : multi_(curl_multi_init()) {
        if (multi_ == nullptr) throw std::bad_alloc();
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, long(kIdleConnectionsKept));
        made().store(true);
        if (stoppedForGood().load()) {
            stopped_ = true;
            return;
        }
        thread_ = std::thread([this] { run(); });
    }

    // Hands the outcome to the transfer's owner, once.
    void complete(const std::shared_ptr<Job>& job, DataTaskOutcome outcome) {
        auto completion = std::exchange(job->completion, nullptr);
        inFlightCounter().fetch_sub(1);
        if (completion) completion(std::move(outcome));
    }

    // Takes the transfer off the loop and completes it. Removing a transfer
    // that has not finished closes its connection, so nothing of an abandoned
    // answer is read by the next request.
    void finish(const std::shared_ptr<Job>& job, DataTaskOutcome outcome) {
        if (job->attached) {
            curl_multi_remove_handle(multi_, job->easy);
            job->attached = false;
            active_.erase(job->easy);
        }
        complete(job, std::move(outcome));
    }

    void start(const std::shared_ptr<Job>& job) {
        if (job->cancelRequested.load()) {
            complete(job, URLError(URLError::Code::cancelled));
            return;
        }
        try {
            job->prepare();
            if (curl_multi_add_handle(multi_, job->easy) != CURLM_OK)
                throw URLError(URLError::Code::unknown);
        } catch (const URLError& error) {
            complete(job, error);
            return;
        } catch (...) {
            complete(job, URLError(URLError::Code::unknown));
            return;
        }
        job->attached = true;
        active_.emplace(job->easy, job);
    }

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Job>> incoming;
            std::vector<std::shared_ptr<Job>> cancelled;
            bool stopping = false;
            {
                std::lock_guard lock(mutex_);
                incoming.swap(incoming_);
                cancelled.swap(cancelled_);
                stopping = stopped_;
            }
            if (stopping) {
                for (const auto& job : incoming) complete(job, URLError(URLError::Code::cancelled));
                while (!active_.empty()) {
                    const auto job = active_.begin()->second;
                    finish(job, URLError(URLError::Code::cancelled));
                }
                curl_multi_cleanup(multi_);
                return;
            }
            for (const auto& job : incoming) start(job);
            for (const auto& job : cancelled) {
                if (job->attached) finish(job, URLError(URLError::Code::cancelled));
            }

            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                const auto found = active_.find(message->easy_handle);
                if (found == active_.end()) continue;
                const auto job = found->second;
                finish(job, job->outcome(message->data.result));
            }

            // The time-outs: idle time since the last byte, and time in all.
            const auto now = Clock::now();
            milliseconds wait{1000};
            std::vector<std::shared_ptr<Job>> expired;
            for (const auto& [easy, job] : active_) {
                const auto idleLeft = job->idleLimit - std::chrono::duration_cast<milliseconds>(
                                                           now - job->transfer.lastProgress);
                const auto totalLeft =
                    std::chrono::duration_cast<milliseconds>(job->deadline - now);
                const auto left = std::min(idleLeft, totalLeft);
                if (left <= milliseconds::zero()) {
                    expired.push_back(job);
                } else {
                    wait = std::min(wait, left);
                }
            }
            for (const auto& job : expired) finish(job, URLError(URLError::Code::timedOut));

            const int waitMilliseconds = int(std::clamp<milliseconds::rep>(wait.count(), 1, 1000));
            curl_multi_poll(multi_, nullptr, 0, waitMilliseconds, nullptr);
        }
    }

    CURLM* multi_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Job>> incoming_;
    std::vector<std::shared_ptr<Job>> cancelled_;
    bool stopped_ = false;
    // The loop's thread only.
    std::map<CURL*, std::shared_ptr<Job>> active_;
    std::thread thread_;
};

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
        case Code::dataLengthExceedsMaximum:
            return "resource exceeds maximum size";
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

std::optional<std::string> HTTPURLResponse::textEncodingName() const {
    const auto contentType = value("Content-Type");
    if (!contentType) return std::nullopt;
    return charsetParameter(*contentType);
}

std::optional<std::string> charsetParameter(std::string_view contentType) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto skipBlanks = [&](std::size_t i) {
        while (i < contentType.size() && isBlank(contentType[i])) ++i;
        return i;
    };
    // The media type itself holds no ";" nor quote: the parameters follow
    // the first ";".
    std::size_t i = contentType.find(';');
    while (i != std::string_view::npos) {
        i = skipBlanks(i + 1);
        const std::size_t nameEnd = contentType.find_first_of(";=", i);
        if (nameEnd == std::string_view::npos) break;
        if (contentType[nameEnd] == ';') {  // a parameter without value
            i = nameEnd;
            continue;
        }
        std::string_view name = contentType.substr(i, nameEnd - i);
        while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
        i = skipBlanks(nameEnd + 1);
        std::string value;
        if (i < contentType.size() && contentType[i] == '"') {
            // A quoted string, with its backslash escapes; one left open ends
            // with the field.
            for (++i; i < contentType.size() && contentType[i] != '"'; ++i) {
                if (contentType[i] == '\\' && i + 1 < contentType.size()) ++i;
                value += contentType[i];
            }
        } else {
            // A token: up to a blank, the next parameter or the next value of
            // a repeated field.
            for (; i < contentType.size() && !isBlank(contentType[i]) && contentType[i] != ';' &&
                   contentType[i] != ',';
                 ++i) {
                value += contentType[i];
            }
        }
        if (equalsIgnoringASCIICase(name, "charset")) {
            const std::string_view trimmedValue = trimmed(value);
            if (trimmedValue.empty()) return std::nullopt;
            return std::string(trimmedValue);
        }
        i = contentType.find(';', i);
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
};

void URLSessionDataTask::cancel() const {
    if (job_) TransferLoop::shared().cancel(job_);
}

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

URLSessionDataTask URLSession::dataTask(const URLRequest& request,
                                        std::function<void(DataTaskOutcome)> completion) {
    auto job = std::make_shared<Job>(request, configuration(), std::move(completion));
    TransferLoop::shared().add(job);
    return URLSessionDataTask(std::move(job));
}

std::pair<Data, HTTPURLResponse> URLSession::data(const URLRequest& request) {
    // A cancelled task's transfer stops at once: the cancellation cancels
    // the transfer on the loop.
    const std::shared_ptr<CancellationFlag>& cancellation = currentCancellation();
    if (cancellation && cancellation->isCancelled()) throw URLError(URLError::Code::cancelled);

    // Shared with the completion, which may still be returning from
    // set_value when the wait below ends.
    auto answer = std::make_shared<std::promise<DataTaskOutcome>>();
    auto future = answer->get_future();
    const URLSessionDataTask task =
        dataTask(request, [answer](DataTaskOutcome outcome) { answer->set_value(std::move(outcome)); });
    const CancellationFlag::Registration wake =
        CancellationFlag::onCancel(cancellation, [task] { task.cancel(); });
    DataTaskOutcome outcome = future.get();
    if (auto* error = std::get_if<URLError>(&outcome)) throw *error;
    return std::move(std::get<std::pair<Data, HTTPURLResponse>>(outcome));
}

std::pair<Data, HTTPURLResponse> URLSession::data(std::string_view url) {
    return data(URLRequest(std::string(url), configuration().timeoutIntervalForRequest));
}

std::size_t URLSession::transfersInFlight() {
    return TransferLoop::inFlight();
}

void URLSession::stopTransfers() {
    TransferLoop::stopForGood();
}

}  // namespace platform::foundation
