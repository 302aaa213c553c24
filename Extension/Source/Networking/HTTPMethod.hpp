#pragma once

#include <optional>
#include <string_view>

namespace zavro {

// The method of a request; its raw value is the method's text.
enum class HTTPMethod { GET, PUT, POST, DELETE, PATCH };

constexpr std::string_view rawValue(HTTPMethod method) {
    switch (method) {
        case HTTPMethod::GET:
            return "GET";
        case HTTPMethod::PUT:
            return "PUT";
        case HTTPMethod::POST:
            return "POST";
        case HTTPMethod::DELETE:
            return "DELETE";
        case HTTPMethod::PATCH:
            return "PATCH";
    }
    return "GET";
}

// Accepts exactly the five method texts.
constexpr std::optional<HTTPMethod> httpMethod(std::string_view rawValue) {
    for (const auto method : {HTTPMethod::GET, HTTPMethod::PUT, HTTPMethod::POST,
                              HTTPMethod::DELETE, HTTPMethod::PATCH}) {
        if (zavro::rawValue(method) == rawValue) return method;
    }
    return std::nullopt;
}

}  // namespace zavro
