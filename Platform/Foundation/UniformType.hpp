#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A uniform type: the platform's name for a kind of data ("public.pdf"), as
// files carry it by their name extension. This stand-in knows the common
// document and media types; any other extension gets a dynamic type of its own
// ("dyn." followed by the extension), as the platform makes for unknown
// extensions.
class UniformType {
  public:
    // The base type of every file's contents.
    static UniformType data() { return UniformType("public.data", std::nullopt); }

    // The data type of files with the name extension (matched without regard
    // to case); none for the empty extension.
    static std::optional<UniformType> fromFilenameExtension(std::string_view extension);

    const std::string& identifier() const { return identifier_; }
    const std::optional<std::string>& preferredFilenameExtension() const {
        return preferredFilenameExtension_;
    }
    bool isDynamic() const { return identifier_.starts_with("dyn."); }
    // Whether the type is `other` or one of its kinds. Every file type is data.
    bool conforms(const UniformType& other) const;

    bool operator==(const UniformType& other) const { return identifier_ == other.identifier_; }

  private:
    UniformType(std::string identifier, std::optional<std::string> extension)
        : identifier_(std::move(identifier)), preferredFilenameExtension_(std::move(extension)) {}

    std::string identifier_;
    std::optional<std::string> preferredFilenameExtension_;
};

}  // namespace platform::foundation
