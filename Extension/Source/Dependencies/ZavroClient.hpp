#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Extension/Source/Extensions/ErrorDescription.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Platform/Foundation/Error.hpp"

namespace zavro {

// An answer of the service that does not have the shape the call expects.
class APIError : public platform::foundation::Error {
  public:
    enum class Code { invalidResponse };

    explicit APIError(Code code) : code_(code) {}
    static APIError invalidResponse() { return APIError(Code::invalidResponse); }

    Code code() const { return code_; }

    std::string localizedDescription() const override {
        return genericErrorDescription("APIError", static_cast<int>(code_));
    }

    bool operator==(const APIError& other) const { return code_ == other.code_; }

  private:
    Code code_;
};

// The service's API as the extension uses it: sign-in, the user's languages,
// the user's courses in a language, and the published extension version.
// Every operation may be called from any task, also concurrently; a failure
// is thrown (APIError, NetworkError, JSONError or URLError).
struct ZavroClient {
    using Token = std::optional<std::string>;

    // User name, password: the API token.
    std::function<asio::awaitable<std::string>(std::string username, std::string password)> login;
    // The language codes of the user's languages, in the answer's order.
    std::function<asio::awaitable<std::vector<std::string>>(Token token)> fetchLanguages;
    // The user's courses in `language`, searched for `query` when it is not
    // blank, in the answer's order.
    std::function<asio::awaitable<std::vector<LessonImport::Course>>(
        std::string language, std::optional<std::string> query, Token token)>
        fetchCourses;
    // The latest published version of the extension ("1.4.2").
    std::function<asio::awaitable<std::string>()> checkLatestVersion;

    // The service on its web host, over the shared URL session.
    static ZavroClient live();
    // Fixed answers, at once, whatever the arguments; never fails.
    static ZavroClient test();

    static constexpr std::string_view testToken = "test-token";
    static constexpr std::string_view testVersion = "test-version";
};

// The dependency key `zavroClient`; previews take the live value.
struct ZavroClientKey {
    using Value = ZavroClient;
    static ZavroClient liveValue() { return ZavroClient::live(); }
    static ZavroClient testValue() { return ZavroClient::test(); }
};

}  // namespace zavro

template <>
struct std::hash<zavro::APIError> {
    std::size_t operator()(const zavro::APIError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.code()));
    }
};
