#include "Platform/Store/Shared.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Platform/Security/SecretServiceKeychain.hpp"

namespace platform::store {

namespace detail {

template <UserDefaultsValue T>
std::shared_ptr<UserDefaultsBox<T>> UserDefaultsBox<T>::make(
    std::shared_ptr<foundation::UserDefaults> defaults, std::string key, T defaultValue) {
    auto box = std::make_shared<UserDefaultsBox>(Token{}, std::move(defaults), std::move(key),
                                                 std::move(defaultValue));
    std::weak_ptr<UserDefaultsBox> weak = box;
    box->observation_ = box->defaults_->observe([weak, key = box->key_](const std::string& changed) {
        if (changed != key) {
            return;
        }
        if (auto live = weak.lock()) {
            live->keyChanged();
        }
    });
    const T now = box->current();
    std::lock_guard lock(box->seenMutex_);
    if (!box->seen_) {
        box->seen_ = now;
    }
    return box;
}

template <UserDefaultsValue T>
T UserDefaultsBox<T>::current() const {
    std::optional<T> stored;
    if constexpr (std::same_as<T, std::string>) {
        stored = defaults_->string(key_);
    } else if constexpr (std::same_as<T, bool>) {
        stored = defaults_->boolean(key_);
    } else {
        stored = defaults_->integer(key_);
    }
    return stored ? *stored : default_;
}

template <UserDefaultsValue T>
bool UserDefaultsBox<T>::writeLocked(T value) {
    // A failed save keeps the value in memory (the user defaults log it); the
    // holders hear of the change through keyChanged() either way.
    if constexpr (std::same_as<T, std::string>) {
        defaults_->setString(key_, std::move(value));
    } else if constexpr (std::same_as<T, bool>) {
        defaults_->setBoolean(key_, value);
    } else {
        defaults_->setInteger(key_, value);
    }
    return false;
}

template <UserDefaultsValue T>
void UserDefaultsBox<T>::keyChanged() {
    const T now = current();
    {
        std::lock_guard lock(seenMutex_);
        if (seen_ && *seen_ == now) {
            return;
        }
        seen_ = now;
    }
    this->channel_.notifyChanged();
}

template class UserDefaultsBox<std::string>;
template class UserDefaultsBox<bool>;
template class UserDefaultsBox<std::int64_t>;

std::string KeychainBox::readLocked() {
    loadLocked();
    return value_;
}

std::string KeychainBox::valueToModifyLocked() {
    // A value the keychain did not answer for is replaced without asking
    // again: each gesture waits on the keychain at most once.
    if (unanswered_) return value_;
    return readLocked();
}

bool KeychainBox::writeLocked(std::string value) {
    if (!unanswered_) loadLocked();
    // From now on the value held here is the record, whatever the keychain
    // answered before.
    loaded_ = true;
    unanswered_ = false;
    mayAskAgain_ = false;
    const bool changed = value_ != value;
    value_ = std::move(value);
    // Written every time, also when unchanged: the keychain is the record.
    const bool stored = keychain_->write(key_, value_);
    if (!stored && value_.empty()) {
        foundation::writeLog(
            "The keychain did not remove \"{}\"; it reads as empty for this session", key_);
    } else if (!stored) {
        foundation::writeLog(
            "The keychain did not take the new value of \"{}\"; it is kept in memory for this "
            "session",
            key_);
    }
    // A copy left in the user defaults by an earlier version would be moved
    // into the keychain at the next launch. It may wait there only while it
    // is still the current value and the keychain refuses it; after a
    // log-out or another sign-in it would bring back a token that is gone.
    if (legacyDefaults_ && legacyDefaults_->contains(key_)) {
        const std::optional<std::string> legacy = legacyDefaults_->string(key_);
        if (stored || legacy != value_) {
            legacyDefaults_->remove(key_);
            foundation::writeLog("Removed the old copy of \"{}\" from the user defaults", key_);
        }
    }
    return changed;
}

void KeychainBox::askAgainIfUnanswered() {
    std::lock_guard lock(mutex_);
    if (unanswered_) mayAskAgain_ = true;
}

void KeychainBox::loadLocked() {
    if (loaded_ || (unanswered_ && !mayAskAgain_)) {
        return;
    }
    mayAskAgain_ = false;
    const security::KeychainRead read = keychain_->read(key_);
    std::optional<std::string> legacy;
    if (legacyDefaults_) {
        legacy = legacyDefaults_->string(key_);
    }
    // When no keychain answered, that is not "no item": the value reads as
    // below for now, and the keychain is asked again only when the holders
    // allow it (unless the value reached it meanwhile). Each unanswered call
    // has already kept the caller waiting for the keychain's time-out.
    loaded_ = read.answered();
    unanswered_ = !loaded_;
    if (read.status == security::KeychainRead::Status::found) {
        value_ = read.value;
        if (legacy) {
            // A secret in the clear beside the keychain's copy serves nobody.
            legacyDefaults_->remove(key_);
            foundation::writeLog(
                "Removed the copy of \"{}\" left in the user defaults; the keychain holds it", key_);
        }
        return;
    }
    if (!legacy || legacy->empty()) {
        value_.clear();
        return;
    }
    // Left by an earlier version: it moves into the keychain, and leaves the
    // user defaults only once the keychain holds it. Only a keychain that
    // answered "no item" takes it: an unanswered one may hold a newer token.
    value_ = *legacy;
    if (unanswered_) {
        return;
    }
    if (keychain_->write(key_, value_)) {
        loaded_ = true;
        legacyDefaults_->remove(key_);
        foundation::writeLog("Moved \"{}\" from the user defaults into the keychain", key_);
    } else {
        foundation::writeLog(
            "The keychain did not take \"{}\" from the user defaults; it stays there for now", key_);
    }
}

namespace {

thread_local int snapshotDepth = 0;

}  // namespace

std::shared_ptr<SharedRegistry> currentRegistry() {
    return DependencyValues::current().get<SharedRegistryKey>();
}

}  // namespace detail

SharedRegistry::SharedRegistry(std::shared_ptr<foundation::UserDefaults> userDefaults,
                               std::shared_ptr<security::Keychain> keychain)
    : userDefaults_(std::move(userDefaults)), keychain_(std::move(keychain)) {}

std::shared_ptr<SharedRegistry> SharedRegistry::live() {
    return std::make_shared<SharedRegistry>(foundation::UserDefaults::standard(),
                                            std::make_shared<security::SecretServiceKeychain>());
}

std::shared_ptr<SharedRegistry> SharedRegistry::temporary() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zavro-shared-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a folder for temporary shared values");
    }
    return std::make_shared<SharedRegistry>(
        foundation::UserDefaults::atPath(std::filesystem::path(pattern) / "UserDefaults.json"),
        std::make_shared<security::InMemoryKeychain>());
}

SharedSnapshotScope::SharedSnapshotScope() {
    ++detail::snapshotDepth;
}

SharedSnapshotScope::~SharedSnapshotScope() {
    --detail::snapshotDepth;
}

bool SharedSnapshotScope::active() {
    return detail::snapshotDepth > 0;
}

}  // namespace platform::store
