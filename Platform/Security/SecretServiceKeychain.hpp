#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Security/Keychain.hpp"

namespace platform::security {

struct SecretServiceSchema;  // libsecret's schema, kept out of this header

// The user's keychain through the Secret Service (libsecret, on the session
// bus). Each key is one item of the default collection, found by the
// attributes of the extension's own schema: the schema name and "key".
//
// libsecret runs on a thread of its own, with a main context of its own, for
// the life of the process; a call is handed to it and the caller waits until
// the call's deadline at most, whatever the service does (answers late or
// never, asks to unlock with a prompt that does not end). What the service
// answers after that is logged as late and changes nothing the caller saw.
//
// Every item under the key is found, in whichever collection it is; an item
// is named by its D-Bus object path. A locked item is an item: a read that
// finds only a locked one (and cannot have it unlocked in time) is
// unanswered, never "no item"; a removal is done only when no such item is
// left, locked or not. The log names a failure by the error's domain, code
// and D-Bus name, never by the service's message.
class SecretServiceKeychain final : public Keychain {
public:
    static constexpr std::string_view defaultSchemaName = "com.zavro.safari-extension";

    explicit SecretServiceKeychain(std::string_view schemaName = defaultSchemaName);
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

private:
    KeychainItems readItems(std::string_view key, Deadline deadline) override;
    KeychainItems unlockItems(std::string_view key, const std::vector<std::string>& ids, Deadline deadline) override;
    bool removeItems(std::string_view key, const std::vector<std::string>& ids, Deadline deadline) override;
    bool storeItem(std::string_view key, std::string_view value, Deadline deadline) override;
    bool removeItem(std::string_view key, Deadline deadline) override;

    // Shared with the calls under way on libsecret's thread, which may
    // outlive this keychain.
    std::shared_ptr<const SecretServiceSchema> schema_;
};

}  // namespace platform::security
