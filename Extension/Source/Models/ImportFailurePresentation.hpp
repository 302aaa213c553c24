#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/URL.hpp"

namespace zavro {

// A failed import as the failure view shows it: the message, and a link under
// it when there is one.
struct ImportFailurePresentation {
    std::string message;
    std::optional<std::string> linkTitle;
    std::optional<platform::foundation::URL> linkURL;

    bool operator==(const ImportFailurePresentation&) const = default;
};

}  // namespace zavro
