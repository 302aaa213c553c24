#include "Tests/Support/SilentSecretService.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <vector>

extern char** environ;

namespace test {

namespace {

// Every call reaching the service is dropped: its caller waits for an answer
// that never comes. The bus's own answers (to the name request) pass.
GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

}  // namespace

SilentSecretService::SilentSecretService() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = address;
    start();
}

void SilentSecretService::start() {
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
    g_dbus_connection_add_filter(connection_, dropCalls, nullptr, nullptr);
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

SilentSecretService::~SilentSecretService() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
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

}  // namespace test
