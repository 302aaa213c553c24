#include "Platform/Security/SecretServiceKeychain.hpp"

// The item paths API (libsecret's secret-paths.h): unlike the password
// functions it tells a locked item from no item, and each step of a call
// (search, unlock, read, store, delete) is taken on its own. libsecret marks
// it unstable; it is what its own password functions are built on.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/HandOff.hpp"
#include "Platform/Foundation/Log.hpp"

namespace platform::security {

struct SecretServiceSchema {
    explicit SecretServiceSchema(const std::string& name)
        : name(name),
          schema(secret_schema_new(name.c_str(), SECRET_SCHEMA_NONE, "key", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                   nullptr)) {}
    ~SecretServiceSchema() { secret_schema_unref(schema); }
    SecretServiceSchema(const SecretServiceSchema&) = delete;
    SecretServiceSchema& operator=(const SecretServiceSchema&) = delete;

    const std::string name;
    SecretSchema* const schema;
};

namespace {

using Clock = Keychain::Clock;
using Schema = SecretServiceSchema;

// The default collection, by the alias every Secret Service knows.
constexpr const char* defaultCollection = "/org/freedesktop/secrets/aliases/default";

long long millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The thread libsecret runs on: a main context of its own, iterated for the
// life of the process. It is made at the first call and never destroyed: a
// call that its caller gave up on may still be under way there (a prompt
// that never ends), and the process's exit must not wait for it.
class SecretThread {
public:
    static void post(std::function<void()> work) {
        auto* posted = new std::function<void()>(std::move(work));
        // GLib's own lock orders this before `run`, out of the sanitizer's sight.
        foundation::handOff(posted);
        g_main_context_invoke_full(instance().context_, G_PRIORITY_DEFAULT, &SecretThread::run, posted,
                                   &SecretThread::release);
    }

private:
    SecretThread() : context_(g_main_context_new()) {
        std::thread([context = context_] {
            g_main_context_push_thread_default(context);
            for (;;) g_main_context_iteration(context, TRUE);
        }).detach();
    }

    static SecretThread& instance() {
        static auto* const thread = new SecretThread();
        return *thread;
    }
    static gboolean run(gpointer work) {
        foundation::takeOver(work);
        (*static_cast<std::function<void()>*>(work))();
        return G_SOURCE_REMOVE;
    }
    static void release(gpointer work) { delete static_cast<std::function<void()>*>(work); }

    GMainContext* const context_;
};

// How a call ended, as libsecret's thread found it.
struct Outcome {
    enum class Kind {
        found,   // a read or an unlock: the items under the key are `items`
        done,    // a store or a removal did what it was asked
        locked,  // the item (or the collection) is locked and was not unlocked
        failed,  // the service or the bus said no: `reason`
    };
    Kind kind = Kind::failed;
    std::string reason;
    std::vector<KeychainItem> items;

