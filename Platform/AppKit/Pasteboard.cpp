#include "Platform/AppKit/Pasteboard.hpp"

#include <algorithm>

namespace platform::appkit {

Pasteboard& Pasteboard::general() {
    static Pasteboard instance;
    return instance;
}

long Pasteboard::clearContents() {
    std::lock_guard lock(mutex_);
    items_.clear();
    return ++changeCount_;
}

bool Pasteboard::setString(std::string text, std::string_view type) {
    std::lock_guard lock(mutex_);
    const auto item = std::find_if(items_.begin(), items_.end(),
                                   [&](const auto& entry) { return entry.first == type; });
    if (item != items_.end()) {
        item->second = std::move(text);
    } else {
        items_.emplace_back(std::string(type), std::move(text));
    }
    return true;
}

std::optional<std::string> Pasteboard::stringForType(std::string_view type) const {
    std::lock_guard lock(mutex_);
    for (const auto& [itemType, text] : items_) {
        if (itemType == type) return text;
    }
    return std::nullopt;
}

std::vector<std::string> Pasteboard::types() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(items_.size());
    for (const auto& item : items_) result.push_back(item.first);
    return result;
}

long Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

}  // namespace platform::appkit
