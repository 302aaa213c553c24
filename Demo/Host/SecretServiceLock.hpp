#pragma once

#include <string>

namespace zavro::demo {

// Asks the Secret Service of the session bus to lock its default collection,
// as the user's screen lock would. "" when it says it did, else why not.
// Waits a few seconds at most.
std::string lockSecretServiceCollection();

}  // namespace zavro::demo
