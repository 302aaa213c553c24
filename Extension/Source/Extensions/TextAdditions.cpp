#include "Extension/Source/Extensions/TextAdditions.hpp"

#include <cstddef>
#include <string>

#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace foundation = platform::foundation;

std::string_view extractBracketMatch(std::string_view text, std::string_view start,
                                     std::string_view end) {
    // Characters are equal when they are canonically equivalent.
    const std::string opening = foundation::precomposedWithCanonicalMapping(start);
    const std::string closing = foundation::precomposedWithCanonicalMapping(end);
    const auto characters = foundation::graphemeClusters(text);

    std::size_t first = 0;
    while (first < characters.size() &&
           foundation::precomposedWithCanonicalMapping(characters[first]) != opening) {
        ++first;
    }
    if (first == characters.size()) return {};

    int depth = 1;
    for (std::size_t i = first + 1; i < characters.size(); ++i) {
        const std::string character = foundation::precomposedWithCanonicalMapping(characters[i]);
        if (character == opening) ++depth;
        if (character == closing) --depth;
        if (depth == 0) {
            const auto begin = static_cast<std::size_t>(characters[first].data() - text.data());
            const auto stop =
                static_cast<std::size_t>(characters[i].data() - text.data()) + characters[i].size();
            return text.substr(begin, stop - begin);
        }
    }
    return {};
}

}  // namespace zavro
