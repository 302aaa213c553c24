#include "Platform/Store/Shared.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <system_error>

#include "Platform/Foundation/Digest.hpp"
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

KeychainBox::KeychainBox(std::shared_ptr<security::Keychain> keychain,
                         std::shared_ptr<foundation::UserDefaults> defaults, std::string key)
    : keychain_(std::move(keychain)), defaults_(std::move(defaults)), key_(std::move(key)) {
    // Unreadable settings may have held a log-out's record: read as settings
    // of an earlier version, they would sign in whoever the keychain holds.
    // Nobody is signed in, and the keychain's item goes at the first read.
    if (defaults_ && defaults_->wasSetAsideAtLoad() && !defaults_->contains(recordKey())) {
        std::lock_guard lock(mutex_);
        setRecordLocked(recordOf(""));
        foundation::writeLog(
            "The settings were unreadable: \"{}\" counts as logged out, and the keychain's item is "
            "removed",
            key_);
    }
}

std::string KeychainBox::recordOf(std::string_view value) {
    return value.empty() ? std::string("none") : "sha256:" + foundation::sha256Hex(value);
}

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
    // No read first: the written value is what holders read from now on,
    // whatever the keychain held, so the gesture waits on the keychain once.
    // value_ is what the holders saw, if they read anything.
    const bool changed = value_ != value;
    loaded_ = true;
    unanswered_ = false;
    mayAskAgain_ = false;
    value_ = std::move(value);
    const Deadline deadline = security::Keychain::deadlineFromNow();
    if (value_.empty()) {
        removeLocked(deadline);
    } else {
        storeLocked(deadline);
    }
    return changed;
}

void KeychainBox::storeLocked(Deadline deadline) {
    // Recorded before the keychain is asked: this store matches the record
    // whenever it lands, and an earlier one that lands after it does not.
    setRecordLocked(recordOf(value_));
    // Written every time, also when unchanged: the page sends the token at
    // every visit, and an item that went missing comes back.
    const bool stored = keychain_->write(key_, value_, deadline);
    if (!stored) {
        foundation::writeLog(
            "The keychain did not confirm the new value of \"{}\"; it is kept in memory for this "
            "session, and a later launch takes the keychain's item only if it is this value",
            key_);
    }
    // The earlier version's copy may wait in the user defaults only while it
    // is this value and the keychain has not taken it.
    dropLegacyCopyAfterWriteLocked(/*keepCurrentValue=*/!stored);
}

void KeychainBox::removeLocked(Deadline deadline) {
    // Recorded before the keychain is asked: whatever it answers, or when
    // the process ends meanwhile, no later launch takes the item.
    setRecordLocked(recordOf(""));
    if (!keychain_->remove(key_, deadline)) {
        foundation::writeLog(
            "The keychain did not remove \"{}\"; it reads as empty, and a later launch removes "
            "the item",
            key_);
    }
    dropLegacyCopyAfterWriteLocked(/*keepCurrentValue=*/false);
}

void KeychainBox::dropLegacyCopyAfterWriteLocked(bool keepCurrentValue) {
    if (!defaults_ || !(legacyLeft_ || defaults_->contains(key_))) return;
    if (keepCurrentValue && !legacyLeft_ && defaults_->string(key_) == value_) return;
    if (dropLegacyCopyLocked()) {
        foundation::writeLog("Removed the old copy of \"{}\" from the user defaults", key_);
    } else {
        foundation::writeLog(
            "The old copy of \"{}\" could not leave the user defaults; it is removed again at the "
            "next write",
            key_);
    }
}

std::optional<std::string> KeychainBox::recordLocked() {
    if (!defaults_) return std::nullopt;
    const foundation::UserDefaults::Stored stored = defaults_->asStored();
    std::optional<std::string> record = stored.string(recordKey());
    if (!record) {
        if (stored.contains(recordKey())) {
            // A record that is no text names no value.
            record = recordOf("");
        } else if (stored.boolean(legacyRemovalKey()).value_or(false)) {
            // The earlier version's flag: the item was to go.
            record = recordOf("");
        }
    }
    lastRecordSeen_ = record;
    return record;
}

