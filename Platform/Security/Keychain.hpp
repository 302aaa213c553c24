#pragma once

#include <string>
#include <string_view>

namespace platform::security {

// What a keychain read found.
struct KeychainRead {
    enum class Status {
        found,        // an item holds `value`
        notFound,     // the keychain answered: no item under the key
        unavailable,  // no keychain answered (logged); `value` is ""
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
// Thread safety: every member may be called from any thread. The calls block
// until the keychain answered, or gave no answer in the implementation's
// time-out.
class Keychain {
public:
    virtual ~Keychain() = default;

    KeychainRead read(std::string_view key) { return readItem(key); }

    // Stores `value` as the item under `key`, replacing any earlier one; an
    // empty text removes the item instead. Returns whether the keychain did it.
    bool write(std::string_view key, std::string_view value) {
        return value.empty() ? removeItem(key) : storeItem(key, value);
    }

    // Removes the item under `key`; true also when there was none.
    bool remove(std::string_view key) { return removeItem(key); }

private:
    virtual KeychainRead readItem(std::string_view key) = 0;
    virtual bool storeItem(std::string_view key, std::string_view value) = 0;
    virtual bool removeItem(std::string_view key) = 0;
};

}  // namespace platform::security
