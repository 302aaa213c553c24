#include "Tests/Support/SilentSecretService.hpp"

#include "Platform/Foundation/HandOff.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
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
constexpr const char* promptPrefix = "/org/freedesktop/secrets/prompt/p";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
constexpr const char* collectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* itemInterface = "org.freedesktop.Secret.Item";
constexpr const char* promptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* isLocked = "org.freedesktop.Secret.Error.IsLocked";
// The schema the extension's items are stored under.
constexpr const char* schemaName = "com.zavro.safari-extension";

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

// Starts the daemon `arguments` with the environment given (on top of this
// process's) and the file descriptors given closed or taken; the child's id,
// or -1. It starts in a process group of its own, which the processes it
// starts (a service the bus activates) join, and its output goes nowhere:
// CTest reads a test's output until every process holding it has ended, so a
// daemon left behind (the test's process killed, or stopped by a sanitizer)
// must not hold it. Nor may it hold any other descriptor of the test's: a
// death test's status pipe, held by a daemon of its child that outlives it,
// would keep the test waiting for ever. Descriptors from `keptBelow` up are
// closed in the daemon.
pid_t spawn(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
            posix_spawn_file_actions_t* actions, int keptBelow = STDERR_FILENO + 1) {
    posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions, keptBelow);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string line = *entry;
        const auto equals = line.find('=');
        if (equals != std::string::npos) merged[line.substr(0, equals)] = line.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> lines;
    for (const auto& [name, value] : merged) lines.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const auto end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Ends a daemon spawn() started, with every process of its group.
void stop(pid_t& child) {
    if (child <= 0) return;
    ::kill(-child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    child = -1;
}

_GDBusConnection* connect(const std::string& address, std::string& unusable) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        unusable = std::string("no connection to the bus: ") + error->message;
        g_error_free(error);
    }
    return connection;
}

}  // namespace

// --- The private bus.

