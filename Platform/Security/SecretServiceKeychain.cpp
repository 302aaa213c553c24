#include "Platform/Security/SecretServiceKeychain.hpp"

#include <libsecret/secret.h>

#include <string>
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

// One libsecret call, started asynchronously on a main context of this
// thread's own and run until it finishes or `answerTimeout` passes; then it is
// cancelled. Its result (null when the call never finished) and whether it
// ran out of time.
class BoundedCall {
public:
    BoundedCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {}
    ~BoundedCall() {
        if (result_ != nullptr) g_object_unref(result_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    // `start(cancellable, callback, data)` begins the asynchronous call.
    template <class Start>
    GAsyncResult* run(Start start) {
        g_main_context_push_thread_default(context_);
        GSource* timer = g_timeout_source_new(static_cast<guint>(SecretServiceKeychain::answerTimeout.count()));
        g_source_set_callback(timer, &BoundedCall::expire, this, nullptr);
        g_source_attach(timer, context_);
        start(cancellable_, &BoundedCall::finished, this);
        // A cancelled call still finishes (with an error), soon after.
        while (result_ == nullptr) g_main_context_iteration(context_, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        g_main_context_pop_thread_default(context_);
        return result_;
    }

    bool timedOut() const { return timedOut_; }

private:
    static void finished(GObject* /*source*/, GAsyncResult* result, gpointer data) {
        static_cast<BoundedCall*>(data)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }
    static gboolean expire(gpointer data) {
        auto* call = static_cast<BoundedCall*>(data);
        call->timedOut_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GAsyncResult* result_ = nullptr;
    bool timedOut_ = false;
};

// The keychain's message, with the value cut out should a service ever echo it.
std::string describe(const BoundedCall& call, const GError* error, std::string_view value) {
    if (call.timedOut()) {
        return "no answer within " + std::to_string(SecretServiceKeychain::answerTimeout.count()) + " ms";
    }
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

KeychainRead SecretServiceKeychain::readItem(std::string_view key, Deadline /*deadline*/) {
    const std::string name(key);
    BoundedCall call;
    GAsyncResult* result = call.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookup(schema_->get(), cancellable, done, data, "key", name.c_str(), nullptr);
    });
    GError* rawError = nullptr;
    ValuePtr value(secret_password_lookup_binary_finish(result, &rawError));
    ErrorPtr error(rawError);
    if (error || call.timedOut()) {
        logFailure("read", key, describe(call, error.get(), {}));
        return {KeychainRead::Status::unavailable, {}};
    }
    if (!value) return {KeychainRead::Status::notFound, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {KeychainRead::Status::found, std::string(bytes, length)};
}

bool SecretServiceKeychain::storeItem(std::string_view key, std::string_view value, Deadline /*deadline*/) {
    const std::string name(key);
    const std::string label = "Zavro " + name;
    ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    BoundedCall call;
    GAsyncResult* result = call.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_store_binary(schema_->get(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(),
                                     cancellable, done, data, "key", name.c_str(), nullptr);
    });
    GError* rawError = nullptr;
    const gboolean stored = secret_password_store_finish(result, &rawError);
    ErrorPtr error(rawError);
    // A store that ran out of time may still land; it counts as not done.
    if (!stored || call.timedOut()) {
        logFailure("store", key, describe(call, error.get(), value));
        return false;
    }
    return true;
}

bool SecretServiceKeychain::removeItem(std::string_view key, Deadline /*deadline*/) {
    const std::string name(key);
    BoundedCall call;
    GAsyncResult* result = call.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_clear(schema_->get(), cancellable, done, data, "key", name.c_str(), nullptr);
    });
    GError* rawError = nullptr;
    // Returns false without an error when there was no item: that is success.
    secret_password_clear_finish(result, &rawError);
    ErrorPtr error(rawError);
    if (error || call.timedOut()) {
        logFailure("remove", key, describe(call, error.get(), {}));
        return false;
    }
    return true;
}

}  // namespace platform::security
