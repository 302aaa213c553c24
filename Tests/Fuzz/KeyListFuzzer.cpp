// The storyboard's key lists and the bracket matcher.
//
// Key lists: looking up a list joined from two lists whose join leaves the
// "%%" between them alone gives the two lookups joined; a piece that names
// no text stands as written.
//
// Brackets: the match must start at the text's first opening character, end
// with a closing one, and be the shortest such stretch in which the brackets
// balance; no match means the brackets never balance.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "Extension/Source/Extensions/LocalizedKeyList.hpp"
#include "Extension/Source/Extensions/TextAdditions.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using zavro::fuzz::printable;

void checkKeyList(const std::string& first, const std::string& second) {
    const std::string joined = first + "%%" + second;
    const std::string detail = printable(joined);
    const std::string whole = zavro::localizedKeyList(joined);
    if (!first.ends_with('%') && !second.starts_with('%')) {
        FUZZ_CHECK(whole == zavro::localizedKeyList(first) + zavro::localizedKeyList(second),
                   detail);
    }
    // A piece that no table names stands for itself.
    if (first.find("%%") == std::string::npos && !first.empty() &&
        pf::localizedString(first, std::nullopt, *pf::Bundle::main(), "", "") == first) {
        FUZZ_CHECK(zavro::localizedKeyList(first) == first, printable(first));
    }
    FUZZ_CHECK(zavro::keyListPropertyText(std::nullopt).empty());
}

void checkBrackets(std::string_view text, const std::string& opening, const std::string& closing) {
    const std::string detail = printable(text) + " | " + printable(opening) + " | " + printable(closing);
    const std::string_view match = zavro::extractBracketMatch(text, opening, closing);
    const std::string open = pf::precomposedWithCanonicalMapping(opening);
    const std::string close = pf::precomposedWithCanonicalMapping(closing);
    if (open == close) {
        FUZZ_CHECK(match.empty(), detail);
        return;
    }
    const auto characters = pf::graphemeClusters(text);
    const auto is = [&](std::string_view character, const std::string& bracket) {
        return pf::precomposedWithCanonicalMapping(character) == bracket;
    };

    std::size_t first = 0;
    while (first < characters.size() && !is(characters[first], open)) ++first;
    if (first == characters.size()) {
        FUZZ_CHECK(match.empty(), detail);
        return;
    }
    // The depth after each character from the first opening one.
    int depth = 0;
    std::optional<std::size_t> last;
    for (std::size_t i = first; i < characters.size(); ++i) {
        if (is(characters[i], open)) ++depth;
        if (is(characters[i], close)) --depth;
        if (depth == 0) {
            last = i;
            break;
        }
    }
    if (!last) {
        FUZZ_CHECK(match.empty(), detail);
        return;
    }
    FUZZ_CHECK(!match.empty(), detail);
    FUZZ_CHECK(match.data() == characters[first].data(), detail);
    FUZZ_CHECK(match.data() + match.size() == characters[*last].data() + characters[*last].size(),
               detail);
    FUZZ_CHECK(is(characters[*last], close), detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string first = provider.ConsumeRandomLengthString(64);
    const std::string second = provider.ConsumeRandomLengthString(64);
    checkKeyList(first, second);

    static const std::pair<std::string, std::string> brackets[] = {
        {"(", ")"}, {"[", "]"}, {"{", "}"}, {"<", ">"}, {"\u300C", "\u300D"}, {"(", "("}};
    const std::size_t pick = provider.ConsumeIntegralInRange<std::size_t>(0, std::size(brackets));
    std::string opening;
    std::string closing;
    if (pick < std::size(brackets)) {
        opening = brackets[pick].first;
        closing = brackets[pick].second;
    } else {
        opening = provider.ConsumeRandomLengthString(8);
        closing = provider.ConsumeRandomLengthString(8);
    }
    const std::string text = provider.ConsumeRemainingBytesAsString();
    checkBrackets(text, opening, closing);
    return 0;
}