PrivateSessionBus::PrivateSessionBus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = address;
    std::string pattern = (std::filesystem::temp_directory_path() / "zavro-bus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        unusable_ = "no folder for the bus";
        return;
    }
    folder_ = pattern;

    // The daemon prints its address on the pipe once it listens.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        unusable_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's end becomes the daemon's descriptor 3, the one it keeps.
    const int addressFd = STDERR_FILENO + 1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], addressFd);
    daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--address=unix:path=" + (folder_ / "bus").string(),
                     "--print-address=" + std::to_string(addressFd)},
                    {}, &actions, addressFd + 1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (daemon_ <= 0) {
        ::close(pipeFds[0]);
        daemon_ = -1;
        unusable_ = "dbus-daemon could not be started";
        return;
    }
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(pipeFds[0]);
    if (address_.empty()) {
        unusable_ = "dbus-daemon gave no address";
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    stop(daemon_);
    if (previousAddress_) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// --- The stand-in Secret Service.

// What the service holds and the calls waiting for their answers, shared by
// the bus's thread (which queues the calls) and the service's own thread
// (which does what they ask and answers them).
struct StandInSecretService::Keeper {
    struct Item {
        std::string path;
        std::map<std::string, std::string> attributes;
        std::string secret;
        bool locked = false;  // on its own, whatever the collection
    };
    struct Call {
        GDBusMessage* message;
        Clock::time_point applyAt;   // when what it asks is done
        Clock::time_point answerAt;  // when its answer goes out
        bool refused;
        bool echoes;  // a refusal whose text holds the secrets the call concerns
        bool applied = false;
        // Made when it is applied: its reply and any signal after it; none
        // for a call never answered.
        std::vector<GDBusMessage*> answers;
    };

    GDBusConnection* connection = nullptr;
    Calls order = Calls::oneAtATime;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::list<Call> queue;
    unsigned long arrivals = 0;  // changes whenever the calls' times may have
    bool answering = false;
    bool stopping = false;
    std::map<std::string, std::deque<std::chrono::milliseconds>> late;
    std::map<std::string, std::deque<std::chrono::milliseconds>> lateConfirmations;
    std::map<std::string, std::deque<bool>> refusals;  // whether each echoes
    std::map<std::string, int> calls;
    std::vector<Item> items;
    bool locked = false;
    PromptEnd promptEnd = PromptEnd::completed;
    std::set<std::string> prompts;
    int nextItem = 1;
    int nextSession = 1;
    int nextPrompt = 1;
    std::thread thread;

    ~Keeper() {
        for (auto& call : queue) release(call);
    }

    static void release(Call& call) {
        for (GDBusMessage* answer : call.answers) g_object_unref(answer);
        call.answers.clear();
        g_object_unref(call.message);
    }

    // Called on the bus's thread for every message that reaches the
    // service's connection.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            return message;
        }
        platform::foundation::takeOver(data);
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

    static std::chrono::milliseconds takeDelay(std::map<std::string, std::deque<std::chrono::milliseconds>>& delays,
                                               const std::string& member) {
        auto found = delays.find(member);
        if (found == delays.end() || found->second.empty()) return std::chrono::milliseconds(0);
        const auto delay = found->second.front();
        found->second.pop_front();
        return delay;
    }

    void take(GDBusMessage* message) {
        const std::string member = text(g_dbus_message_get_member(message));
        std::lock_guard lock(mutex);
        if (stopping) {
            g_object_unref(message);
            return;
        }
        ++calls[member];
        const auto now = Clock::now();
        const auto applyAt = now + takeDelay(late, member);
        const auto answerAt = std::max(applyAt, now + takeDelay(lateConfirmations, member));
        bool refused = false;
        bool echoes = false;
        if (auto found = refusals.find(member); found != refusals.end() && !found->second.empty()) {
            echoes = found->second.front();
            found->second.pop_front();
            refused = true;
        }
        queue.push_back(Call{message, applyAt, answerAt, refused, echoes, false, {}});
        ++arrivals;
        changed.notify_all();
    }

    static Clock::time_point nextTime(const Call& call) { return call.applied ? call.answerAt : call.applyAt; }

    // The call whose time comes next: the first, one at a time; any, several
    // at once.
    std::list<Call>::iterator next() {
        if (order == Calls::oneAtATime) return queue.begin();
        return std::min_element(queue.begin(), queue.end(),
                                [](const Call& a, const Call& b) { return nextTime(a) < nextTime(b); });
    }

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            const auto call = next();
            const auto seen = arrivals;
            if (changed.wait_until(lock, nextTime(*call), [&] { return stopping || arrivals != seen; })) {
                if (stopping) return;
                continue;  // another call came or times changed: choose again
            }
            if (!call->applied) {
                call->answers = call->refused ? refusal(call->message, call->echoes) : answer(call->message);
                call->applied = true;
                if (Clock::now() < call->answerAt) continue;
            }
            Call done = std::move(*call);
            queue.erase(call);
            answering = true;
            lock.unlock();
            // A caller that gave up (or ended) meanwhile no longer hears it.
            for (GDBusMessage* answer : done.answers) {
                g_dbus_connection_send_message(connection, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                               nullptr);
            }
            release(done);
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

    // The prompt's Completed signal, to the caller of its Dismiss.
    static GDBusMessage* completed(GDBusMessage* call, GVariant* result) {
        GDBusMessage* signal =
            g_dbus_message_new_signal(g_dbus_message_get_path(call), promptInterface, "Completed");
        g_dbus_message_set_destination(signal, g_dbus_message_get_sender(call));
        g_dbus_message_set_body(signal, g_variant_new("(bv)", TRUE, result));
        return signal;
    }

    Item* item(const std::string& path) {
        for (auto& held : items) {
            if (held.path == path) return &held;
        }
        return nullptr;
    }

    // The secrets a call concerns: those it reads, stores or removes.
    std::string secretsOf(GDBusMessage* call) {
        const std::string member = text(g_dbus_message_get_member(call));
        GVariant* body = g_dbus_message_get_body(call);
        std::string secrets;
        if (member == "GetSecrets" && body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(aoo)"))) {
            GVariantIter* paths = nullptr;
            g_variant_get(body, "(ao&o)", &paths, nullptr);
            const char* wanted = nullptr;
            while (g_variant_iter_next(paths, "&o", &wanted)) {
                if (const Item* held = item(wanted)) secrets += " " + held->secret;
            }
            g_variant_iter_free(paths);
        } else if (member == "CreateItem" && body != nullptr &&
                   g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv}(oayays)b)"))) {
            GVariant* secretValue = nullptr;
            g_variant_get(body, "(@a{sv}(&o@ay@ay&s)b)", nullptr, nullptr, nullptr, &secretValue, nullptr, nullptr);
            gsize length = 0;
            const auto* data = static_cast<const char*>(g_variant_get_fixed_array(secretValue, &length, 1));
            secrets += " " + std::string(data != nullptr ? data : "", length);
            g_variant_unref(secretValue);
        } else if (member == "Delete") {
            if (const Item* held = item(text(g_dbus_message_get_path(call)))) secrets += " " + held->secret;
        }
        return secrets;
    }

    // A refused call's answer; it does nothing.
    std::vector<GDBusMessage*> refusal(GDBusMessage* call, bool echoes) {
        const std::string message = "The stand-in refuses this call" + (echoes ? ":" + secretsOf(call) : "");
        return {error(call, "org.freedesktop.DBus.Error.AccessDenied", message.c_str())};
    }

    // The answers to one call, with what it does; under the lock.
    std::vector<GDBusMessage*> answer(GDBusMessage* call) {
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
            return {reply(call, g_variant_new("(a{sv})", &properties))};
        }
        if (path == servicePath && interface == serviceInterface) {
            if (member == "OpenSession" && bodyIs("(sv)")) {
                const char* algorithm = nullptr;
                GVariant* input = nullptr;
                g_variant_get(body, "(&sv)", &algorithm, &input);
                g_variant_unref(input);
                // No encryption here: the client falls back to a plain session.
                if (text(algorithm) != "plain") {
                    return {error(call, "org.freedesktop.DBus.Error.NotSupported", "Only plain sessions")};
                }
                const std::string session =
                    std::string(servicePath) + "/session/s" + std::to_string(nextSession++);
                return {reply(call, g_variant_new("(vo)", g_variant_new_string(""), session.c_str()))};
            }
            if (member == "SearchItems" && bodyIs("(a{ss})")) {
                GVariant* wanted = g_variant_get_child_value(body, 0);
                const auto attributes = attributesOf(wanted);
                g_variant_unref(wanted);
                GVariantBuilder unlocked;
                g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
                GVariantBuilder lockedItems;
                g_variant_builder_init(&lockedItems, G_VARIANT_TYPE("ao"));
                for (const auto& held : items) {
                    bool matches = true;
                    for (const auto& [name, value] : attributes) {
                        const auto found = held.attributes.find(name);
                        if (found == held.attributes.end() || found->second != value) matches = false;
                    }
                    if (matches) {
                        g_variant_builder_add(locked || held.locked ? &lockedItems : &unlocked, "o",
                                              held.path.c_str());
                    }
                }
                return {reply(call, g_variant_new("(aoao)", &unlocked, &lockedItems))};
            }
            if (member == "GetSecrets" && bodyIs("(aoo)")) {
                GVariantIter* paths = nullptr;
                const char* session = nullptr;
                g_variant_get(body, "(ao&o)", &paths, &session);
                GVariantBuilder secrets;
                g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
                const char* wanted = nullptr;
                while (g_variant_iter_next(paths, "&o", &wanted)) {
                    // A locked item's secret is not given, as in a real keyring.
                    if (const Item* held = item(wanted); held != nullptr && !locked && !held->locked) {
                        g_variant_builder_add(&secrets, "{o(o@ay@ays)}", wanted, session, bytes(""),
                                              bytes(held->secret), "text/plain");
                    }
                }
                g_variant_iter_free(paths);
                return {reply(call, g_variant_new("(a{o(oayays)})", &secrets))};
            }
            if (member == "Unlock" && bodyIs("(ao)")) {
                if (locked) {
                    // The user is asked; the prompt never ends on its own.
                    const std::string prompt = promptPrefix + std::to_string(nextPrompt++);
                    prompts.insert(prompt);
                    return {reply(call, g_variant_new("(@aoo)", g_variant_new_objv(nullptr, 0), prompt.c_str()))};
                }
                // Items locked on their own are unlocked without asking.
                GVariant* objects = g_variant_get_child_value(body, 0);
                GVariantIter iter;
                g_variant_iter_init(&iter, objects);
                const char* object = nullptr;
                while (g_variant_iter_next(&iter, "&o", &object)) {
                    if (Item* held = item(object)) held->locked = false;
                }
                GDBusMessage* unlocked = reply(call, g_variant_new("(@aoo)", objects, "/"));
                g_variant_unref(objects);
                return {unlocked};
            }
            if (member == "Lock" && bodyIs("(ao)")) {
                locked = true;
                GVariant* objects = g_variant_get_child_value(body, 0);
                GDBusMessage* answered = reply(call, g_variant_new("(@aoo)", objects, "/"));
                g_variant_unref(objects);
                return {answered};
            }
            if (member == "ReadAlias" && bodyIs("(s)")) {
                const char* alias = nullptr;
                g_variant_get(body, "(&s)", &alias);
                return {reply(call, g_variant_new("(o)", text(alias) == "default" ? collectionPath : "/"))};
            }
        }
        if (prompts.count(path) > 0 && interface == promptInterface) {
            if (member == "Prompt") return {reply(call, g_variant_new("()"))};
            if (member == "Dismiss") {
                prompts.erase(path);
                switch (promptEnd) {
                    case PromptEnd::completed:
                        return {reply(call, g_variant_new("()")),
                                completed(call, g_variant_new_objv(nullptr, 0))};
                    case PromptEnd::completedWrongType:
                        return {reply(call, g_variant_new("()")), completed(call, g_variant_new_string(""))};
                    case PromptEnd::noCompleted:
                        return {reply(call, g_variant_new("()"))};
                    case PromptEnd::dismissNeverAnswered:
                        return {};
                }
            }
        }
        if (isCollection && interface == collectionInterface && member == "CreateItem" &&
            bodyIs("(a{sv}(oayays)b)")) {
            if (locked) return {error(call, isLocked, "The collection is locked")};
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
            return {reply(call, g_variant_new("(oo)", target->path.c_str(), "/"))};
        }
        if (interface == itemInterface && member == "Delete") {
            for (auto held = items.begin(); held != items.end(); ++held) {
                if (held->path == path) {
                    if (locked || held->locked) return {error(call, isLocked, "The item is locked")};
                    items.erase(held);
                    return {reply(call, g_variant_new("(o)", "/"))};
                }
            }
            return {error(call, "org.freedesktop.Secret.Error.NoSuchObject", "No such item")};
        }
        return {error(call, "org.freedesktop.DBus.Error.UnknownMethod", "Not known to the stand-in")};
    }
};

