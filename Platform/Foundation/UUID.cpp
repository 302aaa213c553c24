#include "Platform/Foundation/UUID.hpp"

#include <random>

namespace platform::foundation {

UUID::UUID() {
    // random_device draws from the kernel's generator on Linux.
    std::random_device device;
    for (std::size_t i = 0; i < bytes_.size(); i += 4) {
        const auto word = device();
        for (std::size_t k = 0; k < 4; ++k)
            bytes_[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

}  // namespace platform::foundation
