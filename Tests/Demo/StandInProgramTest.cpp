// The stand-in as a program of its own: another process reaches it through
// the host mapping and the certificate authority that the program writes.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/URLSession.hpp"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child the
// test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::foundation::stringFromData;
using platform::foundation::URLError;
using platform::foundation::URLRequest;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;

// Goes into the token file and the Authorization header. The first test ends by searching
// everything printed for it, so it has to be a text that cannot turn up in the output by chance.
const std::string programToken = "5e6f-program-token-never-shown";

// A file that cannot be opened gives an empty string, not an exception; the callers notice by the
// content, as when the JSON does not parse or the size is not 41.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The program, started with its output on a pipe; stopped with SIGTERM.
class Program {
  public:
    explicit Program(std::vector<std::string> arguments) {
        int pipe[2];
        if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        // The program's path becomes argv[0]. It goes in before the pointers are taken below,
        // because an insertion can move the strings and leave argv pointing at their old places.
        arguments.insert(arguments.begin(), ZAVRO_STANDIN_PROGRAM);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int failed =
            posix_spawn(&pid_, ZAVRO_STANDIN_PROGRAM, &actions, nullptr, argv.data(), environ);
        // posix_spawn returns its error, so the clean-up can run before the check. The parent's
        // copy of the write end has to be closed: while it is open, read never reports the end of
        // the output and stop() would block.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        output_ = pipe[0];
        if (failed != 0) throw std::runtime_error("posix_spawn");
    }
    // A test that called stop() itself left pid_ at -1; one that broke off at an ASSERT has its
    // program ended and reaped here.
    ~Program() {
        if (pid_ > 0) stop();
        ::close(output_);
    }

    // Reads the output until it holds `text` (bounded in time); false when
    // the program ends or the time runs out first.
    bool waitForOutput(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (printed_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{output_, POLLIN, 0};
            // The sign is checked before poll, for which a negative time-out means no limit.
            if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) return false;
            char buffer[4096];
            // The text can arrive split over two reads, "try: c" and then "url", so the search
            // runs over all that was printed so far.
            const auto n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return false;
            printed_.append(buffer, std::size_t(n));
        }
        return true;
    }

    // SIGTERM, then everything it printed; its exit status in `status`.
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Tells the destructor that nothing is left to stop. It also means that stop() may run
        // only once, since kill with -1 addresses every process that the user may signal.
        pid_ = -1;
        char buffer[4096];
        for (auto n = ::read(output_, buffer, sizeof buffer); n > 0;
             n = ::read(output_, buffer, sizeof buffer)) {
            printed_.append(buffer, std::size_t(n));
        }
        return status;
    }

    const std::string& printed() const { return printed_; }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string printed_;
};

TEST(StandInProgram, AnotherProcessReachesItWithTheWrittenAuthorityAndHostMapping) {
    const fs::path folder = fs::temp_directory_path();
    const fs::path tokenFile = folder / "token";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program starts.
    std::ofstream(tokenFile) << programToken << "\n";
    Program program({"--token-file", tokenFile.string(), "--ca-file", (folder / "ca.pem").string(),
                     "--hosts-file", (folder / "hosts.json").string(), "--published-version",
                     "2.0.1", "--duration", "60"});
    // Taken as the sign that hosts.json and ca.pem are written: both are read below without any
    // further wait.
    ASSERT_TRUE(program.waitForOutput("try: curl")) << program.printed();

    const auto hosts = nlohmann::json::parse(readFile(folder / "hosts.json"));
    const int port = hosts.at("port").get<int>();
    EXPECT_EQ(hosts.at("hosts"),
              nlohmann::json({"www.zavro.com", "forum.zavro.com", "www.youtube.com", "youtu.be"}));
    URLSessionConfiguration configuration = URLSessionConfiguration::ephemeral();
    configuration.connectTo = {{"www.zavro.com", 443, "127.0.0.1", port}};

    // Without the program's authority, the certificate is not trusted.
    URLSession untrusting(configuration);
    EXPECT_THROW(untrusting.data("https://www.zavro.com/media/extension/safari/version.txt"),
                 URLError);

    // A second session is made because the first was built without the authority. The log below
    // numbers this session's request #1, so the refused connection did not count as a request.
    configuration.additionalTrustedCertificates = readFile(folder / "ca.pem");
    URLSession session(configuration);
    const auto [version, versionAnswer] =
        session.data("https://www.zavro.com/media/extension/safari/version.txt");
    EXPECT_EQ(versionAnswer.statusCode(), 200);
    EXPECT_EQ(stringFromData(version), "2.0.1\n");
    URLRequest languages("https://www.zavro.com/api/v2/contexts/", std::chrono::seconds(20));
    languages.setValue("Token " + programToken, "Authorization");
    const auto [body, answer] = session.data(languages);
    EXPECT_EQ(answer.statusCode(), 200);
    EXPECT_EQ(nlohmann::json::parse(stringFromData(body))["count"], 3);

    const int status = program.stop();
    // This is the raw wait status: a program that SIGTERM killed outright would not count as
    // exited, so it has to handle the signal and return 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& printed = program.printed();
    EXPECT_NE(printed.find("#1 GET https://www.zavro.com/media/extension/safari/version.txt -> "
                           "200\n  Authorization: absent\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("#2 GET https://www.zavro.com/api/v2/contexts/ -> 200\n"
                           "  Authorization: present, the expected token\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find(programToken), std::string::npos) << "the program printed the token";
}

TEST(StandInProgram, MakesAPrivateTokenFileWhenThereIsNone) {
    const fs::path tokenFile = fs::temp_directory_path() / "new-token";
    Program program({"--token-file", tokenFile.string(), "--duration", "60"});
    ASSERT_TRUE(program.waitForOutput("try: curl")) << program.printed();
    program.stop();

    const std::string text = readFile(tokenFile);
    EXPECT_EQ(text.size(), 41u);  // 40 hexadecimal digits and a line end
    // The mask leaves the set-id and sticky bits out of the comparison; of the rest, exactly 0600
    // passes.
    EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
