#include "Platform/Security/SecretServiceKeychain.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "Platform/Foundation/Log.hpp"

namespace platform::security {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The keychain's message, with the value cut out should a service ever echo it.
std::string describe(const GError* error, std::string_view value) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "no answer";
    if (!value.empty()) {
        for (auto at = message.find(value); at != std::string::npos; at = message.find(value, at)) {
            message.replace(at, value.size(), "<redacted>");
        }
    }
    return message;
}

void logFailure(std::string_view what, std::string_view key, const std::string& reason) {
    platform::foundation::writeLog("Keychain could not {} the item \"{}\": {}", what, key, reason);
}

}  // namespace

struct SecretServiceKeychain::Schema {
    explicit Schema(const std::string& name)
        : schema(secret_schema_new(name.c_str(), SECRET_SCHEMA_NONE, "key", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                   nullptr)) {}
    ~Schema() { secret_schema_unref(schema); }
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    SecretSchema* get() const { return schema; }

    SecretSchema* schema;
};

SecretServiceKeychain::SecretServiceKeychain(std::string_view schemaName)
    : schema_(std::make_unique<Schema>(std::string(schemaName))) {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

KeychainRead SecretServiceKeychain::readItem(std::string_view key) {
    const std::string name(key);
    GError* rawError = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(schema_->get(), nullptr, &rawError, "key", name.c_str(), nullptr));
    ErrorPtr error(rawError);
    if (error) {
        logFailure("read", key, describe(error.get(), {}));
        return {KeychainRead::Status::unavailable, {}};
    }
    if (!value) return {KeychainRead::Status::notFound, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {KeychainRead::Status::found, std::string(bytes, length)};
}

bool SecretServiceKeychain::storeItem(std::string_view key, std::string_view value) {
    const std::string name(key);
    const std::string label = "Zavro " + name;
    ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    GError* rawError = nullptr;
    const gboolean stored = secret_password_store_binary_sync(schema_->get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                              secret.get(), nullptr, &rawError, "key",
                                                              name.c_str(), nullptr);
    ErrorPtr error(rawError);
    if (!stored) {
        logFailure("store", key, describe(error.get(), value));
        return false;
    }
    return true;
}

bool SecretServiceKeychain::removeItem(std::string_view key) {
    const std::string name(key);
    GError* rawError = nullptr;
    // Returns false without an error when there was no item: that is success.
    secret_password_clear_sync(schema_->get(), nullptr, &rawError, "key", name.c_str(), nullptr);
    ErrorPtr error(rawError);
    if (error) {
        logFailure("remove", key, describe(error.get(), {}));
        return false;
    }
    return true;
}

}  // namespace platform::security
