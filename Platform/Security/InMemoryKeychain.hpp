#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Security/Keychain.hpp"

namespace platform::security {

// A keychain that keeps its items in memory, for tests and previews. It can
// be told to fail writes (the keychain refuses), to stop answering at all, to
// be locked, or to answer its stores late.
//
// A store replaces the item that stores made under the key; items added
// with addItem() stand beside it (as in another collection), each locked on
// its own if asked, and unlocked when asked while the keychain is not locked.
class InMemoryKeychain final : public Keychain {
public:
    // How the keychain answers a store it takes.
    enum class StoreAnswer {
        confirmed,      // the item holds the value, and the caller hears so
        landedLate,     // the item holds the value, but the answer came after
                        // the caller gave up: the store reads as not done
        landsLater,     // no answer; the store is held and lands when
                        // landHeldStores() says, over whatever is there then
    };

    // Stores and removals fail (return false) and change nothing.
    void setFailsWrites(bool fails);
    // Nothing answers: reads give `unavailable`, writes fail.
    void setUnavailable(bool unavailable);
    // The collection is locked: reads give `unavailable`, stores and
    // removals are refused; the items stay as they are.
    void setLocked(bool locked);
    // How later stores are answered (confirmed unless told otherwise);
    // stores the keychain refuses or never sees are not affected.
    void setStoreAnswer(StoreAnswer answer);
    // Applies the stores held by StoreAnswer::landsLater, oldest first, and
    // returns how many there were.
    int landHeldStores();

    // Adds an item under `key` after those there, as another collection's.
    void addItem(std::string_view key, std::string_view value, bool locked = false);
    // The values under `key`, in order, locked ones included.
    std::vector<std::string> values(std::string_view key) const;

    // How many stores and removals were asked for, failed ones included.
    int writeCount() const;
    // How many reads were asked for, unanswered ones included (an unlock
    // is not counted).
    int readCount() const;
    // The deadline of every call so far, in the order of the calls.
    std::vector<Deadline> deadlines() const;

private:
    struct Item {
        std::string id;
        std::string value;
        bool locked = false;
        bool stored = false;  // made by a store, which replaces it
    };

    KeychainItems readItems(std::string_view key, Deadline deadline) override;
    KeychainItems unlockItems(std::string_view key, const std::vector<std::string>& ids, Deadline deadline) override;
    bool removeItems(std::string_view key, const std::vector<std::string>& ids, Deadline deadline) override;
    bool storeItem(std::string_view key, std::string_view value, Deadline deadline) override;
    bool removeItem(std::string_view key, Deadline deadline) override;
    bool refusesWritesLocked() const { return failsWrites_ || unavailable_ || locked_; }
    void storeLocked(const std::string& key, const std::string& value);
    KeychainItem answerOf(const Item& item) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Item>, std::less<>> items_;
    int nextId_ = 1;
    std::vector<std::pair<std::string, std::string>> heldStores_;
    std::vector<Deadline> deadlines_;
    bool failsWrites_ = false;
    bool unavailable_ = false;
    bool locked_ = false;
    StoreAnswer storeAnswer_ = StoreAnswer::confirmed;
    int writeCount_ = 0;
    int readCount_ = 0;
};

}  // namespace platform::security
