// Version comparison: the order of three texts must be a weak order
// (reflexive, antisymmetric, transitive), and two texts are equivalent exactly
// when they are the same once the leading zeros of their digit runs are gone.

#include <fuzzer/FuzzedDataProvider.h>

#include <compare>
#include <string>

#include "Platform/Foundation/StringComparison.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

using platform::foundation::compareNumerically;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every digit run without its leading zeros ("0" stays).
std::string withoutLeadingZeros(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isDigit(text[end])) ++end;
        while (i + 1 < end && text[i] == '0') ++i;
        out.append(text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::weak_ordering reversed(std::weak_ordering order) {
    return 0 <=> order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string a = provider.ConsumeRandomLengthString(64);
    const std::string b = provider.ConsumeRandomLengthString(64);
    const std::string c = provider.ConsumeRemainingBytesAsString();
    const std::string detail = zavro::fuzz::printable(a) + " | " + zavro::fuzz::printable(b) +
                               " | " + zavro::fuzz::printable(c);

    const auto ab = compareNumerically(a, b);
    const auto bc = compareNumerically(b, c);
    const auto ac = compareNumerically(a, c);

    FUZZ_CHECK(compareNumerically(a, a) == 0, detail);
    FUZZ_CHECK(compareNumerically(b, a) == reversed(ab), detail);
    FUZZ_CHECK(compareNumerically(c, b) == reversed(bc), detail);
    FUZZ_CHECK(compareNumerically(c, a) == reversed(ac), detail);

    if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0, detail);
    if (ab >= 0 && bc >= 0) FUZZ_CHECK(ac >= 0, detail);
    if (ab < 0 && bc <= 0) FUZZ_CHECK(ac < 0, detail);
    if (ab <= 0 && bc < 0) FUZZ_CHECK(ac < 0, detail);

    FUZZ_CHECK((ab == 0) == (withoutLeadingZeros(a) == withoutLeadingZeros(b)), detail);
    FUZZ_CHECK((ac == 0) == (withoutLeadingZeros(a) == withoutLeadingZeros(c)), detail);
    return 0;
}