    static Outcome failed(std::string reason) { return {Kind::failed, std::move(reason), {}}; }
    static Outcome found(std::vector<KeychainItem> items) { return {Kind::found, {}, std::move(items)}; }
};

// What a call is doing while its caller waits: what the log says when the
// caller gives up.
enum class Stage {
    asking,              // waiting for the service's answer
    unlocking,           // the item or collection is locked: waiting for the unlock (a prompt)
    creatingCollection,  // there is no default collection: waiting for one to be made (a prompt)
};

// One call, shared by its caller and the steps on libsecret's thread: the
// caller waits for `done` until the deadline and then gives up; a step that
// ends after that still writes here, never into a freed call, and the late
// outcome goes to the log only.
struct Call {
    Call(const char* action, std::string_view key, Keychain::Deadline deadline)
        : action(action), key(key), deadline(deadline) {}
    ~Call() { g_object_unref(cancellable); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const char* const action;  // "read" (an unlock to read too), "store", "remove"
    const std::string key;
    const Clock::time_point started = Clock::now();
    const Keychain::Deadline deadline;
    // Cancelled on libsecret's thread once the caller gave up: a prompt
    // still open is dismissed then.
    GCancellable* const cancellable = g_cancellable_new();

    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::asking;
    bool done = false;
    bool gaveUp = false;
    Outcome outcome;
};
using CallPtr = std::shared_ptr<Call>;

// What the log says of a call that ended after its caller gave up.
std::string lateOutcome(const Call& call, const Outcome& outcome) {
    const std::string action = call.action;
    switch (outcome.kind) {
        case Outcome::Kind::found:
            return "it answered for " + std::to_string(outcome.items.size()) + " item(s)";
        case Outcome::Kind::done:
            return action == "store" ? "stored" : "removed";
        case Outcome::Kind::locked:
            return action == "store" ? "the keychain is locked" : "the item is locked";
        case Outcome::Kind::failed:
            return outcome.reason;
    }
    return outcome.reason;
}

void finish(const CallPtr& call, Outcome outcome) {
    std::unique_lock lock(call->mutex);
    if (call->done) return;
    call->done = true;
    if (!call->gaveUp) {
        call->outcome = std::move(outcome);
        call->changed.notify_all();
        return;
    }
    lock.unlock();
    // Never the value: a late read's secret is dropped here.
    foundation::writeLog("The keychain's {} of the item \"{}\" ended {} ms after its time limit, too late to count: {}",
                         call->action, call->key, millisecondsBetween(call->deadline, Clock::now()),
                         lateOutcome(*call, outcome));
}

// Whether the caller gave up; then the call goes no further (a store that
// was not sent by then is never sent), and says so in the log.
bool stopIfGaveUp(const CallPtr& call, const char* reached) {
    {
        std::lock_guard lock(call->mutex);
        if (!call->gaveUp) return false;
    }
    finish(call, Outcome::failed(std::string(reached) + "; it went no further"));
    return true;
}

void setStage(const CallPtr& call, Stage stage) {
    std::lock_guard lock(call->mutex);
    call->stage = stage;
}

// --- Owning handles for what libsecret hands out.

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
using ServicePtr = std::shared_ptr<SecretService>;

std::vector<std::string> takePaths(gchar** paths) {
    std::vector<std::string> taken;
    for (gchar** path = paths; path != nullptr && *path != nullptr; ++path) taken.emplace_back(*path);
    g_strfreev(paths);
    return taken;
}

// An error as the log may name it: its domain, its code and, from the bus,
// the D-Bus error's name. Never its message: a service may put anything
// there, a secret included.
std::string describe(const GError* error) {
    if (error == nullptr) return "the service gave no answer";
    std::string text = std::string("error ") + g_quark_to_string(error->domain) + " " + std::to_string(error->code);
    if (gchar* name = g_dbus_error_get_remote_error(error)) {
        text += std::string(" (") + name + ")";
        g_free(name);
    }
    return text;
}

// --- Steps of a call. Each runs on libsecret's thread; `Continue` is handed
// to libsecret as its callback's data and freed when it is called.

using Continue = std::function<void(GObject* source, GAsyncResult* result)>;

void resume(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Continue> next(static_cast<Continue*>(data));
    (*next)(source, result);
}

gpointer then(Continue next) { return new Continue(std::move(next)); }

void withService(const CallPtr& call, std::function<void(const ServicePtr&)> next) {
    // The session bus first: a bus that goes away must not end the process,
    // which GLib's shared connection does by default once this thread
    // dispatches its closing.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &resume, then([call, next = std::move(next)](GObject*, GAsyncResult* result) {
        GError* raw = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &raw);
        ErrorPtr error(raw);
        if (bus == nullptr) {
            finish(call, Outcome::failed(describe(error.get())));
            return;
        }
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, &resume,
                           then([call, next](GObject*, GAsyncResult* result) {
                               GError* raw = nullptr;
                               ServicePtr service(secret_service_get_finish(result, &raw), ObjectUnref{});
                               const ErrorPtr error(raw);
                               if (!service) {
                                   finish(call, Outcome::failed(describe(error.get())));
                                   return;
                               }
                               if (stopIfGaveUp(call, "the Secret Service answered")) return;
                               next(service);
                           }));
    }));
}

