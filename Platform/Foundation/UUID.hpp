#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform::foundation {

// A universally unique identifier. A new one is random (version 4).
class UUID {
  public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const { return bytes_; }

    // 36 characters: upper-case hexadecimal digits in groups of 8-4-4-4-12
    // joined by hyphens.
    std::string uuidString() const;

    bool operator==(const UUID&) const = default;

  private:
    Bytes bytes_{};
};

}  // namespace platform::foundation
