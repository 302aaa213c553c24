/*
 * Turns the text of a scenario into steps with their expectations, checking form and names before
 * anything runs. Each line gives up its first word as the verb; splitWords cuts up the rest, and
 * the result becomes a new step or is attached to the step last added. The name lists serve both
 * as the check and as the text of the error messages. Helpers throw without a position, and parse
 * adds the scenario's name and line number in one place.
 */
#include "Demo/Host/Scenario.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zavro::demo {

// A quote opens a quoted word only where a word starts; inside an unquoted word it is an ordinary
// character. The closing quote ends the word even with no blank after it, so `"a b"c` gives `a b`
// and `c`, and `""` gives one empty word.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash makes the next character literal, whatever it is, so `\"` does not
                // close the word. Outside quotes a backslash stands for itself.
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                    continue;
                }
                word += c;
            }
            if (!closed) throw std::runtime_error("a quoted word is not closed");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// A verb added here also needs its branch in ScenarioHost::State::perform, which fails the step
// for a verb it does not handle.
const std::vector<std::string>& stepVerbs() {
    static const std::vector<std::string> verbs = {
        "open", "selection", "toolbar", "validate", "click",     "choose",       "type",
        "tag",  "sign-in",   "follow",  "publish",  "subtitles", "lock-keychain",
        "wait-for"};
    return verbs;
}

// A new kind takes one argument unless argumentsOf says otherwise, and needs its own case in met
// and seen, which treat a kind they do not test for as a note.
const std::vector<std::string>& expectationKinds() {
    static const std::vector<std::string> kinds = {"tab", "popover", "request", "opened", "note"};
    return kinds;
}

const std::vector<std::string>& popoverTabs() {
    static const std::vector<std::string> tabs = {"Login", "Lesson", "Importing", "Imported",
                                                  "Failed"};
    return tabs;
}

namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

bool known(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The arguments an expectation of each kind takes.
std::size_t argumentsOf(const std::string& kind) { return kind == "request" ? 2 : 1; }

Expectation parseExpectation(std::vector<std::string> words, std::size_t line,
                             const std::string& text) {
    if (words.empty()) {
        throw std::runtime_error("\"expect\" needs what is expected: " + listed(expectationKinds()));
    }
    // Copied, not referenced, because the erase below removes this element from the vector.
    const std::string kind = words.front();
    if (!known(expectationKinds(), kind)) {
        throw std::runtime_error("unknown expectation \"" + kind + "\"; the kinds are " +
                                 listed(expectationKinds()));
    }
    words.erase(words.begin());
    if (words.size() != argumentsOf(kind)) {
        throw std::runtime_error("\"expect " + kind + "\" takes " +
                                 (argumentsOf(kind) == 2 ? "a method and a text" : "one word") +
                                 " (quote a text with blanks)");
    }
    // The labels are checked here so that a misspelt tab fails at parsing instead of as an unmet
    // expectation after the step has run.
    if (kind == "tab" && !known(popoverTabs(), words.front())) {
        throw std::runtime_error("no tab \"" + words.front() + "\"; the tabs are " +
                                 listed(popoverTabs()));
    }
    return Expectation{line, kind, std::move(words), text};
}

}  // namespace

Scenario Scenario::parse(std::string_view text, std::string name) {
    Scenario scenario;
    scenario.name = std::move(name);
    std::istringstream lines{std::string(text)};
    std::string line;
    std::size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // getline removes only the "\n", and load reads in binary, so a file with CRLF line ends
        // would otherwise leave "\r" in the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        // "#" starts a comment only as the first character after the indent; later in a line it is
        // part of the words.
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string trimmed = line.substr(first);
        const auto verbEnd = trimmed.find_first_of(" \t");
        const std::string verb = trimmed.substr(0, verbEnd);
        // For `click  loginButton` verbEnd is 5 and restStart 7. Both a bare verb and one followed
        // only by blanks end with an empty rest.
        const auto restStart =
            verbEnd == std::string::npos ? std::string::npos : trimmed.find_first_not_of(" \t", verbEnd);
        const std::string rest = restStart == std::string::npos ? "" : trimmed.substr(restStart);
        // Title and about take the rest of the line as it stands, so quotes stay in the text. A
        // later title replaces an earlier one, while about lines add up.
        if (verb == "title") {
            scenario.title = rest;
            continue;
        }
        if (verb == "about") {
            scenario.about.push_back(rest);
            continue;
        }
        try {
            auto words = splitWords(rest);
            if (verb == "expect") {
                if (scenario.steps.empty()) throw std::runtime_error("an expect line needs a step above it");
                scenario.steps.back().expectations.push_back(
                    parseExpectation(std::move(words), number, trimmed));
            } else if (!known(stepVerbs(), verb)) {
                throw std::runtime_error("unknown step \"" + verb + "\"; the steps are " +
                                         listed(stepVerbs()) + ", and expect, title, about");
            } else {
                // Only the verb is checked here; its arguments are checked when the step is
                // performed.
                scenario.steps.push_back(Step{number, verb, std::move(words), trimmed, {}});
            }
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(scenario.name + ":" + std::to_string(number) + ": " +
                                     error.what());
        }
    }
    if (scenario.title.empty()) scenario.title = scenario.name;
    return scenario;
}

Scenario Scenario::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the scenario " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), file.stem().string());
}

std::vector<std::filesystem::path> scenarioFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".scenario") {
            files.push_back(entry.path());
        }
    }
    // directory_iterator gives entries in no specified order, so sorting keeps the order the same
    // from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace zavro::demo
