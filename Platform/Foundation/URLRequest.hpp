#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {

// The platform's request: what a URL session sends. Header names compare
// without regard to case; adding a value to a name that already has one
// appends it after a comma, as the platform does.
class URLRequest {
public:
    enum class CachePolicy { useProtocolCachePolicy };

    URLRequest() = default;
    explicit URLRequest(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(60))
        : url_(std::move(url)), timeoutInterval_(timeout) {}

    // The absolute URL text.
    const std::string& url() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }

    const std::string& httpMethod() const { return httpMethod_; }
    void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }

    std::chrono::milliseconds timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(std::chrono::milliseconds timeout) { timeoutInterval_ = timeout; }

    CachePolicy cachePolicy() const { return cachePolicy_; }

    const std::optional<Data>& httpBody() const { return httpBody_; }
    void setHTTPBody(std::optional<Data> body) { httpBody_ = std::move(body); }

    // Headers in the order they were first set.
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const {
        return headers_;
    }

    std::optional<std::string> value(std::string_view name) const {
        for (const auto& [n, v] : headers_) {
            if (equalsIgnoringASCIICase(n, name)) return v;
        }
        return std::nullopt;
    }

    // Replaces the value of the header (or adds it).
    void setValue(std::string value, std::string_view name) {
        for (auto& [n, v] : headers_) {
            if (equalsIgnoringASCIICase(n, name)) {
                v = std::move(value);
                return;
            }
        }
        headers_.emplace_back(std::string(name), std::move(value));
    }

    // Appends the value to an existing header with a comma, or adds it.
    void addValue(std::string_view value, std::string_view name) {
        for (auto& [n, v] : headers_) {
            if (equalsIgnoringASCIICase(n, name)) {
                v.append(",");
                v.append(value);
                return;
            }
        }
        headers_.emplace_back(std::string(name), std::string(value));
    }

private:
    std::string url_;
    std::string httpMethod_ = "GET";
    std::vector<std::pair<std::string, std::string>> headers_;
    std::optional<Data> httpBody_;
    std::chrono::milliseconds timeoutInterval_ = std::chrono::seconds(60);
    CachePolicy cachePolicy_ = CachePolicy::useProtocolCachePolicy;
};

}  // namespace platform::foundation