StandInSecretService::StandInSecretService(Answers answers, Calls calls)
    : answers_(answers), keeper_(std::make_shared<Keeper>()) {
    keeper_->order = calls;
    if (!bus_.unusable().empty()) {
        unusable_ = bus_.unusable();
        return;
    }
    connection_ = connect(bus_.address(), unusable_);
    if (connection_ == nullptr) return;
    if (answers_ == Answers::never) {
        g_dbus_connection_add_filter(connection_, &Keeper::dropCalls, nullptr, nullptr);
    } else {
        keeper_->connection = connection_;
        keeper_->thread = std::thread([keeper = keeper_.get()] { keeper->run(); });
        // GDBus hands the keeper to its own thread under locks the
        // sanitizer does not see.
        platform::foundation::handOff(keeper_.get());
        filter_ = g_dbus_connection_add_filter(connection_, &Keeper::filter, keeper_.get(), nullptr);
    }
    GError* error = nullptr;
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
}

const std::string& StandInSecretService::unusable() const { return unusable_; }

void StandInSecretService::answerLate(const std::string& member, std::chrono::milliseconds delay,
                                      int count) {
    std::lock_guard lock(keeper_->mutex);
    for (int i = 0; i < count; ++i) keeper_->late[member].push_back(delay);
}

void StandInSecretService::confirmLate(const std::string& member, std::chrono::milliseconds delay,
                                       int count) {
    std::lock_guard lock(keeper_->mutex);
    for (int i = 0; i < count; ++i) keeper_->lateConfirmations[member].push_back(delay);
}

