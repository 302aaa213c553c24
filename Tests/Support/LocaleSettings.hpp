#pragma once

#include <cstdlib>

namespace zavro::test {

// Clears the user's locale settings, so that a test states its own: without
// any, the user's locale is "en-US-POSIX" and bundles choose their development
// localization.
inline void clearLocaleSettings() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(variable);
}

}  // namespace zavro::test
