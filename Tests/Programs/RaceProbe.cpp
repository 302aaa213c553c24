// A program that plants a data race in a callback of ours that third-party
// code calls on a thread it drives: a GLib main context's dispatch (as the
// keychain's steps run on libsecret's thread) or a cpp-httplib server's
// handler (as the loopback servers' handlers run). The callback and main
// write one variable with nothing ordering the two writes, so
// ThreadSanitizer reports the race, suppressions or not (no suppression
// may hide a race one of whose accesses is ours), and exits with its code.
//
//   race_probe glib      the callback dispatched by g_main_context_iteration
//   race_probe httplib   the callback run as a server's request handler
//   race_probe format    the callback writes a text that main formatted
//                        through libc's vasprintf (g_strdup_printf) and
//                        handed over with nothing ordering it
//
// Without a report the program exits 0; a usage error exits 2.
#include <glib.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <string_view>
#include <thread>

namespace {

// Written by the callback and by main, unsynchronized on purpose.
int planted = 0;
// Tells main that the callback wrote: relaxed, so it orders nothing for
// ThreadSanitizer.
std::atomic<bool> written{false};

[[gnu::noinline]] void writeFromOurCallback(char* text = nullptr) {
    if (text != nullptr) text[0] = 'P';
    planted = 1;
    written.store(true, std::memory_order_relaxed);
}

[[gnu::noinline]] void writeFromMain() {
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    planted = 2;
}

// A context iterated for ever on a thread of ours, as the keychain's.
GMainContext* contextOnAThreadOfOurs() {
    GMainContext* context = g_main_context_new();
    std::thread([context] {
        g_main_context_push_thread_default(context);
        for (;;) g_main_context_iteration(context, TRUE);
    }).detach();
    return context;
}

void raceUnderGLib() {
    GMainContext* context = contextOnAThreadOfOurs();
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            writeFromOurCallback();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    writeFromMain();
}

void raceOnAFormattedText() {
    static std::atomic<char*> formatted{nullptr};
    GMainContext* context = contextOnAThreadOfOurs();
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            char* text = nullptr;
            while ((text = formatted.load(std::memory_order_relaxed)) == nullptr) std::this_thread::yield();
            writeFromOurCallback(text);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    // Only the text is shared here: main leaves `planted` alone.
    formatted.store(g_strdup_printf("planted %d", 1), std::memory_order_relaxed);
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
}

void raceUnderHttplib() {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        writeFromOurCallback();
        response.set_content("ok", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listening([&server] { server.listen_after_bind(); });
    // The request from a thread of its own: main learns of the callback's
    // write only through `written`, never through the answer.
    std::thread asking([port] {
        httplib::Client client("127.0.0.1", port);
        client.Get("/");
    });
    writeFromMain();
    asking.join();
    server.stop();
    listening.join();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "glib") {
        raceUnderGLib();
    } else if (mode == "httplib") {
        raceUnderHttplib();
    } else if (mode == "format") {
        raceOnAFormattedText();
        return 0;
    } else {
        std::fprintf(stderr, "usage: race_probe glib|httplib|format\n");
        return 2;
    }
    return planted == 2 ? 0 : 1;
}
