#pragma once

#include <compare>
#include <string_view>

namespace platform::foundation {

// Compares two texts the way the platform's numeric string comparison does:
// runs of ASCII digits compare by their numeric value ("1.10" orders after
// "1.9", "007" is equivalent to "7"), every other character compares one by
// one by its Unicode scalar value, and a text that is a prefix of the other
// orders first. Digit runs of any length compare without overflow.
std::weak_ordering compareNumerically(std::string_view lhs, std::string_view rhs);

}  // namespace platform::foundation
