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
    // No read first: the written value is the record from now on, whatever
    // the keychain held, so the gesture waits on the keychain once. value_
    // is what the holders saw, if they read anything.
    const bool changed = value_ != value;
    loaded_ = true;
    unanswered_ = false;
    mayAskAgain_ = false;
    value_ = std::move(value);
    if (value_.empty()) {
        removeLocked();
    } else {
        storeLocked();
    }
    return changed;
}

void KeychainBox::storeLocked() {
    // Written every time, also when unchanged: the keychain is the record.
    const bool stored = keychain_->write(key_, value_);
    if (stored) {
        // The keychain holds this value now, in place of any earlier one.
        keychainHolds_ = value_;
        storeUnconfirmed_ = false;
        setRemovalPendingLocked(false);
    } else if (keychainHolds_ == value_) {
        // The same value again (the page sends the token at every visit):
        // the keychain's item is this value's record already.
        storeUnconfirmed_ = true;
        foundation::writeLog(
            "The keychain did not take \"{}\" again; it holds the same value already", key_);
    } else {
        // The keychain may still hold an earlier value, which the next
        // launch would take for this one; and this store may land later.
        keychainHolds_.reset();
        storeUnconfirmed_ = true;
        setRemovalPendingLocked(true);
        foundation::writeLog(
            "The keychain did not take the new value of \"{}\"; it is kept in memory for this "
            "session, and the keychain's item is removed at the next launch",
            key_);
    }
    // A copy left in the user defaults by an earlier version would be moved
    // into the keychain at the next launch. It may wait there only while it
    // is still the current value and the keychain refuses it; after another
    // sign-in it would bring back a token that is gone.
    if (defaults_ && (legacyLeft_ || defaults_->contains(key_))) {
        const std::optional<std::string> legacy = defaults_->string(key_);
        if (stored || legacy != value_) {
            if (dropLegacyCopyLocked()) {
                foundation::writeLog("Removed the old copy of \"{}\" from the user defaults", key_);
            } else {
                foundation::writeLog("The old copy of \"{}\" could not leave the user defaults", key_);
            }
        }
    }
}

void KeychainBox::removeLocked() {
    // Remembered before the keychain is asked: should it not confirm, or the
    // process end meanwhile, the next launch removes the item before it
    // reads anything.
    setRemovalPendingLocked(true);
    const bool removed = keychain_->write(key_, "");
    if (!removed) {
        keychainHolds_.reset();
        foundation::writeLog(
            "The keychain did not remove \"{}\"; it reads as empty for this session, and the "
            "removal is asked for again at the next launch",
            key_);
    } else if (storeUnconfirmed_) {
        keychainHolds_ = "";
        foundation::writeLog(
            "An earlier store of \"{}\" that the keychain did not confirm may still land; the "
            "next launch removes the item again",
            key_);
    } else {
        keychainHolds_ = "";
        setRemovalPendingLocked(false);
    }
    // The earlier version's copy goes whatever the keychain answered: the
    // next launch would move it back.
    if (defaults_ && (legacyLeft_ || defaults_->contains(key_))) {
        if (dropLegacyCopyLocked()) {
            foundation::writeLog("Removed the old copy of \"{}\" from the user defaults", key_);
        } else {
            foundation::writeLog(
                "The old copy of \"{}\" could not leave the user defaults; the next launch may "
                "read it",
                key_);
        }
    }
}

bool KeychainBox::removalPendingLocked() const {
    return defaults_ && defaults_->boolean(removalPendingKey()).value_or(false);
}

void KeychainBox::setRemovalPendingLocked(bool pending) {
    if (!defaults_) return;
    const std::string key = removalPendingKey();
    if (pending) {
        defaults_->setBoolean(key, true);
    } else if (defaults_->contains(key)) {
        defaults_->remove(key);
    }
}

bool KeychainBox::dropLegacyCopyLocked() {
    // A removal that could not be saved leaves the key out of the values in
    // memory; removing it again saves the file again.
    legacyLeft_ = !defaults_->remove(key_);
    return !legacyLeft_;
}

bool KeychainBox::askAgainIfUnanswered() {
    std::lock_guard lock(mutex_);
    if (unanswered_) mayAskAgain_ = true;
    return unanswered_;
}

void KeychainBox::removePendingItemLocked() {
    // Nothing is read while the removal is pending: the item, and any copy
    // of an earlier version, belong to a session that ended.
    value_.clear();
    const bool removed = keychain_->remove(key_);
    loaded_ = removed;
    unanswered_ = !removed;
    if (removed) {
        keychainHolds_ = "";
        setRemovalPendingLocked(false);
        foundation::writeLog("Removed \"{}\" from the keychain, as the last launch asked", key_);
    } else {
        foundation::writeLog(
            "The keychain did not remove \"{}\" yet; it reads as empty until it does", key_);
    }
    if (defaults_ && defaults_->contains(key_) && !dropLegacyCopyLocked()) {
        foundation::writeLog("The old copy of \"{}\" could not leave the user defaults", key_);
    }
}

void KeychainBox::loadLocked() {
    if (loaded_ || (unanswered_ && !mayAskAgain_)) {
        return;
    }
    mayAskAgain_ = false;
    if (removalPendingLocked()) {
        removePendingItemLocked();
        return;
    }
    const security::KeychainRead read = keychain_->read(key_);
    std::optional<std::string> legacy;
    if (defaults_) {
        legacy = defaults_->string(key_);
    }
    // When no keychain answered, that is not "no item": the value reads as
    // below for now, and the keychain is asked again only when the holders
    // allow it (unless the value reached it meanwhile). Each unanswered call
    // has already kept the caller waiting for the keychain's time-out.
    loaded_ = read.answered();
    unanswered_ = !loaded_;
    if (loaded_) keychainHolds_ = read.value;
    if (read.status == security::KeychainRead::Status::found) {
        value_ = read.value;
        if (legacy) {
            // A secret in the clear beside the keychain's copy serves nobody.
            if (dropLegacyCopyLocked()) {
                foundation::writeLog(
                    "Removed the copy of \"{}\" left in the user defaults; the keychain holds it",
                    key_);
            } else {
                foundation::writeLog(
                    "The copy of \"{}\" left in the user defaults could not leave them; the "
                    "keychain holds it",
                    key_);
            }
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
    if (!keychain_->write(key_, value_)) {
        foundation::writeLog(
            "The keychain did not take \"{}\" from the user defaults; it stays there for now", key_);
        return;
    }
    keychainHolds_ = value_;
    if (dropLegacyCopyLocked()) {
        foundation::writeLog("Moved \"{}\" from the user defaults into the keychain", key_);
    } else {
        foundation::writeLog(
            "Copied \"{}\" from the user defaults into the keychain, but it could not leave the "
            "user defaults; it is removed again at the next write",
            key_);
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
