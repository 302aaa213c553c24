#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Extension/Source/Networking/MultiPartForm.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace {

using platform::foundation::Data;
using platform::foundation::dataFromString;
using platform::foundation::FilePart;
using platform::foundation::StringEncoding;
using platform::foundation::URLSession;
using platform::foundation::Value;
using zavro::testing::LoopbackServer;
using zavro::testing::Reply;
using zavro::testing::ScopedLoopbackHosts;

// The body our encoder writes must be read back intact by an independent
// multipart parser (cpp-httplib's, on the server side), including file bytes
// that look like line ends and delimiters.
TEST(MultiPartRoundTrip, AnIndependentParserReadsEveryPartIntact) {
    LoopbackServer server;
    server.setParsesMultipartForms(true);
    server.on("/api/v3/de/lessons/import/", Reply::json(R"({"ok":true})", 201));
    ScopedLoopbackHosts hosts{server};

    Data binary = dataFromString("line one\r\n--not a boundary\r\n\r\n--");
    for (int byte = 0; byte < 256; ++byte) binary.push_back(static_cast<std::uint8_t>(byte));
    binary.push_back('\r');
    binary.push_back('\n');

    zavro::HTTPRequest request(zavro::webHost(), "/api/v3/de/lessons/import/",
                               zavro::HTTPMethod::POST);
    request.body = std::make_shared<zavro::MultiPartForm>(
        zavro::MultiPartParameters{
            {"title", Value("Grüße aus Köln")},
            {"level", Value(3)},
            {"tags", Value(Value::List{Value("news"), Value("a b")})},
            {"file", Value(FilePart{"subs.vtt", "text/vtt", binary})},
        },
        zavro::MultiPartForm::makeBoundary(), StringEncoding::utf8);

    const auto [body, response] =
        zavro::execute(request.makeURLRequest(), URLSession::shared());
    ASSERT_EQ(response.statusCode(), 201);

    const auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    auto part = [&](const std::string& name) {
        const auto& parts = recorded[0].parts;
        const auto it = std::find_if(parts.begin(), parts.end(),
                                     [&](const auto& p) { return p.name == name; });
        EXPECT_NE(it, parts.end()) << name;
        return it == parts.end() ? zavro::testing::RecordedRequest::Part{} : *it;
    };
    EXPECT_EQ(recorded[0].parts.size(), 4u);
    EXPECT_EQ(part("title").content, "Grüße aus Köln");
    EXPECT_EQ(part("level").content, "3");
    EXPECT_EQ(part("tags").content, "news,a b");
    const auto file = part("file");
    EXPECT_EQ(file.filename, "subs.vtt");
    EXPECT_EQ(file.contentType, "text/vtt");
    EXPECT_EQ(file.content, std::string(binary.begin(), binary.end()));
}

}  // namespace
