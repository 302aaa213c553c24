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

    // How many stores and removals were asked for, failed ones included.
    int writeCount() const;
    // How many reads were asked for, unanswered ones included.
    int readCount() const;
    // The deadline of every call so far, in the order of the calls.
    std::vector<Deadline> deadlines() const;

private:
    KeychainRead readItem(std::string_view key, Deadline deadline) override;
    bool storeItem(std::string_view key, std::string_view value, Deadline deadline) override;
    bool removeItem(std::string_view key, Deadline deadline) override;
    bool refusesWritesLocked() const { return failsWrites_ || unavailable_ || locked_; }

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> items_;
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
