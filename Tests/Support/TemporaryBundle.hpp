#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.hpp"

namespace zavro::test {

// A bundle resources folder of a test's own under the temporary folder,
// removed again with the object. Tests fill it with strings tables and an info
// dictionary and point the main bundle at it (platform::foundation::
// ScopedMainBundle).
class TemporaryBundle {
public:
    TemporaryBundle();
    ~TemporaryBundle();
    TemporaryBundle(const TemporaryBundle&) = delete;
    TemporaryBundle& operator=(const TemporaryBundle&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes <localization>.lproj/<table>.strings.
    void writeStrings(std::string_view localization, const platform::foundation::Data& bytes,
                      std::string_view table = "Localizable") const;
    void writeStrings(std::string_view localization, std::string_view text,
                      std::string_view table = "Localizable") const;

    // Creates an empty <localization>.lproj folder.
    void addLocalization(std::string_view localization) const;

    void writeInfo(std::string_view json) const;

private:
    std::filesystem::path path_;
};

// One strings-file entry, `"key" = "value";`, with quotes and backslashes
// escaped.
std::string stringsEntry(std::string_view key, std::string_view value);

}  // namespace zavro::test
