#include "Demo/Host/SecretServiceLock.hpp"

#include <gio/gio.h>

#include <memory>

namespace zavro::demo {

namespace {

constexpr int callTimeoutMs = 5000;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

std::string taken(GError* error) {
    // GLib copies the text that its GDBus thread may have formatted, so that
    // our code reads only a copy made on this thread (ThreadSanitizer does not
    // see GLib's hand-off).
    std::string message = "no answer";
    if (error != nullptr && error->message != nullptr) {
        gchar* copy = g_strdup(error->message);
        message = copy;
        g_free(copy);
    }
    if (error != nullptr) g_error_free(error);
    return message;
}

Variant call(GDBusConnection* bus, const char* member, GVariant* arguments, const char* replyType,
             std::string& problem) {
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                              "org.freedesktop.Secret.Service", member, arguments,
                                              G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              callTimeoutMs, nullptr, &error));
    if (!reply) problem = std::string(member) + ": " + taken(error);
    return reply;
}

}  // namespace

std::string lockSecretServiceCollection() {
    // A connection of its own, closed after: the keychain's connection is
    // left as it is.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return "no session bus: " + taken(error);
    const std::unique_ptr<GDBusConnection, Unref> bus(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    g_free(address);
    if (!bus) return "no connection to the session bus: " + taken(error);

    std::string problem;
    const Variant alias = call(bus.get(), "ReadAlias", g_variant_new("(s)", "default"), "(o)", problem);
    if (!alias) return problem;
    const gchar* collection = nullptr;
    g_variant_get(alias.get(), "(&o)", &collection);
    if (g_strcmp0(collection, "/") == 0) return "there is no default collection";
    const gchar* objects[] = {collection};
    const Variant locked =
        call(bus.get(), "Lock", g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), "(aoo)", problem);
    if (!locked) return problem;
    const gchar* prompt = nullptr;
    g_variant_get(locked.get(), "(@ao&o)", nullptr, &prompt);
    if (g_strcmp0(prompt, "/") != 0) return "it asks the user to confirm";
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return "";
}

}  // namespace zavro::demo
