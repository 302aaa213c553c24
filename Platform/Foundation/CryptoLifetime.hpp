#pragma once

// OpenSSL frees its process-wide state (algorithms, error tables, its locks)
// from an atexit handler of its own, which its first initialization
// registers. The runtime's threads can still use OpenSSL while the process
// ends (the transfer loop's TLS, a digest in work that ignores its
// cancellation), and they would meet that state freed. So OpenSSL is
// initialized before anything else of the program runs, telling it to
// register no such handler: its state then lives until the process has
// ended, like everything else the runtime's threads reach.

namespace platform::foundation {

// Does nothing but name the early initialization, which is linked into a
// program only when something names it. Everything of ours that uses OpenSSL
// calls it.
void requireCryptoWithoutCleanup();

}  // namespace platform::foundation
