// The video site's texts read before any caption request: the player key in a
// watch page must be the page's first "INNERTUBE_API_KEY" entry, and the video
// id of a page URL a piece of the URL that no "#", "&" or "?" ends early.

#include <string>

#include "Extension/Source/Dependencies/YouTubeCaptions.hpp"
#include "Platform/Foundation/RegularExpression.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using zavro::fuzz::printable;

// The key as a search of the whole page finds it.
std::optional<std::string> firstKeyInPage(std::string_view page) {
    static const pf::RegularExpression pattern(
        R"re("INNERTUBE_API_KEY":\s*"([a-zA-Z0-9_-]+)")re");
    const auto match = pattern.firstMatch(page);
    if (!match) return std::nullopt;
    return std::string(*match->group(page, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zavro::fuzz::text(data, size);

    const auto key = zavro::youTubeAPIKey(input);
    FUZZ_CHECK(key == firstKeyInPage(input), printable(input));
    if (key) {
        FUZZ_CHECK(!key->empty() && key->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"
                                                           "KLMNOPQRSTUVWXYZ0123456789_-") ==
                                        std::string::npos,
                   printable(*key));
    }

    const auto videoId = zavro::youTubeVideoId(input);
    if (videoId) {
        FUZZ_CHECK(videoId->find_first_of("#&?") == std::string::npos, printable(*videoId));
        FUZZ_CHECK(input.find(*videoId) != std::string_view::npos, printable(input));
    }
    return 0;
}
