// zavro-demo: plays Safari with the extension loaded against the stand-in of
// the service and the video site, through one scenario, and prints what each
// step did: the popover as text, what the service received, the tabs Safari
// opened. scripts/demo.sh runs every scenario of Demo/Scenarios.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "Demo/Host/Scenario.hpp"
#include "Demo/Host/ScenarioHost.hpp"

namespace {

constexpr std::string_view usage =
    "usage: zavro-demo [--secret-service] <file.scenario>\n"
    "\n"
    "Runs one scenario (one per process: the extension keeps one store per\n"
    "process) and prints each step. Settings go to a temporary folder made for\n"
    "the run; the token goes to an in-memory keychain, or with\n"
    "--secret-service to the Secret Service of the session bus (only on a\n"
    "private bus: scripts/demo.sh starts one).\n"
    "Exit status: 0 when every step was done, 1 when one failed, 2 for usage.\n";

// HOME, the XDG config folder and the temporary folder of this run, so that
// the user's own settings are never read or written.
std::filesystem::path privateHome() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zavro-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    const fs::path root{pattern};
    fs::create_directories(root / "home" / ".config");
    fs::create_directories(root / "tmp");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    zavro::demo::HostOptions options;
    std::filesystem::path file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--secret-service") {
            options.secretServiceKeychain = true;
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
        std::cerr << error.what() << "\n";
        return 2;
    }

    const std::filesystem::path root = privateHome();
    if (root.empty()) {
        std::cerr << "cannot make a temporary folder\n";
        return 2;
    }
    int status = 0;
    {
        std::cout << "### " << scenario.title << "\n";
        for (const auto& line : scenario.about) std::cout << "    " << line << "\n";
        std::cout << "\n";
        zavro::demo::ScenarioHost host(options);
        const auto reports = host.run(scenario, [&](const zavro::demo::StepReport& report) {
            const std::string text = zavro::demo::describe(report);
            // The token is never printed; a report that held it is held back.
            if (host.holdsToken(text)) {
                std::cout << "== " << report.step.text << "\n!! (not shown: it holds the token)\n";
                return;
            }
            std::cout << text << "\n" << std::flush;
        });
        if (reports.size() != scenario.steps.size() || (!reports.empty() && !reports.back().ok())) {
            std::cout << "### FAILED: " << scenario.title << "\n";
            status = 1;
        } else {
            std::cout << "### done: " << scenario.title << "\n";
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
