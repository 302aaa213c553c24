#include "Tests/Support/LastExitStep.hpp"

#if defined(__SANITIZE_ADDRESS__)

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" void __asan_init();

namespace {

[[noreturn]] void awaitTheReport() {
    for (;;) ::pause();
}

// A report that AddressSanitizer dropped, once the crash state was ours.
void tellADroppedReport() {
    std::fprintf(stderr,
                 "ERROR: AddressSanitizer: %s on address %p at pc %p, on another thread while the "
                 "process ended (its report could not be printed)\n",
                 __asan_get_report_description(), __asan_get_report_address(),
                 __asan_get_report_pc());
    std::fflush(nullptr);
    ::_exit(1);
}

void claimTheEndAndCheckLeaks() {
    if (__asan_report_present()) awaitTheReport();
    if (!__sanitizer_acquire_crash_state()) awaitTheReport();
    if (__asan_report_present()) tellADroppedReport();
    __lsan_do_leak_check();
    if (__asan_report_present()) tellADroppedReport();
}

void endProcess(int status, void*) {
    if (__asan_report_present()) tellADroppedReport();
    std::fflush(nullptr);
    ::_exit(status);
}

// Registered before the program's static objects are made, and after the
// dynamic linker registered the libraries' destructors: it runs after the
// former and before the latter.
__attribute__((constructor(101))) void registerLeakCheck() {
    std::atexit(claimTheEndAndCheckLeaks);
}

void armFromPreinitialization(int, char**, char**) {
    zavro::testing::requireLastExitStep();
}

__attribute__((section(".preinit_array"), used)) void (*armsFromPreinitialization)(
    int, char**, char**) = armFromPreinitialization;

}  // namespace

#endif

namespace zavro::testing {

// From the program's pre-initialization, after AddressSanitizer's own start
// and before anything else registers an exit handler, so that the step runs
// last.
void requireLastExitStep() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool armed = [] {
        __asan_init();
        return ::on_exit(endProcess, nullptr) == 0;
    }();
    (void)armed;
#endif
}

}  // namespace zavro::testing
