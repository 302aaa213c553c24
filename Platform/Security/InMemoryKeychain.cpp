#include "Platform/Security/InMemoryKeychain.hpp"

#include <algorithm>

namespace platform::security {

void InMemoryKeychain::setFailsWrites(bool fails) {
    std::lock_guard lock(mutex_);
    failsWrites_ = fails;
}

void InMemoryKeychain::setUnavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
}

void InMemoryKeychain::setLocked(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
}

void InMemoryKeychain::setStoreAnswer(StoreAnswer answer) {
    std::lock_guard lock(mutex_);
    storeAnswer_ = answer;
}

int InMemoryKeychain::landHeldStores() {
    std::lock_guard lock(mutex_);
    const int landed = static_cast<int>(heldStores_.size());
    for (const auto& [key, value] : heldStores_) storeLocked(key, value);
    heldStores_.clear();
    return landed;
}

int InMemoryKeychain::writeCount() const {
    std::lock_guard lock(mutex_);
    return writeCount_;
}

int InMemoryKeychain::readCount() const {
    std::lock_guard lock(mutex_);
    return readCount_;
}

std::vector<Keychain::Deadline> InMemoryKeychain::deadlines() const {
    std::lock_guard lock(mutex_);
    return deadlines_;
}

void InMemoryKeychain::addItem(std::string_view key, std::string_view value, bool locked) {
    std::lock_guard lock(mutex_);
    items_[std::string(key)].push_back(Item{std::to_string(nextId_++), std::string(value), locked, false});
}

std::vector<std::string> InMemoryKeychain::values(std::string_view key) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> values;
    if (const auto found = items_.find(key); found != items_.end()) {
        for (const auto& item : found->second) values.push_back(item.value);
    }
    return values;
}

void InMemoryKeychain::storeLocked(const std::string& key, const std::string& value) {
    auto& items = items_[key];
    const auto own = std::find_if(items.begin(), items.end(), [](const Item& item) { return item.stored; });
    if (own != items.end()) {
        own->value = value;
        own->locked = false;
    } else {
        items.push_back(Item{std::to_string(nextId_++), value, false, true});
    }
}

KeychainItem InMemoryKeychain::answerOf(const Item& item) const {
    const bool locked = locked_ || item.locked;
    return KeychainItem{item.id, locked, locked ? std::string() : item.value};
}

KeychainItems InMemoryKeychain::readItems(std::string_view key, Deadline deadline) {
    std::lock_guard lock(mutex_);
    ++readCount_;
    deadlines_.push_back(deadline);
    if (unavailable_) return {};
    KeychainItems answer{true, {}};
    if (const auto found = items_.find(key); found != items_.end()) {
        for (const auto& item : found->second) answer.items.push_back(answerOf(item));
    }
    return answer;
}

KeychainItems InMemoryKeychain::unlockItems(std::string_view key, const std::vector<std::string>& ids,
                                            Deadline deadline) {
    std::lock_guard lock(mutex_);
    deadlines_.push_back(deadline);
    // A locked keychain's prompt is not answered.
    if (unavailable_ || locked_) return {};
    KeychainItems answer{true, {}};
    if (const auto found = items_.find(key); found != items_.end()) {
        for (auto& item : found->second) {
            if (std::find(ids.begin(), ids.end(), item.id) == ids.end()) continue;
            item.locked = false;
            answer.items.push_back(answerOf(item));
        }
    }
    return answer;
}

bool InMemoryKeychain::removeItems(std::string_view key, const std::vector<std::string>& ids, Deadline deadline) {
    std::lock_guard lock(mutex_);
    ++writeCount_;
    deadlines_.push_back(deadline);
    if (refusesWritesLocked()) return false;
    const auto found = items_.find(key);
    if (found == items_.end()) return true;
    auto& items = found->second;
    bool allGone = true;
    std::erase_if(items, [&](const Item& item) {
        if (std::find(ids.begin(), ids.end(), item.id) == ids.end()) return false;
        if (item.locked) allGone = false;
        return !item.locked;
    });
    if (items.empty()) items_.erase(found);
    return allGone;
}

bool InMemoryKeychain::storeItem(std::string_view key, std::string_view value, Deadline deadline) {
    std::lock_guard lock(mutex_);
    ++writeCount_;
    deadlines_.push_back(deadline);
    if (refusesWritesLocked()) return false;
    switch (storeAnswer_) {
        case StoreAnswer::confirmed:
            storeLocked(std::string(key), std::string(value));
            return true;
        case StoreAnswer::landedLate:
            storeLocked(std::string(key), std::string(value));
            return false;
        case StoreAnswer::landsLater:
            heldStores_.emplace_back(std::string(key), std::string(value));
            return false;
    }
    return false;
}

bool InMemoryKeychain::removeItem(std::string_view key, Deadline deadline) {
    std::lock_guard lock(mutex_);
    ++writeCount_;
    deadlines_.push_back(deadline);
    if (refusesWritesLocked()) return false;
    // Items locked on their own are unlocked for the removal, as a keychain
    // that is not locked does without asking.
    if (const auto found = items_.find(key); found != items_.end()) items_.erase(found);
    return true;
}

}  // namespace platform::security
