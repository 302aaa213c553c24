#include "Demo/Source/Recording.hpp"

#include <algorithm>

#include "Platform/Foundation/PercentEncoding.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro::demo {

namespace pf = platform::foundation;

namespace {

std::string decodedQueryPiece(std::string_view piece) {
    std::string spaced(piece);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return pf::removingPercentEncoding(spaced).value_or(spaced);
}

// A value on one line: line ends and other control characters escaped, a
// long value cut after `limit` bytes (on a character boundary) with its full
// size behind it.
std::string shown(std::string_view value, std::size_t limit = 72) {
    std::string text;
    std::size_t used = 0;
    for (; used < value.size() && text.size() < limit; ++used) {
        const unsigned char c = static_cast<unsigned char>(value[used]);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            static constexpr char digits[] = "0123456789ABCDEF";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 0xf];
        } else {
            text += static_cast<char>(c);
        }
    }
    // Finish a character that the cut went into.
    while (used < value.size() && (static_cast<unsigned char>(value[used]) & 0xC0) == 0x80) {
        text += value[used++];
    }
    std::string quoted = "\"" + text + "\"";
    if (used < value.size()) quoted += "... (" + std::to_string(value.size()) + " bytes)";
    return quoted;
}

std::string authorizationText(const ReceivedRequest& request) {
    switch (request.authorization) {
        case ReceivedRequest::Authorization::absent:
            return "absent";
        case ReceivedRequest::Authorization::expectedToken:
            return request.otherUser ? "present, the other user's token"
                                     : "present, the expected token";
        case ReceivedRequest::Authorization::otherValue:
            return "present, not the expected token";
    }
    return "absent";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> parameters;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view piece = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (piece.empty()) continue;
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) {
            parameters.emplace_back(decodedQueryPiece(piece), "");
        } else {
            parameters.emplace_back(decodedQueryPiece(piece.substr(0, equals)),
                                    decodedQueryPiece(piece.substr(equals + 1)));
        }
    }
    return parameters;
}

std::string ReceivedRequest::path() const {
    return target.substr(0, target.find('?'));
}

std::string ReceivedRequest::query() const {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::optional<std::string> ReceivedRequest::queryValue(std::string_view name) const {
    for (auto& [key, value] : parseQuery(query())) {
        if (key == name) return std::move(value);
    }
    return std::nullopt;
}

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (pf::equalsIgnoringASCIICase(key, name)) return value;
    }
    return std::nullopt;
}

const FormField* ReceivedRequest::field(std::string_view name) const {
    for (const auto& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

std::string describe(const ReceivedRequest& request) {
    std::string text = request.method + " https://" + request.host + request.target + " -> " +
                       std::to_string(request.status) + "\n";
    text += "  Authorization: " + authorizationText(request) + "\n";
    if (!request.fields.empty()) {
        for (const auto& field : request.fields) {
            text += "  field " + field.name + ": ";
            if (field.isFile()) {
                text += "file " + shown(field.filename) + " (" + field.contentType + ", " +
                        std::to_string(field.content.size()) + " bytes)\n";
            } else {
                text += shown(field.content) + "\n";
            }
        }
    } else if (!request.body.empty()) {
        text += "  body: " + std::to_string(request.body.size()) + " bytes";
        if (const auto type = request.header("Content-Type")) text += " (" + *type + ")";
        text += "\n";
    }
    return text;
}

}  // namespace zavro::demo
