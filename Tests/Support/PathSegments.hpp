#pragma once

#include <string>
#include <vector>

namespace zavro::test {

// Languages that go into a request's path as they are: every kind of code the
// service uses.
inline std::vector<std::string> plainPathSegments() {
    return {"es", "pt-BR", "zh-t", "zh_Hant", "hrv", "es-419"};
}

// Languages that must never reach a request's path: empty, dot segments as
// they are, escaped once, twice or behind an invalid escape, and dot segments
// that servers strip of a parameter, a NUL, a blank or a tab; then anything
// else that is not an ASCII letter, digit, "-" or "_".
inline std::vector<std::string> refusedPathSegments() {
    return {"",
            ".",
            "..",
            "...",
            ".a",
            "../../user/delete",
            "a/../b",
            "x/.",
            "..\\x",
            "%2e",
            "%2E%2e",
            "%252e%252e",
            "%2e%2e%2F%zz",
            "..;x",
            "..%00",
            " ..",
            "..\t",
            std::string("..\0", 3),
            "a/b",
            "a?b",
            "a#b",
            "100%",
            "sp ace",
            "es\n",
            "\xc3\xa9s",
            "\xff"};
}

}  // namespace zavro::test
