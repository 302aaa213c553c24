#include "Platform/Security/InMemoryKeychain.hpp"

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
    for (auto& [key, value] : heldStores_) items_.insert_or_assign(std::move(key), std::move(value));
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

KeychainRead InMemoryKeychain::readItem(std::string_view key, Deadline deadline) {
    std::lock_guard lock(mutex_);
    ++readCount_;
    deadlines_.push_back(deadline);
    if (unavailable_ || locked_) return {KeychainRead::Status::unavailable, {}};
    const auto found = items_.find(key);
    if (found == items_.end()) return {KeychainRead::Status::notFound, {}};
    return {KeychainRead::Status::found, found->second};
}

bool InMemoryKeychain::storeItem(std::string_view key, std::string_view value, Deadline deadline) {
    std::lock_guard lock(mutex_);
    ++writeCount_;
    deadlines_.push_back(deadline);
    if (refusesWritesLocked()) return false;
    switch (storeAnswer_) {
        case StoreAnswer::confirmed:
            items_.insert_or_assign(std::string(key), std::string(value));
            return true;
        case StoreAnswer::landedLate:
            items_.insert_or_assign(std::string(key), std::string(value));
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
    if (const auto found = items_.find(key); found != items_.end()) items_.erase(found);
    return true;
}

}  // namespace platform::security
