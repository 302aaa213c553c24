#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Platform/Foundation/URLSession.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace {

using namespace std::chrono_literals;
using platform::foundation::Data;
using platform::foundation::dataFromString;
using platform::foundation::HTTPURLResponse;
using platform::foundation::stringFromData;
using platform::foundation::URLError;
using platform::foundation::URLRequest;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using zavro::testing::LoopbackServer;
using zavro::testing::Reply;
using zavro::testing::ScopedLoopbackHosts;
using zavro::testing::TestCertificateAuthority;

// Sends the request and gives the URLError it fails with; fails the test
// when an answer comes instead.
URLError failure(URLSession& session, const URLRequest& request) {
    try {
        auto answer = session.data(request);
        ADD_FAILURE() << "expected a transfer error, got status " << answer.second.statusCode();
    } catch (const URLError& error) {
        return error;
    }
    return URLError(URLError::Code::unknown);
}

TEST(URLSession, SharedSessionSendsMethodHeadersAndBodyIntactAndReadsTheAnswer) {
    // The shared session exists before the guard and follows it all the same.
    URLSession& shared = URLSession::shared();
    LoopbackServer server;
    server.on(
        "/api/v2/items",
        Reply::json(R"({"ok":true})", 201).header("X-Answer", "one").header("X-Answer", "two"));
    ScopedLoopbackHosts hosts{server};

    const std::string binary("line\r\n--boundary\0end\xff", 22);
    URLRequest request(server.url("/api/v2/items?page=1&q=a%20b"));
    request.setHTTPMethod("POST");
    request.setValue("Token abc", "Authorization");
    request.addValue("first", "X-Joined");
    request.addValue("second", "X-Joined");
    request.setValue("application/octet-stream", "Content-Type");
    request.setHTTPBody(dataFromString(binary));

    const auto [body, response] = shared.data(request);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/v2/items?page=1&q=a%20b");
    EXPECT_EQ(requests[0].header("Authorization"), "Token abc");
    EXPECT_EQ(requests[0].header("X-Joined"), "first,second");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[0].header("Host"), "www.zavro.com");
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, binary);

    EXPECT_EQ(stringFromData(body), R"({"ok":true})");
    EXPECT_EQ(response.statusCode(), 201);
    EXPECT_EQ(response.url(), "https://www.zavro.com/api/v2/items?page=1&q=a%20b");
    EXPECT_EQ(response.value("content-type"), "application/json");
    EXPECT_EQ(response.value("X-ANSWER"), "one, two");
    EXPECT_EQ(response.value("X-Missing"), std::nullopt);
}

// The character set an answer names, from its Content-Type as servers write it.
TEST(URLSession, AnAnswersCharacterSetIsTheCharsetParameterOfItsContentType) {
    const struct {
        std::string contentType;
        std::optional<std::string> characterSet;
    } cases[] = {
        {"text/vtt; charset=iso-8859-1", "iso-8859-1"},
        {"text/vtt;charset=UTF-8", "UTF-8"},
        {"TEXT/VTT; CHARSET=\"windows-1252\"", "windows-1252"},
        {"text/vtt;format=x ;  Charset = latin1 ; q=1", "latin1"},
        {"text/vtt; title=\"a;charset=wrong\"; charset=right", "right"},
        {"text/vtt; title=\"say \\\"charset=wrong\\\";\"; charset=right", "right"},
        {"text/vtt; flag; charset=koi8-r", "koi8-r"},
        {"text/vtt; charset=\" shift_jis \"", "shift_jis"},
        {"text/vtt; charset=\"open", "open"},
        {"text/vtt; charset=latin1, text/html; charset=utf-8", "latin1"},
        {"text/vtt", std::nullopt},
        {"", std::nullopt},
        {"text/vtt; charset=", std::nullopt},
        {"text/vtt; charset=\"\"", std::nullopt},
        {"text/vtt; charset", std::nullopt},
        {"text/vtt; xcharset=latin1; charsetx=latin1", std::nullopt},
        {"charset=latin1", std::nullopt},
    };
    for (const auto& [contentType, characterSet] : cases) {
        EXPECT_EQ(platform::foundation::charsetParameter(contentType), characterSet) << contentType;
        const HTTPURLResponse response(
            "https://files.test/a.vtt", 200,
            {{"Server", "x; charset=wrong"}, {"content-type", contentType}});
        EXPECT_EQ(response.textEncodingName(), characterSet) << contentType;
    }
    EXPECT_EQ(HTTPURLResponse("https://files.test/a.vtt", 200, {}).textEncodingName(),
              std::nullopt);
}