using Paths = std::vector<std::string>;

void search(const CallPtr& call, const ServicePtr& service, const std::shared_ptr<const Schema>& schema,
            std::function<void(Paths unlocked, Paths locked)> next) {
    GHashTable* attributes = secret_attributes_build(schema->schema, "key", call->key.c_str(), nullptr);
    secret_service_search_for_dbus_paths(
        service.get(), schema->schema, attributes, nullptr, &resume,
        then([call, service, next = std::move(next)](GObject*, GAsyncResult* result) {
            GError* raw = nullptr;
            gchar** unlocked = nullptr;
            gchar** locked = nullptr;
            secret_service_search_for_dbus_paths_finish(service.get(), result, &unlocked, &locked, &raw);
            const ErrorPtr error(raw);
            Paths unlockedPaths = takePaths(unlocked);
            Paths lockedPaths = takePaths(locked);
            if (error) {
                finish(call, Outcome::failed(describe(error.get())));
                return;
            }
            if (stopIfGaveUp(call, "its search was answered")) return;
            next(std::move(unlockedPaths), std::move(lockedPaths));
        }));
    g_hash_table_unref(attributes);
}

// Asks the service to unlock the objects; it may show the user a prompt,
// which is dismissed when the caller gives up. `next` gets how many it
// unlocked.
void unlock(const CallPtr& call, const ServicePtr& service, const Paths& paths, std::function<void(int)> next) {
    std::vector<const gchar*> objects;
    for (const auto& path : paths) objects.push_back(path.c_str());
    objects.push_back(nullptr);
    setStage(call, Stage::unlocking);
    secret_service_unlock_dbus_paths(
        service.get(), objects.data(), call->cancellable, &resume,
        then([call, service, next = std::move(next)](GObject*, GAsyncResult* result) {
            GError* raw = nullptr;
            gchar** unlocked = nullptr;
            const int count = secret_service_unlock_dbus_paths_finish(service.get(), result, &unlocked, &raw);
            g_strfreev(unlocked);
            const ErrorPtr error(raw);
            setStage(call, Stage::asking);
            if (error) {
                finish(call, Outcome::failed(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)
                                                 ? std::string("its unlock was dismissed at the time limit")
                                                 : describe(error.get())));
                return;
            }
            if (stopIfGaveUp(call, count > 0 ? "it was unlocked" : "it stayed locked")) return;
            next(count);
        }));
}

struct SecretsUnref {
    void operator()(GHashTable* secrets) const { g_hash_table_unref(secrets); }
};
using SecretsPtr = std::unique_ptr<GHashTable, SecretsUnref>;

// Reads the secrets of the items; one the service gives no secret for
// (locked, or gone since the search) counts as locked, never as no item.
void readSecrets(const CallPtr& call, const ServicePtr& service, Paths paths,
                 std::function<void(std::vector<KeychainItem>)> next) {
    std::vector<const gchar*> objects;
    for (const auto& path : paths) objects.push_back(path.c_str());
    objects.push_back(nullptr);
    secret_service_get_secrets_for_dbus_paths(
        service.get(), objects.data(), nullptr, &resume,
        then([call, service, paths, next = std::move(next)](GObject*, GAsyncResult* result) {
            GError* raw = nullptr;
            const SecretsPtr secrets(secret_service_get_secrets_for_dbus_paths_finish(service.get(), result, &raw));
            const ErrorPtr error(raw);
            if (error || !secrets) {
                finish(call, Outcome::failed(describe(error.get())));
                return;
            }
            if (stopIfGaveUp(call, "its secrets were read")) return;
            std::vector<KeychainItem> items;
            for (const auto& path : paths) {
                auto* value = static_cast<SecretValue*>(g_hash_table_lookup(secrets.get(), path.c_str()));
                if (value == nullptr) {
                    items.push_back(KeychainItem{path, true, {}});
                    continue;
                }
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                items.push_back(KeychainItem{path, false, std::string(bytes, length)});
            }
            next(std::move(items));
        }));
}