void StandInSecretService::answerHeldCallsNow() {
    std::lock_guard lock(keeper_->mutex);
    const auto now = Clock::now();
    for (auto& call : keeper_->queue) {
        call.applyAt = std::min(call.applyAt, now);
        call.answerAt = std::min(call.answerAt, now);
    }
    ++keeper_->arrivals;
    keeper_->changed.notify_all();
}

void StandInSecretService::refuseNext(const std::string& member, Refusal refusal) {
    std::lock_guard lock(keeper_->mutex);
    keeper_->refusals[member].push_back(refusal == Refusal::echoingTheSecret);
}

void StandInSecretService::setItems(const std::string& key, const std::vector<HeldItem>& items) {
    std::lock_guard lock(keeper_->mutex);
    std::erase_if(keeper_->items, [&](const Keeper::Item& item) {
        const auto found = item.attributes.find("key");
        return found != item.attributes.end() && found->second == key;
    });
    for (const auto& held : items) {
        keeper_->items.push_back(Keeper::Item{
            std::string(collectionPath) + "/" + std::to_string(keeper_->nextItem++),
            {{"key", key}, {"xdg:schema", std::string(schemaName)}},
            held.secret,
            held.locked});
    }
}

int StandInSecretService::itemsHolding(const std::string& key, const std::string& secret) const {
    std::lock_guard lock(keeper_->mutex);
    int holding = 0;
    for (const auto& item : keeper_->items) {
        const auto found = item.attributes.find("key");
        if (found != item.attributes.end() && found->second == key && item.secret == secret) ++holding;
    }
    return holding;
}

