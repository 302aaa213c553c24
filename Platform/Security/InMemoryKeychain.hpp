#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "Platform/Security/Keychain.hpp"

namespace platform::security {

// A keychain that keeps its items in memory, for tests and previews. It can
// be told to fail writes (the keychain refuses) or to stop answering at all.
class InMemoryKeychain final : public Keychain {
public:
    // Stores and removals fail (return false) and change nothing.
    void setFailsWrites(bool fails);
    // Nothing answers: reads give `unavailable`, writes fail.
    void setUnavailable(bool unavailable);

    // How many stores and removals were asked for, failed ones included.
    int writeCount() const;
    // How many reads were asked for, unanswered ones included.
    int readCount() const;

private:
    KeychainRead readItem(std::string_view key, Deadline deadline) override;
    bool storeItem(std::string_view key, std::string_view value, Deadline deadline) override;
    bool removeItem(std::string_view key, Deadline deadline) override;
    bool refusesWritesLocked() const { return failsWrites_ || unavailable_; }

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> items_;
    bool failsWrites_ = false;
    bool unavailable_ = false;
    int writeCount_ = 0;
    int readCount_ = 0;
};

}  // namespace platform::security