void startRead(const CallPtr& call, const std::shared_ptr<const Schema>& schema) {
    withService(call, [call, schema](const ServicePtr& service) {
        search(call, service, schema, [call, service](Paths unlocked, Paths locked) {
            std::vector<KeychainItem> lockedItems;
            for (auto& path : locked) lockedItems.push_back(KeychainItem{std::move(path), true, {}});
            if (unlocked.empty()) {
                finish(call, Outcome::found(std::move(lockedItems)));
                return;
            }
            readSecrets(call, service, std::move(unlocked),
                        [call, lockedItems = std::move(lockedItems)](std::vector<KeychainItem> items) {
                            items.insert(items.end(), lockedItems.begin(), lockedItems.end());
                            finish(call, Outcome::found(std::move(items)));
                        });
        });
    });
}

// Unlocks the items (the service may prompt the user), then reads them.
void startUnlock(const CallPtr& call, Paths paths) {
    withService(call, [call, paths = std::move(paths)](const ServicePtr& service) {
        unlock(call, service, paths, [call, service, paths](int count) {
            if (count == 0) {
                finish(call, Outcome{Outcome::Kind::locked, {}, {}});
                return;
            }
            readSecrets(call, service, paths,
                        [call](std::vector<KeychainItem> items) { finish(call, Outcome::found(std::move(items))); });
        });
    });
}

// What a store hands the service, kept for a second try.
struct Store {
    Store(const Schema& schema, const std::string& key, std::string_view value)
        : properties(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                           reinterpret_cast<GDestroyNotify>(g_variant_unref))),
          secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain")) {
        const std::string label = "Zavro " + key;
        g_hash_table_insert(properties, const_cast<gchar*>("org.freedesktop.Secret.Item.Label"),
                            g_variant_ref_sink(g_variant_new_string(label.c_str())));
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "key", key.c_str());
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", schema.name.c_str());
        g_hash_table_insert(properties, const_cast<gchar*>("org.freedesktop.Secret.Item.Attributes"),
                            g_variant_ref_sink(g_variant_builder_end(&attributes)));
    }
    ~Store() {
        g_hash_table_unref(properties);
        secret_value_unref(secret);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    GHashTable* const properties;
    SecretValue* const secret;
    bool unlockTried = false;
    bool collectionMade = false;
};

void createItem(const CallPtr& call, const ServicePtr& service, const std::shared_ptr<Store>& store);

// The service has no default collection: it is asked for one (it may
// prompt the user), as libsecret's own store does.
void createDefaultCollection(const CallPtr& call, const ServicePtr& service, const std::shared_ptr<Store>& store) {
    store->collectionMade = true;
    GHashTable* properties =
        g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    g_hash_table_insert(properties, const_cast<gchar*>("org.freedesktop.Secret.Collection.Label"),
                        g_variant_ref_sink(g_variant_new_string("Default keyring")));
    setStage(call, Stage::creatingCollection);
    secret_service_create_collection_dbus_path(
        service.get(), properties, "default", SECRET_COLLECTION_CREATE_NONE, call->cancellable, &resume,
        then([call, service, store](GObject*, GAsyncResult* result) {
            GError* raw = nullptr;
            g_free(secret_service_create_collection_dbus_path_finish(service.get(), result, &raw));
            const ErrorPtr error(raw);
            setStage(call, Stage::asking);
            if (error) {
                finish(call, Outcome::failed(describe(error.get())));
                return;
            }
            if (stopIfGaveUp(call, "its default collection was made")) return;
            createItem(call, service, store);
        }));
    g_hash_table_unref(properties);
}

