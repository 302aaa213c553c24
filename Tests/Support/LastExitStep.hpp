#pragma once

// The end of a test's process (or of a program a test runs) under
// AddressSanitizer.
//
// A runtime thread still runs while the process ends and can meet something
// that the exit destroyed. AddressSanitizer then reports on that thread while
// the main thread goes on ending the process: the end cut the report short
// and the status stayed 0; or LeakSanitizer's check, which runs among the
// libraries' destructors holding the dynamic linker's lock, waited for the
// report's lock while the report, symbolizing, waited for the linker's, until
// the time-out. So two steps end the process:
//  - after static destruction and the atexit handlers, before the libraries'
//    destructors: a report under way is waited for (it ends the process,
//    whole, with its own status); otherwise the step claims the sanitizers'
//    crash state, after which no report can begin to print (nor hold the
//    lock the leak check needs), and runs LeakSanitizer's check (the one
//    among the libraries' destructors then does nothing);
//  - last, after the libraries' destructors: ends the process with its
//    status.
// A report that begins after the claim (or in the microseconds before it)
// is dropped by AddressSanitizer: the steps tell it in short, and the
// process fails. Never a status 0 after a report, never a wait for ever.
// Without AddressSanitizer they are not there. (ThreadSanitizer's end of the
// process waits for a report under way by itself.)

namespace zavro::testing {

// Names the steps, which are linked into a program only when something names
// them; they arm themselves while the program starts. A handler registered
// from the program's pre-initialization that must run before the last step
// calls this first (later calls do nothing).
void requireLastExitStep();

}  // namespace zavro::testing
