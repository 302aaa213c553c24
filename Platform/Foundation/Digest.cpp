#include "Platform/Foundation/Digest.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "Platform/Foundation/CryptoLifetime.hpp"

namespace platform::foundation {

std::string sha256Hex(std::string_view data) {
    requireCryptoWithoutCleanup();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        // Only an allocation failure inside libcrypto gets here.
        throw std::runtime_error("SHA-256 digest failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0f]);
    }
    return hex;
}

}  // namespace platform::foundation
