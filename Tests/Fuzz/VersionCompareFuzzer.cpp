// Version comparison, the numeric text comparison and the versions' order
// built on it: each order of three texts must be a weak order (reflexive,
// antisymmetric, transitive). Two texts compare equivalent numerically
// exactly when they are the same once the leading zeros of their digit runs
// are gone; two versions, when they are so once their build metadata (from
// the first "+") is gone too. A pre-release (a "-" after the numbers) orders
// before the numbers alone, and build metadata changes nothing.

#include <fuzzer/FuzzedDataProvider.h>

#include <compare>
#include <string>

#include "Extension/Source/Models/LatestVersion.hpp"
#include "Platform/Foundation/StringComparison.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

using platform::foundation::compareNumerically;
using zavro::compareVersions;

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

// What two equivalent versions have in common.
std::string versionKey(std::string_view version) {
    return withoutLeadingZeros(version.substr(0, version.find('+')));
}

std::weak_ordering reversed(std::weak_ordering order) {
    return 0 <=> order;
}

template <class Compare, class Key>
void checkOrder(Compare compare, Key key, const std::string& a, const std::string& b,
                const std::string& c, const std::string& detail) {
    const auto ab = compare(a, b);
    const auto bc = compare(b, c);
    const auto ac = compare(a, c);

    FUZZ_CHECK(compare(a, a) == 0, detail);
    FUZZ_CHECK(compare(b, a) == reversed(ab), detail);
    FUZZ_CHECK(compare(c, b) == reversed(bc), detail);
    FUZZ_CHECK(compare(c, a) == reversed(ac), detail);

    if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0, detail);
    if (ab >= 0 && bc >= 0) FUZZ_CHECK(ac >= 0, detail);
    if (ab < 0 && bc <= 0) FUZZ_CHECK(ac < 0, detail);
    if (ab <= 0 && bc < 0) FUZZ_CHECK(ac < 0, detail);

    FUZZ_CHECK((ab == 0) == (key(a) == key(b)), detail);
    FUZZ_CHECK((ac == 0) == (key(a) == key(c)), detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string a = provider.ConsumeRandomLengthString(64);
    const std::string b = provider.ConsumeRandomLengthString(64);
    const std::string c = provider.ConsumeRemainingBytesAsString();
    const std::string detail = zavro::fuzz::printable(a) + " | " + zavro::fuzz::printable(b) +
                               " | " + zavro::fuzz::printable(c);

    checkOrder(compareNumerically, withoutLeadingZeros, a, b, c, detail);
    checkOrder(compareVersions, versionKey, a, b, c, detail);

    if (a.find_first_of("-+") == std::string::npos) {
        FUZZ_CHECK(compareVersions(a + "-" + b, a) < 0, detail);
        FUZZ_CHECK(compareVersions(a + "+" + b, a) == 0, detail);
    }
    return 0;
}
