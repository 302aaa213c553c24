// zavro-standin: the stand-in of the service and of the video site, alone in
// its process. It serves HTTPS on a loopback port under the real host names
// with a certificate from a certificate authority made for this run, prints
// each request it receives, and runs until it is interrupted (or for
// --duration seconds).
//
// Another program reaches it by mapping the host names to the port (curl's
// --connect-to) and trusting the authority's certificate, which --ca-file
// writes; --hosts-file writes the host names and the port as JSON.
#include <fcntl.h>
#include <openssl/rand.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Demo/Source/StandIn.hpp"

namespace {

using zavro::demo::Account;
using zavro::demo::ReceivedRequest;
using zavro::demo::StandIn;
using zavro::demo::StandInOptions;

constexpr std::string_view usage = R"(Usage: zavro-standin [options]
  --token-file PATH        the API token the service accepts: the file's first line;
                           when the file does not exist, a new random token is
                           written there (mode 0600)
  --user NAME              the user name that sign-in accepts, with the password
                           in the environment variable ZAVRO_STANDIN_PASSWORD
  --published-version V    the text of the published version file
  --ca-file PATH           write the certificate authority's certificate (PEM)
  --hosts-file PATH        write {"port": N, "hosts": [...]} as JSON
  --duration SECONDS       stop after this many seconds (default: when interrupted)
  --quiet                  print no requests
The token may also come from the environment variable ZAVRO_STANDIN_TOKEN.
)";

struct Arguments {
    std::optional<std::string> tokenFile;
    std::optional<std::string> user;
    std::optional<std::string> publishedVersion;
    std::optional<std::string> caFile;
    std::optional<std::string> hostsFile;
    std::optional<int> duration;
    bool quiet = false;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "zavro-standin: " << message << "\n" << usage;
    std::exit(2);
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(std::string(name) + " needs a value");
            return argv[++i];
        };
        if (name == "--token-file") {
            arguments.tokenFile = value();
        } else if (name == "--user") {
            arguments.user = value();
        } else if (name == "--published-version") {
            arguments.publishedVersion = value();
        } else if (name == "--ca-file") {
            arguments.caFile = value();
        } else if (name == "--hosts-file") {
            arguments.hostsFile = value();
        } else if (name == "--duration") {
            const std::string text = value();
            int seconds = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (error != std::errc() || end != text.data() + text.size() || seconds < 0) {
                fail("--duration needs a number of seconds");
            }
            arguments.duration = seconds;
        } else if (name == "--quiet") {
            arguments.quiet = true;
        } else if (name == "--help" || name == "-h") {
            std::cout << usage;
            std::exit(0);
        } else {
            fail("unknown option " + std::string(name));
        }
    }
    return arguments;
}

// Writes the file whole, readable by the owner only.
void writePrivateFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write " + path);
    std::size_t written = 0;
    while (written < content.size()) {
        const auto n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            fail("cannot write " + path);
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) fail("cannot write " + path);
}

std::string randomToken() {
    unsigned char bytes[20];
    if (RAND_bytes(bytes, sizeof bytes) != 1) fail("no random bytes for a token");
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 0xf];
    }
    return token;
}

std::string tokenOf(const Arguments& arguments) {
    if (arguments.tokenFile) {
        std::ifstream file(*arguments.tokenFile);
        if (file) {
            std::string token;
            std::getline(file, token);
            if (token.empty()) fail(*arguments.tokenFile + " holds no token");
            return token;
        }
        std::string token = randomToken();
        writePrivateFile(*arguments.tokenFile, token + "\n");
        return token;
    }
    if (const char* token = std::getenv("ZAVRO_STANDIN_TOKEN"); token != nullptr && *token) {
        return token;
    }
    fail("give the token with --token-file or ZAVRO_STANDIN_TOKEN");
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);

    StandInOptions options;
    if (arguments.user) {
        const char* password = std::getenv("ZAVRO_STANDIN_PASSWORD");
        if (password == nullptr) fail("--user needs ZAVRO_STANDIN_PASSWORD");
        options.account = Account{*arguments.user, password};
    }
    options.publishedVersion = arguments.publishedVersion;

    // The server's threads inherit the mask: only this thread takes the
    // signals that stop the program.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex output;  // outlives the stand-in, whose threads print
    StandIn standIn(tokenOf(arguments), std::move(options));
    if (!arguments.quiet) {
        standIn.onReceived([&output](const ReceivedRequest& request) {
            std::lock_guard lock(output);
            std::cout << "#" << request.sequence << " " << zavro::demo::describe(request)
                      << std::flush;
        });
    }
    if (arguments.caFile) writeFile(*arguments.caFile, standIn.authorityPEM());
    if (arguments.hostsFile) {
        const nlohmann::json hosts = {{"port", standIn.port()}, {"hosts", standIn.hosts().all()}};
        writeFile(*arguments.hostsFile, hosts.dump(2) + "\n");
    }

    {
        std::lock_guard lock(output);
        std::cout << "zavro-standin: listening on 127.0.0.1:" << standIn.port() << " for";
        for (const auto& host : standIn.hosts().all()) std::cout << " " << host;
        std::cout << "\n  try: curl" << (arguments.caFile ? " --cacert " + *arguments.caFile : "")
                  << " --connect-to " << standIn.hosts().web << ":443:127.0.0.1:" << standIn.port()
                  << " " << standIn.webURL("/media/extension/safari/version.txt") << "\n"
                  << std::flush;
    }

    if (arguments.duration) {
        const timespec timeout{*arguments.duration, 0};
        sigtimedwait(&stopSignals, nullptr, &timeout);
    } else {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    std::lock_guard lock(output);
    std::cout << "zavro-standin: stopping after " << standIn.received().size() << " requests\n"
              << std::flush;
    return 0;
}