void StandInSecretService::lock(PromptEnd end) {
    std::lock_guard lock(keeper_->mutex);
    keeper_->locked = true;
    keeper_->promptEnd = end;
}

void StandInSecretService::unlock() {
    std::lock_guard lock(keeper_->mutex);
    keeper_->locked = false;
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

const std::vector<PromptCase>& promptCases() {
    using PromptEnd = StandInSecretService::PromptEnd;
    static const std::vector<PromptCase> cases = {
        {"Completed", PromptEnd::completed},
        {"CompletedOfTheWrongType", PromptEnd::completedWrongType},
        {"NoCompleted", PromptEnd::noCompleted},
        {"DismissNeverAnswered", PromptEnd::dismissNeverAnswered},
    };
    return cases;
}

void PrintTo(const PromptCase& promptCase, std::ostream* out) { *out << promptCase.name; }

// --- gnome-keyring-daemon on a private bus.

namespace {

constexpr const char* keyringPassword = "zavro-test-keyring";
constexpr const char* loginCollection = "/org/freedesktop/secrets/collection/login";

GVariant* callKeyring(GDBusConnection* connection, const char* interface, const char* member, GVariant* arguments,
                      const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.secrets", servicePath, interface,
                                                  member, arguments, G_VARIANT_TYPE(replyType),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (error != nullptr) {
        std::fprintf(stderr, "gnome-keyring's %s failed: %s\n", member, error->message);
        g_error_free(error);
    }
    return reply;
}

}  // namespace

// Opens a plain session of the connection, in which secrets travel as they
// are; its path, or "" when the daemon refused.
std::string openPlainSession(GDBusConnection* connection) {
    GVariant* opened = callKeyring(connection, serviceInterface, "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (opened == nullptr) return "";
    GVariant* output = nullptr;
    const char* session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    std::string sessionPath = text(session);
    g_variant_unref(output);
    g_variant_unref(opened);
    return sessionPath;
}

bool GnomeKeyringOnPrivateBus::installed() { return onPath("gnome-keyring-daemon"); }

GnomeKeyringOnPrivateBus::GnomeKeyringOnPrivateBus() {
    if (!installed()) {
        unusable_ = "gnome-keyring-daemon is not installed";
        return;
    }
    if (!bus_.unusable().empty()) {
        unusable_ = bus_.unusable();
        return;
    }
    const auto data = bus_.folder() / "data";
    const auto runtime = bus_.folder() / "runtime";
    std::error_code ignored;
    std::filesystem::create_directories(data, ignored);
    std::filesystem::create_directories(runtime, ignored);
    ::chmod(runtime.c_str(), 0700);

    // The password on its standard input makes (or unlocks) the login
    // keyring, the default collection.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        unusable_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    daemon_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                    {{"XDG_DATA_HOME", data.string()}, {"XDG_RUNTIME_DIR", runtime.string()}}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    const std::string password = keyringPassword;
    const bool written = ::write(pipeFds[1], password.data(), password.size()) ==
                         static_cast<ssize_t>(password.size());
    ::close(pipeFds[1]);
    if (daemon_ <= 0 || !written) {
        daemon_ = -1;
        unusable_ = "gnome-keyring-daemon could not be started";
        return;
    }
    connection_ = connect(bus_.address(), unusable_);
    if (connection_ == nullptr) return;
    // Ready once it owns the Secret Service's name and its default
    // collection is there.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        GVariant* owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        gboolean hasOwner = FALSE;
        if (owned != nullptr) {
            g_variant_get(owned, "(b)", &hasOwner);
            g_variant_unref(owned);
        }
        if (hasOwner) {
            GVariant* alias = callKeyring(connection_, serviceInterface, "ReadAlias", g_variant_new("(s)", "default"),
                                          "(o)");
            if (alias != nullptr) {
                const char* path = nullptr;
                g_variant_get(alias, "(&o)", &path);
                const bool ready = text(path) == loginCollection;
                g_variant_unref(alias);
                if (ready) return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    unusable_ = "gnome-keyring-daemon made no default collection";
}

GnomeKeyringOnPrivateBus::~GnomeKeyringOnPrivateBus() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    stop(daemon_);
}

const std::string& GnomeKeyringOnPrivateBus::unusable() const { return unusable_; }

bool GnomeKeyringOnPrivateBus::lock() {
    const char* objects[] = {loginCollection};
    GVariant* reply = callKeyring(connection_, serviceInterface, "Lock",
                                  g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), "(aoo)");
    if (reply == nullptr) return false;
    GVariantIter* locked = nullptr;
    const char* prompt = nullptr;
    g_variant_get(reply, "(ao&o)", &locked, &prompt);
    const bool done = g_variant_iter_n_children(locked) == 1 && text(prompt) == "/";
    g_variant_iter_free(locked);
    g_variant_unref(reply);
    return done;
}

bool GnomeKeyringOnPrivateBus::unlock() {
    // The password goes in a plain session of this connection.
    const std::string sessionPath = openPlainSession(connection_);
    if (sessionPath.empty()) return false;
    GVariant* unlocked = callKeyring(
        connection_, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o(o@ay@ays))", loginCollection, sessionPath.c_str(), bytes(""), bytes(keyringPassword),
                      "text/plain"),
        "()");
    if (unlocked == nullptr) return false;
    g_variant_unref(unlocked);
    return true;
}

