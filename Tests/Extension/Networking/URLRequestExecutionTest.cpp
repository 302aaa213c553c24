#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace {

using platform::foundation::Error;
using platform::foundation::stringFromData;
using platform::foundation::URLError;
using platform::foundation::URLRequest;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using zavro::testing::LoopbackServer;
using zavro::testing::Reply;
using zavro::testing::ScopedLoopbackHosts;

TEST(URLRequestExecution, ExecuteGivesBodyAndAnswerWhateverTheStatus) {
    LoopbackServer server;
    server.on("/missing", Reply::text("gone", 404).header("X-Reason", "none"));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    const auto [body, response] = zavro::execute(URLRequest(server.url("/missing")), session);

    EXPECT_EQ(stringFromData(body), "gone");
    EXPECT_EQ(response.statusCode(), 404);
    EXPECT_EQ(response.value("x-reason"), "none");
}

TEST(URLRequestExecution, GetJSONReadsObjectsAndArraysAndRefusesEverythingElse) {
    LoopbackServer server;
    server.on("/object", Reply::json(R"({"results":[{"code":"de"}]})", 500));
    server.on("/array", Reply::json(R"([1,"two"])"));
    server.on("/html", Reply::text("<html>Bad Gateway</html>", 502));
    server.on("/number", Reply::json("3"));
    server.on("/empty", Reply::json(""));
    ScopedLoopbackHosts hosts{server};
    URLSession session(URLSessionConfiguration::ephemeral());

    EXPECT_EQ(zavro::getJSON(URLRequest(server.url("/object")), session)["results"][0]["code"]
                  .string(),
              "de");
    const auto array = zavro::getJSON(URLRequest(server.url("/array")), session);
    EXPECT_EQ(array[0].integer(), 1);
    EXPECT_EQ(array[1].string(), "two");

    for (const std::string path : {"/html", "/number", "/empty"}) {
        try {
            zavro::getJSON(URLRequest(server.url(path)), session);
            ADD_FAILURE() << path << " was read as JSON";
        } catch (const platform::foundation::JSONError& error) {
            const Error& base = error;
            EXPECT_EQ(
                base.localizedDescription(),
                "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
        }
    }
}

TEST(URLRequestExecution, TransferFailuresPassThroughUnchanged) {
    ScopedLoopbackHosts hosts({{"www.zavro.com", zavro::testing::unusedLoopbackPort()}});
    URLSession session(URLSessionConfiguration::ephemeral());

    try {
        zavro::getJSON(URLRequest("https://www.zavro.com/api/v2/contexts/"), session);
        ADD_FAILURE() << "expected a transfer error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
    }
}

}  // namespace
