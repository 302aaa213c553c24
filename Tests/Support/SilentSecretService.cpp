#include "Tests/Support/SilentSecretService.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* defaultAlias = "/org/freedesktop/secrets/aliases/default";
constexpr const char* collectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
constexpr const char* collectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* itemInterface = "org.freedesktop.Secret.Item";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

std::string text(const char* value) { return value != nullptr ? value : ""; }

GVariant* bytes(const std::string& value) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
}

std::map<std::string, std::string> attributesOf(GVariant* dictionary) {
    std::map<std::string, std::string> attributes;
    GVariantIter iter;
    g_variant_iter_init(&iter, dictionary);
    const char* name = nullptr;
    const char* value = nullptr;
    while (g_variant_iter_next(&iter, "{&s&s}", &name, &value)) attributes[name] = value;
    return attributes;
}

}  // namespace

// What the service holds and the calls waiting for their answers, shared by
// the bus's thread (which queues the calls) and the service's own thread
// (which answers them in order).
struct StandInSecretService::Keeper {
    struct Item {
        std::string path;
        std::map<std::string, std::string> attributes;
        std::string secret;
    };
    struct Call {
        GDBusMessage* message;
        Clock::time_point due;
        bool refused;
    };

    GDBusConnection* connection = nullptr;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Call> queue;
    bool answering = false;
    bool stopping = false;
    std::map<std::string, std::deque<std::chrono::milliseconds>> late;
    std::map<std::string, int> refusals;
    std::map<std::string, int> calls;
    std::vector<Item> items;
    int nextItem = 1;
    int nextSession = 1;
    std::thread thread;