TEST(URLSession, EveryMethodReachesTheServerWithItsBody) {
    LoopbackServer server;
    server.on("/m", Reply::text("done"));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::optional<std::string> contentLength;
    };
    const std::vector<Case> cases = {
        {"GET", std::nullopt, std::nullopt}, {"PUT", std::string("put body"), "8"},
        {"PATCH", std::string("{}"), "2"},   {"DELETE", std::nullopt, std::nullopt},
        {"DELETE", std::string("x"), "1"},   {"POST", std::nullopt, "0"},
    };
    for (const auto& c : cases) {
        URLRequest request(server.url("/m"));
        request.setHTTPMethod(c.method);
        if (c.body) request.setHTTPBody(dataFromString(*c.body));
        const auto [body, response] = session.data(request);
        EXPECT_EQ(response.statusCode(), 200) << c.method;
        EXPECT_EQ(stringFromData(body), "done") << c.method;
    }

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(requests[i].method, cases[i].method);
        EXPECT_EQ(requests[i].body, cases[i].body.value_or("")) << cases[i].method;
        EXPECT_EQ(requests[i].header("Content-Length"), cases[i].contentLength) << cases[i].method;
        // No content type is made up for a body that brings none.
        EXPECT_EQ(requests[i].header("Content-Type"), std::nullopt) << cases[i].method;
    }
}

TEST(URLSession, ServerWithUntrustedCertificateFailsWithoutAnAnswer) {
    const TestCertificateAuthority stranger("Stranger Authority");
    LoopbackServer server({"www.zavro.com"}, stranger);
    server.on("/", Reply::text("must not be read"));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    URLRequest request(server.url("/"));
    request.setValue("Token secret", "Authorization");
    const URLError error = failure(session, request);

    EXPECT_EQ(error.code(), URLError::Code::serverCertificateUntrusted);
    EXPECT_EQ(
        error.localizedDescription(),
        "The certificate for this server is invalid. You might be connecting to a server that is "
        "pretending "
        "to be \u201cwww.zavro.com\u201d which could put your confidential information at risk.");
    EXPECT_TRUE(server.requests().empty());
}

TEST(URLSession, CertificateForAnotherHostNameFails) {
    LoopbackServer server({"www.zavro.com"});
    server.on("/", Reply::text("must not be read"));
    ScopedLoopbackHosts hosts({{"www.youtube.com", server.port()}});
    URLSession session(URLSessionConfiguration::ephemeral());

    const URLError error = failure(session, URLRequest("https://www.youtube.com/"));

    EXPECT_EQ(error.code(), URLError::Code::serverCertificateUntrusted);
    EXPECT_TRUE(server.requests().empty());
}

TEST(URLSession, TestAuthorityIsTrustedOnlyBySessionsConfiguredWithIt) {
    LoopbackServer server;
    server.on("/", Reply::text("hello"));
    ScopedLoopbackHosts hosts{server};
    URLSession trusting(URLSessionConfiguration::ephemeral());
    URLSessionConfiguration plain = URLSessionConfiguration::ephemeral();
    plain.additionalTrustedCertificates.clear();
    URLSession notTrusting(plain);

    EXPECT_EQ(stringFromData(trusting.data(server.url("/")).first), "hello");
    EXPECT_EQ(failure(notTrusting, URLRequest(server.url("/"))).code(),
              URLError::Code::serverCertificateUntrusted);
}

// The authorities are parsed once and kept for every later connection; a
// connection kept open under one set of authorities is never reused under
// another, not even by the shared session, whose set follows the template.
TEST(URLSession, AConnectionKeptForOneSetOfAuthoritiesServesNoOther) {
    LoopbackServer server;
    server.on("/", Reply::text("hello"));
    ScopedLoopbackHosts hosts{server};
    URLSession& shared = URLSession::shared();

    EXPECT_EQ(stringFromData(shared.data(server.url("/")).first), "hello");
    {
        const TestCertificateAuthority stranger("Stranger Authority");
        URLSessionConfiguration strangerOnly = URLSessionConfiguration::defaultConfiguration();
        strangerOnly.additionalTrustedCertificates = stranger.certificatePEM();
        const URLSessionConfiguration::ScopedTemplate scope(strangerOnly);
        EXPECT_EQ(failure(shared, URLRequest(server.url("/"))).code(),
                  URLError::Code::serverCertificateUntrusted);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stringFromData(shared.data(server.url("/")).first), "hello");
    }
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST(URLSession, UnreachablePortFails) {
    ScopedLoopbackHosts hosts({{"www.zavro.com", zavro::testing::unusedLoopbackPort()}});
    URLSession session(URLSessionConfiguration::ephemeral());

    const URLError error = failure(session, URLRequest("https://www.zavro.com/api/v2/contexts/"));

    EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
    EXPECT_EQ(error.localizedDescription(), "Could not connect to the server.");
}

