#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Extension/Source/Extensions/ErrorDescription.hpp"
#include "Platform/Foundation/Error.hpp"

namespace zavro {

// The request layer's own error: a request whose URL cannot be built, or one
// refused because a value could have named another path.
class NetworkError : public platform::foundation::Error {
  public:
    enum class Code { invalidURL, unknown, invalidPathSegment };

    explicit NetworkError(Code code) : code_(code) {}
    static NetworkError invalidURL() { return NetworkError(Code::invalidURL); }
    static NetworkError unknown() { return NetworkError(Code::unknown); }
    // A value meant as one path segment that is not a plain code (ASCII
    // letters, digits, "-" and "_"): the request could go to another path, so
    // it is not sent.
    static NetworkError invalidPathSegment() { return NetworkError(Code::invalidPathSegment); }

    Code code() const { return code_; }

    std::string localizedDescription() const override {
        if (code_ == Code::invalidPathSegment) {
            return "The request was not sent: a part of its address was empty, \".\" or \"..\".";
        }
        return genericErrorDescription("NetworkError", static_cast<int>(code_));
    }

    bool operator==(const NetworkError& other) const { return code_ == other.code_; }

  private:
    Code code_;
};

}  // namespace zavro

template <>
struct std::hash<zavro::NetworkError> {
    std::size_t operator()(const zavro::NetworkError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.code()));
    }
};
