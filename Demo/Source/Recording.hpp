#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zavro::demo {

// One part of a multipart form as the stand-in received it.
struct FormField {
    std::string name;
    std::string filename;  // empty for a plain field
    std::string contentType;
    std::string content;

    bool isFile() const { return !filename.empty(); }
};

// One request as the stand-in received it, with its answer. The
// Authorization header is kept only as whether it was there and whether it
// carried a token the stand-in accepts, and whose: its value is never
// recorded.
struct ReceivedRequest {
    enum class Authorization {
        absent,
        expectedToken,  // "Token " and a token the stand-in accepts (see otherUser)
        otherValue,
    };

    std::size_t sequence = 0;  // 1, 2, ... in the order of arrival
    std::string host;          // the Host header without a port
    std::string method;
    std::string target;                                        // path and query, escapes kept
    std::vector<std::pair<std::string, std::string>> headers;  // without Authorization
    Authorization authorization = Authorization::absent;
    // With an accepted token: whether it was the other user's rather than the
    // user's.
    bool otherUser = false;
    std::string body;               // the raw body of a request that is no multipart form
    std::vector<FormField> fields;  // the parts of a multipart form, in order

    int status = 0;  // the stand-in's answer
    std::string answerContentType;
    std::string answerBody;  // the token, where an answer holds it, reads "<token>"

    std::string path() const;   // the target before "?"
    std::string query() const;  // the target after "?", "" without one
    // A query parameter, percent-decoded ("+" read as a space).
    std::optional<std::string> queryValue(std::string_view name) const;
    std::optional<std::string> header(std::string_view name) const;
    // The first field of that name.
    const FormField* field(std::string_view name) const;
};

// The request as a few lines of text, as the demo prints it: method, host,
// target and status; whether the Authorization header was there (never its
// value); the form's fields with their values (long ones shortened) and its
// files with name, type and size; for any other body only its size.
std::string describe(const ReceivedRequest& request);

// The parameters of a query ("a=1&b=x%20y"), in order, percent-decoded with
// "+" read as a space; a piece that is not valid percent-encoding is kept as
// it is.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

}  // namespace zavro::demo
