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

int InMemoryKeychain::writeCount() const {
    std::lock_guard lock(mutex_);
    return writeCount_;
}

int InMemoryKeychain::readCount() const {
    std::lock_guard lock(mutex_);
    return readCount_;
}

KeychainRead InMemoryKeychain::readItem(std::string_view key, Deadline /*deadline*/) {
    std::lock_guard lock(mutex_);
    ++readCount_;
    if (unavailable_) return {KeychainRead::Status::unavailable, {}};
    const auto found = items_.find(key);
    if (found == items_.end()) return {KeychainRead::Status::notFound, {}};
    return {KeychainRead::Status::found, found->second};
}

bool InMemoryKeychain::storeItem(std::string_view key, std::string_view value, Deadline /*deadline*/) {
    std::lock_guard lock(mutex_);
    ++writeCount_;
    if (refusesWritesLocked()) return false;
    items_.insert_or_assign(std::string(key), std::string(value));
    return true;
}

bool InMemoryKeychain::removeItem(std::string_view key, Deadline /*deadline*/) {
    std::lock_guard lock(mutex_);
    ++writeCount_;
    if (refusesWritesLocked()) return false;
    if (const auto found = items_.find(key); found != items_.end()) items_.erase(found);
    return true;
}

}  // namespace platform::security
