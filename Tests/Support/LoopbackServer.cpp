#include "Tests/Support/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zavro::testing {

namespace {

// The server's threads start as requests need them, up to `limit`. Most
// tests have a request or two under way at a time, and every thread costs
// much under a sanitizer; answers held back on purpose (a stall, a slow
// trickle) for clients that have gone meanwhile still never queue the others.
// While held, accepted connections wait in the queue untouched (no TLS
// handshake, no request read); stopping lets them go.
class GrowingThreadPool {
  public:
    explicit GrowingThreadPool(std::size_t limit) : limit_(limit) {}
    GrowingThreadPool(const GrowingThreadPool&) = delete;
    GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;
    ~GrowingThreadPool() { shutdown(); }

    void enqueue(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            jobs_.push_back(std::move(job));
            if (!held_) growLocked();
        }
        ready_.notify_one();
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
            growLocked();
        }
        ready_.notify_all();
    }

    // Lets the threads finish the jobs queued so far, held ones included,
    // then joins them.
    void shutdown() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            held_ = false;
            growLocked();
            threads.swap(threads_);
        }
        ready_.notify_all();
        for (auto& thread : threads) thread.join();
    }

  private:
    // A thread for each queued job that no idle thread will take.
    void growLocked() {
        while (jobs_.size() > idle_ + starting_ && threads_.size() < limit_) {
            ++starting_;
            threads_.emplace_back([this] { work(); });
        }
    }

    void work() {
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
            --idle_;
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t starting_ = 0;  // threads made that have not taken the lock yet
    bool held_ = false;
    bool stopping_ = false;
};

// The task queue cpp-httplib makes for each listen(), which it owns: the
// server's own pool behind it.
class PoolQueue final : public httplib::TaskQueue {
  public:
    explicit PoolQueue(GrowingThreadPool& pool) : pool_(pool) {}
    void enqueue(std::function<void()> job) override { pool_.enqueue(std::move(job)); }
    void shutdown() override { pool_.shutdown(); }

  private:
    GrowingThreadPool& pool_;
};

}  // namespace

using platform::foundation::URLSessionConfiguration;

// --- RecordedRequest

std::string RecordedRequest::path() const {
    return target.substr(0, target.find('?'));
}

std::string RecordedRequest::query() const {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (platform::foundation::equalsIgnoringASCIICase(n, name)) return v;
    }
    return std::nullopt;
}

// --- Reply

Reply Reply::text(std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply.header("Content-Type", "text/plain; charset=utf-8");
}

Reply Reply::json(std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply.header("Content-Type", "application/json");
}

Reply Reply::redirect(std::string location, int status) {
    Reply reply;
    reply.status = status;
    return reply.header("Location", std::move(location));
}

Reply Reply::stall() {
    Reply reply;
    reply.stalls = true;
    return reply;
}

Reply Reply::endlessly(std::string piece, std::optional<std::size_t> length) {
    Reply reply;
    reply.pieces = {std::move(piece)};
    reply.endless = true;
    reply.length = length;
    return reply;
}

Reply Reply::trickle(std::vector<std::string> pieces, std::chrono::milliseconds interval) {
    Reply reply;
    reply.pieces = std::move(pieces);
    reply.interval = interval;
    return reply;
}

Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// --- LoopbackServer

struct LoopbackServer::State {
    std::vector<std::string> hostNames;
    ServerIdentity identity;
    GrowingThreadPool pool{32};
    std::unique_ptr<httplib::SSLServer> server;
    int port = -1;
    std::thread thread;
    std::atomic<bool> finished{false};

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    bool parsesMultipart = false;
    std::map<std::string, Handler> script;
    Handler fallback;
    std::vector<RecordedRequest> requests;

    void serve(const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader* reader) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.target = request.target;
        for (const auto& [name, value] : request.headers) {
            // cpp-httplib adds the peer's addresses as headers of its own.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            recorded.headers.emplace_back(name, value);
        }
        bool parseParts = false;
        {
            std::lock_guard lock(mutex);
            parseParts = parsesMultipart;
        }
        if (reader == nullptr) {
            recorded.body = request.body;
        } else if (parseParts && request.is_multipart_form_data()) {
            (*reader)(
                [&](const httplib::MultipartFormData& part) {
                    recorded.parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* bytes, size_t length) {
                    recorded.parts.back().content.append(bytes, length);
                    return true;
                });
        } else {
            (*reader)([&](const char* bytes, size_t length) {
                recorded.body.append(bytes, length);
                return true;
            });
        }

        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            if (auto found = script.find(recorded.path()); found != script.end()) {
                handler = found->second;
            } else {
                handler = fallback;
            }
        }
        answer(handler ? handler(recorded) : Reply::text("Not Found", 404), response);
    }

    void answer(const Reply& reply, httplib::Response& response) {
        if (reply.stalls) {
            std::unique_lock lock(mutex);
            stopped.wait(lock, [&] { return stopping; });
            response.status = 503;
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        if (reply.pieces.empty()) {
            response.body = reply.body;
            return;
        }
        if (reply.length) {
            response.set_content_provider(
                *reply.length, "application/octet-stream",
                [this, piece = reply.pieces.front()](std::size_t, std::size_t,
                                                     httplib::DataSink& sink) {
                    {
                        std::lock_guard lock(mutex);
                        if (stopping) return false;
                    }
                    return sink.write(piece.data(), piece.size());
                });
            return;
        }
        // A type that cpp-httplib does not compress, so that every piece
        // leaves the server when it is written.
        response.set_chunked_content_provider(
            "application/octet-stream",
            [this, pieces = reply.pieces, interval = reply.interval, endless = reply.endless,
             next = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                {
                    std::unique_lock lock(mutex);
                    if (stopped.wait_for(lock, interval, [&] { return stopping; })) return false;
                }
                if (!sink.write(pieces[next].data(), pieces[next].size())) return false;
                if (++next == pieces.size()) {
                    if (!endless) {
                        sink.done();
                        return true;
                    }
                    next = 0;
                }
                return true;
            });
    }
};

