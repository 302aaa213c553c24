#include <gtest/gtest.h>

#include "Extension/Source/Networking/MultiPartForm.hpp"
#include "Tests/Support/UUIDText.hpp"

namespace pf = platform::foundation;
using pf::StringEncoding;
using pf::Value;
using zavro::MultiPartForm;
using EncodingError = zavro::MultiPartForm::EncodingError;

namespace {

std::string encoded(const zavro::MultiPartParameters& parameters,
                    StringEncoding encoding = StringEncoding::utf8) {
    return pf::stringFromData(*MultiPartForm(parameters, "B", encoding).encode());
}

TEST(MultiPartForm, TextPartAndFilePartByteForByte) {
    const zavro::MultiPartParameters parameters{
        {"title", "Hello"},
        {"zfile",
         MultiPartForm::File{"subs.vtt", "text/vtt", pf::dataFromString("WEBVTT\r\n-- x\r\n")}},
    };
    EXPECT_EQ(encoded(parameters),
              "--B\r\n"
              "Content-Disposition: form-data; name=\"title\"\r\n"
              "\r\n"
              "Hello\r\n"
              "--B\r\n"
              "Content-Disposition: form-data; name=\"zfile\"; filename=\"subs.vtt\"\r\n"
              "Content-Type: text/vtt\r\n"
              "\r\n"
              "WEBVTT\r\n-- x\r\n\r\n"
              "--B--\r\n");
}

TEST(MultiPartForm, BinaryFileDataIsKeptExactly) {
    pf::Data data;
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
    const auto body =
        *MultiPartForm({{"file", MultiPartForm::File{"a.bin", "application/octet-stream", data}}},
                       "B", StringEncoding::utf8)
             .encode();
    const std::string head =
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--B--\r\n";
    ASSERT_EQ(body.size(), head.size() + data.size() + tail.size());
    EXPECT_EQ(pf::Data(body.begin() + head.size(), body.end() - tail.size()), data);
}

TEST(MultiPartForm, EmptyFormIsTheClosingDelimiterOnly) {
    EXPECT_EQ(encoded({}), "\r\n--B--\r\n");
}

TEST(MultiPartForm, ContentOfEachKindOfValue) {
    const std::tuple<Value, std::string> cases[] = {
        {Value::List{"a", "b", "c"}, "a,b,c"},
        {Value::List{}, ""},
        {Value::List{1, true, 2.5}, "1,true,2.5"},
        // Doubles as plain decimals, never in exponent form below 1e16.
        {1e6, "1000000.0"},
        {1e15, "1000000000000000.0"},
        {0.1, "0.1"},
        {Value::List{1e6, 0.1}, "1000000.0,0.1"},
        {Value::Set{"x", "y"}, "x,y"},
        {3, "3"},
        {42, "42"},
        {false, "false"},
        {pf::dataFromString("\r\nraw"), "\r\nraw"},
        {"é", "é"},
    };
    for (const auto& [value, content] : cases) {
        EXPECT_EQ(encoded({{"p", value}}),
                  "--B\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\n" + content +
                      "\r\n--B--\r\n");
    }
}

TEST(MultiPartForm, QuotesAndLineEndsInNamesAreEscaped) {
    const auto body = encoded({{"a\"b\r\nc", MultiPartForm::File{"x\"\n.txt", "text/plain", {}}}});
    EXPECT_NE(body.find("name=\"a%22b%0D%0Ac\"; filename=\"x%22%0A.txt\"\r\n"), std::string::npos)
        << body;
}

TEST(MultiPartForm, FileContentTypeIsAlwaysUTF8) {
    const auto body = *MultiPartForm({{"f", MultiPartForm::File{"a", "text/plain; name=é", {}}}},
                                     "B", StringEncoding::ascii)
                           .encode();
    EXPECT_NE(pf::stringFromData(body).find("Content-Type: text/plain; name=é\r\n"),
              std::string::npos);
}

TEST(MultiPartForm, EncodingErrors) {
    const std::tuple<zavro::MultiPartParameters, StringEncoding, EncodingError> cases[] = {
        {{{"title", "café"}}, StringEncoding::ascii, EncodingError::name("title")},
        {{{"tïtle", "x"}}, StringEncoding::ascii, EncodingError::name("tïtle")},
        {{{"dict", Value::Map{{"a", 1}}}}, StringEncoding::utf8, EncodingError::name("dict")},
        {{{"nothing", nullptr}}, StringEncoding::utf8, EncodingError::name("nothing")},
        {{{"widget", Value::Opaque{"Widget"}}},
         StringEncoding::utf8,
         EncodingError::name("widget")},
        {{{"text", std::string("\xFF")}}, StringEncoding::utf8, EncodingError::name("text")},
        {{{"f", MultiPartForm::File{"a", "text/plain\r\nX-Injected: 1", {}}}},
         StringEncoding::utf8,
         EncodingError::name("f")},
        {{{"tags", Value::List{"a", Value::Map{}}}},
         StringEncoding::utf8,
         EncodingError::invalidCollection("tags")},
        {{{"tags", Value::List{"a", pf::Data{}}}},
         StringEncoding::utf8,
         EncodingError::invalidCollection("tags")},
        {{{"tags", Value::List{"é"}}},
         StringEncoding::ascii,
         EncodingError::invalidCollection("tags")},
        {{{"title", "x"}}, StringEncoding::nonLossyASCII, EncodingError::characterSetName()},
        {{}, StringEncoding::nonLossyASCII, EncodingError::characterSetName()},
    };
    for (const auto& [parameters, encoding, expected] : cases) {
        try {
            MultiPartForm(parameters, "B", encoding).encode();
            ADD_FAILURE() << "encoded, expected " << expected.errorDescription();
        } catch (const EncodingError& error) {
            EXPECT_EQ(error, expected) << error.errorDescription();
        }
    }
}

TEST(MultiPartForm, BoundaryTheEncodingCannotHold) {
    try {
        MultiPartForm({}, "bé", StringEncoding::ascii).encode();
        ADD_FAILURE() << "encoded";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error, EncodingError::value("bé", "boundary"));
    }
}

