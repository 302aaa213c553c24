#include "Demo/Source/Html.hpp"

#include <utility>

namespace zavro::demo {

std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string htmlPage(std::string_view title, std::string_view body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(title) +
           "</title></head>\n<body>\n" + std::string(body) + "\n</body></html>\n";
}

testing::Reply htmlReply(std::string page, int status) {
    testing::Reply reply;
    reply.status = status;
    reply.body = std::move(page);
    return reply.header("Content-Type", "text/html; charset=utf-8");
}

}  // namespace zavro::demo
