#pragma once

#include <string>

#include "Extension/Source/Models/Loadable.hpp"

namespace zavro {

// The extension version that the service publishes, as text ("1.2.10").
struct LatestVersion {
    std::string version;

    bool operator==(const LatestVersion&) const = default;
};

// The running extension's version: the main bundle's short version string,
// "0.0.0" when it has none.
std::string appVersion();

// Whether the published version is newer than the running one. A version that
// is not loaded counts as "0.0.0". Versions compare with their digit runs as
// numbers, so 1.2.10 is newer than 1.2.9.
bool isUpdateAvailable(const Loadable<LatestVersion>& latest);

}  // namespace zavro
