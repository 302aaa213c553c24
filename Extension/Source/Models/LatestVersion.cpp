#include "Extension/Source/Models/LatestVersion.hpp"

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/StringComparison.hpp"

namespace zavro {

namespace foundation = platform::foundation;

std::string appVersion() {
    return foundation::Bundle::main()->shortVersionString().value_or("0.0.0");
}

bool isUpdateAvailable(const Loadable<LatestVersion>& latest) {
    const auto* loaded = latest.loadedValue();
    const std::string published = loaded ? loaded->version : "0.0.0";
    return foundation::compareNumerically(appVersion(), published) < 0;
}

}  // namespace zavro
