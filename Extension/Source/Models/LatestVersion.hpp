#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "Extension/Source/Models/Loadable.hpp"

namespace zavro {

// The extension version that the service publishes, as text ("1.2.10").
struct LatestVersion {
    std::string version;

    bool operator==(const LatestVersion&) const = default;
};

// Whether a text is a version as published versions write them: numbers
// joined by dots ("2", "1.4.2"), then optionally "-" and a pre-release, then
// optionally "+" and build metadata, each of these two dot-separated
// identifiers of ASCII letters, digits and "-" ("1.0.1-rc-1",
// "2.0+build.7", "1.0.1-rc.1+build-5"). The caller trims it.
bool isVersionText(std::string_view text);

// The running extension's version: the main bundle's short version string,
// "0.0.0" when it has none.
std::string appVersion();

// The order of two versions. Their numbers compare with digit runs as
// numbers, so 1.2.10 is newer than 1.2.9. A pre-release ("1.0.0-beta")
// orders before the same numbers without one, and pre-releases of the same
// numbers compare the same way as numbers do; build metadata ("+build.5") is
// ignored.
std::weak_ordering compareVersions(std::string_view lhs, std::string_view rhs);

// Whether the published version is newer than the running one
// (compareVersions). A version that is not loaded counts as "0.0.0".
bool isUpdateAvailable(const Loadable<LatestVersion>& latest);

}  // namespace zavro
