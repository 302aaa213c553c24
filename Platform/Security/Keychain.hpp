#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform::security {

// What a keychain read found.
struct KeychainRead {
    enum class Status {
        found,        // an item holds `value`
        notFound,     // the keychain answered: no item under the key
        unavailable,  // no keychain answered in time, or the item is locked
                      // (logged); `value` is "". Never read as "no item".
    };

    Status status = Status::notFound;
    std::string value;  // "" unless found

    bool answered() const { return status != Status::unavailable; }
};

// One item under a key. A keychain may hold several under one key (another
// collection's, a store that landed late): each is named by its `id`.
struct KeychainItem {
    std::string id;       // names the item to its keychain, while it exists
    bool locked = false;  // a locked item's value is not given
    std::string value;    // "" while locked
};

// What a keychain answered about the items under a key.
struct KeychainItems {
    bool answered = false;  // false: no answer in time, or a failure (logged)
    std::vector<KeychainItem> items;
};

// A store of secret texts by key, holding UTF-8 text.
//
// There is no fallback: when no keychain answers, a read gives "" with status
// `unavailable` and a write returns false; nothing is ever kept in clear text
// elsewhere. Implementations log their failures without the values, and
// without the text of the service's errors (which may hold one).
//
// Thread safety: every member may be called from any thread. A call blocks
// until the keychain answered or its deadline passed, whatever the keychain
// does; one that missed its deadline counts as unanswered (a read as
// `unavailable`, a write as not done), even if it lands later. Several calls
// of one gesture share one deadline, so the gesture waits one time limit in
// all.
class Keychain {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;

    // How long one gesture waits for the keychain.
    static constexpr std::chrono::milliseconds timeLimit{2000};
    static Deadline deadlineFromNow() { return Clock::now() + timeLimit; }

    virtual ~Keychain() = default;

    // Every item under `key`, in the keychain's order: the unlocked ones with
    // their values, the locked ones as locked. Nothing is unlocked.
    KeychainItems items(std::string_view key, Deadline deadline = deadlineFromNow()) {
        return readItems(key, deadline);
    }

    // Asks the keychain to unlock the items named (it may ask the user) and
    // answers them again, with the values of those now unlocked. Unanswered
    // when none could be unlocked.
    KeychainItems unlock(std::string_view key, const std::vector<std::string>& ids,
                         Deadline deadline = deadlineFromNow()) {
        return unlockItems(key, ids, deadline);
    }

    // Removes the items named. True only when none of them is left (one gone
    // already counts); a locked item is not removed.
    bool remove(std::string_view key, const std::vector<std::string>& ids, Deadline deadline = deadlineFromNow()) {
        return ids.empty() || removeItems(key, ids, deadline);
    }

    // The first unlocked item's value; when every item is locked, they are
    // unlocked to be read, and still locked they leave the read unanswered.
    KeychainRead read(std::string_view key, Deadline deadline = deadlineFromNow());

    // Stores `value` as the item under `key`, replacing any earlier one; an
    // empty text removes the item instead. Returns whether the keychain did it.
    bool write(std::string_view key, std::string_view value, Deadline deadline = deadlineFromNow()) {
        return value.empty() ? removeItem(key, deadline) : storeItem(key, value, deadline);
    }

    // Removes every item under `key`. True only when the keychain then holds
    // no such item (none was there counts); a locked item is not removed.
    bool remove(std::string_view key, Deadline deadline = deadlineFromNow()) { return removeItem(key, deadline); }

private:
    virtual KeychainItems readItems(std::string_view key, Deadline deadline) = 0;
    virtual KeychainItems unlockItems(std::string_view key, const std::vector<std::string>& ids,
                                      Deadline deadline) = 0;
    virtual bool removeItems(std::string_view key, const std::vector<std::string>& ids, Deadline deadline) = 0;
    virtual bool storeItem(std::string_view key, std::string_view value, Deadline deadline) = 0;
    virtual bool removeItem(std::string_view key, Deadline deadline) = 0;
};

inline KeychainRead Keychain::read(std::string_view key, Deadline deadline) {
    const KeychainItems found = items(key, deadline);
    if (!found.answered) return {KeychainRead::Status::unavailable, {}};
    std::vector<std::string> locked;
    for (const auto& item : found.items) {
        if (!item.locked) return {KeychainRead::Status::found, item.value};
        locked.push_back(item.id);
    }
    if (locked.empty()) return {KeychainRead::Status::notFound, {}};
    for (const auto& item : unlock(key, locked, deadline).items) {
        if (!item.locked) return {KeychainRead::Status::found, item.value};
    }
    return {KeychainRead::Status::unavailable, {}};
}

}  // namespace platform::security