TEST(MultiPartForm, ErrorDescriptions) {
    const std::tuple<EncodingError, std::string> cases[] = {
        {EncodingError::name("title"), "name(\"title\")"},
        {EncodingError::value("x", "y"), "value(\"x\", name: \"y\")"},
        {EncodingError::invalidCollection("tags"), "invalidCollection(name: \"tags\")"},
        {EncodingError::characterSetName(), "characterSetName"},
        {EncodingError::name("a\"b\\c\r\n\t'é\x01"), "name(\"a\\\"b\\\\c\\r\\n\\t\\'é\\u{01}\")"},
        {EncodingError::name("\x1B[0m\x7F"), "name(\"\\u{1B}[0m\\u{7F}\")"},
    };
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.errorDescription(), description);
        EXPECT_EQ(error.localizedDescription(), description);
    }
}

TEST(MultiPartForm, Headers) {
    EXPECT_EQ(
        MultiPartForm({}, "B", StringEncoding::utf8).additionalHeaders(),
        (zavro::HTTPHeaders{{"Content-Type", "multipart/form-data; charset=utf-8; boundary=B"}}));
    EXPECT_EQ(MultiPartForm({}, "B", StringEncoding::ascii).additionalHeaders(),
              (zavro::HTTPHeaders{
                  {"Content-Type", "multipart/form-data; charset=us-ascii; boundary=B"}}));
    const MultiPartForm nameless({}, "B", StringEncoding::nonLossyASCII);
    EXPECT_EQ(nameless.characterSet(), std::nullopt);
    EXPECT_EQ(
        nameless.additionalHeaders(),
        (zavro::HTTPHeaders{{"Content-Type", "multipart/form-data; charset=utf-8; boundary=B"}}));
    EXPECT_FALSE(nameless.isEmpty());
}

std::string boundaryOf(const pf::URLRequest& request) {
    const auto header = request.value("Content-Type").value_or("");
    const auto at = header.rfind("boundary=");
    return at == std::string::npos ? "" : header.substr(at + 9);
}

TEST(SetMultipartFormData, FreshBoundaryOf60Characters) {
    pf::URLRequest first("https://h/p");
    pf::URLRequest second("https://h/p");
    zavro::setMultipartFormData(first, {{"title", "Hello"}}, StringEncoding::utf8, "POST");
    zavro::setMultipartFormData(second, {{"title", "Hello"}}, StringEncoding::utf8, "POST");

    const auto boundary = boundaryOf(first);
    ASSERT_EQ(boundary.size(), 60u);
    EXPECT_EQ(boundary.substr(0, 24), std::string(24, '-'));
    EXPECT_TRUE(zavro::test::isUUIDText(boundary.substr(24))) << boundary;
    EXPECT_NE(boundary, boundaryOf(second));
    EXPECT_EQ(first.httpMethod(), "POST");
    EXPECT_EQ(pf::stringFromData(*first.httpBody()),
              "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n--" +
                  boundary + "--\r\n");
}

TEST(SetMultipartFormData, HeadersAreAddedAndAFailureKeepsTheBody) {
    pf::URLRequest request("https://h/p");
    request.setValue("text/plain", "Content-Type");
    request.setHTTPBody(pf::dataFromString("before"));
    EXPECT_THROW(
        zavro::setMultipartFormData(request, {{"d", Value::Map{}}}, StringEncoding::utf8, "PUT"),
        EncodingError);
    EXPECT_EQ(request.httpBody(), pf::dataFromString("before"));
    EXPECT_EQ(request.httpMethod(), "PUT");
    EXPECT_TRUE(request.value("Content-Type")
                    ->starts_with("text/plain,multipart/form-data; charset=utf-8; boundary="));
}

}  // namespace
