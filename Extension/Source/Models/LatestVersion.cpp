#include "Extension/Source/Models/LatestVersion.hpp"

#include <optional>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/StringComparison.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A version without its build metadata, split into its numbers and its
// pre-release (none without a "-").
struct VersionParts {
    std::string_view numbers;
    std::optional<std::string_view> preRelease;
};

VersionParts versionParts(std::string_view version) {
    version = version.substr(0, version.find('+'));
    const std::size_t dash = version.find('-');
    if (dash == std::string_view::npos) return {version, std::nullopt};
    return {version.substr(0, dash), version.substr(dash + 1)};
}

// Whether a text is dot-separated identifiers, none of them empty, each of
// ASCII letters, digits and "-" ("rc-1", "x.y-z").
bool isIdentifiers(std::string_view text) {
    if (text.empty()) return false;
    std::size_t length = 0;  // of the identifier so far
    for (const char c : text) {
        if (c == '.') {
            if (length == 0) return false;
            length = 0;
        } else if (isDigit(c) || isLetter(c) || c == '-') {
            ++length;
        } else {
            return false;
        }
    }
    return length > 0;
}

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
    std::string_view rest = text.substr(i);
    // The build part, after the first "+"; then the pre-release, after a "-".
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        if (!isIdentifiers(rest.substr(plus + 1))) return false;
        rest = rest.substr(0, plus);
    }
    if (rest.empty()) return true;
    return rest.front() == '-' && isIdentifiers(rest.substr(1));
}

std::string appVersion() {
    return foundation::Bundle::main()->shortVersionString().value_or("0.0.0");
}

std::weak_ordering compareVersions(std::string_view lhs, std::string_view rhs) {
    const VersionParts left = versionParts(lhs);
    const VersionParts right = versionParts(rhs);
    if (const auto order = foundation::compareNumerically(left.numbers, right.numbers); order != 0) {
        return order;
    }
    // A pre-release comes before its release.
    if (left.preRelease.has_value() != right.preRelease.has_value()) {
        return left.preRelease ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (!left.preRelease) return std::weak_ordering::equivalent;
    return foundation::compareNumerically(*left.preRelease, *right.preRelease);
}

bool isUpdateAvailable(const Loadable<LatestVersion>& latest) {
    const auto* loaded = latest.loadedValue();
    const std::string published = loaded ? loaded->version : "0.0.0";
    return compareVersions(appVersion(), published) < 0;
}

}  // namespace zavro