LoopbackServer::LoopbackServer(std::vector<std::string> hostNames,
                               const TestCertificateAuthority& authority)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.hostNames = std::move(hostNames);
    state.identity = authority.issue(state.hostNames);
    state.server = std::make_unique<httplib::SSLServer>(state.identity.certificate.get(),
                                                        state.identity.privateKey.get());
    if (!state.server->is_valid()) throw std::runtime_error("loopback server: TLS setup failed");

    const auto plain = [&state](const httplib::Request& request, httplib::Response& response) {
        state.serve(request, response, nullptr);
    };
    const auto reading = [&state](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        state.serve(request, response, &reader);
    };
    state.server->new_task_queue = [&state] { return new PoolQueue(state.pool); };
    // One request per connection: an idle kept-alive connection (the shared
    // session keeps its own) would hold up stop() for the keep-alive time.
    state.server->set_keep_alive_max_count(1);
    // The client waits up to its 60 s idle timeout; the server's own 5 s would
    // drop connections of a client slowed down by a sanitizer on a busy machine.
    state.server->set_read_timeout(std::chrono::seconds(60));
    state.server->set_write_timeout(std::chrono::seconds(60));
    state.server->Get(".*", plain);
    state.server->Options(".*", plain);
    state.server->Post(".*", reading);
    state.server->Put(".*", reading);
    state.server->Patch(".*", reading);
    state.server->Delete(".*", reading);

    state.port = state.server->bind_to_any_port("127.0.0.1");
    if (state.port <= 0) throw std::runtime_error("loopback server: no port");
    state.thread = std::thread([&state] {
        state.server->listen_after_bind();
        state.finished = true;
    });
    // stop() only reaches a server that is running.
    while (!state.server->is_running() && !state.finished) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopped.notify_all();
    state_->server->stop();
    state_->thread.join();
}

int LoopbackServer::port() const {
    return state_->port;
}

const std::vector<std::string>& LoopbackServer::hostNames() const {
    return state_->hostNames;
}

std::string LoopbackServer::url(std::string_view pathAndQuery) const {
    return "https://" + state_->hostNames.front() + std::string(pathAndQuery);
}

void LoopbackServer::on(const std::string& path, Reply reply) {
    on(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackServer::on(const std::string& path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->script[path] = std::move(handler);
}

void LoopbackServer::otherwise(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(handler);
}

void LoopbackServer::setParsesMultipartForms(bool parses) {
    std::lock_guard lock(state_->mutex);
    state_->parsesMultipart = parses;
}

void LoopbackServer::holdConnections() {
    state_->pool.hold();
}

void LoopbackServer::releaseConnections() {
    state_->pool.release();
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

// --- ScopedLoopbackHosts

namespace {

URLSessionConfiguration loopbackTemplate(
    const std::vector<std::pair<std::string, int>>& hostPorts) {
    URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration();
    // The first entry that matches a host counts, so the mappings of this
    // scope go before those of a scope around it.
    std::vector<URLSessionConfiguration::ConnectTo> connectTo;
    for (const auto& [host, port] : hostPorts) connectTo.push_back({host, 443, "127.0.0.1", port});
    configuration.connectTo.insert(configuration.connectTo.begin(), connectTo.begin(),
                                   connectTo.end());
    configuration.additionalTrustedCertificates +=
        TestCertificateAuthority::shared().certificatePEM();
    return configuration;
}

std::vector<std::pair<std::string, int>> hostPortsOf(
    std::initializer_list<std::reference_wrapper<const LoopbackServer>> servers) {
    std::vector<std::pair<std::string, int>> hostPorts;
    for (const LoopbackServer& server : servers) {
        for (const auto& host : server.hostNames()) hostPorts.emplace_back(host, server.port());
    }
    return hostPorts;
}

}  // namespace

ScopedLoopbackHosts::ScopedLoopbackHosts(
    std::initializer_list<std::reference_wrapper<const LoopbackServer>> servers)
    : scope_(loopbackTemplate(hostPortsOf(servers))) {}

ScopedLoopbackHosts::ScopedLoopbackHosts(const std::vector<std::pair<std::string, int>>& hostPorts)
    : scope_(loopbackTemplate(hostPorts)) {}

int unusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error("bind");
    return ntohs(address.sin_port);
}

SilentListener::SilentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("listen");
    }
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    for (const int fd : taken_) ::close(fd);
    ::close(listener_);
}

std::size_t SilentListener::connectionsReached() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        taken_.push_back(fd);
    }
    return taken_.size();
}

}  // namespace zavro::testing