    // Called on the bus's thread for every message that reaches the
    // service's connection.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            return message;
        }
        static_cast<Keeper*>(data)->take(message);
        return nullptr;
    }

    // Every call reaching a silent service is dropped: its caller waits for
    // an answer that never comes. The bus's own answers pass.
    static GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                   gpointer) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    void take(GDBusMessage* message) {
        const std::string member = text(g_dbus_message_get_member(message));
        std::lock_guard lock(mutex);
        if (stopping) {
            g_object_unref(message);
            return;
        }
        ++calls[member];
        std::chrono::milliseconds delay{0};
        if (auto found = late.find(member); found != late.end() && !found->second.empty()) {
            delay = found->second.front();
            found->second.pop_front();
        }
        bool refused = false;
        if (auto found = refusals.find(member); found != refusals.end() && found->second > 0) {
            --found->second;
            refused = true;
        }
        queue.push_back(Call{message, Clock::now() + delay, refused});
        changed.notify_all();
    }

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            const Clock::time_point due = queue.front().due;
            if (changed.wait_until(lock, due, [&] { return stopping; })) return;
            Call call = queue.front();
            queue.pop_front();
            answering = true;
            GDBusMessage* reply = answer(call.message, call.refused);
            lock.unlock();
            // A caller that gave up (or ended) meanwhile no longer hears it.
            g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                           nullptr, nullptr);
            g_object_unref(reply);
            g_object_unref(call.message);
            lock.lock();
            answering = false;
            changed.notify_all();
        }
    }

    static GDBusMessage* error(GDBusMessage* call, const char* name, const char* message) {
        return g_dbus_message_new_method_error_literal(call, name, message);
    }

    static GDBusMessage* reply(GDBusMessage* call, GVariant* body) {
        GDBusMessage* message = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(message, body);
        return message;
    }

    Item* item(const std::string& path) {
        for (auto& held : items) {
            if (held.path == path) return &held;
        }
        return nullptr;
    }

    // The answer to one call, with what it does; under the lock.
    GDBusMessage* answer(GDBusMessage* call, bool refused) {
        if (refused) {
            return error(call, "org.freedesktop.DBus.Error.AccessDenied", "The stand-in refuses this call");
        }
        const std::string path = text(g_dbus_message_get_path(call));
        const std::string interface = text(g_dbus_message_get_interface(call));
        const std::string member = text(g_dbus_message_get_member(call));
        GVariant* body = g_dbus_message_get_body(call);
        const auto bodyIs = [&](const char* type) {
            return body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(type));
        };
        const bool isCollection = path == defaultAlias || path == collectionPath;

        if (interface == propertiesInterface && member == "GetAll" && bodyIs("(s)")) {
            const char* asked = nullptr;
            g_variant_get(body, "(&s)", &asked);
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
            if (path == servicePath && text(asked) == serviceInterface) {
                const char* collections[] = {collectionPath};
                g_variant_builder_add(&properties, "{sv}", "Collections",
                                      g_variant_new_objv(collections, 1));
            }
            return reply(call, g_variant_new("(a{sv})", &properties));
        }
        if (path == servicePath && interface == serviceInterface) {
            if (member == "OpenSession" && bodyIs("(sv)")) {
                const char* algorithm = nullptr;
                GVariant* input = nullptr;
                g_variant_get(body, "(&sv)", &algorithm, &input);
                g_variant_unref(input);
                // No encryption here: the client falls back to a plain session.
                if (text(algorithm) != "plain") {
                    return error(call, "org.freedesktop.DBus.Error.NotSupported",
                                 "Only plain sessions");
                }
                const std::string session =
                    std::string(servicePath) + "/session/s" + std::to_string(nextSession++);
                return reply(call, g_variant_new("(vo)", g_variant_new_string(""), session.c_str()));
            }
            if (member == "SearchItems" && bodyIs("(a{ss})")) {
                GVariant* wanted = g_variant_get_child_value(body, 0);
                const auto attributes = attributesOf(wanted);
                g_variant_unref(wanted);
                GVariantBuilder unlocked;
                g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
                for (const auto& held : items) {
                    bool matches = true;
                    for (const auto& [name, value] : attributes) {
                        const auto found = held.attributes.find(name);
                        if (found == held.attributes.end() || found->second != value) matches = false;
                    }
                    if (matches) g_variant_builder_add(&unlocked, "o", held.path.c_str());
                }
                GVariantBuilder locked;
                g_variant_builder_init(&locked, G_VARIANT_TYPE("ao"));
                return reply(call, g_variant_new("(aoao)", &unlocked, &locked));
            }
            if (member == "GetSecrets" && bodyIs("(aoo)")) {
                GVariantIter* paths = nullptr;
                const char* session = nullptr;
                g_variant_get(body, "(ao&o)", &paths, &session);
                GVariantBuilder secrets;
                g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
                const char* wanted = nullptr;
                while (g_variant_iter_next(paths, "&o", &wanted)) {
                    if (const Item* held = item(wanted)) {
                        g_variant_builder_add(&secrets, "{o(o@ay@ays)}", wanted, session, bytes(""),
                                              bytes(held->secret), "text/plain");
                    }
                }
                g_variant_iter_free(paths);
                return reply(call, g_variant_new("(a{o(oayays)})", &secrets));
            }
            if (member == "Unlock" && bodyIs("(ao)")) {
                GVariant* objects = g_variant_get_child_value(body, 0);
                GDBusMessage* unlocked = reply(call, g_variant_new("(@aoo)", objects, "/"));
                g_variant_unref(objects);
                return unlocked;
            }
        }
        if (isCollection && interface == collectionInterface && member == "CreateItem" &&
            bodyIs("(a{sv}(oayays)b)")) {
            GVariant* properties = nullptr;
            GVariant* secretValue = nullptr;
            gboolean replace = FALSE;
            g_variant_get(body, "(@a{sv}(&o@ay@ay&s)b)", &properties, nullptr, nullptr, &secretValue,
                          nullptr, &replace);
            std::map<std::string, std::string> attributes;
            if (GVariant* given = g_variant_lookup_value(
                    properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
                attributes = attributesOf(given);
                g_variant_unref(given);
            }
            gsize length = 0;
            const auto* data = static_cast<const char*>(
                g_variant_get_fixed_array(secretValue, &length, 1));
            std::string secret(data != nullptr ? data : "", length);
            g_variant_unref(secretValue);
            g_variant_unref(properties);
            Item* target = nullptr;
            if (replace) {
                for (auto& held : items) {
                    if (held.attributes == attributes) target = &held;
                }
            }
            if (target == nullptr) {
                items.push_back(Item{std::string(collectionPath) + "/" + std::to_string(nextItem++),
                                     attributes, ""});
                target = &items.back();
            }
            target->secret = std::move(secret);
            return reply(call, g_variant_new("(oo)", target->path.c_str(), "/"));
        }
        if (interface == itemInterface && member == "Delete") {
            for (auto held = items.begin(); held != items.end(); ++held) {
                if (held->path == path) {
                    items.erase(held);
                    return reply(call, g_variant_new("(o)", "/"));
                }
            }
            return error(call, "org.freedesktop.Secret.Error.NoSuchObject", "No such item");
        }
        return error(call, "org.freedesktop.DBus.Error.UnknownMethod", "Not known to the stand-in");
    }
};