// The time-out counts time without progress: a stalled server fails after
// it, whether it comes from the request or from the session's setting.
TEST(URLSession, StalledServerFailsAfterTheIdleTimeout) {
    LoopbackServer server;
    server.on("/stall", Reply::stall());
    ScopedLoopbackHosts hosts{server};

    struct Case {
        const char* name;
        std::function<std::pair<Data, platform::foundation::HTTPURLResponse>()> send;
    };
    URLSessionConfiguration quick = URLSessionConfiguration::ephemeral();
    quick.timeoutIntervalForRequest = 1s;
    URLSession quickSession(quick);
    URLSession session(URLSessionConfiguration::ephemeral());
    const std::vector<Case> cases = {
        {"request time-out", [&] { return session.data(URLRequest(server.url("/stall"), 1s)); }},
        {"session time-out", [&] { return quickSession.data(server.url("/stall")); }},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        try {
            c.send();
            ADD_FAILURE() << c.name << ": expected a time-out";
        } catch (const URLError& error) {
            EXPECT_EQ(error.code(), URLError::Code::timedOut) << c.name;
            EXPECT_EQ(error.localizedDescription(), "The request timed out.") << c.name;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, 1s) << c.name;
        EXPECT_LT(elapsed, 10s) << c.name;
    }
}

TEST(URLSession, SlowTransferThatKeepsMovingIsNotCutOff) {
    LoopbackServer server;
    const std::vector<std::string> pieces(15, "ab");
    server.on("/slow", Reply::trickle(pieces, 400ms));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    // 6 s in all, never more than 0.4 s without a byte: past the 5 s idle
    // limit in all, and well inside it between bytes, also on a loaded
    // machine where the TLS handshake (idle time too) takes a few seconds.
    const auto [body, response] = session.data(URLRequest(server.url("/slow"), 5s));

    std::string expected;
    for (const auto& piece : pieces) expected += piece;
    EXPECT_EQ(stringFromData(body), expected);
    EXPECT_EQ(response.statusCode(), 200);
}

TEST(URLSession, RedirectsAreFollowedAndAuthorizationStaysWithItsHost) {
    LoopbackServer server({"www.zavro.com", "forum.zavro.com"});
    server.on("/start", Reply::redirect("/next"));
    server.on("/next", Reply::redirect("https://forum.zavro.com/landing", 301));
    server.on("/landing", Reply::text("landed"));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    URLRequest request("https://www.zavro.com/start");
    request.setValue("Token secret", "Authorization");
    const auto [body, response] = session.data(request);

    EXPECT_EQ(stringFromData(body), "landed");
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_EQ(response.url(), "https://forum.zavro.com/landing");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/next");
    EXPECT_EQ(requests[1].header("Authorization"), "Token secret");
    EXPECT_EQ(requests[2].header("Host"), "forum.zavro.com");
    EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
}

TEST(URLSession, OnlyHttpAndHttpsAreSpokenAlsoAfterARedirect) {
    LoopbackServer server;
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    const std::vector<std::string> elsewhere = {"file:///etc/passwd", "ftp://www.zavro.com/file",
                                                "gopher://www.zavro.com/"};
    for (const auto& target : elsewhere) {
        server.on("/go", Reply::redirect(target));
        EXPECT_EQ(failure(session, URLRequest(server.url("/go"))).code(),
                  URLError::Code::unsupportedURL)
            << "redirect to " << target;
        EXPECT_EQ(failure(session, URLRequest(target)).code(), URLError::Code::unsupportedURL)
            << target;
    }
    // Only the redirecting requests reached the server.
    EXPECT_EQ(server.requests().size(), elsewhere.size());
    // A text without a scheme is not guessed to be http.
    EXPECT_EQ(failure(session, URLRequest("www.zavro.com/go")).code(), URLError::Code::badURL);
    EXPECT_EQ(server.requests().size(), elsewhere.size());
}

TEST(URLSession, HeaderThatWouldStartAnotherLineIsRefused) {
    LoopbackServer server;
    server.on("/", Reply::text("ok"));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    for (const std::string value : {"Token a\r\nX-Injected: 1", "Token a\nX-Injected: 1"}) {
        URLRequest request(server.url("/"));
        request.setValue(value, "Authorization");
        const URLError error = failure(session, request);
        EXPECT_EQ(error.localizedDescription().find("Token"), std::string::npos);
    }
    URLRequest badName(server.url("/"));
    badName.setValue("1", "X-Bad\r\nName");
    failure(session, badName);
    EXPECT_TRUE(server.requests().empty());
}

