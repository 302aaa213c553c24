#pragma once

#include <string>

namespace zavro {

// When and how this program was built.
struct BuildInfo {
    // "Mmm dd yyyy": the English three-letter month, the day right-aligned in
    // two characters, the year.
    static std::string compileDate();
    // "hh:mm:ss" on a 24-hour clock.
    static std::string compileTime();
    static bool isDebug() { return false; }
    static bool isRelease() { return !isDebug(); }
};

}  // namespace zavro
