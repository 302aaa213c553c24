// zavro-demo: plays Safari with the extension loaded against the stand-in of
// the service and the video site, through one scenario, and prints what each
// step did: the popover as text, what the service received, the tabs Safari
// opened. scripts/demo.sh runs every scenario of Demo/Scenarios.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "Demo/Host/Scenario.hpp"
#include "Demo/Host/ScenarioHost.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view usage =
    "usage: zavro-demo [--secret-service] [--home FOLDER] [--token-file FILE] [--result FILE]\n"
    "                  <file.scenario>\n"
    "\n"
    "Runs one scenario (one per process: the extension keeps one store per\n"
    "process) and prints each step. Settings and the log go to a folder made for\n"
    "the run and removed at the end, or to --home FOLDER, which is kept (its\n"
    "home/ holds the settings, tmp/ the log). The token goes to an in-memory\n"
    "keychain, or with --secret-service to the Secret Service of the session bus\n"
    "(only on a private bus: scripts/demo.sh starts one).\n"
    "--token-file FILE gives the user's API token (its first line): the one the\n"
    "service accepts and its page sends at sign-in; runs given the same file are\n"
    "the same user. Without it each run makes one up.\n"
    "--result FILE appends one line: the scenario's name, the steps done and\n"
    "their number, and its outcome, separated by tabs.\n"
    "Exit status: 0 when every step was done and showed what it expected, 1 when\n"
    "one did not, 2 for usage or a scenario that does not parse.\n";

// Points HOME, the XDG config folder and the temporary folder into `root`, so
// that the user's own settings are never read or written.
bool useHome(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root / "home" / ".config", ec);
    fs::create_directories(root / "tmp", ec);
    if (ec) return false;
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    return true;
}

fs::path temporaryHome() {
    std::string pattern = (fs::temp_directory_path() / "zavro-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// The line of a popover's picture that names its tab (the second).
std::string tabLine(const std::string& picture) {
    const auto start = picture.find('\n');
    if (start == std::string::npos) return "";
    const auto end = picture.find('\n', start + 1);
    return picture.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The outcome as the run's summary shows it: "ok", or the failure up to what
// was seen (which the scenario's output shows in full).
std::string outcome(const std::vector<zavro::demo::StepReport>& reports, std::size_t steps) {
    if (!reports.empty() && !reports.back().ok()) {
        std::string failure = reports.back().failure;
        failure = failure.substr(0, std::min(failure.find(", but "), failure.find('\n')));
        return "FAILED: " + zavro::demo::printable(failure);
    }
    if (reports.size() != steps) return "FAILED: not every step ran";
    return "ok";
}

void writeResult(const fs::path& file, const std::string& name, std::size_t done,
                 std::size_t steps, const std::string& outcome) {
    std::ofstream out(file, std::ios::app);
    out << zavro::demo::printable(name) << '\t' << done << '/' << steps << '\t' << outcome << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    zavro::demo::HostOptions options;
    fs::path file;
    fs::path home;
    fs::path result;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--secret-service") {
            options.secretServiceKeychain = true;
        } else if ((argument == "--home" || argument == "--result") && i + 1 < argc) {
            (argument == "--home" ? home : result) = argv[++i];
        } else if (argument == "--token-file" && i + 1 < argc) {
            std::ifstream tokenFile(argv[++i]);
            std::string token;
            if (!std::getline(tokenFile, token) || token.empty()) {
                std::cerr << "no token in " << argv[i] << "\n";
                return 2;
            }
            options.token = token;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            return 0;
        } else if (!argument.starts_with("-") && file.empty()) {
            file = argument;
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    if (file.empty()) {
        std::cerr << usage;
        return 2;
    }

    zavro::demo::Scenario scenario;
    try {
        scenario = zavro::demo::Scenario::load(file);
    } catch (const std::exception& error) {
        std::cout << "### " << zavro::demo::printable(file.stem().string()) << "\n!! "
                  << zavro::demo::printable(error.what()) << "\n\n";
        if (!result.empty()) {
            writeResult(result, file.stem().string(), 0, 0, "FAILED: the scenario does not parse");
        }
        return 2;
    }

    const bool keep = !home.empty();
    const fs::path root = keep ? home : temporaryHome();
    if (root.empty() || !useHome(root)) {
        std::cerr << "cannot make a folder for the run\n";
        return 2;
    }
    int status = 0;
    {
        using zavro::demo::printable;
        std::cout << "### " << printable(scenario.title) << "\n";
        for (const auto& line : scenario.about) std::cout << "    " << printable(line) << "\n";
        zavro::demo::ScenarioHost host(options);
        // The popover as it was last printed, by tab: a tab shown again
        // prints only what changed since it was last seen.
        std::map<std::string, std::string> printed;
        const auto reports = host.run(scenario, [&](const zavro::demo::StepReport& report) {
            std::string& before = printed[tabLine(report.popover)];
            const std::string text = zavro::demo::describe(report, before);
            if (report.popoverShown || !report.ok()) before = report.popover;
            // The token is never printed; a report that held it is held back.
            if (host.holdsToken(text)) {
                std::cout << "== " << printable(report.step.text)
                          << "\n!! (not shown: it holds the token)\n";
                return;
            }
            std::cout << text << std::flush;
        });
        const std::string summary = outcome(reports, scenario.steps.size());
        status = summary == "ok" ? 0 : 1;
        std::cout << "### " << (status == 0 ? "ok" : "FAILED") << ": " << printable(scenario.title)
                  << "\n\n" << std::flush;
        if (!result.empty()) {
            writeResult(result, scenario.name, reports.size(), scenario.steps.size(), summary);
        }
    }
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return status;
}
