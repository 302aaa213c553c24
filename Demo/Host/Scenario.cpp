#include "Demo/Host/Scenario.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zavro::demo {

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

Scenario Scenario::parse(std::string_view text, std::string name) {
    Scenario scenario;
    scenario.name = std::move(name);
    std::istringstream lines{std::string(text)};
    std::string line;
    std::size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string trimmed = line.substr(first);
        const auto verbEnd = trimmed.find_first_of(" \t");
        const std::string verb = trimmed.substr(0, verbEnd);
        const std::string rest =
            verbEnd == std::string::npos ? "" : trimmed.substr(trimmed.find_first_not_of(" \t", verbEnd));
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
            scenario.steps.push_back(Step{number, verb, std::move(words), trimmed});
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
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace zavro::demo
