#include "Platform/AppKit/PathControl.hpp"

#include <algorithm>

#include "Platform/Foundation/Text.hpp"

namespace platform::appkit {

bool PathControl::userChooseFile(const foundation::URL& url) {
    if (!acceptsUserInput()) return false;
    if (!allowedTypes_.empty()) {
        const std::string extension = url.pathExtension();
        const bool allowed =
            std::any_of(allowedTypes_.begin(), allowedTypes_.end(), [&](const std::string& type) {
                return foundation::equalsIgnoringASCIICase(type, extension);
            });
        if (!allowed) return false;
    }
    url_ = url;
    sendAction();
    return true;
}

void ProgressIndicator::startAnimation(foundation::Object* /*sender*/) {
    animating_ = true;
    ++starts_;
}

void ProgressIndicator::stopAnimation(foundation::Object* /*sender*/) {
    animating_ = false;
}

}  // namespace platform::appkit
