#include "Platform/Foundation/StringComparison.hpp"

#include <cstddef>

namespace platform::foundation {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digit run that starts at `i`, without its leading zeros; `i` moves past
// the whole run.
std::string_view digitRun(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    std::string_view run = text.substr(start, i - start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

}  // namespace

std::weak_ordering compareNumerically(std::string_view lhs, std::string_view rhs) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        if (isDigit(lhs[i]) && isDigit(rhs[j])) {
            const std::string_view a = digitRun(lhs, i);
            const std::string_view b = digitRun(rhs, j);
            // Without leading zeros the longer run is the larger number; runs
            // of one length order as their digits do.
            if (a.size() != b.size()) return a.size() <=> b.size();
            if (const auto order = a.compare(b); order != 0) return order <=> 0;
            continue;
        }
        // UTF-8 bytes order as the scalar values they encode.
        const auto a = static_cast<unsigned char>(lhs[i]);
        const auto b = static_cast<unsigned char>(rhs[j]);
        if (a != b) return a <=> b;
        ++i;
        ++j;
    }
    return (lhs.size() - i) <=> (rhs.size() - j);
}

}  // namespace platform::foundation
