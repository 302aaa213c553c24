#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Extension/Source/Extensions/ErrorDescription.hpp"
#include "Platform/Foundation/Error.hpp"

namespace zavro {

// The request layer's own error: a request whose URL cannot be built.
class NetworkError : public platform::foundation::Error {
  public:
    enum class Code { invalidURL, unknown };

    explicit NetworkError(Code code) : code_(code) {}
    static NetworkError invalidURL() { return NetworkError(Code::invalidURL); }
    static NetworkError unknown() { return NetworkError(Code::unknown); }

    Code code() const { return code_; }

    std::string localizedDescription() const override {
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