void KeychainBox::setRecordLocked(const std::string& record) {
    if (!defaults_) return;
    lastRecordSeen_ = record;
    // Saved again when an earlier save failed, even if unchanged.
    bool saved = defaults_->setString(recordKey(), record);
    if (defaults_->contains(legacyRemovalKey())) saved = defaults_->remove(legacyRemovalKey()) && saved;
    if (!saved) {
        foundation::writeLog(
            "The record of \"{}\" could not be saved; a later launch may find the keychain's item "
            "under an older record",
            key_);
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

bool KeychainBox::forgetIfEndedElsewhere() {
    {
        std::lock_guard lock(mutex_);
        if (!defaults_ || value_.empty()) return false;
        const std::optional<std::string> before = lastRecordSeen_;
        const std::optional<std::string> record = recordLocked();
        if (record == before || record == recordOf(value_)) return false;
        // Another launch logged out or signed another user in since: its
        // change stands, and this launch's value is of a session that ended.
        // The keychain is not asked: its item is that launch's business.
        value_.clear();
        loaded_ = true;
        unanswered_ = false;
        mayAskAgain_ = false;
    }
    foundation::writeLog(
        "Another launch changed the record of \"{}\" since this one read it: this launch's value "
        "is no longer the recorded one, and it reads as empty",
        key_);
    channel_.notifyChanged();
    return true;
}

bool KeychainBox::recordNamesAnotherValueThan(std::string_view value) {
    std::lock_guard lock(mutex_);
    const std::optional<std::string> record = recordLocked();
    return record && *record != recordOf("") && *record != recordOf(value);
}

void KeychainBox::loadLocked() {
    if (loaded_ || (unanswered_ && !mayAskAgain_)) {
        return;
    }
    mayAskAgain_ = false;
    // The read and what follows from its answer (an unlock, a removal, a
    // move) wait one time limit in all.
    const Deadline deadline = security::Keychain::deadlineFromNow();
    security::KeychainItems found = keychain_->items(key_, deadline);
    // The record as it stands once the keychain has answered: another launch
    // may have written it meanwhile.
    std::optional<std::string> record = recordLocked();

    const auto matches = [&](const security::KeychainItem& item) {
        return !item.locked && record && *record == recordOf(item.value);
    };
    const auto anyUnlocked = [&] {
        return std::any_of(found.items.begin(), found.items.end(), [](const auto& item) { return !item.locked; });
    };
    const auto anyMatch = [&] { return std::any_of(found.items.begin(), found.items.end(), matches); };
    const auto lockedIds = [&] {
        std::vector<std::string> ids;
        for (const auto& item : found.items) {
            if (item.locked) ids.push_back(item.id);
        }
        return ids;
    };

    // Locked items are unlocked to be read only when no unlocked one will
    // do: none matches the record (or, with no record, none is there).
    if (found.answered && !lockedIds().empty() && (record ? !anyMatch() : !anyUnlocked())) {
        const security::KeychainItems unlocked = keychain_->unlock(key_, lockedIds(), deadline);
        for (const auto& item : unlocked.items) {
            for (auto& held : found.items) {
                if (held.id == item.id) held = item;
            }
        }
        record = recordLocked();
    }

    std::optional<std::string> legacy;
    if (defaults_) legacy = defaults_->string(key_);
    if (legacy && legacy->empty()) legacy.reset();
    if (legacy && record && *record != recordOf(*legacy)) {
        // Written over or logged out since: moved back, it would sign in a
        // session that ended.
        if (dropLegacyCopyLocked()) {
            foundation::writeLog(
                "Removed the old copy of \"{}\" from the user defaults; it is not the recorded "
                "value",
                key_);
        } else {
            foundation::writeLog("The old copy of \"{}\" could not leave the user defaults", key_);
        }
        legacy.reset();
    }

    // Settings of an earlier version have no record: the keychain's value is
    // taken when it holds one; items of several values name no user, and
    // none is taken: the record becomes "none", the items go, and so does
    // any copy in the user defaults (the user signs in once more).
    bool severalValues = false;
    if (found.answered && !record) {
        std::optional<std::string> value;
        for (const auto& item : found.items) {
            if (item.locked) continue;
            if (value && *value != item.value) severalValues = true;
            if (!value) value = item.value;
        }
        if (severalValues) {
            foundation::writeLog(
                "The keychain holds several values of \"{}\" and no record names one; none is taken",
                key_);
            record = recordOf("");
            setRecordLocked(*record);
            if (legacy) {
                dropLegacyCopyLocked();
                legacy.reset();
            }
        } else if (value) {
            record = recordOf(*value);
            setRecordLocked(*record);
        }
    }

    // When no keychain answered, that is not "no item": the value reads as
    // below for now, and the keychain is asked again only when the holders
    // allow it (unless a write comes first).
    if (!found.answered) {
        loaded_ = false;
        unanswered_ = true;
        value_ = legacy.value_or("");
        return;
    }

    // Every unlocked item the record does not name goes; a matching one never.
    const auto match = std::find_if(found.items.begin(), found.items.end(), matches);
    std::vector<std::string> others;
    for (const auto& item : found.items) {
        if (!item.locked && !matches(item)) others.push_back(item.id);
    }
    if (!others.empty()) removeUnrecordedItemsLocked(others, deadline);

    if (match != found.items.end()) {
        if (const auto locked = lockedIds(); !locked.empty()) {
            foundation::writeLog(
                "Left {} locked item(s) of \"{}\" in the keychain: an unlocked one holds the recorded "
                "value",
                locked.size(), key_);
        }
        loaded_ = true;
        unanswered_ = false;
        value_ = match->value;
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

    // A locked item that could not be unlocked may be the recorded one: that
    // is no answer, never "no item". Several values without a record name
    // nobody, locked or not.
    if (!lockedIds().empty() && !severalValues) {
        loaded_ = false;
        unanswered_ = true;
        value_ = legacy.value_or("");
        return;
    }
    loaded_ = true;
    unanswered_ = false;
    value_.clear();
    if (legacy) moveLegacyCopyLocked(std::move(*legacy), deadline);
}

void KeychainBox::removeUnrecordedItemsLocked(const std::vector<std::string>& ids, Deadline deadline) {
    // Values of sessions that ended: left by a log-out the keychain did not
    // confirm, a store that landed after a later write, or another
    // collection's stale copy.
    if (keychain_->remove(key_, ids, deadline)) {
        foundation::writeLog(
            "Removed \"{}\" from the keychain: it held another value than the recorded one", key_);
    } else {
        foundation::writeLog(
            "The keychain holds another value of \"{}\" than the recorded one and did not remove "
            "it; it reads as empty, and a later launch removes it",
            key_);
    }
}

void KeychainBox::moveLegacyCopyLocked(std::string legacy, Deadline deadline) {
    // Left by an earlier version: a store like any other, recorded first. It
    // leaves the user defaults only once the keychain holds it.
    value_ = std::move(legacy);
    setRecordLocked(recordOf(value_));
    if (!keychain_->write(key_, value_, deadline)) {
        foundation::writeLog(
            "The keychain did not take \"{}\" from the user defaults; it stays there for now", key_);
        return;
    }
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
