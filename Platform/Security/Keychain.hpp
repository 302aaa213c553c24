#pragma once

#include <chrono>
#include <string>
#include <string_view>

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

// A store of secret texts by key: one item per key, holding UTF-8 text.
//
// There is no fallback: when no keychain answers, a read gives "" with status
// `unavailable` and a write returns false; nothing is ever kept in clear text
// elsewhere. Implementations log their failures without the values.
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

    KeychainRead read(std::string_view key, Deadline deadline = deadlineFromNow()) {
        return readItem(key, deadline);
    }

    // Stores `value` as the item under `key`, replacing any earlier one; an
    // empty text removes the item instead. Returns whether the keychain did it.
    bool write(std::string_view key, std::string_view value, Deadline deadline = deadlineFromNow()) {
        return value.empty() ? removeItem(key, deadline) : storeItem(key, value, deadline);
    }

    // Removes the item under `key`. True only when the keychain then holds no
    // such item (none was there counts); a locked item is not removed.
    bool remove(std::string_view key, Deadline deadline = deadlineFromNow()) { return removeItem(key, deadline); }

private:
    virtual KeychainRead readItem(std::string_view key, Deadline deadline) = 0;
    virtual bool storeItem(std::string_view key, std::string_view value, Deadline deadline) = 0;
    virtual bool removeItem(std::string_view key, Deadline deadline) = 0;
};

}  // namespace platform::security
