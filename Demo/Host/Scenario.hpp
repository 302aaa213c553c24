#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zavro::demo {

// One thing the user (or a page, or the service) does in a scenario.
struct Step {
    std::size_t line = 0;            // in the scenario's file, for messages
    std::string verb;                // "open", "toolbar", "click", ...
    std::vector<std::string> words;  // its arguments, unquoted
    std::string text;                // the line as written, for the output
};

// A scenario file: a title, a few lines that say what it shows, and the steps.
//
//     # Comments start with "#".
//     title Article URL
//     about The page's address is imported into a course of the user's library.
//     open "https://www.elmundo.es/cultura/lectura.html" "La lectura en verano"
//     toolbar
//     click loginButton
//
// Words are separated by blanks; a word in double quotes may hold blanks,
// with \" and \\ inside it. The verbs and what they do are the host's
// (ScenarioHost); the parser only checks the form.
struct Scenario {
    std::string name;   // the file's stem
    std::string title;
    std::vector<std::string> about;
    std::vector<Step> steps;

    // Throws std::runtime_error naming the file and line of a malformed line.
    static Scenario parse(std::string_view text, std::string name);
    static Scenario load(const std::filesystem::path& file);
};

// The words of one line; throws std::runtime_error for an unterminated quote.
std::vector<std::string> splitWords(std::string_view line);

// Every "*.scenario" file of `folder`, in the order of their names.
std::vector<std::filesystem::path> scenarioFiles(const std::filesystem::path& folder);

}  // namespace zavro::demo