bool GnomeKeyringOnPrivateBus::addItem(const std::string& collection, const std::string& key,
                                       const std::string& secret) {
    const std::string sessionPath = openPlainSession(connection_);
    if (sessionPath.empty()) return false;
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "key", key.c_str());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", schemaName);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(("Zavro " + key).c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          g_variant_builder_end(&attributes));
    GError* error = nullptr;
    GVariant* created = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.secrets", collection.c_str(), collectionInterface, "CreateItem",
        g_variant_new("(a{sv}(o@ay@ays)b)", &properties, sessionPath.c_str(), bytes(""), bytes(secret),
                      "text/plain", FALSE),
        G_VARIANT_TYPE("(oo)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (created == nullptr) {
        std::fprintf(stderr, "gnome-keyring's CreateItem failed (%s %d)\n", g_quark_to_string(error->domain),
                     error->code);
        g_error_free(error);
        return false;
    }
    const char* prompt = nullptr;
    g_variant_get(created, "(&o&o)", nullptr, &prompt);
    const bool done = text(prompt) == "/";
    g_variant_unref(created);
    return done;
}

int GnomeKeyringOnPrivateBus::items(const std::string& key) const {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "key", key.c_str());
    GVariant* reply = callKeyring(connection_, serviceInterface, "SearchItems", g_variant_new("(a{ss})", &attributes),
                                  "(aoao)");
    if (reply == nullptr) return -1;
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    const int count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return count;
}

}  // namespace test
