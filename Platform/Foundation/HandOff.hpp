#pragma once

// Hand-offs between threads through code that ThreadSanitizer cannot see
// into. GLib and libsecret are not built with the sanitizer: they pass our
// data from one thread to another under locks of their own (atomics and
// futexes) that it does not see, so our writes before the hand-off and our
// reads after it would read as a race. `handOff(p)` on the giving thread,
// before the library takes `p`, and `takeOver(p)` on the taking thread, when
// the library gives it back, tell the sanitizer that order. Without
// ThreadSanitizer they do nothing.

#if defined(__SANITIZE_THREAD__)
#define ZAVRO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAVRO_THREAD_SANITIZER 1
#endif
#endif

#if defined(ZAVRO_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace platform::foundation {

inline void handOff([[maybe_unused]] void* token) {
#if defined(ZAVRO_THREAD_SANITIZER)
    __tsan_release(token);
#endif
}

inline void takeOver([[maybe_unused]] void* token) {
#if defined(ZAVRO_THREAD_SANITIZER)
    __tsan_acquire(token);
#endif
}

}  // namespace platform::foundation
