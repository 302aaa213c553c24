#include "Platform/Foundation/CryptoLifetime.hpp"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>

namespace platform::foundation {

namespace {

// The first initialization decides whether OpenSSL registers its cleanup
// handler; later ones (libcurl's, the HTTP server library's) change nothing.
// Shared libraries initialize OpenSSL from their own constructors (the HTTP
// server library does), which run before any of the program's, so this runs
// from the program's pre-initialization, the one step before those.
void initializeCryptoWithoutCleanup(int, char**, char**) {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        std::fputs("OpenSSL failed to initialize\n", stderr);
        std::abort();
    }
}

__attribute__((section(".preinit_array"), used)) void (*initializesCryptoWithoutCleanup)(
    int, char**, char**) = initializeCryptoWithoutCleanup;

}  // namespace

void requireCryptoWithoutCleanup() {}

}  // namespace platform::foundation
