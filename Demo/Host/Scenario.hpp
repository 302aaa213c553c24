#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zavro::demo {

// What must be seen after a step: an `expect` line under it.
//
//     expect tab <label>            the popover showed this tab during the step or
//                                   shows it at its end (Login, Lesson, Importing,
//                                   Imported, Failed)
//     expect popover <text>         the popover shows this text at the end of the step:
//                                   a control's text, or a piece of the popover's
//                                   picture with its quotes (`PopUp "Spanish"`:
//                                   a pop-up has the item "Spanish" selected);
//                                   a text with a quote is always such a piece
//     expect request <method> <text> the service received a request with this method
//                                   whose URL holds the text
//     expect opened <text>          Safari opened a tab whose URL holds the text
//     expect note <text>            a note of the step (a "--" line: the badge, the
//                                   pasteboard, ...) holds the text
struct Expectation {
    std::size_t line = 0;
    std::string kind;                // "tab", "popover", ...
    std::vector<std::string> words;  // its arguments, unquoted
    std::string text;                // the line as written
};

// One thing the user (or a page, or the service) does in a scenario.
struct Step {
    std::size_t line = 0;            // in the scenario's file, for messages
    std::string verb;                // "open", "toolbar", "click", ...
    std::vector<std::string> words;  // its arguments, unquoted
    std::string text;                // the line as written, for the output
    std::vector<Expectation> expectations;  // the expect lines under it
};

// The verbs a step may have, the kinds of expectation and the popover's tabs,
// as the parser accepts them.
const std::vector<std::string>& stepVerbs();
const std::vector<std::string>& expectationKinds();
const std::vector<std::string>& popoverTabs();

// A scenario file: a title, a few lines that say what it shows, and the steps.
//
//     # Comments start with "#".
//     title Article URL
//     about The page's address is imported into a course of the user's library.
//     open "https://www.elmundo.es/cultura/lectura.html" "La lectura en verano"
//     toolbar
//     click loginButton
//
//     expect tab Login
//
// Words are separated by blanks; a word in double quotes may hold blanks,
// with \" and \\ inside it. What the verbs do is the host's (ScenarioHost);
// the parser checks the form, the verbs' names and the expectations' kinds.
struct Scenario {
    std::string name;   // the file's stem
    std::string title;
    std::vector<std::string> about;
    std::vector<Step> steps;

    // Throws std::runtime_error naming the file and line of a malformed line,
    // and for a name that is not known, the names that are.
    static Scenario parse(std::string_view text, std::string name);
    static Scenario load(const std::filesystem::path& file);
};

// The words of one line; throws std::runtime_error for an unterminated quote.
std::vector<std::string> splitWords(std::string_view line);

// Every "*.scenario" file of `folder`, in the order of their names.
std::vector<std::filesystem::path> scenarioFiles(const std::filesystem::path& folder);

}  // namespace zavro::demo
