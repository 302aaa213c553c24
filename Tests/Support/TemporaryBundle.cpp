#include "Tests/Support/TemporaryBundle.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace zavro::test {
namespace {

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

TemporaryBundle::TemporaryBundle() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bundle-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryBundle::~TemporaryBundle() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TemporaryBundle::writeStrings(std::string_view localization,
                                   const platform::foundation::Data& bytes,
                                   std::string_view table) const {
    writeFile(path_ / (std::string(localization) + ".lproj") / (std::string(table) + ".strings"),
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TemporaryBundle::writeStrings(std::string_view localization, std::string_view text,
                                   std::string_view table) const {
    writeStrings(localization, platform::foundation::dataFromString(text), table);
}

void TemporaryBundle::addLocalization(std::string_view localization) const {
    std::filesystem::create_directories(path_ / (std::string(localization) + ".lproj"));
}

void TemporaryBundle::writeInfo(std::string_view json) const { writeFile(path_ / "Info.json", json); }

std::string stringsEntry(std::string_view key, std::string_view value) {
    auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\') out.push_back('\\');
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out.push_back(c);
        }
        return out + "\"";
    };
    return quoted(key) + " = " + quoted(value) + ";\n";
}

}  // namespace zavro::test