// An answer that would not end, or would not fit in memory, fails with its
// own text instead of holding its caller or growing without bound: the body
// past the session's maximum, and the transfer past its time in all, however
// steadily its bytes come.
TEST(URLSession, AnswersAreBoundedInSizeAndInTimeInAll) {
    LoopbackServer server;
    const std::string kibibyte(1024, 'x');
    const std::string piece(std::size_t(256) << 10, 'x');
    server.on("/endless", Reply::endlessly(piece));
    server.on("/gibibyte", Reply::endlessly(piece, std::size_t(1) << 30));
    server.on("/dripping", Reply::trickle(std::vector<std::string>(1000, "a"), 100ms));
    server.on("/small", Reply::text(kibibyte));
    ScopedLoopbackHosts hosts{server};

    URLSessionConfiguration configuration = URLSessionConfiguration::ephemeral();
    EXPECT_EQ(configuration.maximumBodySize, std::size_t(64) << 20);
    EXPECT_EQ(configuration.timeoutIntervalForResource, std::chrono::minutes(5));
    URLSession session(configuration);
    // The endless answer meets a lower maximum, by the same check: reading
    // 64 MiB takes half a minute under ThreadSanitizer on a busy machine.
    URLSessionConfiguration smaller = configuration;
    smaller.maximumBodySize = std::size_t(4) << 20;
    URLSession smallSession(smaller);
    configuration.timeoutIntervalForResource = 1500ms;
    URLSession shortSession(configuration);

    struct Case {
        const char* name;
        URLSession& session;
        const char* path;
        URLError::Code code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"endless answer", smallSession, "/endless", URLError::Code::dataLengthExceedsMaximum,
         "resource exceeds maximum size"},
        {"1 GiB answer", session, "/gibibyte", URLError::Code::dataLengthExceedsMaximum,
         "resource exceeds maximum size"},
        {"a byte at a time", shortSession, "/dripping", URLError::Code::timedOut,
         "The request timed out."},
    };
    // Unbounded, the endless answers would run for the 5 minutes in all and
    // the drip for its 100 s.
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const URLError error = failure(c.session, URLRequest(server.url(c.path)));
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_EQ(error.localizedDescription(), c.text) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << c.name;
    }
    // Within the bounds, answers come whole.
    EXPECT_EQ(session.data(server.url("/small")).first.size(), kibibyte.size());
    EXPECT_EQ(URLSession::transfersInFlight(), 0u);
}

// A caller waiting for an answer holds none of the loop: many transfers to
// a server that never answers are under way at once, and an answer that
// comes meanwhile is not held up by them.
TEST(URLSession, StalledTransfersHoldUpNoOther) {
    LoopbackServer server;
    server.on("/stall", Reply::stall());
    server.on("/quick", Reply::text("quick"));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    std::vector<platform::foundation::URLSessionDataTask> stalled;
    std::mutex mutex;
    std::condition_variable endedChanged;
    int ended = 0;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(session.dataTask(URLRequest(server.url("/stall")),
                                           [&](platform::foundation::DataTaskOutcome outcome) {
                                               const auto* error = std::get_if<URLError>(&outcome);
                                               if (!error || error->code() != URLError::Code::cancelled)
                                                   return;
                                               std::lock_guard lock(mutex);
                                               ++ended;
                                               endedChanged.notify_all();
                                           }));
    }
    // Held up by the stalled ones, it would wait for their 60 s idle limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stringFromData(session.data(server.url("/quick")).first), "quick");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    for (const auto& task : stalled) task.cancel();
    {
        std::unique_lock lock(mutex);
        endedChanged.wait_for(lock, 10s, [&] { return ended == 16; });
        EXPECT_EQ(ended, 16);
    }
    EXPECT_EQ(URLSession::transfersInFlight(), 0u);
}

TEST(URLSession, OneSessionServesManyThreadsAtOnce) {
    LoopbackServer server;
    server.on("/n", [](const zavro::testing::RecordedRequest& request) {
        return Reply::text(request.query());
    });
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    constexpr int kThreads = 6;
    constexpr int kEach = 3;
    std::vector<std::vector<std::string>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string query = std::to_string(t) + "-" + std::to_string(i);
                answers[t].push_back(stringFromData(session.data(server.url("/n?" + query)).first));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(answers[t].size(), std::size_t(kEach));
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(answers[t][i], std::to_string(t) + "-" + std::to_string(i));
    }
    EXPECT_EQ(server.requests().size(), std::size_t(kThreads * kEach));
}

}  // namespace