StandInSecretService::StandInSecretService(Answers answers)
    : answers_(answers), keeper_(std::make_shared<Keeper>()) {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = address;
    start();
}

void StandInSecretService::start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zavro-bus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        unusable_ = "no folder for the bus";
        return;
    }
    folder_ = pattern;
    const std::string listen = "--address=unix:path=" + (folder_ / "bus").string();

    // The daemon prints its address on the pipe once it listens.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        unusable_ = "no pipe";
        return;
    }
    const std::string printAddress = "--print-address=" + std::to_string(pipeFds[1]);
    std::vector<std::string> arguments{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       listen, printAddress};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const int spawned = ::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        daemon_ = -1;
        unusable_ = "dbus-daemon could not be started";
        return;
    }
    std::string address;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') address.push_back(c);
    ::close(pipeFds[0]);
    if (address.empty()) {
        unusable_ = "dbus-daemon gave no address";
        return;
    }

    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
        unusable_ = std::string("no connection to the bus: ") + error->message;
        g_error_free(error);
        return;
    }
    if (answers_ == Answers::never) {
        g_dbus_connection_add_filter(connection_, &Keeper::dropCalls, nullptr, nullptr);
    } else {
        keeper_->connection = connection_;
        keeper_->thread = std::thread([keeper = keeper_.get()] { keeper->run(); });
        filter_ = g_dbus_connection_add_filter(connection_, &Keeper::filter, keeper_.get(), nullptr);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        unusable_ = std::string("the service's name was not granted: ") + error->message;
        g_error_free(error);
        return;
    }
    g_variant_unref(reply);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

StandInSecretService::~StandInSecretService() {
    {
        std::lock_guard lock(keeper_->mutex);
        keeper_->stopping = true;
        keeper_->changed.notify_all();
    }
    if (keeper_->thread.joinable()) keeper_->thread.join();
    if (connection_ != nullptr) {
        if (filter_ != 0) g_dbus_connection_remove_filter(connection_, filter_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    for (const auto& call : keeper_->queue) g_object_unref(call.message);
    keeper_->queue.clear();
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        int status = 0;
        ::waitpid(daemon_, &status, 0);
    }
    if (previousAddress_) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void StandInSecretService::answerLate(const std::string& member, std::chrono::milliseconds delay,
                                      int count) {
    std::lock_guard lock(keeper_->mutex);
    for (int i = 0; i < count; ++i) keeper_->late[member].push_back(delay);
}

void StandInSecretService::refuseNext(const std::string& member) {
    std::lock_guard lock(keeper_->mutex);
    ++keeper_->refusals[member];
}

std::vector<std::string> StandInSecretService::keys() const {
    std::lock_guard lock(keeper_->mutex);
    std::vector<std::string> keys;
    for (const auto& item : keeper_->items) {
        const auto found = item.attributes.find("key");
        keys.push_back(found != item.attributes.end() ? found->second : "");
    }
    return keys;
}

int StandInSecretService::calls(const std::string& member) const {
    std::lock_guard lock(keeper_->mutex);
    const auto found = keeper_->calls.find(member);
    return found != keeper_->calls.end() ? found->second : 0;
}

bool StandInSecretService::waitUntilIdle(std::chrono::milliseconds bound) const {
    std::unique_lock lock(keeper_->mutex);
    return keeper_->changed.wait_for(
        lock, bound, [&] { return keeper_->queue.empty() && !keeper_->answering; });
}

}  // namespace test