void createItem(const CallPtr& call, const ServicePtr& service, const std::shared_ptr<Store>& store) {
    secret_service_create_item_dbus_path(
        service.get(), defaultCollection, store->properties, store->secret, SECRET_ITEM_CREATE_REPLACE, nullptr,
        &resume, then([call, service, store](GObject*, GAsyncResult* result) {
            GError* raw = nullptr;
            g_free(secret_service_create_item_dbus_path_finish(service.get(), result, &raw));
            const ErrorPtr error(raw);
            if (!error) {
                finish(call, Outcome{Outcome::Kind::done, {}, {}});
            } else if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
                if (store->unlockTried) {
                    finish(call, Outcome{Outcome::Kind::locked, {}, {}});
                    return;
                }
                if (stopIfGaveUp(call, "the keychain said it is locked")) return;
                store->unlockTried = true;
                unlock(call, service, {defaultCollection}, [call, service, store](int count) {
                    if (count > 0) {
                        createItem(call, service, store);
                    } else {
                        finish(call, Outcome{Outcome::Kind::locked, {}, {}});
                    }
                });
            } else if (!store->collectionMade &&
                       (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
                        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))) {
                if (stopIfGaveUp(call, "the keychain said it has no default collection")) return;
                createDefaultCollection(call, service, store);
            } else {
                finish(call, Outcome::failed(describe(error.get())));
            }
        }));
}

void startStore(const CallPtr& call, const std::shared_ptr<Store>& store) {
    withService(call, [call, store](const ServicePtr& service) { createItem(call, service, store); });
}

// Deletes the items one after the other, then goes on with `next`.
void deleteItems(const CallPtr& call, const ServicePtr& service, Paths paths, std::function<void()> next) {
    if (paths.empty()) {
        next();
        return;
    }
    const std::string path = paths.back();
    paths.pop_back();
    secret_service_delete_item_dbus_path(
        service.get(), path.c_str(), nullptr, &resume,
        then([call, service, paths = std::move(paths), next = std::move(next)](GObject*, GAsyncResult* result) {
            GError* raw = nullptr;
            secret_service_delete_item_dbus_path_finish(service.get(), result, &raw);
            const ErrorPtr error(raw);
            // An item gone already is removed all the same.
            if (error && !g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
                finish(call, g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)
                                 ? Outcome{Outcome::Kind::locked, {}, {}}
                                 : Outcome::failed(describe(error.get())));
                return;
            }
            if (stopIfGaveUp(call, "an item was removed")) return;
            deleteItems(call, service, std::move(paths), next);
        }));
}

// Removes every item under the key. Locked ones are unlocked first (the
// service may prompt the user); the removal is done only when no item is
// left, locked or not.
void removeAll(const CallPtr& call, const ServicePtr& service, const std::shared_ptr<const Schema>& schema,
               bool unlockTried) {
    search(call, service, schema, [call, service, schema, unlockTried](Paths unlocked, Paths locked) {
        deleteItems(call, service, std::move(unlocked), [call, service, schema, unlockTried, locked] {
            if (locked.empty()) {
                finish(call, Outcome{Outcome::Kind::done, {}, {}});
            } else if (unlockTried) {
                finish(call, Outcome{Outcome::Kind::locked, {}, {}});
            } else {
                unlock(call, service, locked, [call, service, schema](int count) {
                    if (count > 0) {
                        removeAll(call, service, schema, true);
                    } else {
                        finish(call, Outcome{Outcome::Kind::locked, {}, {}});
                    }
                });
            }
        });
    });
}

void startRemove(const CallPtr& call, const std::shared_ptr<const Schema>& schema) {
    withService(call, [call, schema](const ServicePtr& service) { removeAll(call, service, schema, false); });
}

void startRemoveItems(const CallPtr& call, Paths paths) {
    withService(call, [call, paths = std::move(paths)](const ServicePtr& service) {
        deleteItems(call, service, paths, [call] { finish(call, Outcome{Outcome::Kind::done, {}, {}}); });
    });
}

void logFailure(const Call& call, const std::string& reason) {
    foundation::writeLog("Keychain could not {} the item \"{}\": {}", call.action, call.key, reason);
}

// Why the call has no outcome at its deadline, by what it was waiting for.
std::string unansweredReason(const Call& call, Stage stage) {
    const std::string waited = std::to_string(std::max(0LL, millisecondsBetween(call.started, call.deadline)));
    switch (stage) {
        case Stage::asking:
            break;
        case Stage::unlocking:
            return std::string(std::string_view(call.action) == "store" ? "the keychain" : "the item") +
                   " is locked, and it was not unlocked within " + waited + " ms";
        case Stage::creatingCollection:
            return "the keychain has no default collection, and none was made within " + waited + " ms";
    }
    return "no answer within " + waited + " ms";
}

