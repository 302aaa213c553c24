#include "Extension/Source/Models/LatestVersion.hpp"

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/StringComparison.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool isVersionText(std::string_view text) {
    std::size_t i = 0;
    // Numbers joined by single dots: a run of digits, then ".digits" again.
    for (;;) {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        if (i == start) return false;
        if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    if (i == text.size()) return true;
    if (text[i] != '-' && text[i] != '+') return false;
    const std::string_view suffix = text.substr(i + 1);
    if (suffix.empty()) return false;
    for (const char c : suffix) {
        if (!isDigit(c) && !isLetter(c) && c != '.') return false;
    }
    return true;
}

std::string appVersion() {
    return foundation::Bundle::main()->shortVersionString().value_or("0.0.0");
}

bool isUpdateAvailable(const Loadable<LatestVersion>& latest) {
    const auto* loaded = latest.loadedValue();
    const std::string published = loaded ? loaded->version : "0.0.0";
    return foundation::compareNumerically(appVersion(), published) < 0;
}

}  // namespace zavro
