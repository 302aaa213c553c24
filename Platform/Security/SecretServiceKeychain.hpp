#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Security/Keychain.hpp"

namespace platform::security {

// The user's keychain through the Secret Service (libsecret, on the session
// bus). Each key is one item of the default collection, found by the
// attributes of the extension's own schema: the schema name and "key".
class SecretServiceKeychain final : public Keychain {
public:
    static constexpr std::string_view defaultSchemaName = "com.zavro.safari-extension";
    // How long a call waits for the Secret Service; then it counts as no
    // answer (a read as `unavailable`, a write as failed).
    static constexpr std::chrono::milliseconds answerTimeout{2000};

    explicit SecretServiceKeychain(std::string_view schemaName = defaultSchemaName);
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

private:
    KeychainRead readItem(std::string_view key, Deadline deadline) override;
    bool storeItem(std::string_view key, std::string_view value, Deadline deadline) override;
    bool removeItem(std::string_view key, Deadline deadline) override;

    struct Schema;  // libsecret's schema, kept out of this header
    std::unique_ptr<Schema> schema_;
};

}  // namespace platform::security