// Hands the call to libsecret's thread and waits for its outcome until the
// deadline; none when the deadline came first (logged, with what the call
// was waiting for).
std::optional<Outcome> await(const CallPtr& call, std::function<void()> start) {
    if (Clock::now() >= call->deadline) {
        logFailure(*call, "no time was left of its time limit");
        return std::nullopt;
    }
    SecretThread::post(std::move(start));
    std::unique_lock lock(call->mutex);
    if (call->changed.wait_until(lock, call->deadline, [&] { return call->done; })) {
        return std::move(call->outcome);
    }
    call->gaveUp = true;
    const Stage stage = call->stage;
    lock.unlock();
    // On libsecret's thread: a prompt's dismissal runs where it is cancelled.
    SecretThread::post([call] { g_cancellable_cancel(call->cancellable); });
    logFailure(*call, unansweredReason(*call, stage));
    return std::nullopt;
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::string_view schemaName)
    : schema_(std::make_shared<const SecretServiceSchema>(std::string(schemaName))) {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

KeychainItems SecretServiceKeychain::readItems(std::string_view key, Deadline deadline) {
    const auto call = std::make_shared<Call>("read", key, deadline);
    const auto outcome = await(call, [call, schema = schema_] { startRead(call, schema); });
    if (!outcome) return {};
    if (outcome->kind == Outcome::Kind::found) return {true, outcome->items};
    logFailure(*call, outcome->kind == Outcome::Kind::locked ? std::string("the item is locked") : outcome->reason);
    return {};
}

KeychainItems SecretServiceKeychain::unlockItems(std::string_view key, const std::vector<std::string>& ids,
                                                 Deadline deadline) {
    // An unlock is asked for to read the items: the log calls it the read.
    const auto call = std::make_shared<Call>("read", key, deadline);
    const auto outcome = await(call, [call, ids] { startUnlock(call, ids); });
    if (!outcome) return {};
    if (outcome->kind == Outcome::Kind::found) return {true, outcome->items};
    logFailure(*call, outcome->kind == Outcome::Kind::locked ? std::string("the item is locked") : outcome->reason);
    return {};
}

bool SecretServiceKeychain::removeItems(std::string_view key, const std::vector<std::string>& ids,
                                        Deadline deadline) {
    const auto call = std::make_shared<Call>("remove", key, deadline);
    const auto outcome = await(call, [call, ids] { startRemoveItems(call, ids); });
    if (!outcome) return false;
    if (outcome->kind == Outcome::Kind::done) return true;
    logFailure(*call, outcome->kind == Outcome::Kind::locked ? std::string("the item is locked") : outcome->reason);
    return false;
}

bool SecretServiceKeychain::storeItem(std::string_view key, std::string_view value, Deadline deadline) {
    const auto call = std::make_shared<Call>("store", key, deadline);
    auto store = std::make_shared<Store>(*schema_, call->key, value);
    // A store the caller gave up on may still land later; it counts as not done.
    const auto outcome = await(call, [call, store] { startStore(call, store); });
    if (!outcome) return false;
    if (outcome->kind == Outcome::Kind::done) return true;
    logFailure(*call, outcome->kind == Outcome::Kind::locked ? std::string("the keychain is locked") : outcome->reason);
    return false;
}

bool SecretServiceKeychain::removeItem(std::string_view key, Deadline deadline) {
    const auto call = std::make_shared<Call>("remove", key, deadline);
    const auto outcome = await(call, [call, schema = schema_] { startRemove(call, schema); });
    if (!outcome) return false;
    if (outcome->kind == Outcome::Kind::done) return true;
    logFailure(*call, outcome->kind == Outcome::Kind::locked ? std::string("the item is locked") : outcome->reason);
    return false;
}

}  // namespace platform::security
